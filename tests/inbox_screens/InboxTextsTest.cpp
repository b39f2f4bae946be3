/*
 * Pins the wording, symbols and counts that the inbox screen takes from InboxTexts. The functions
 * are called directly with plain values; the counting ones also take the snapshot and a callback
 * that supplies each conversation's assessment. Several tests fix a choice between cases, such as
 * singular and plural or which refresh label wins, so a change in rule order shows up here as well
 * as a change in wording.
 */
#include "inbox_screens/InboxTexts.h"

#include <gtest/gtest.h>

// Order matters as well as content, and each symbol has to stay at the same position as its title.
TEST(InboxTextsTest, TabsAreFixedInOrder)
{
    QStringList titles, symbols;
    for (const InboxTexts::Tab &t : InboxTexts::tabs()) {
        titles << t.title;
        symbols << t.symbol;
    }
    EXPECT_EQ(titles, (QStringList{"Today", "Replies", "Plans", "Topics"}));
    EXPECT_EQ(symbols, (QStringList{"sun.max", "bubble.left", "calendar", "square.grid.2x2"}));
}

TEST(InboxTextsTest, HeadersAndTitlesFollowTabAndTopic)
{
    // The date passed in becomes the eyebrow on Today.
    EXPECT_EQ(InboxTexts::sectionHeader("Today", "Sunday, Jan 5").eyebrow, "Sunday, Jan 5");
    EXPECT_EQ(InboxTexts::sectionHeader("Replies", "x").title, "Pick up the conversation.");
    EXPECT_EQ(InboxTexts::sectionHeader("Plans", "x").subtitle, "An invitation today. Something to look forward to.");
    // A tab name that is not recognised gets a header too, instead of an empty one.
    EXPECT_EQ(InboxTexts::sectionHeader("anything", "x").title, "Follow the thread.");

    struct Case {
        const char *tab;
        std::optional<QString> topic;
        const char *title;
    };
    // A chosen topic replaces the generic title on the Topics tab; without one, Topics shares
    // "Conversations" with Replies.
    const Case cases[] = {{"Today", std::nullopt, "Also on your mind"},
                          {"Plans", std::nullopt, "Open invitations"},
                          {"Replies", std::nullopt, "Conversations"},
                          {"Topics", std::nullopt, "Conversations"},
                          {"Topics", QStringLiteral("Work"), "Work"}};
    for (const Case &c : cases)
        EXPECT_EQ(InboxTexts::listHeaderTitle(c.tab, c.topic), c.title);
}

TEST(InboxTextsTest, TogglesAndMenusNameTheirState)
{
    // The visible text names the current state, while the accessible label names what a press will
    // do. With the filter off, the button reads "All" but is announced as "Show only unread on
    // this computer".
    EXPECT_EQ(InboxTexts::unreadToggle(false).text, "All");
    EXPECT_EQ(InboxTexts::unreadToggle(false).symbol, "line.3.horizontal.decrease.circle");
    EXPECT_EQ(InboxTexts::unreadToggle(false).accessibleLabel, "Show only unread on this computer");
    EXPECT_EQ(InboxTexts::unreadToggle(true).text, "Unread");
    EXPECT_EQ(InboxTexts::unreadToggle(true).symbol, "line.3.horizontal.decrease.circle.fill");
    EXPECT_EQ(InboxTexts::unreadToggle(true).accessibleLabel, "Show all conversations");
    EXPECT_EQ(InboxTexts::orderAccessibleLabel(false), "Conversation order: Oldest first");
    EXPECT_EQ(InboxTexts::orderLabel(true), "Newest first");
    EXPECT_EQ(InboxTexts::reviewButton(false, 3), "Review replies (3)");
    EXPECT_EQ(InboxTexts::reviewButton(true, 0), "Review deletion (0)");
    EXPECT_EQ(InboxTexts::selectedCountLine(0), "0 selected");
    EXPECT_EQ(InboxTexts::selectAllTitle(9), "Select all (9)");
    // Also names the action rather than the state: a row that is already selected offers to
    // deselect.
    EXPECT_EQ(InboxTexts::selectionRowAccessibleLabel(true, "Maya Chen"), "Deselect Maya Chen");
    // The tile's title is put in lower case inside the sentence.
    EXPECT_EQ(InboxTexts::summaryTileAccessibleLabel(2, "Waiting"), "2 waiting. Show conversations.");
}

