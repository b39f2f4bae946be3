/*
 * Drives InboxScreenLogic against the fixture's model, the way buttons, chips and tabs on the
 * screen would. State is split in two: tab, topic, search, unread, batch mode and the settings
 * flag live in the model, while the reply filter, selection, automated switch and open sheets live
 * in logic.state(). The tests check which of these each event resets and which it leaves alone.
 * They also check the lists, batch contents and identities derived from both halves.
 */
#include "inbox_screens/InboxScreenLogic.h"

#include "core/InboxEngine.h"
#include "InboxFixture.h"

namespace {
QStringList ids(const QList<Conversation> &list)
{
    QStringList result;
    for (const Conversation &c : list)
        result.append(c.id);
    return result;
}
} // namespace

class InboxScreenLogicTest : public InboxFixture {};

// Every row starts from the same point: batch mode on, automated list shown, "maya" selected. The
// review button is the only event that keeps the selection, and only the select-mode button leaves
// batch mode.
TEST_F(InboxScreenLogicTest, SelectionModeEventsFollowTheirTable)
{
    useSample();
    struct Case {
        const char *event;
        std::function<void(InboxScreenLogic &)> apply;
        bool batchAfter;         // starting from batch mode on
        bool selectionEmptied;
        bool automatedAfter;     // starting from the automated list shown
    };
    const Case cases[] = {
        {"select-mode button", [](InboxScreenLogic &l) { l.toggleSelectMode(); }, false, true, true},
        {"likely automated chip", [](InboxScreenLogic &l) { l.chooseLikelyAutomated(); }, true, true, true},
        {"conversations chip", [](InboxScreenLogic &l) { l.chooseConversations(); }, true, true, false},
        {"tab switch", [](InboxScreenLogic &l) { l.selectTab("Plans"); }, true, true, false},
        {"clear", [](InboxScreenLogic &l) { l.clearSelection(); }, true, true, true},
        {"review button", [](InboxScreenLogic &l) { l.reviewPrimary(); }, true, false, true},
    };
    for (const Case &c : cases) {
        // The model is shared by all rows, so the tab is put back here; the "tab switch" row
        // leaves it on Plans. The logic object is new for each row and needs no reset.
        model->setSelectedTab("Today");
        InboxScreenLogic logic(*model);
        logic.chooseLikelyAutomated();   // batch mode on, automated list shown
        logic.toggleSelection("maya");
        // Checks the starting point, since a "batch after" value means little unless batch mode
        // was on before the event.
        ASSERT_TRUE(model->batchSelectionMode());
        c.apply(logic);
        EXPECT_EQ(model->batchSelectionMode(), c.batchAfter) << c.event;
        EXPECT_EQ(logic.state().selectedReplies.isEmpty(), c.selectionEmptied) << c.event;
        EXPECT_EQ(logic.state().automatedOnly, c.automatedAfter) << c.event;
        // Batch mode lives in the model and would otherwise carry over into the next row.
        model->setBatchSelectionMode(false);
    }
}

// Everything is first moved away from its initial value, so that a reset and a kept value can be
// told apart. Topic, unread, reply filter and selection are dropped; batch mode, the prayer chip
// and the search text stay.
TEST_F(InboxScreenLogicTest, TabSwitchResetsTheViewButKeepsModeSearchAndPrayerFilter)
{
    useSample();
    InboxScreenLogic logic(*model);
    model->setSelectedTab("Topics");
    logic.selectTopic(InboxEngine::prayerRequestsTopic);
    logic.setOpenPrayersOnly(false);
    logic.setReplyFilter(AttentionState::Waiting);
    model->setUnreadOnly(true);
    model->setSearch("ma");
    logic.toggleSelectMode();
    logic.toggleSelection("maya");

    // Choosing the tab that is already open must reset as well, so selectTab cannot return early
    // when the tab is unchanged.
    logic.selectTab("Topics");   // the current tab too
    EXPECT_EQ(model->selectedTab(), "Topics");
    EXPECT_FALSE(model->selectedTopic());
    EXPECT_FALSE(model->unreadOnly());
    EXPECT_FALSE(logic.state().replyFilter);
    EXPECT_TRUE(logic.state().selectedReplies.isEmpty());
    EXPECT_TRUE(model->batchSelectionMode());
    EXPECT_FALSE(logic.state().openPrayersOnly);
    EXPECT_EQ(model->search(), "ma");
}

// Tiles are numbered from 0, so 2 is the third tile, Waiting. A plain tab switch clears the reply
// filter, as the end of this test shows, so the tile must leave its filter set after the switch to
// Replies.
TEST_F(InboxScreenLogicTest, WaitingTileOpensRepliesWithTheWaitingChip)
{
    useSample();
    InboxScreenLogic logic(*model);
    logic.summaryTilePressed(2);
    EXPECT_EQ(model->selectedTab(), "Replies");
    EXPECT_EQ(logic.state().replyFilter, AttentionState::Waiting);
    for (const Conversation &c : logic.visibleConversations())
        EXPECT_EQ(model->assessment(c).state, AttentionState::Waiting) << c.id.toStdString();
    logic.selectTab("Replies");
    EXPECT_FALSE(logic.state().replyFilter);
}

