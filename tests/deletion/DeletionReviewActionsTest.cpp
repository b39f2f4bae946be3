// The review sheet's actions against the controller and fresh simulated drivers: what
// appearing does, the two checks, and the guard in front of the confirmation.
#include "DeletionReviewFixture.h"

#include "core/SecureStore.h"
#include "core/StrictJson.h"
#include "deletion/AccessibilityDeletionDriver.h"
#include "deletion/DeletionReviewState.h"
#include "support/SimulatedMessagesApp.h"

using State = DeletionItemState;

namespace {
// The id of a batch that is stored on disk but absent from the engine's journal.
const QString storedID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// Each test sets up its stored state first, then calls makeModel(), then sheet(), because the
// controller picks up a stored receipt when the model is built and the actions refer to that
// model.
class DeletionReviewActionsTest : public DeletionReviewFixture {
protected:
    // The three chats differ in what makes a target for the harmless check: chat-a is one person
    // shown under the number, chat-c is one person with a saved name, and chat-g is a group.
    void SetUp() override
    {
        store->addChat(QStringLiteral("chat-a"), {QStringLiteral("+15550000001")});
        store->addChat(QStringLiteral("chat-c"), {QStringLiteral("+15550000009")}, 3, QStringLiteral("Cora Lind"));
        store->addChat(QStringLiteral("chat-g"), {QStringLiteral("+15550000002"), QStringLiteral("+15550000003")});
    }

    // A batch the last run left active in "deletion-receipt.enc"; this engine never heard of it.
    void storeActiveReceipt()
    {
        const DeletionReceipt receipt(storedID, 700000000,
                                      {{QStringLiteral("chat-a"), QStringLiteral("+15550000001"), State::queued,
                                        QStringLiteral("Waiting")}});
        // A result that tests false means the bytes were written; anything else is a failure, and
        // the test stops there.
        ASSERT_FALSE(SecureStore::saveBytes(StrictJson::compact(receipt.toJson()), DeletionController::fileName));
    }

