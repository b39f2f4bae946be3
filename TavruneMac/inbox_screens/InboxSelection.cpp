/*
 * Works out selections as plain sets of conversation ids, with no state of its own; the results
 * for the sheets are filtered from an ordered list, because a QSet has no dependable order.
 */
#include "inbox_screens/InboxSelection.h"

namespace InboxSelection {

void toggle(QSet<QString> &selected, const QString &conversationID)
{
    // remove() reports whether the id was present, so one lookup decides between the two cases.
    if (!selected.remove(conversationID))
        selected.insert(conversationID);
}

QSet<QString> listed(const QList<Conversation> &visible, std::optional<int> limit)
{
    QSet<QString> result;
    // With 3 visible, a limit of 5 gives 3 and a limit of -1 gives 0.
    const qsizetype count = limit ? std::min<qsizetype>(std::max(*limit, 0), visible.size()) : visible.size();
    for (qsizetype i = 0; i < count; ++i)
        result.insert(visible[i].id);
    return result;
}

BatchContents batch(const QList<Conversation> &visible, const QSet<QString> &selected,
                    const std::function<std::optional<QString>(const Conversation &)> &targetOf)
{
    BatchContents result;
    for (const Conversation &c : visible) {
        if (!selected.contains(c.id))
            continue;
        result.conversations.append(c);
        // A conversation without a target stays in the batch but gets no hash entry.
        if (const std::optional<QString> target = targetOf(c))
            result.targetMessageIDs.insert(c.id, *target);
    }
    return result;
}

QList<Conversation> deletion(const QList<Conversation> &snapshot, const QSet<QString> &selected)
{
    QList<Conversation> result;
    for (const Conversation &c : snapshot)
        if (selected.contains(c.id))
            result.append(c);
    return result;
}

} // namespace InboxSelection