TEST(InboxTextsTest, TopicTilesCountAndCycleTints)
{
    struct Case {
        int count;
        const char *line;
    };
    // Only 1 takes the singular; 0 is plural.
    for (const Case &c : {Case{0, "0 conversations"}, Case{1, "1 conversation"}, Case{2, "2 conversations"}})
        EXPECT_EQ(InboxTexts::topicCountLine(c.count), c.line);
    EXPECT_EQ(InboxTexts::topicCaption("Prayer Requests"), "Conversations about prayer requests");
    // Three tints repeat in turn, so index 3 starts again at 0.
    EXPECT_EQ(InboxTexts::topicTintIndex(0), 0);
    EXPECT_EQ(InboxTexts::topicTintIndex(2), 2);
    EXPECT_EQ(InboxTexts::topicTintIndex(3), 0);
}

// Counting goes through the assessment callback, so the same snapshot gives different numbers with
// a different callback. One tile may cover several states: the first counts both "r" and "p".
TEST(InboxTextsTest, CountsCoverTheWholeSnapshotByState)
{
    QList<Conversation> snapshot;
    QHash<QString, Assessment> assessed;
    const auto add = [&](const char *id, AttentionState state, QStringList topics) {
        snapshot.append(Conversation(id, id, {"h"}, {}));
        Assessment a;
        a.state = state;
        a.topics = topics;
        assessed.insert(id, a);
    };
    add("r", AttentionState::Reply, {"Work"});
    add("p", AttentionState::Promised, {"Work", "Family"});
    add("s", AttentionState::Scheduling, {"work"});
    add("w", AttentionState::Waiting, {});
    const auto assessment = [&](const Conversation &c) { return assessed.value(c.id); };
    // Stands for conversations not yet assessed. A default Assessment must not count towards any
    // tile, or the numbers would be too high until real assessments arrive.
    const auto placeholder = [](const Conversation &) { return Assessment(); };

    const QList<InboxTexts::SummaryTile> &tiles = InboxTexts::summaryTiles();
    EXPECT_EQ(InboxTexts::stateCount(snapshot, assessment, tiles[0].states), 2);   // reply and promised
    EXPECT_EQ(InboxTexts::stateCount(snapshot, assessment, tiles[1].states), 1);
    EXPECT_EQ(InboxTexts::stateCount(snapshot, assessment, tiles[2].states), 1);
    for (const InboxTexts::SummaryTile &tile : tiles)
        EXPECT_EQ(InboxTexts::stateCount(snapshot, placeholder, tile.states), 0) << tile.title.toStdString();

    // "r" and "p" carry "Work", which makes 2. "s" carries "work" and is not counted.
    EXPECT_EQ(InboxTexts::topicCount(snapshot, assessment, "Work"), 2);   // case-sensitive
}

// The rules are tried in order: refreshing beats sample data, sample data beats a missing refresh
// time, and only then is a time shown. The first call has both flags set to prove the first step.
TEST(InboxTextsTest, RefreshLabelTakesTheFirstRuleThatHolds)
{
    EXPECT_EQ(InboxTexts::refreshLabel(true, true, 0), QStringLiteral("Refreshing\u2026"));
    EXPECT_EQ(InboxTexts::refreshLabel(false, true, 0), "Sample conversations");
    // distantPast marks an inbox that was never refreshed. A time of 0 is an ordinary time and
    // gives "Updated", as the next check shows.
    EXPECT_EQ(InboxTexts::refreshLabel(false, false, ReferenceTime::distantPast), "Refresh inbox");
    EXPECT_TRUE(InboxTexts::refreshLabel(false, false, 0).startsWith("Updated "));
    EXPECT_EQ(InboxTexts::refreshSymbol(true), "hourglass");
    EXPECT_EQ(InboxTexts::refreshSymbol(false), "arrow.clockwise");

    EXPECT_TRUE(InboxTexts::emptyState(false).offersButtons);
    EXPECT_EQ(InboxTexts::emptyState(false).symbol, "bubble.left.and.bubble.right");
    EXPECT_FALSE(InboxTexts::emptyState(true).offersButtons);
    EXPECT_EQ(InboxTexts::emptyState(true).title, "Some breathing room.");
}