    // The actions hold on to *model, so the model has to exist before this call and outlive the
    // returned object.
    std::unique_ptr<DeletionReviewActions> sheet(const QStringList &chatIDs)
    {
        return std::make_unique<DeletionReviewActions>(*model, candidates(chatIDs), drivers());
    }
};

TEST_F(DeletionReviewActionsTest, AppearingFromSettingsWithoutABatchDoesNothing)
{
    makeModel();
    auto actions = sheet({});
    bool done = false;
    // The callback must run even when there is nothing to do, since a caller may be waiting for
    // it.
    actions->start([&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    // The count of identity reads shows that the database was not consulted, which the missing
    // plan alone would not prove.
    EXPECT_EQ(store->identityListReads, 0);
    EXPECT_FALSE(deletion().plan());
    EXPECT_FALSE(deletion().receipt());
}

TEST_F(DeletionReviewActionsTest, AppearingOnASelectionBringsTheBatchUpToDateThenPrepares)
{
    storeActiveReceipt();
    makeModel();
    // Guards the setup: were the stored receipt not loaded as active, the later check that it was
    // closed would prove nothing.
    ASSERT_TRUE(deletion().receipt() && deletion().receipt()->isActive());
    auto actions = sheet({"chat-a", "chat-g"});
    actions->start();
    settle();
    // The status answer closed the unknown batch, and only then was the selection checked.
    EXPECT_FALSE(deletion().receipt()->isActive());
    // The fixture gives the engine a new, empty journal, so it has no record of the stored batch,
    // and the controller closes the item with this text.
    EXPECT_EQ(deletion().receipt()->items[0].detail, DeletionController::noRecordText);
    ASSERT_TRUE(deletion().plan());
    EXPECT_EQ(deletion().plan()->items.size(), 2);
    EXPECT_TRUE(actions->state().plan);
}

TEST_F(DeletionReviewActionsTest, SampleInboxRefreshesAnActiveBatchButNeverPrepares)
{
    storeActiveReceipt();
    makeModel();
    model->enterDemo();
    auto actions = sheet({"chat-a"});
    actions->start();
    // An explicit press is tried as well as the automatic check on appearing; both must leave the
    // selection unprepared in the sample inbox.
    actions->checkSelection();
    settle();
    EXPECT_FALSE(deletion().receipt()->isActive()) << "the batch was not refreshed";
    EXPECT_EQ(store->identityListReads, 0);
    EXPECT_FALSE(deletion().plan());
}

TEST_F(DeletionReviewActionsTest, ConnectionCheckReportsEachOutcomeOnAFreshDriver)
{
    // The two faults are tried one at a time, so each text can be tied to its own cause.
    struct Case {
        bool trusted, running;
        QString status;
    } cases[] = {
        {true, true, DeletionReviewState::connectionReadyText},
        {false, true, MacDeletionDriver::notTrustedText},
        {true, false, MacDeletionDriver::notRunningText},
    };
    makeModel();
    auto actions = sheet({"chat-a"});
    for (const Case &c : cases) {
        // The driver factory reads these flags when it is called, so changing them affects the
        // next press and not a driver already made.
        sheetTrusted = c.trusted;
        sheetRunning = c.running;
        const int before = sheetDrivers;
        actions->checkConnection();
        settle();
        EXPECT_EQ(actions->connectionStatus(), c.status);
        // One more driver per press: the check does not reuse an earlier driver or borrow the
        // engine's.
        EXPECT_EQ(sheetDrivers, before + 1);
    }
    EXPECT_TRUE(engineDriver->deletions.isEmpty());
}

TEST_F(DeletionReviewActionsTest, TargetCheckRunsOnceAtATimeAndDeletesNothing)
{
    makeModel();
    // The suitable chat comes last, so picking the first candidate blindly would fail the test.
    auto actions = sheet({"chat-c", "chat-g", "chat-a"});
    const auto target = actions->state().target;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, "chat-a") << "a saved contact name or a group is never the target";

    int changes = 0;
    QObject::connect(actions.get(), &DeletionReviewActions::changed, [&] { ++changes; });
    // The state changes before the call returns, with no settle() in between. That is what lets
    // the button go grey at once and a second press be ignored.
    actions->checkTarget(*target);
    EXPECT_TRUE(actions->checkingTarget());
    EXPECT_EQ(actions->state().targetLabel, DeletionReviewState::checkingTargetLabel);
    EXPECT_FALSE(actions->state().targetEnabled);
    actions->checkTarget(*target);   // a second press while the probe runs
    settle();
    // The factory ran once for two presses, so the second one started no probe.
    EXPECT_EQ(sheetDrivers, 1);
    EXPECT_FALSE(actions->checkingTarget());
    EXPECT_EQ(actions->connectionStatus(), DeletionReviewState::targetVerifiedText);
    EXPECT_EQ(store->chat("chat-a").active.size(), 3);

    // A failed check must also clear the running flag, or the button would stay disabled for good.
    sheetRunning = false;
    actions->checkTarget(*target);
    settle();
    EXPECT_EQ(actions->connectionStatus(), MacDeletionDriver::notRunningText);
    EXPECT_FALSE(actions->checkingTarget());
    // Two checks ran, and each one signals at least when it starts and when it ends. The bound is
    // a minimum, so extra signals are allowed.
    EXPECT_GE(changes, 4);
}

TEST_F(DeletionReviewActionsTest, ConfirmationOpensOnlyForACommittablePlan)
{
    makeModel();
    auto actions = sheet({"chat-a"});
    // requestDeletion() is the guard: it looks at the plan at the moment of the press and leaves
    // confirm() false if that plan cannot be committed.
    actions->requestDeletion();
    EXPECT_FALSE(actions->confirm()) << "no plan yet";

    actions->start();
    settle();
    ASSERT_TRUE(actions->state().plan);
    actions->requestDeletion();
    EXPECT_TRUE(actions->confirm());
    actions->dismissConfirmation();
    EXPECT_FALSE(actions->confirm());
    EXPECT_FALSE(deletion().receipt()) << "closing the dialog changes nothing";

    // The clock takes milliseconds, hence the factor 1000. A plan counts as expired at its expiry
    // time itself, so advancing by the full lifetime is enough.
    env.clock.advance(qint64(MacDeletionEngine::planLifetimeSeconds * 1000));
    actions->requestDeletion();
    EXPECT_FALSE(actions->confirm()) << "the review expired";
}

// The sheet as the application builds it: the engine's and the checks' drivers are the
// accessibility driver over the simulated Messages window, so every text the sheet shows
// comes from the driver the application uses.
TEST_F(DeletionReviewActionsTest, ChecksThroughTheAccessibilityDriverShowItsTexts)
{
    const qsizetype messagesBefore = store->chat("chat-a").active.size();
    // One simulated application is shared by the engine's driver and those of the checks, so its
    // trusted and running flags act on both.
    auto messages = std::make_shared<SimulatedMessagesApp>(*store);
    messages->addConversation(QStringLiteral("+15550000001"));
    AppModelEnvironment e = env.make();
    // This replaces the fixture's makeModel(), so engineDriver stays null in this test.
    e.makeDeletionEngine = [this, messages] {
        return std::make_unique<MacDeletionEngine>(MacDeletionEngine::Dependencies{
            store, std::make_shared<InMemoryJournalStore>(),
            std::make_unique<AccessibilityDeletionDriver>(messages, &env.clock), &env.clock, executor.poster()});
    };
    model = std::make_unique<AppModel>(std::move(e));
    DeletionReviewActions actions(*model, candidates({"chat-a"}), [this, messages] {
        return std::make_unique<AccessibilityDeletionDriver>(messages, &env.clock);
    });

    struct Case {
        const char *what;
        bool trusted, running;
        QString status;
    } connection[] = {
        {"ready", true, true, DeletionReviewState::connectionReadyText},
        {"no Accessibility", false, true, MacDeletionDriver::notTrustedText},
        {"Messages not running", true, false, MacDeletionDriver::notRunningText},
    };
    // The driver may wait on the virtual clock, which settle() does not move. advanceUntil() steps
    // it by 1 ms until the text appears or the limit is reached.
    for (const Case &c : connection) {
        SCOPED_TRACE(c.what);
        messages->trusted = c.trusted;
        messages->running = c.running;
        actions.checkConnection();
        ASSERT_TRUE(advanceUntil([&] { return actions.connectionStatus() == c.status; }))
            << actions.connectionStatus().value_or(QString()).toStdString();
    }

    // The last connection case left running false, so both flags are set again before the target
    // check.
    messages->trusted = true;
    messages->running = true;
    const auto target = actions.state().target;
    ASSERT_TRUE(target);
    actions.checkTarget(*target);
    ASSERT_TRUE(advanceUntil([&] { return !actions.checkingTarget(); }));
    EXPECT_EQ(actions.connectionStatus(), DeletionReviewState::targetVerifiedText);

    actions.checkSelection();
    // Waiting for the plan alone could stop while the controller is still busy, and a busy
    // controller disables the delete button checked below.
    ASSERT_TRUE(advanceUntil([&] { return deletion().plan().has_value() && !deletion().busy(); }));
    EXPECT_TRUE(deletion().plan()->accessibilityGranted);
    EXPECT_EQ(deletion().plan()->eligibleCount(), 1);
    ASSERT_TRUE(actions.state().plan);
    EXPECT_TRUE(actions.state().plan->expiry.deleteEnabled);

    EXPECT_EQ(store->chat("chat-a").active.size(), messagesBefore) << "a check deleted something";
}
