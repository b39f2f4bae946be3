// The commands and the review of a selection.
#include "DeletionEngineFixture.h"

#include "core/UuidText.h"

namespace {
// One text serves several refusals: an expired, used, dropped or ineligible review and lost trust.
// A test that expects it must therefore create exactly one of these conditions.
const QString expired = QStringLiteral("The review expired or another batch is running. Check the selection again.");
}

class MacDeletionEngineTest : public DeletionEngineFixture {};

// Offers one conversation for each possible reason, plus one that passes. The reasons are checked
// in the order of the selection, so a candidate that moves or gets another conversation's reason
// is noticed.
TEST_F(MacDeletionEngineTest, PlanGivesEachCandidateTheFirstReasonThatApplies)
{
    addStandardChats();
    store->addChat("chat-named", {"+15550000009"}, 2, "Dana Smith");
    store->addChat("chat-gone", {"+15550000010"});
    // Only this twin is offered. The other one exists in the store, and that is enough to make the
    // match ambiguous.
    store->addChat("chat-twin", {"+15552000011"});
    store->addChat("chat-twin2", {"5552000011"});     // same handle key as chat-twin
    store->addChat("chat-late", {"late@example.com"});
    start();
    const QList<DeletionCandidate> offered =
        candidates({"chat-a", "chat-g", "chat-named", "chat-gone", "chat-twin", "chat-late"});
    // Removed after the candidates were built, so the selection refers to a conversation that the
    // first read no longer finds.
    store->removeChat("chat-gone");
    // A preparation reads the conversations twice. The message is added at the second read, so
    // chat-late passes the first check and is caught only by the last one.
    store->beforeConversationsRead = [&] {
        if (store->conversationReads == 2)
            store->addMessage("chat-late", "wait");
    };
    const DeletionResponse r = send(DeletionCommand::prepare(offered));
    ASSERT_TRUE(r.plan) << r.error.value_or(QString()).toStdString();
    const DeletionPlan &plan = *r.plan;

    std::vector<std::optional<QString>> reasons;
    for (const DeletionPlanItem &item : plan.items)
        reasons.push_back(item.unavailableReason);
    EXPECT_EQ(reasons, (std::vector<std::optional<QString>>{
                           std::nullopt,
                           "Group or unsupported conversation. Delete it directly in Messages.",
                           "Saved contact name: use Messages to delete this conversation. Automatic deletion "
                           "requires an exact visible number or email.",
                           "The conversation changed or is no longer in the current inbox.",
                           "The Mac cannot uniquely identify this active conversation.",
                           "New messages arrived while checking. Select this conversation again.",
                       }));
    EXPECT_EQ(plan.eligibleCount(), 1);
    ASSERT_TRUE(plan.items[0].identity);
    EXPECT_EQ(plan.items[0].identity->chatID, "chat-a");
    // The ambiguous twin must not carry an identity, because a plan item with one could be
    // mistaken for a conversation that was matched.
    EXPECT_FALSE(plan.items[4].identity);
    // Plan times are in seconds: 120 here is the same limit as the 120000 ms in the run tests.
    EXPECT_DOUBLE_EQ(plan.expiresAt, clock.now() + 120);
    EXPECT_TRUE(plan.accessibilityGranted);
    EXPECT_TRUE(UuidText::isValid(plan.id));
    EXPECT_EQ(store->conversationReads, 2);
    // The identities of the remaining candidates are fetched together in one call, not one by one.
    EXPECT_EQ(store->identityListReads, 1);
}

// When the first read rules out the whole selection, the identity lookup and the second read are
// left out. The plan is still answered, so that its reasons can be shown, but a commit gets the
// same refusal as an expired one.
TEST_F(MacDeletionEngineTest, SelectionWithNothingEligibleReadsNoIdentitiesAndCannotBeCommitted)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-g"});
    EXPECT_EQ(plan.eligibleCount(), 0);
    EXPECT_EQ(store->conversationReads, 1);
    EXPECT_EQ(store->identityListReads, 0);
    EXPECT_EQ(send(DeletionCommand::commit(plan.id)).error, expired);
}

TEST_F(MacDeletionEngineTest, PrepareRefusals)
{
    addStandardChats();
    start();
    const DeletionCandidate a = candidate("chat-a");
    struct Case {
        const char *name;
        QList<DeletionCandidate> selection;
    };
    const Case cases[] = {{"empty", {}}, {"repeated id", {a, a}}, {"too many", QList<DeletionCandidate>(5001, a)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(DeletionCommand::prepare(c.selection)).error,
                  "Select between 1 and 5,000 distinct conversations.");
    }
    // The selection is validated before the store is touched, so none of the three refusals costs
    // a read.
    EXPECT_EQ(store->conversationReads, 0);

    // A store error ends the preparation and is passed on word for word. It must also free the
    // slot for preparations, or the next request would be refused as already checking.
    store->readFailure = QStringLiteral("Tavrune cannot read the Messages database.");
    EXPECT_EQ(send(DeletionCommand::prepare({a})).error, *store->readFailure);
    store->readFailure.reset();
    EXPECT_TRUE(send(DeletionCommand::prepare({a})).plan) << "the token was released";

    const DeletionPlan plan = prepared({"chat-a"});
    // The batch is left unfinished on purpose. The empty selection that follows would otherwise
    // get the "between 1 and 5,000" text, which shows that the busy check comes first.
    send(DeletionCommand::commit(plan.id));
    // While a batch runs, even an invalid selection is refused as busy.
    EXPECT_EQ(send(DeletionCommand::prepare({})).error, "Another deletion is running on the Mac.");
    finishBatch();
}

