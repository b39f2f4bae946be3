/*
 * Checks the selection rules as plain functions on lists and id sets, with no model or screen.
 * numbered() and firstIDs() build matching data, c0, c1 and so on, so the expected set for "the
 * first n" can be written as a number. The selection itself is an unordered set of ids; any order
 * in a result comes from the list it is matched against.
 */
#include "inbox_screens/InboxSelection.h"

#include <gtest/gtest.h>

namespace {
QList<Conversation> numbered(int count)
{
    QList<Conversation> list;
    for (int i = 0; i < count; ++i)
        list.append(Conversation(QStringLiteral("c%1").arg(i), QStringLiteral("C%1").arg(i), {QStringLiteral("h%1").arg(i)}, {}));
    return list;
}
QSet<QString> firstIDs(int count)
{
    QSet<QString> ids;
    for (int i = 0; i < count; ++i)
        ids.insert(QStringLiteral("c%1").arg(i));
    return ids;
}
QStringList ids(const QList<Conversation> &list)
{
    QStringList result;
    for (const Conversation &c : list)
        result.append(c.id);
    return result;
}
} // namespace

// A limit above the list's length takes what there is (10 listed, limit 25, gives 10), no limit
// takes all 60, and an empty list gives an empty set.
TEST(InboxSelectionTest, SelectListedTakesTheFirstInListOrderAndReplaces)
{
    struct Case {
        int listed;
        std::optional<int> limit;
        int expected;
    };
    const Case cases[] = {{10, 25, 10}, {60, 25, 25}, {60, 50, 50}, {60, std::nullopt, 60}, {0, 25, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(InboxSelection::listed(numbered(c.listed), c.limit), firstIDs(c.expected)) << c.listed;

    // A following "Select 50" replaces the 25, it does not add to another selection.
    QSet<QString> selected = {QStringLiteral("elsewhere")};
    selected = InboxSelection::listed(numbered(60), 25);
    selected = InboxSelection::listed(numbered(60), 50);
    EXPECT_EQ(selected, firstIDs(50));
}

// Works on the caller's set in place. "a" goes in and out again, leaving only "b".
TEST(InboxSelectionTest, ToggleInsertsAndRemoves)
{
    QSet<QString> selected;
    InboxSelection::toggle(selected, "a");
    InboxSelection::toggle(selected, "b");
    InboxSelection::toggle(selected, "a");
    EXPECT_EQ(selected, QSet<QString>{"b"});
}

// c0 is selected but hidden, so it is missing from the batch and present in the deletion. c2 is
// visible but not selected, so it is in neither. The batch keeps the order of the visible list, c3
// before c1, while deletion keeps that of the snapshot.
TEST(InboxSelectionTest, BatchTakesListedSelectionDeletionTakesSnapshotSelection)
{
    const QList<Conversation> snapshot = numbered(4);   // c0 c1 c2 c3
    // The list shows c3 before c1 and hides c0.
    const QList<Conversation> visible = {snapshot[3], snapshot[1], snapshot[2]};
    const QSet<QString> selected = {"c0", "c1", "c3"};
    const auto target = [](const Conversation &c) -> std::optional<QString> {
        if (c.id == "c3")
            return QStringLiteral("prayer-message");
        return std::nullopt;
    };

    const InboxSelection::BatchContents batch = InboxSelection::batch(visible, selected, target);
    EXPECT_EQ(ids(batch.conversations), (QStringList{"c3", "c1"}));
    // c1 has no target and therefore no entry at all, rather than an entry with an empty id.
    EXPECT_EQ(batch.targetMessageIDs, (QHash<QString, QString>{{"c3", "prayer-message"}}));

    EXPECT_EQ(ids(InboxSelection::deletion(snapshot, selected)), (QStringList{"c0", "c1", "c3"}));
    // An id whose conversation left the snapshot is simply not a candidate.
    EXPECT_EQ(ids(InboxSelection::deletion(snapshot, {"gone", "c2"})), QStringList{"c2"});
}
