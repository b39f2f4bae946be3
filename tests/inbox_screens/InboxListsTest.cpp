/*
 * Exercises how InboxLists turns a model-filtered list, a full snapshot, per-conversation
 * assessments and an InboxViewState into the lists shown on screen. The helpers build
 * conversations with known ids, and Inbox pairs each one with an assessment that is set by hand,
 * so the results don't depend on how the engine would classify its state. Each test passes an
 * Input and a view state to InboxLists and compares ids, order included. The normal list starts
 * from modelVisible, while the likely-automated list is drawn from the snapshot.
 */
#include "inbox_screens/InboxLists.h"

#include "core/InboxEngine.h"

#include <gtest/gtest.h>

namespace {

// The counterpart of mine(): both flags are false and a sender handle is given, where mine()
// passes true twice and an empty handle. Tests that need a conversation the user has written in
// must include a mine() message.
Message incoming(const QString &id, const QString &text, TimePoint date)
{
    return Message(id, text, date, false, false, QStringLiteral("+15550100"));
}
Message mine(const QString &id, const QString &text, TimePoint date)
{
    return Message(id, text, date, true, true, QString());
}
// The name is the id in upper case and the handle is built from the id, so distinct ids give
// distinct people. Messages are stored in the order given; callers list them oldest first.
Conversation chat(const QString &id, QList<Message> messages)
{
    return Conversation(id, id.toUpper(), {QStringLiteral("+1555") + id}, std::move(messages));
}
// Recognition as automated rests on this verification-code text and on the absence of a message
// from the user. Changing the text can empty the automated lists expected below.
Conversation automated(const QString &id, TimePoint date)
{
    return chat(id, {incoming(id + QStringLiteral("-m"), QStringLiteral("Your verification code is 123456"), date)});
}

QStringList ids(const QList<Conversation> &list)
{
    QStringList result;
    for (const Conversation &c : list)
        result.append(c.id);
    return result;
}

// A small inbox: states are given directly rather than computed by the engine.
struct Inbox {
    QList<Conversation> snapshot;
    QHash<QString, Assessment> assessments;

    // Assessments are keyed by id, so adding the same id twice would overwrite the first
    // assessment yet leave two conversations in the snapshot. Tests therefore give each
    // conversation its own id.
    void add(Conversation c, AttentionState state, bool openPrayer = false)
    {
        Assessment a;
        a.state = state;
        a.hasOpenPrayerRequest = openPrayer;
        assessments.insert(c.id, a);
        // The move comes last because c.id is still needed as the key for the assessment.
        snapshot.append(std::move(c));
    }
    // The snapshot is copied, but the assessment callback keeps a pointer to this Inbox. The Inbox
    // must therefore outlive the Input and any InboxLists that still calls it.
    InboxLists::Input input(QString tab, QList<Conversation> modelVisible) const
    {
        InboxLists::Input in;
        in.modelVisible = std::move(modelVisible);
        in.snapshot = snapshot;
        // An id that was not added yields a default Assessment instead of failing.
        in.assessment = [this](const Conversation &c) { return assessments.value(c.id); };
        in.selectedTab = std::move(tab);
        return in;
    }
};

// Six conversations with falling dates, 100 down to 50, so insertion order is also newest first.
// Other tests rely on positions: "r" must stay first, the first four must be r, w, s, i, and the
// only automated one, "a", must stay last.
Inbox repliesInbox()
{
    Inbox inbox;
    inbox.add(chat("r", {incoming("r1", "Can you call me?", 100)}), AttentionState::Reply);
    inbox.add(chat("w", {mine("w1", "Let me know!", 90)}), AttentionState::Waiting);
    inbox.add(chat("s", {incoming("s1", "Ping me next week", 80)}), AttentionState::Snoozed);
    inbox.add(chat("i", {incoming("i1", "Just got home.", 70)}), AttentionState::Informational);
    inbox.add(chat("p", {mine("p1", "I'll send it", 60)}), AttentionState::Promised);
    inbox.add(automated("a", 50), AttentionState::Informational);
    return inbox;
}

} // namespace

