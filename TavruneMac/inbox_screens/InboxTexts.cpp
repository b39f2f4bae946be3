/*
 * Maps plain values such as a tab title, a flag or a count to the wording and symbol names the
 * screen shows, keeping no state beyond a few constant lists built on first use. Tab titles serve
 * as keys as well as labels: sectionHeader(), listHeaderTitle(), the tab bar and InboxScreenLogic
 * all compare or pass them as strings, so renaming one means changing each of those places. The
 * two counting functions take the assessment as a callback and walk the whole snapshot, whatever
 * the list is filtered to.
 */
#include "inbox_screens/InboxTexts.h"

#include "inbox_screens/DisplayDates.h"

namespace InboxTexts {

const QList<Tab> &tabs()
{
    static const QList<Tab> list = [] {
        const QStringList titles = {QStringLiteral("Today"), QStringLiteral("Replies"), QStringLiteral("Plans"),
                                    QStringLiteral("Topics")};
        const QStringList symbols = {QStringLiteral("sun.max"), QStringLiteral("bubble.left"),
                                     QStringLiteral("calendar"), QStringLiteral("square.grid.2x2")};
        QList<Tab> result;
        // Titles and symbols are paired by position, so both lists need the same length and order.
        for (qsizetype i = 0; i < titles.size(); ++i)
            result.append({titles[i], symbols[i]});
        return result;
    }();
    return list;
}

SectionHeader sectionHeader(const QString &tab, const QString &todayEyebrow)
{
    const QString yours = QStringLiteral("Your conversations");
    if (tab == QLatin1String("Today"))
        return {todayEyebrow, QStringLiteral("Space for what matters."),
                QStringLiteral("Review prepared replies together, then work through your batch.")};
    if (tab == QLatin1String("Replies"))
        return {yours, QStringLiteral("Pick up the conversation."),
                QStringLiteral("Your questions, promises, and follow-ups in one place.")};
    if (tab == QLatin1String("Plans"))
        return {yours, QStringLiteral("Make time for connection."),
                QStringLiteral("An invitation today. Something to look forward to.")};
    // Reached for Topics and also for a title that matches none of the tabs above.
    return {yours, QStringLiteral("Follow the thread."),
            QStringLiteral("Find the people and plans behind every topic.")};
}

const QList<SummaryTile> &summaryTiles()
{
    // InboxScreenLogic::summaryTilePressed() looks tiles up by position and passes the title on as
    // a tab, except for Waiting. The Replies tile covers two states, so 2 to reply and 1 promised
    // add up to 3.
    static const QList<SummaryTile> list = {
        {QStringLiteral("Replies"), QStringLiteral("bubble.left"), {AttentionState::Reply, AttentionState::Promised}},
        {QStringLiteral("Plans"), QStringLiteral("calendar"), {AttentionState::Scheduling}},
        {QStringLiteral("Waiting"), QStringLiteral("hourglass"), {AttentionState::Waiting}},
    };
    return list;
}

QString summaryTileAccessibleLabel(int count, const QString &title)
{
    // A count of 3 with the title Plans is spoken as "3 plans. Show conversations."
    return QString::number(count) + QLatin1Char(' ') + title.toLower() + QStringLiteral(". Show conversations.");
}

const QList<ReplyChip> &replyChips()
{
    // Reply and Promised, which share one summary tile, can be filtered separately here.
    static const QList<ReplyChip> list = {
        {AttentionState::Reply, QStringLiteral("To reply")},
        {AttentionState::Promised, QStringLiteral("Promises")},
        {AttentionState::Waiting, QStringLiteral("Waiting")},
        {AttentionState::Snoozed, QStringLiteral("Snoozed")},
    };
    return list;
}

QString listHeaderTitle(const QString &tab, const std::optional<QString> &topic)
{
    // A chosen topic takes precedence over the tab's own heading.
    if (topic)
        return *topic;
    if (tab == QLatin1String("Plans"))
        return QStringLiteral("Open invitations");
    if (tab == QLatin1String("Today"))
        return QStringLiteral("Also on your mind");
    return QStringLiteral("Conversations");
}

UnreadToggle unreadToggle(bool unreadOnly)
{
    // Symbol and text show the current filter, while the accessible label says what a press will
    // do.
    if (unreadOnly)
        return {QStringLiteral("line.3.horizontal.decrease.circle.fill"), QStringLiteral("Unread"),
                QStringLiteral("Show all conversations")};
    return {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("All"),
            QStringLiteral("Show only unread on this computer")};
}

QString orderLabel(bool newestFirst)
{
    return newestFirst ? QStringLiteral("Newest first") : QStringLiteral("Oldest first");
}

QString orderAccessibleLabel(bool newestFirst)
{
    return QStringLiteral("Conversation order: ") + orderLabel(newestFirst);
}

QString topicCountLine(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" conversation") : QStringLiteral(" conversations"));
}

