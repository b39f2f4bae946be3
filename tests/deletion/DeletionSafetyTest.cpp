/*
 * Pins down the decisions a deletion depends on, from which selections may be reviewed to how a
 * finished move is recognised. Most tests are tables of cases passed straight to the rules, with
 * no engine, store or running clock, and a failure prints the name or input of its row. Many rows
 * sit just on either side of a limit, so a shifted boundary or a looser match shows up at once. No
 * state passes from one test to the next.
 */
#include "deletion/DeletionSafety.h"

#include "core/Conversation.h"
#include "deletion/DeletionPlan.h"

#include <gtest/gtest.h>

namespace {
// The name and the participant are fixed, so two candidates differ only in the id and the revision
// a case cares about.
DeletionCandidate candidate(const QString &id, const QString &revision = {})
{
    return DeletionCandidate(id, QStringLiteral("n"), {QStringLiteral("+15552000001")}, revision);
}

// Ids run from "0" to count - 1 without repeats, so only the length of the list can make it
// invalid.
QList<DeletionCandidate> distinct(int count)
{
    QList<DeletionCandidate> out;
    for (int i = 0; i < count; ++i)
        out.append(candidate(QString::number(i)));
    return out;
}
}

TEST(DeletionSafetyTest, ValidSelection)
{
    struct Case {
        const char *name;
        QList<DeletionCandidate> selection;
        bool valid;
    };
    // The count limit is inclusive: 5,000 passes and 5,001 does not. An id must be non-empty and
    // unique, but it is not trimmed, so a single space is accepted.
    const Case cases[] = {
        {"empty", {}, false},
        {"5,000", distinct(5000), true},
        {"5,001", distinct(5001), false},
        {"repeated id", {candidate("a"), candidate("b"), candidate("a")}, false},
        {"empty id", {candidate("")}, false},
        {"blank id", {candidate(" ")}, true},
        // Bytes count, not characters: 333,333 three-byte characters are 999,999 bytes.
        {"999,999 bytes", {candidate("a", QString(333333, QChar(0x20AC)))}, true},
        {"1,000,000 bytes", {candidate("a", QString(333333, QChar(0x20AC)) + "x")}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionSafety::isValidSelection(c.selection), c.valid) << c.name;
}

TEST(DeletionSafetyTest, CandidateMatchesItsConversation)
{
    const QList<Message> messages{Message("m1", "hi", 10, false, false, "x"), Message("m2", "yo", 20, true, true, "")};
    const Conversation conversation("c", "Shown", {"x", "y"}, messages);
    const DeletionCandidate made(conversation);
    EXPECT_TRUE(DeletionSafety::candidateMatches(made, conversation));

    // Participant order and display name are not part of the match, as neither changes which
    // conversation is meant.
    DeletionCandidate reordered = made;
    reordered.participants = {"y", "x"};
    reordered.name = "Other name";
    EXPECT_TRUE(DeletionSafety::candidateMatches(reordered, conversation));

    // As sets, {x, y, y} and {x, y} would be equal. The match has to count repeats as well, so
    // this one fails.
    DeletionCandidate repeated = made;
    repeated.participants = {"x", "y", "y"};
    EXPECT_FALSE(DeletionSafety::candidateMatches(repeated, conversation));

    // The candidate still describes two messages while the conversation now has three, so what was
    // reviewed is out of date.
    Conversation newer = conversation;
    newer.messages.append(Message("m3", "new", 30, false, false, "x"));
    EXPECT_FALSE(DeletionSafety::candidateMatches(made, newer));
}

TEST(DeletionSafetyTest, ExactHandle)
{
    struct Case {
        QString handle;
        bool exact;
    };
    // A handle is taken literally: the trailing space is not trimmed away and the non-ASCII letter
    // is not converted, both make it inexact. The longest one allowed is 254 characters.
    const Case cases[] = {
        {QString(254, 'a'), true},          {QString(255, 'a'), false},
        {"", false},                        {"+1 555", false},
        {"+15552000001", true},             {"ann.b-c_d@example.com", true},
        {"ann@example.com ", false},        {"j\u00f6rg@example.com", false},
        {"a,b", false},                     {"tel:123", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionSafety::isExactHandle(c.handle), c.exact) << c.handle.toStdString();
}

TEST(DeletionSafetyTest, RowTitleNamesTheHandle)
{
    struct Case {
        QString title;
        QString handle;
        bool matches;
    };
    // Only the part before the first comma counts. "(555) 200-0001, Ann" leaves the digits
    // 5552000001, which match +15552000001 without its leading 1. In "Ann, (555) 200-0001" that
    // part is "Ann", so the number after it does not help. Addresses are compared without regard
    // to case or outer spaces.
    const Case cases[] = {
        {" Ann@Example.com , Work", "ann@example.com", true},
        {"bob@example.com", "ann@example.com", false},
        {"(555) 200-0001, Ann", "+15552000001", true},
        {"555.200.0001", "+15552000001", true},
        {"Ann, (555) 200-0001", "+15552000001", false},
        {"ann@example.com", "+15552000001", false},
        {"  , Ann", "+15552000001", false},
        {"", "ann@example.com", false},
        // Neither side holds a digit: two empty keys do not name the same conversation.
        {"()", "abc", false},
        {" - ", "ann_b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionSafety::rowTitle(c.title, c.handle), c.matches)
            << c.title.toStdString() << " / " << c.handle.toStdString();
}

TEST(DeletionSafetyTest, ConversationDeleteDialog)
{
    struct Case {
        const char *text;
        bool accepted;
    };
    // Finding "delete" and "this conversation" is not enough, as the third, fourth and fifth rows
    // contain both. Wording about permanent loss, about no way back or about all messages is
    // refused, because the expected move leaves the messages recoverable.
    const Case cases[] = {
        {"Do you want to DELETE this Conversation?", true},
        {"This conversation will be deleted", true},
        {"Delete this conversation permanently?", false},
        {"Delete this conversation? This cannot be undone.", false},
        {"Delete all messages in this conversation", false},
        {"Delete these conversations?", false},
        {"Delete this message?", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionSafety::isConversationDeleteDialog(QString::fromUtf8(c.text)), c.accepted) << c.text;
}

TEST(DeletionSafetyTest, CommitGate)
{
    const DeletionStoreIdentity identity("a", {"+15552000001"}, 3, 0, "f", 1);
    const DeletionPlan plan("", 100, {DeletionPlanItem(candidate("a"), identity)}, true);
    // The extra string is a reason against deletion, so this plan has an item but none that is
    // eligible.
    const DeletionPlan ineligible("", 100, {DeletionPlanItem(candidate("a"), identity, QString("no"))}, true);
    struct Case {
        const char *name;
        // A reference, so both plans must outlive the table; they are locals declared before it.
        const DeletionPlan &plan;
        double now;
        bool trusted, committed, active, allowed;
    };
    // Each refused row spoils one condition of a gate that would otherwise be open. The expiry is
    // exclusive: 99.9 is still in time, 100 is not.
    const Case cases[] = {
        {"open", plan, 99.9, true, false, false, true},
        {"at expiry", plan, 100, true, false, false, false},
        {"nothing eligible", ineligible, 0, true, false, false, false},
        {"not trusted", plan, 0, false, false, false, false},
        {"already committed", plan, 0, true, true, false, false},
        {"batch running", plan, 0, true, false, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionSafety::canCommit(c.plan, c.now, c.trusted, c.committed, c.active), c.allowed) << c.name;
}

TEST(DeletionSafetyTest, IdentityStillMatchesAndMovedToRecentlyDeleted)
{
    const DeletionStoreIdentity reviewed("c", {"+15552000001"}, 7, 3, "f", 1);
    DeletionStoreIdentity recovered = reviewed;
    // The number of recoverable messages may change after the review without making it stale.
    recovered.recoverableCount = 9;
    EXPECT_TRUE(reviewed.stillMatches(recovered));
    DeletionStoreIdentity twin = reviewed;
    // With two active chats matching, the handle no longer points to a single conversation.
    twin.matchingActiveChats = 2;
    EXPECT_FALSE(reviewed.stillMatches(twin));
    DeletionStoreIdentity newer = reviewed;
    newer.fingerprint = "g";
    EXPECT_FALSE(reviewed.stillMatches(newer));

    struct Case {
        const char *name;
        std::optional<DeletionStoreIdentity> now;
        bool moved;
    };
    // The review saw 7 active and 3 recoverable messages, so a complete move leaves 0 active and 7
    // + 3 = 10 recoverable. With 9, one message is unaccounted for. An identity that cannot be
    // read proves nothing and counts as not moved.
    const Case cases[] = {
        {"all moved", DeletionStoreIdentity("c", {}, 0, 10, "", 0), true},
        {"one missing", DeletionStoreIdentity("c", {}, 0, 9, "", 0), false},
        {"some left", DeletionStoreIdentity("c", {}, 1, 10, "", 0), false},
        {"other chat", DeletionStoreIdentity("d", {}, 0, 10, "", 0), false},
        {"unreadable", std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionSafety::movedToRecentlyDeleted(reviewed, c.now), c.moved) << c.name;
}

TEST(DeletionSafetyTest, BoundedWalk)
{
    // A tree of ints: node n has children 10n+1 .. 10n+3.
    int asked = 0;
    const std::function<QList<int>(const int &)> children = [&asked](const int &n) {
        ++asked;
        return QList<int>{10 * n + 1, 10 * n + 2, 10 * n + 3};
    };
    struct Case {
        QList<int> roots;
        int limit;
        QList<int> walked;
        int asked;
    };
    // The walk goes level by level. With limit 6 it takes 1 and 2, then 11, 12, 13 from node 1,
    // then 21 from node 2, and drops 22 and 23. Children are asked for only while there is room,
    // so limit 2 is filled by the roots with no call at all.
    const Case cases[] = {
        {{1, 2}, 0, {}, 0},
        {{1, 2}, 1, {1}, 0},
        {{1, 2}, 2, {1, 2}, 0},
        {{1, 2}, 6, {1, 2, 11, 12, 13, 21}, 2},
        {{1}, 7, {1, 11, 12, 13, 111, 112, 113}, 2},
    };
    for (const Case &c : cases) {
        // The lambda adds to one counter across all cases, so it has to start from zero each time.
        asked = 0;
        EXPECT_EQ(DeletionSafety::boundedWalk(c.roots, c.limit, children), c.walked) << c.limit;
        EXPECT_EQ(asked, c.asked) << c.limit;
    }
    const std::function<QList<int>(const int &)> leaves = [](const int &) { return QList<int>{}; };
    // The limit cuts the roots themselves, even when no node has children.
    EXPECT_EQ(DeletionSafety::boundedWalk({1, 2, 3}, 2, leaves), QList<int>({1, 2}));
}