// The section outlives the closing of the sheet. Opening from the top bar must therefore clear it,
// or the sheet would open at "devices" again.
TEST_F(InboxScreenLogicTest, SettingsOpenAtTheRequestedSectionAndTheTopBarOpensNone)
{
    InboxScreenLogic logic(*model);
    logic.openSettings("devices");
    EXPECT_EQ(logic.state().settingsSection, "devices");
    EXPECT_TRUE(model->showSettings());
    // Closed between the steps, so that the next check proves the call itself opened the sheet.
    model->setShowSettings(false);
    logic.openSettingsFromTopBar();
    EXPECT_FALSE(logic.state().settingsSection);
    EXPECT_TRUE(model->showSettings());
    model->setShowSettings(false);
    logic.openSettings("calendar");
    EXPECT_EQ(logic.state().settingsSection, "calendar");
}

// A search can hide conversations that are still selected. Replies go only to those selected and
// listed, so "b" is left out, while deletion covers both. Deletion also follows snapshot order:
// "b" was ticked first, yet the result is a, b.
TEST_F(InboxScreenLogicTest, BatchGetsTheListedSelectionDeletionTheWholeSelection)
{
    useConversations({chat("a", "Alpha Ames", "Can you call me?", 100), chat("b", "Bea Boyd", "Can you call me?", 50)});
    InboxScreenLogic logic(*model);
    model->setSelectedTab("Replies");
    logic.toggleSelectMode();
    logic.toggleSelection("b");
    logic.toggleSelection("a");
    model->setSearch("alpha");
    EXPECT_EQ(ids(logic.batchContents().conversations), QStringList{"a"});
    EXPECT_EQ(ids(logic.deletionCandidates()), (QStringList{"a", "b"}));
    EXPECT_EQ(logic.state().selectedReplies.size(), 2);   // the count still says 2

    logic.reviewPrimary();
    EXPECT_TRUE(logic.state().showBatch);
    logic.dismissBatch();
    EXPECT_FALSE(logic.state().showBatch);
    EXPECT_EQ(logic.state().selectedReplies.size(), 2);   // selection survives the sheet
}

// The identity pairs the conversation id with the prayer request's message id, or with an empty
// string outside the prayer topic. The same conversation thus has two identities depending on
// where it is opened, and a batch started in the prayer topic targets the request message.
TEST_F(InboxScreenLogicTest, PrayerTopicGivesTheReplyTargetAndAnotherIdentity)
{
    useSample();
    InboxScreenLogic logic(*model);
    const Conversation &grace = conversation("prayer-demo");
    // Guards the dereference on the next line; without a request in the sample the test stops
    // here.
    ASSERT_TRUE(model->assessment(grace).prayerRequestID);
    const QString request = *model->assessment(grace).prayerRequestID;

    EXPECT_EQ(logic.destinationIdentity(grace), (QStringList{"prayer-demo", ""}));
    model->setSelectedTab("Topics");
    logic.selectTopic(InboxEngine::prayerRequestsTopic);
    EXPECT_EQ(logic.destinationIdentity(grace), (QStringList{"prayer-demo", request}));
    logic.toggleSelectMode();
    logic.toggleSelection("prayer-demo");
    EXPECT_EQ(logic.batchContents().targetMessageIDs.value("prayer-demo"), request);
}

// The field is shown if it was opened with the button or if there is search text. Clearing removes
// only the text, so a field shown by text alone disappears and one opened with the button stays.
TEST_F(InboxScreenLogicTest, SearchFieldAndBackgroundCount)
{
    InboxScreenLogic logic(*model);
    // No value is different from zero: an empty inbox draws no thread, whereas a count of 0 would
    // draw a straight one.
    EXPECT_FALSE(logic.atmosphereCount());   // no conversations: no thread
    EXPECT_FALSE(logic.searchFieldShown());
    model->setSearch("x");
    EXPECT_TRUE(logic.searchFieldShown());   // shown by the text alone
    logic.clearSearch();
    EXPECT_FALSE(logic.searchFieldShown());
    logic.toggleSearch();
    logic.clearSearch();
    EXPECT_TRUE(logic.searchFieldShown());   // opened with the button: stays open

    useSample();
    EXPECT_EQ(logic.atmosphereCount(), model->outstandingCount());
}

// Today lists at most six conversations, but in select mode the cap is lifted, so "select all"
// takes all nine and not just the six shown before.
TEST_F(InboxScreenLogicTest, SelectAllOnTodayIsNotCappedAtSix)
{
    QList<Conversation> many;
    for (int i = 0; i < 9; ++i)
        many.append(chat(QStringLiteral("c%1").arg(i), QStringLiteral("Person %1").arg(i), "Can you call me?", 100 + i));
    useConversations(many);
    InboxScreenLogic logic(*model);
    EXPECT_EQ(logic.visibleConversations().size(), 6);
    logic.toggleSelectMode();
    EXPECT_EQ(logic.visibleConversations().size(), 9);
    // No limit means every listed conversation; a number would take that many from the top.
    logic.selectListed(std::nullopt);
    EXPECT_EQ(logic.state().selectedReplies.size(), 9);
    // Off and on again. Only the selection is expected to be lost.
    logic.toggleSelectMode();
    logic.toggleSelectMode();
    EXPECT_TRUE(logic.state().selectedReplies.isEmpty());   // on again starts empty
}