QString topicCaption(const QString &topic) { return QStringLiteral("Conversations about ") + topic.toLower(); }

// C++ keeps the sign of the dividend in %, so 3 is added before the second remainder: position 4
// gives 1, and -1 gives 2 instead of a negative index.
int topicTintIndex(int position) { return ((position % 3) + 3) % 3; }

EmptyState emptyState(bool hasConversations)
{
    // With conversations present, only the current view is empty, so the text suggests another
    // filter and offers no buttons.
    if (hasConversations)
        return {QStringLiteral("sun.max"), QStringLiteral("Some breathing room."),
                QStringLiteral("No conversations in this view. Try another filter or explore your topics."), false};
    return {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("A little more connected."),
            QStringLiteral("Connect your computer to bring your conversations together."), true};
}

QString refreshLabel(bool loading, bool demo, TimePoint capturedAt)
{
    // The order sets the priority: a running refresh hides the sample label, and the sample label
    // hides the capture time.
    if (loading)
        return QStringLiteral("Refreshing\u2026");
    if (demo)
        return QStringLiteral("Sample conversations");
    // distantPast stands for no capture yet and must not reach the date text.
    if (capturedAt == ReferenceTime::distantPast)
        return QStringLiteral("Refresh inbox");
    return QStringLiteral("Updated ") + DisplayDates::abbreviatedDateTime(capturedAt);
}

QString refreshSymbol(bool loading)
{
    return loading ? QStringLiteral("hourglass") : QStringLiteral("arrow.clockwise");
}

QString selectModeButton(bool batchSelectionMode)
{
    // The label names what the press does, not the mode in force.
    return batchSelectionMode ? QStringLiteral("Cancel selection") : QStringLiteral("Select conversations");
}

QString selectedCountLine(int selected) { return QString::number(selected) + QStringLiteral(" selected"); }

QString selectAllTitle(int listed)
{
    return QStringLiteral("Select all (") + QString::number(listed) + QLatin1Char(')');
}

QString reviewButton(bool automatedOnly, int selected)
{
    // The flag has to be the automatedOnly that reviewPrimary() branches on, or the button would
    // announce the wrong sheet.
    return (automatedOnly ? QStringLiteral("Review deletion (") : QStringLiteral("Review replies ("))
        + QString::number(selected) + QLatin1Char(')');
}

QString selectionRowAccessibleLabel(bool selected, const QString &name)
{
    return (selected ? QStringLiteral("Deselect ") : QStringLiteral("Select ")) + name;
}

QString cardAccessibleLabel(const QString &name, const QString &stateTitle, const QString &message,
                            const QString &replyLabel, const QString &replyText)
{
    QStringList parts;
    // Blank parts are skipped so that no stray commas are read. A name "Family", an empty state,
    // the message " Hi ", the label "Prepared reply" and the text "Yes" give "Family, Hi, Prepared
    // reply: Yes".
    for (const QString &part : {name, stateTitle, message})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    // Without a label the reply text is left out too; with a label but blank text, the label
    // stands alone.
    if (!replyLabel.isEmpty())
        parts << (replyText.trimmed().isEmpty() ? replyLabel : replyLabel + QStringLiteral(": ") + replyText.trimmed());
    return parts.join(QStringLiteral(", "));
}

int stateCount(const QList<Conversation> &snapshot, const std::function<Assessment(const Conversation &)> &assessment,
               const QList<AttentionState> &states)
{
    int count = 0;
    // The assessment is asked once per conversation, and each conversation adds at most 1 however
    // many states are given.
    for (const Conversation &c : snapshot)
        if (states.contains(assessment(c).state))
            ++count;
    return count;
}

int topicCount(const QList<Conversation> &snapshot, const std::function<Assessment(const Conversation &)> &assessment,
               const QString &topic)
{
    int count = 0;
    // A conversation with several topics counts under each of them, so the topic counts can add up
    // to more than the snapshot holds.
    for (const Conversation &c : snapshot)
        if (assessment(c).topics.contains(topic))
            ++count;
    return count;
}

}   // namespace InboxTexts
