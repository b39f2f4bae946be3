/*
 * Pins a reply to what it answers: from copies the conversation's revision, participants and
 * target message next to the text, and isCurrent later compares that copy with the conversations
 * it is given. make builds the records of a whole batch through from. A record holds plain copies
 * and does not notice changes by itself, so isCurrent has to be asked again before a step that
 * depends on it.
 */
#include "replying/BatchReplyDraft.h"

#include "replying/ReplyContext.h"

#include <QSet>

std::optional<BatchReplyDraft> BatchReplyDraft::from(const Conversation &conversation, const QString &text,
                                                     const std::optional<QString> &targetMessageID)
{
    const QList<Message> target = ReplyContext::targetMessages(conversation, targetMessageID);
    if (target.isEmpty() || conversation.participants.isEmpty())
        return std::nullopt;
    BatchReplyDraft draft;
    draft.conversationID = conversation.id;
    draft.revision = Conversation::revisionOf(conversation.messages);
    draft.name = conversation.name;
    draft.recipients = conversation.participants;
    draft.targetMessageID = target.first().id;
    draft.explicitlyTargeted = targetMessageID.has_value();
    draft.targetText = target.first().text;
    draft.text = text;
    return draft;
}

bool BatchReplyDraft::isCurrent(const QList<Conversation> &conversations) const
{
    for (const Conversation &conversation : conversations) {
        if (conversation.id != conversationID)
            continue;
        if (conversation.revision() != revision || conversation.participants != recipients)
            return false;
        // The target is looked up the way it was chosen: by its ID if explicit, otherwise by the
        // default rule again, so a default that has moved to another message makes the record
        // stale.
        const QList<Message> target = ReplyContext::targetMessages(
            conversation, explicitlyTargeted ? std::optional<QString>(targetMessageID) : std::nullopt);
        return !target.isEmpty() && target.first().id == targetMessageID && target.first().text == targetText;
    }
    return false;
}

QList<BatchReplyDraft> BatchReplyDraft::make(const QList<Conversation> &conversations,
                                             const QHash<QString, QString> &texts,
                                             const QHash<QString, QString> &targets)
{
    QList<BatchReplyDraft> records;
    QSet<QString> seen;
    for (const Conversation &conversation : conversations) {
        if (seen.contains(conversation.id))
            continue;
        // Marked before from is tried, so a repeated ID is not tried again even if its first entry
        // gave no record: A, B, A yields at most one record for A.
        seen.insert(conversation.id);
        const auto target = targets.constFind(conversation.id);
        auto record = from(conversation, texts.value(conversation.id),
                           target == targets.constEnd() ? std::nullopt : std::optional<QString>(*target));
        if (record)
            records.append(*record);
    }
    return records;
}