TEST_F(MacDeletionEngineTest, OnePreparationAtATime)
{
    addStandardChats();
    start();
    // sendLater does not wait for the answer, so this preparation is still open when the second
    // request arrives.
    auto first = sendLater(DeletionCommand::prepare(candidates({"chat-a"})));
    auto second = sendLater(DeletionCommand::prepare(candidates({"chat-b"})));
    // The refusal is there before settle() runs: the second request is turned away at once instead
    // of being queued.
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->error, "The Mac is already checking a selection. Wait for its review to finish.");
    settle();
    ASSERT_TRUE(*first);
    EXPECT_TRUE((*first)->plan);
    EXPECT_TRUE(send(DeletionCommand::prepare(candidates({"chat-b"}))).plan);
}

// A preparation that was overtaken by cancelAll() or by a batch must not store its plan, since its
// review was made before the situation changed.
TEST_F(MacDeletionEngineTest, InterruptedPreparationStoresNoPlan)
{
    struct Case {
        const char *name;
        bool commitOlderPlan;   // otherwise cancelAll
    };
    for (const Case c : {Case{"cancelAll", false}, Case{"a batch started", true}}) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        addStandardChats();
        start();
        const DeletionPlan older = prepared({"chat-a"});
        // Started but not finished: the interruption below has to come before settle() lets it
        // complete.
        auto pending = sendLater(DeletionCommand::prepare(candidates({"chat-b"})));
        if (c.commitOlderPlan)
            EXPECT_TRUE(send(DeletionCommand::commit(older.id)).receipt);
        else
            engine->cancelAll();
        settle();
        ASSERT_TRUE(*pending);
        EXPECT_EQ((*pending)->error, "The review was interrupted. Check the selection again.");
        EXPECT_FALSE((*pending)->plan);
        finishBatch();
        // Checked only for cancelAll(), because in the other case the older plan has become a
        // batch and its id would answer with a receipt.
        if (!c.commitOlderPlan)
            EXPECT_EQ(send(DeletionCommand::commit(older.id)).error, expired) << "cancelAll dropped the reviews";
    }
}

// The engine holds at most twenty reviews. The next one clears the whole set instead of replacing
// the oldest: plans[19], the newest of the first twenty, is refused, while plans[20] can be
// committed.
TEST_F(MacDeletionEngineTest, TwentyStoredReviewsAreDroppedByTheNext)
{
    addStandardChats();
    start();
    QList<DeletionPlan> plans;
    for (int i = 0; i < 21; ++i)
        plans.append(prepared({"chat-a"}));
    EXPECT_EQ(send(DeletionCommand::commit(plans[19].id)).error, expired);
    EXPECT_TRUE(send(DeletionCommand::commit(plans[20].id)).receipt);
    finishBatch();
}

// Trust is checked at commit, and a failed check uses up the review. Granting trust again does not
// revive it, so the user has to review the selection once more.
TEST_F(MacDeletionEngineTest, LostTrustConsumesTheReview)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a"});
    driver->trusted = false;
    EXPECT_EQ(send(DeletionCommand::commit(plan.id)).error, expired);
    driver->trusted = true;
    EXPECT_EQ(send(DeletionCommand::commit(plan.id)).error, expired);
    EXPECT_EQ(journal->saves, 0);
}

// Only status sets notFound, which lets a client tell "no such operation" from other errors. A
// cancel of the same id reports just its text.
TEST_F(MacDeletionEngineTest, StatusAndCancelOfUnknownIds)
{
    start();
    const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");
    const DeletionResponse status = send(DeletionCommand::status(id));
    EXPECT_EQ(status.error, "The Mac has no record of this operation. No automatic retry will occur.");
    EXPECT_TRUE(status.notFound);
    const DeletionResponse cancel = send(DeletionCommand::cancel(id));
    EXPECT_EQ(cancel.error, "No running batch was found.");
    EXPECT_FALSE(cancel.notFound);
}

TEST_F(MacDeletionEngineTest, CancelOfAReviewDropsItAndCancelOfAFinishedBatchSavesNothing)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a"});
    // The answer is the same as for an unknown id, although the review is dropped. That effect
    // becomes visible only in the refused commit that follows.
    EXPECT_EQ(send(DeletionCommand::cancel(plan.id)).error, "No running batch was found.");
    EXPECT_EQ(send(DeletionCommand::commit(plan.id)).error, expired);

    const DeletionReceipt receipt = committed({"chat-b"});
    finishBatch();
    const int saves = journal->saves;
    const DeletionReceipt final = receiptOf(receipt.id);
    // Cancelling a finished batch returns its receipt unchanged and writes nothing, so a cancel
    // that arrives too late cannot alter a recorded result.
    EXPECT_EQ(send(DeletionCommand::cancel(receipt.id)).receipt, final);
    EXPECT_EQ(journal->saves, saves);
}