// The chip has an effect only when the tab is Replies and the automated list is off. Under Reply,
// "i" stays although its state is Informational, while "a" has the same state and drops out
// because it is automated.
TEST(InboxListsTest, ReplyStateChipNarrowsOnlyTheRepliesTab)
{
    const Inbox inbox = repliesInbox();
    struct Case {
        const char *tab;
        std::optional<AttentionState> filter;
        bool automatedOnly;
        QStringList expected;
    };
    const Case cases[] = {
        {"Replies", std::nullopt, false, {"r", "w", "s", "i", "p", "a"}},
        {"Replies", AttentionState::Waiting, false, {"w"}},
        {"Replies", AttentionState::Snoozed, false, {"s"}},
        // "To reply" also keeps every conversation that can be drafted in its state.
        {"Replies", AttentionState::Reply, false, {"r", "i"}},
        {"Replies", AttentionState::Promised, false, {"p"}},
        {"Today", AttentionState::Waiting, false, {"r", "w", "s", "i", "p", "a"}},
        {"Plans", AttentionState::Reply, false, {"r", "w", "s", "i", "p", "a"}},
        // The likely-automated list is never narrowed by the chip.
        {"Replies", AttentionState::Waiting, true, {"a"}},
    };
    for (const Case &c : cases) {
        InboxViewState state;
        state.replyFilter = c.filter;
        state.automatedOnly = c.automatedOnly;
        // The whole snapshot is passed as the model's list, so whatever is missing from the result
        // was removed by InboxLists itself.
        const InboxLists lists(inbox.input(c.tab, inbox.snapshot), state);
        EXPECT_EQ(ids(lists.visibleConversations()), c.expected) << c.tab << " automated " << c.automatedOnly;
    }
}

// Three conditions must hold together before "handled" is hidden: the Topics tab, the exact prayer
// topic and the chip switched on. Each row after the first breaks one of them and expects both
// conversations.
TEST(InboxListsTest, OpenPrayerChipAppliesOnlyToThePrayerTopic)
{
    Inbox inbox;
    inbox.add(chat("open", {incoming("o1", "Please pray for my mom", 10)}), AttentionState::Reply, true);
    inbox.add(chat("handled", {incoming("h1", "Please pray for us", 5)}), AttentionState::Handled, false);
    struct Case {
        const char *tab;
        std::optional<QString> topic;
        bool openOnly;
        QStringList expected;
    };
    // The topic comparison is case-sensitive: "prayer requests" in lower case is treated like any
    // other topic and leaves the list whole.
    const Case cases[] = {
        {"Topics", InboxEngine::prayerRequestsTopic, true, {"open"}},
        {"Topics", InboxEngine::prayerRequestsTopic, false, {"open", "handled"}},
        {"Topics", QStringLiteral("prayer requests"), true, {"open", "handled"}},
        {"Topics", QStringLiteral("Family"), true, {"open", "handled"}},
        {"Today", InboxEngine::prayerRequestsTopic, true, {"open", "handled"}},
    };
    for (const Case &c : cases) {
        InboxViewState state;
        state.openPrayersOnly = c.openOnly;
        InboxLists::Input in = inbox.input(c.tab, inbox.snapshot);
        in.selectedTopic = c.topic;
        EXPECT_EQ(ids(InboxLists(in, state).visibleConversations()), c.expected)
            << c.tab << " " << c.topic.value_or("-").toStdString() << " " << c.openOnly;
    }
}

// The automated list ignores the reply chip but not the prayer chip. Here "a" has no open prayer
// request, so it is listed only once the chip is off.
TEST(InboxListsTest, PrayerChipAlsoNarrowsTheAutomatedList)
{
    Inbox inbox;
    inbox.add(automated("a", 10), AttentionState::Informational, false);
    InboxViewState state;
    state.automatedOnly = true;
    // The model's list is empty, so the "a" found further down can only have come from the
    // snapshot.
    InboxLists::Input in = inbox.input("Topics", {});
    in.selectedTopic = InboxEngine::prayerRequestsTopic;
    // openPrayersOnly has not been set yet, so this also depends on the chip being on in a default
    // InboxViewState.
    EXPECT_TRUE(InboxLists(in, state).visibleConversations().isEmpty());
    state.openPrayersOnly = false;
    EXPECT_EQ(ids(InboxLists(in, state).visibleConversations()), QStringList{"a"});
}

// Dates 400, 300, 300 and 10 give new, tieA, tieB, old. The tied pair keeps its snapshot order,
// which an unstable sort would not guarantee. "person" at 500 and "answered" at 450 are newer than
// all of these yet stay out, as they are not automated.
TEST(InboxListsTest, AutomatedListIsNewestFirstStableAndIgnoresTheModelsFilters)
{
    Inbox inbox;
    inbox.add(automated("old", 10), AttentionState::Informational);
    inbox.add(chat("person", {incoming("p1", "Coffee soon?", 500)}), AttentionState::Reply);
    inbox.add(automated("tieA", 300), AttentionState::Informational);
    inbox.add(automated("new", 400), AttentionState::Informational);
    inbox.add(automated("tieB", 300), AttentionState::Informational);
    // The user wrote in this one, so it is not taken for automated.
    inbox.add(chat("answered", {mine("x0", "hi", 1), incoming("x1", "Your verification code is 1", 450)}),
              AttentionState::Reply);

    InboxViewState state;
    state.automatedOnly = true;
    InboxLists::Input in = inbox.input("Today", {});   // the model's list would be empty
    // Neither the search text nor the unread switch may narrow the automated list; all four
    // matches are still expected.
    in.search = QStringLiteral("nothing matches this");
    in.unreadOnly = true;
    const InboxLists lists(in, state);
    EXPECT_EQ(ids(lists.visibleConversations()), (QStringList{"new", "tieA", "tieB", "old"}));
    EXPECT_FALSE(lists.featuredConversation());

    // A conversation without messages has no date to compare and sorts behind one that has, even a
    // date as low as 2. The swapped call checks that the order holds in one direction only, as a
    // sort comparator requires.
    EXPECT_TRUE(InboxLists::automatedOrder(automated("x", 2), Conversation("e", "E", {"h"}, {})));
    EXPECT_FALSE(InboxLists::automatedOrder(Conversation("e", "E", {"h"}, {}), automated("x", 2)));
}

TEST(InboxListsTest, EmptyAutomatedListLeavesNothingListed)
{
    Inbox inbox = repliesInbox();
    // Drops "a", the only automated conversation. The model's list still holds five others, so an
    // empty result shows that there is no fallback to it.
    inbox.snapshot.removeLast();
    InboxViewState state;
    state.automatedOnly = true;
    const InboxLists lists(inbox.input("Today", inbox.snapshot), state);
    EXPECT_TRUE(lists.visibleConversations().isEmpty());
    EXPECT_FALSE(lists.featuredConversation());
    EXPECT_TRUE(lists.remainingConversations().isEmpty());
}

// A conversation is featured only on Today with no search, no unread filter and no batch mode.
// Each later row changes one of these, and the first conversation must then return to the ordinary
// rows so that it does not vanish from the screen.
TEST(InboxListsTest, FeaturedOnlyOnPlainToday)
{
    Inbox inbox = repliesInbox();
    struct Case {
        const char *name;
        const char *tab;
        QString search;
        bool unread;
        bool batch;
        bool featured;
    };
    const Case cases[] = {
        {"plain today", "Today", {}, false, false, true},
        {"search", "Today", QStringLiteral("call"), false, false, false},
        {"unread", "Today", {}, true, false, false},
        {"batch mode", "Today", {}, false, true, false},
        {"replies tab", "Replies", {}, false, false, false},
    };
    const QList<Conversation> four = inbox.snapshot.mid(0, 4);
    for (const Case &c : cases) {
        InboxLists::Input in = inbox.input(c.tab, four);
        // These inputs only switch the feature off here. With the search "call" all four rows are
        // still expected, though only the text of "r" contains it, because the given model list is
        // not searched again.
        in.search = c.search;
        in.unreadOnly = c.unread;
        in.batchSelectionMode = c.batch;
        const InboxLists lists(in, InboxViewState{});
        const std::optional<Conversation> featured = lists.featuredConversation();
        // ASSERT rather than EXPECT, since the branch below dereferences the optional and must not
        // run on an empty one.
        ASSERT_EQ(featured.has_value(), c.featured) << c.name;
        if (c.featured) {
            EXPECT_EQ(featured->id, "r");
            EXPECT_EQ(ids(lists.remainingConversations()), (QStringList{"w", "s", "i"})) << c.name;
        } else {
            EXPECT_EQ(ids(lists.remainingConversations()), ids(four)) << c.name;
        }
    }
}

// With one conversation the featured place takes it and no rows remain; with none, nothing is
// featured even on plain Today.
TEST(InboxListsTest, SingleListedConversationIsFeaturedWithNoRowsAndEmptyTodayFeaturesNothing)
{
    const Inbox inbox = repliesInbox();
    const InboxLists one(inbox.input("Today", inbox.snapshot.mid(0, 1)), InboxViewState{});
    EXPECT_EQ(one.featuredConversation()->id, "r");
    EXPECT_TRUE(one.remainingConversations().isEmpty());

    const InboxLists none(inbox.input("Today", {}), InboxViewState{});
    EXPECT_FALSE(none.featuredConversation());
    EXPECT_TRUE(none.visibleConversations().isEmpty());
}
