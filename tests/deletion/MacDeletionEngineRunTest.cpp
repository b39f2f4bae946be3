// The batch run: item order, the journal, the checkpoint, verification and restarts.
#include "DeletionEngineFixture.h"

#include "deletion/DeletionJournal.h"

using State = DeletionItemState;

namespace {
// The driver records handles rather than chat ids: a plan for chat-a and chat-b shows up in
// driver->deletions as these two strings, in that order.
const QString handleA = QStringLiteral("+15550000001");
const QString handleB = QStringLiteral("bea@example.com");
const QString moved = QStringLiteral("Moved to Recently Deleted in Apple Messages");
const QString checking = QStringLiteral("Checking the exact conversation in Messages");
// This is the detail left on items when cancelAll() ends a batch. A cancel command leaves "Stopped
// before deletion" on queued items instead, so the text shows which path closed an item.
const QString closingNormal = QStringLiteral("Stopped. No deletion attempted for this item.");
const QString lostFocus = QStringLiteral("Messages lost focus. Deletion stopped so your other work is not affected.");
const QString stopped = QStringLiteral("Deletion was stopped.");
// Builds the detail that waiting items get when an earlier item fails. The reason sits in the
// middle and must bring its own full stop, because the suffix starts with a space: for `stopped`
// the result is "Batch stopped: Deletion was stopped. No deletion attempted for this item."
const QString batchStopped(const QString &why)
{
    return QStringLiteral("Batch stopped: ") + why + QStringLiteral(" No deletion attempted for this item.");
}
}

class MacDeletionEngineRunTest : public DeletionEngineFixture {};

// Follows one batch from commit to closed receipt. The promise under test is that the journal
// already says "deleting" when the driver is called, so an interruption in the middle of a
// deletion leaves a trace that the next start can act on.
TEST_F(MacDeletionEngineRunTest, DeletesEligibleItemsOneAfterAnotherWithTheJournalWrittenFirst)
{
    addStandardChats();
    start();
    // Kept as an optional so that only the first driver call fills it. A later call would
    // otherwise replace the snapshot with a journal that already holds a finished item.
    std::optional<QList<DeletionReceipt>> journalAtFirstCall;
    int activeDeletions = 0;
    driver->onDelete = [&](const QString &) {
        if (!journalAtFirstCall)
            journalAtFirstCall = journal->receipts();
        EXPECT_EQ(++activeDeletions, 1) << "items overlapped";
    };
    // chat-g is a group, so the plan keeps three items of which two are eligible. The third still
    // travels into the receipt, where it is closed from the start.
    const DeletionPlan plan = prepared({"chat-a", "chat-b", "chat-g"});
    ASSERT_EQ(plan.eligibleCount(), 2);
    const QString groupReason = QStringLiteral("Group or unsupported conversation. Delete it directly in Messages.");

    const DeletionResponse commit = send(DeletionCommand::commit(plan.id));
    ASSERT_TRUE(commit.receipt);
    // The commit answers before the run has touched an item, so the eligible ones are still
    // queued, while the group is already skipped with the reason from its review.
    EXPECT_EQ(outcome(*commit.receipt), (Outcome{{State::queued, "Waiting"},
                                                                             {State::queued, "Waiting"},
                                                                             {State::skipped, groupReason}}));
    // Let each deletion finish before the next may start.
    driver->onDelete = [&, first = driver->onDelete](const QString &h) { first(h); --activeDeletions; };
    finishBatch();

    ASSERT_TRUE(journalAtFirstCall);
    // One receipt is on disk at that moment: the commit's save and the "deleting" save update the
    // same entry instead of adding a second.
    ASSERT_EQ(journalAtFirstCall->size(), 1);
    EXPECT_EQ(journalAtFirstCall->first().items[0].state, State::deleting);
    EXPECT_EQ(journalAtFirstCall->first().items[0].detail, checking);
    EXPECT_EQ(driver->deletions, QStringList({handleA, handleB}));

    const DeletionReceipt receipt = receiptOf(plan.id);
    EXPECT_EQ(outcome(receipt), (Outcome{{State::deleted, moved},
                                                             {State::deleted, moved},
                                                             {State::skipped, groupReason}}));
    EXPECT_FALSE(receipt.isActive());
    EXPECT_DOUBLE_EQ(receipt.updatedAt, clock.now());
    EXPECT_EQ(journal->receipts(), QList<DeletionReceipt>{receipt}) << "the closed receipt is saved";
    // The three messages of chat-a have moved to the recoverable side, and the skipped group still
    // has its three active ones.
    EXPECT_EQ(store->chat("chat-a").recoverable, 3);
    EXPECT_EQ(store->chat("chat-g").active.size(), 3);
}

// The expiry bound is exclusive. A plan lives for 120 seconds, so a commit after 119999 ms is
// accepted, and one after 120000 ms, when expiresAt equals the current time, is refused.
TEST_F(MacDeletionEngineRunTest, CommitIsRefusedFromTheMomentThePlanExpires)
{
    struct Case {
        qint64 waitMs;
        bool accepted;
    };
    for (const Case c : {Case{119999, true}, Case{120000, false}}) {
        SCOPED_TRACE(c.waitMs);
        // The store and journal are replaced before start(), so journal->saves counts from zero in
        // each case. Without that, the saves of the accepted case would spoil the zero expected in
        // the refused one.
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        addStandardChats();
        start();
        const DeletionPlan plan = prepared({"chat-a"});
        clock.advance(c.waitMs);
        if (!c.accepted)
            ASSERT_EQ(plan.expiresAt, clock.now());
        const DeletionResponse r = send(DeletionCommand::commit(plan.id));
        EXPECT_EQ(r.receipt.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(r.error, "The review expired or another batch is running. Check the selection again.");
            EXPECT_EQ(journal->saves, 0);
            // The review is consumed: a later try is refused the same way.
            EXPECT_EQ(send(DeletionCommand::commit(plan.id)).error, r.error);
        }
        // Runs for the refused case as well, which gives a batch that was started by mistake the
        // time to reach the driver before the deletions are counted.
        finishBatch();
        EXPECT_EQ(driver->deletions.size(), c.accepted ? 1 : 0);
    }
}

// Commit can be repeated with the same plan id. A client that lost the first answer may send it
// again and gets the receipt for that id, whether the batch is waiting or finished, without a
// second run.
TEST_F(MacDeletionEngineRunTest, CommittingTheSamePlanAgainAnswersItsReceiptAndStartsNothing)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    const DeletionResponse first = send(DeletionCommand::commit(plan.id));
    // Sent before the batch has been allowed to progress, so this receipt must equal the first one
    // exactly, with both items still queued.
    const DeletionResponse again = send(DeletionCommand::commit(plan.id));
    ASSERT_TRUE(first.receipt && again.receipt);
    EXPECT_EQ(*again.receipt, *first.receipt);
    EXPECT_FALSE(again.error);
    finishBatch();
    const int savesAfterBatch = journal->saves;
    const DeletionResponse late = send(DeletionCommand::commit(plan.id));
    // Lets a wrongly restarted batch show itself. The deletions and the save count below must be
    // the same as after the first run.
    finishBatch();
    EXPECT_EQ(late.receipt, receiptOf(plan.id));
    EXPECT_EQ(driver->deletions, QStringList({handleA, handleB}));
    EXPECT_EQ(journal->saves, savesAfterBatch);
}

// A change that the run's own first read detects costs only that item: it is skipped and the batch
// goes on. This differs from a change found later at the checkpoint, which stops the remaining
// items.
TEST_F(MacDeletionEngineRunTest, ConversationChangedAfterReviewIsSkippedAndTheNextOneRuns)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    // Added between review and commit, so the conversation no longer matches the identity stored
    // in the plan. It goes from three active messages to four and must keep all of them.
    store->addMessage("chat-a", "are you there?");
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{
                  {State::skipped, "Conversation changed after review. Skipped before deletion."},
                  {State::deleted, moved}}));
    EXPECT_EQ(driver->deletions, QStringList{handleB});
    EXPECT_EQ(store->chat("chat-a").active.size(), 4);
}

// After the driver returns, the engine polls the store to see whether the conversation has moved.
// It reads up to ten times with 300 ms between reads, and an item that never arrives ends as
// unverified and stops the batch.
TEST_F(MacDeletionEngineRunTest, VerificationReadsEveryThreeTenthsOfASecondAndGivesUpAfterTen)
{
    struct Case {
        const char *name;
        bool moves;
        qint64 delayMs;
        int verificationReads;
        State first;
    };
    // With a delay of 1000 ms the reads fall at 0, 300, 600, 900 and 1200 ms, counted from the
    // first one. The fifth is the first to come after the move, hence 5.
    const Case cases[] = {
        {"at once", true, 0, 1, State::deleted},
        {"late", true, 1000, 5, State::deleted},
        {"never", false, 0, 10, State::unverified},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        addStandardChats();
        start();
        driver->deleteDoesNothing = !c.moves;
        driver->moveDelayMs = c.delayMs;
        const DeletionPlan plan = prepared({"chat-a", "chat-b"});
        send(DeletionCommand::commit(plan.id));
        finishBatch();

        // The run's read and the checkpoint's read come first.
        const QStringList expectedReads = QStringList(2 + c.verificationReads, QStringLiteral("chat-a"));
        // Only the front of the list is compared, because reads of chat-b follow when the first
        // item succeeds. For the "late" case the expected front is 2 + 5 = 7 reads of chat-a.
        ASSERT_EQ(store->identityReads.mid(0, expectedReads.size()), expectedReads);
        // The first two reads are left out because they happen before the deletion and do not
        // follow the 300 ms rhythm. These times are in milliseconds, while a receipt's updatedAt
        // is in seconds.
        const QList<qint64> times = store->identityReadTimes.mid(2, c.verificationReads);
        for (qsizetype i = 1; i < times.size(); ++i)
            EXPECT_EQ(times[i] - times[i - 1], 300) << "read " << i;

        const DeletionReceipt receipt = receiptOf(plan.id);
        if (c.first == State::deleted) {
            EXPECT_EQ(outcome(receipt)[0], std::make_pair(State::deleted, moved));
            EXPECT_EQ(receipt.items[1].state, State::deleted);
        } else {
            // Two reads before the deletion plus ten misses make 12. One more would mean that
            // chat-b was examined after an outcome that must end the batch.
            EXPECT_EQ(store->identityReads.size(), 12) << "the batch stopped before the next item";
            EXPECT_EQ(outcome(receipt),
                      (Outcome{
                          {State::unverified,
                           "Could not verify Recently Deleted. Check Messages; no automatic retry will occur."},
                          {State::stopped, "Batch stopped because a previous deletion could not be verified. No "
                                           "deletion attempted for this item."}}));
            // The tenth miss is followed by its pause too.
            EXPECT_NEAR(receipt.updatedAt, 788918400.0 + double(times.last() + 300) / 1000.0, 1e-3);
            // The driver is called once for the unverified item. Repeating a deletion whose result
            // is unknown could hit a conversation that has changed since, so there is no retry.
            EXPECT_EQ(driver->deletions, QStringList{handleA});
        }
    }
}

// An error from the driver does not decide the outcome by itself. The engine looks at where the
// conversation is: if it has moved, the item counts as deleted and the batch continues; if it has
// not, the item is skipped with the driver's text and the rest is stopped.
TEST_F(MacDeletionEngineRunTest, DriverFailureIsClassifiedByWhereTheConversationIs)
{
    struct Case {
        const char *name;
        bool failAfterMove;
        std::vector<std::pair<State, QString>> expected;
        QStringList deletions;
    };
    // In the first case both deletions report an error after the move, yet that error appears
    // nowhere in the receipt. In the second, handleA is listed although nothing moved, because
    // driver->deletions records calls and not successes.
    const std::vector<Case> cases = {
        {"after the move", true, {{State::deleted, moved}, {State::deleted, moved}}, {handleA, handleB}},
        {"before anything", false, {{State::skipped, lostFocus}, {State::stopped, batchStopped(lostFocus)}}, {handleA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        addStandardChats();
        start();
        if (c.failAfterMove)
            driver->failAfterMove = lostFocus;
        else
            driver->failBeforeCheckpoint = lostFocus;
        const DeletionPlan plan = prepared({"chat-a", "chat-b"});
        send(DeletionCommand::commit(plan.id));
        finishBatch();
        EXPECT_EQ(outcome(receiptOf(plan.id)), c.expected);
        EXPECT_EQ(driver->deletions, c.deletions);
    }
}

// The checkpoint is the last question the driver asks before it deletes. A refusal there leaves
// the messages in place and stops the batch, but the item's state depends on the cause: lost trust
// gives skipped, a changed conversation gives unverified.
TEST_F(MacDeletionEngineRunTest, CheckpointRefusesWhenTrustIsLostOrTheConversationChanged)
{
    const QString changed =
        QStringLiteral("New or changed messages detected. This conversation was not confirmed for deletion.");
    // Each change happens after the run's own read, while the driver reveals the row.
    struct Case {
        const char *name;
        bool withdrawTrust;   // otherwise a message arrives
        std::pair<State, QString> first;
        // The same text is expected in three places: as the checkpoint's answer to the driver, as
        // the first item's detail, and inside the "Batch stopped" detail of the second.
        QString why;
    };
    const std::vector<Case> cases = {
        {"trust withdrawn", true, {State::skipped, stopped}, stopped},
        {"new message", false, {State::unverified, changed}, changed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        addStandardChats();
        start();
        // The hook runs after the engine's own read has passed and before the checkpoint is asked.
        // Made any earlier, the change would be caught by that first read and would test a
        // different path.
        driver->onDelete = [&](const QString &) {
            if (c.withdrawTrust)
                driver->trusted = false;
            else
                store->addMessage("chat-a", "one more thing");
        };
        const DeletionPlan plan = prepared({"chat-a", "chat-b"});
        send(DeletionCommand::commit(plan.id));
        finishBatch();
        EXPECT_EQ(outcome(receiptOf(plan.id)),
                  (Outcome{c.first, {State::stopped, batchStopped(c.why)}}));
        // One answer for a plan of two items shows that chat-b never got as far as a checkpoint.
        ASSERT_EQ(driver->checkpointAnswers.size(), 1);
        EXPECT_EQ(driver->checkpointAnswers.first(), c.why);
        EXPECT_EQ(store->chat("chat-a").recoverable, 0) << "nothing was deleted";
    }
}

// A cancel command works in two steps. Queued items are closed within its answer, while the item
// in the driver's hands stays "deleting" until its checkpoint refuses it.
TEST_F(MacDeletionEngineRunTest, CancelStopsQueuedItemsInItsAnswerAndTheCurrentOneAtItsCheckpoint)
{
    addStandardChats();
    store->addChat(QStringLiteral("chat-c"), {QStringLiteral("cy@example.com")});
    start();
    const DeletionPlan plan = prepared({"chat-a", "chat-b", "chat-c"});
    // sendLater returns a holder that is filled when the answer arrives. The hook runs inside the
    // batch, so it keeps the holder and lets the test look at it after the run.
    std::shared_ptr<std::optional<DeletionResponse>> cancelAnswer;
    driver->onDelete = [&](const QString &) {
        if (!cancelAnswer)
            cancelAnswer = sendLater(DeletionCommand::cancel(plan.id));
    };
    send(DeletionCommand::commit(plan.id));
    finishBatch();

    ASSERT_TRUE(cancelAnswer && *cancelAnswer && (*cancelAnswer)->receipt);
    const auto before = QStringLiteral("Stopped before deletion");
    // This is the receipt as it stood when the cancel was answered. The first item must not be
    // reported as stopped yet, because its deletion may still go either way.
    EXPECT_EQ(outcome(*(*cancelAnswer)->receipt), (Outcome{
                                                      {State::deleting, checking},
                                                      {State::stopped, before},
                                                      {State::stopped, before}}));
    // The checkpoint has now refused the first item, so it ends as skipped with its own text, and
    // the details written by the cancel are kept for the others.
    EXPECT_EQ(outcome(receiptOf(plan.id)), (Outcome{
                                               {State::skipped, stopped},
                                               {State::stopped, before},
                                               {State::stopped, before}}));
    // The driver was called for the first item, but the refusal came in time: its three messages
    // are still active.
    EXPECT_EQ(driver->deletions, QStringList{handleA});
    EXPECT_EQ(store->chat("chat-a").active.size(), 3);
}

// Covers two endings that compete for one item. The cancel closes it first, and the error of the
// read that was under way must not overwrite that result.
TEST_F(MacDeletionEngineRunTest, ReadFailureArrivingAfterACancelLeavesTheStoppedItemAlone)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    // The cancel lands while the run reads the first item's identity, and that read fails.
    store->beforeIdentityRead = [&](const QString &) {
        store->beforeIdentityRead = nullptr;
        sendLater(DeletionCommand::cancel(plan.id));
        // Set after the cancel has been sent, so the item is already stopped when the error
        // reaches the run.
        store->readFailure = QStringLiteral("The Messages database is busy.");
    };
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    const auto before = QStringLiteral("Stopped before deletion");
    // Without the protection the first item would carry the database error as its detail, and the
    // second a "Batch stopped" text with the same reason.
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{State::stopped, before}, {State::stopped, before}}));
    EXPECT_TRUE(driver->deletions.isEmpty());
}

// cancelAll() only asks the run to end. Unlike a cancel command it leaves the receipt as it is,
// and the run closes the open items when it next checks.
TEST_F(MacDeletionEngineRunTest, CancelAllEndsTheBatchAtItsNextCheckWithoutTouchingTheReceiptAtOnce)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    // Starts at -1 so that the check for 1 below also fails if the hook never ran.
    int savesAtCancel = -1;
    store->beforeIdentityRead = [&](const QString &) {
        store->beforeIdentityRead = nullptr;
        savesAtCancel = journal->saves;
        engine->cancelAll();
        // Read directly after cancelAll(), before the run can react: the receipt must still be
        // active.
        EXPECT_TRUE(receiptOf(plan.id).isActive());
    };
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    // Only the commit has been saved by the time of the first identity read. The "deleting" entry
    // is written after that read, so the first item can still end as stopped.
    EXPECT_EQ(savesAtCancel, 1);
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{State::stopped, closingNormal}, {State::stopped, closingNormal}}));
    EXPECT_TRUE(driver->deletions.isEmpty());
}

// A journal with an unfinished batch is closed at start and never resumed. The engine cannot know
// how far the interrupted item got, so that item becomes unverified, while those that were only
// queued become stopped.
TEST_F(MacDeletionEngineRunTest, RestartClosesTheInterruptedBatchAndResumesNothing)
{
    addStandardChats();
    const QString interruptedID = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");
    // Mimics a process that ended during the first of three items. The finished receipt beside it
    // checks that closing one entry leaves the others unchanged.
    const DeletionReceipt running(interruptedID, 788918000.0,
                                  {{"chat-a", handleA, State::deleting, checking},
                                   {"chat-b", handleB, State::queued, "Waiting"},
                                   {"chat-c", "cy@example.com", State::queued, "Waiting"}});
    const DeletionReceipt finished(QStringLiteral("11111111-2222-4333-8444-555555555555"), 788917000.0,
                                   {{"chat-x", "x@example.com", State::deleted, moved}});
    journal->bytes = DeletionJournal::encode({running, finished});
    start();
    // Ten seconds are enough for a batch of this size to do visible work if the engine had resumed
    // it.
    advance(10000);

    const QString restarted = QStringLiteral("The Mac restarted. Review again; this batch was not resumed.");
    const DeletionReceipt closed = receiptOf(interruptedID);
    EXPECT_EQ(outcome(closed),
              (Outcome{
                  {State::unverified,
                   "Interrupted during deletion. Check Messages; this item will not be retried automatically."},
                  {State::stopped, restarted},
                  {State::stopped, restarted}}));
    // The closing time is that of the start, not the 788918000 stored in the journal and not the
    // current time, which is ten seconds further on.
    EXPECT_DOUBLE_EQ(closed.updatedAt, 788918400.0);
    EXPECT_EQ(receiptOf(finished.id), finished);
    // Closing all three items takes a single write, and the entries keep their order.
    EXPECT_EQ(journal->saves, 1);
    EXPECT_EQ(journal->receipts(), (QList<DeletionReceipt>{closed, finished}));
    // A commit of the old id answers the closed receipt and runs nothing.
    EXPECT_EQ(send(DeletionCommand::commit(interruptedID)).receipt, closed);
    advance(5000);
    EXPECT_TRUE(driver->deletions.isEmpty());
    // No conversation was looked up either: the outcome comes from the journal alone.
    EXPECT_TRUE(store->identityReads.isEmpty());
    EXPECT_FALSE(engine->activePlan());
}

// If the journal cannot be understood, the engine cannot tell which batches already ran, so it
// refuses all four commands and keeps the bytes as they are instead of starting a new journal over
// them.
TEST_F(MacDeletionEngineRunTest, UnreadableJournalDisablesEveryCommandAndIsLeftAsItIs)
{
    const QString text =
        QStringLiteral("The deletion journal could not be read. Deletion is disabled to prevent accidental retries.");
    struct Case {
        const char *name;
        QByteArray bytes;
        bool loadFails;
    };
    // The unknown state is well-formed JSON with one bad value. It makes the whole journal
    // unreadable, because dropping just that entry would hide a batch that had been started.
    const Case cases[] = {
        {"not JSON", "\x01\x02garbage", false},
        {"unknown state",
         R"([{"id":"0F0E0D0C-0B0A-4908-8706-050403020100","updatedAt":1,"items":[{"id":"a","name":"a","state":"gone","detail":""}]}])",
         false},
        {"object instead of array", R"({"id":"0F0E0D0C-0B0A-4908-8706-050403020100"})", false},
        {"cannot be opened", "sealed", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        addStandardChats();
        // Must be set before start(), since the journal is loaded while the engine is being set
        // up.
        journal->bytes = c.bytes;
        journal->loadFails = c.loadFails;
        start();
        const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");
        for (const DeletionCommand &command : {DeletionCommand::prepare(candidates({"chat-a"})),
                                               DeletionCommand::commit(id), DeletionCommand::status(id),
                                               DeletionCommand::cancel(id)}) {
            const DeletionResponse r = send(command);
            EXPECT_EQ(r.error, text);
            // notFound would tell the client that no such batch exists, which the engine cannot
            // claim without a readable journal.
            EXPECT_FALSE(r.notFound);
            EXPECT_FALSE(r.plan || r.receipt);
        }
        EXPECT_EQ(journal->saves, 0);
        EXPECT_EQ(journal->bytes, c.bytes);
        EXPECT_EQ(store->conversationReads, 0);
    }
}

// Every write of the journal, failing on its own.
class JournalWriteFailureTest : public MacDeletionEngineRunTest {
protected:
    // Makes the saves with the given numbers fail, counting from 1 and including attempts that
    // failed. Starting with an empty journal saves nothing, so number 1 is then the first commit.
    // The numbers are copied into a QList because an initializer_list does not own its elements
    // and the lambda outlives this call.
    void failSaves(std::initializer_list<int> numbers)
    {
        const QList<int> failing(numbers);
        journal->failSave = [failing](int n) { return failing.contains(n); };
    }
};

TEST_F(JournalWriteFailureTest, AtCreationDisablesTheEngine)
{
    // The queued item gives the engine something to close at start. That forces the write which is
    // about to fail; an empty journal would not be saved.
    journal->bytes = DeletionJournal::encode(
        {DeletionReceipt(QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100"), 1, {{"a", "a", State::queued, "Waiting"}})});
    const QByteArray original = *journal->bytes;
    failSaves({1});
    addStandardChats();
    start();
    EXPECT_EQ(send(DeletionCommand::status(QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100"))).error,
              "The deletion journal could not be read. Deletion is disabled to prevent accidental retries.");
    // The failed write must leave the earlier content, so the unfinished batch can still be found
    // at a later start.
    EXPECT_EQ(journal->bytes, original);
}

// The commit is saved before the run starts. If that save fails there is no batch at all: no
// receipt, no driver call and no trace for a later status query. Only this commit is lost, and the
// next one succeeds with save number 2.
TEST_F(JournalWriteFailureTest, AtCommitRefusesThatCommitOnlyAndTouchesNothing)
{
    addStandardChats();
    start();
    failSaves({1});
    const DeletionPlan plan = prepared({"chat-a"});
    const DeletionResponse r = send(DeletionCommand::commit(plan.id));
    EXPECT_EQ(r.error, "The Mac could not save the deletion journal. Nothing was deleted.");
    EXPECT_FALSE(r.receipt);
    advance(5000);
    EXPECT_TRUE(driver->deletions.isEmpty());
    EXPECT_TRUE(send(DeletionCommand::status(plan.id)).notFound);
    // The engine stays usable.
    const DeletionReceipt receipt = committed({"chat-a"});
    finishBatch();
    EXPECT_EQ(receiptOf(receipt.id).items[0].state, State::deleted);
}

// A cancel takes effect in memory even when it cannot be saved, since stopping is the cautious
// choice. After that answer the engine refuses further commands, because the journal has missed a
// change.
TEST_F(JournalWriteFailureTest, AtCancelStillAnswersAndThenDisablesTheEngine)
{
    addStandardChats();
    start();
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    std::shared_ptr<std::optional<DeletionResponse>> answer;
    driver->onDelete = [&](const QString &) {
        // Failure is switched on for the cancel's own save only. sendLater handles the command
        // before it returns, so the reset two lines below lets the run's later saves through.
        journal->failSave = [](int) { return true; };
        answer = sendLater(DeletionCommand::cancel(plan.id));
        journal->failSave = nullptr;
    };
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    ASSERT_TRUE(answer && *answer && (*answer)->receipt);
    EXPECT_EQ((*answer)->receipt->items[1].state, State::stopped);
    // Later saves would succeed again, yet the engine remains disabled after the one that failed.
    EXPECT_EQ(send(DeletionCommand::status(plan.id)).error,
              "Could not update the deletion journal. Further deletion is disabled.");
    EXPECT_EQ(driver->deletions, QStringList{handleA});
}

// A failed "deleting" save is treated like any other failure of the item: its text becomes the
// item's detail and the rest is stopped. The driver is not called, because nothing may be deleted
// before the journal says so.
TEST_F(JournalWriteFailureTest, InTheRunIsAnItemFailure)
{
    addStandardChats();
    start();
    failSaves({2});   // 1: the commit, 2: the first item's "deleting"
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    const QString disk = QStringLiteral("The disk is full.");
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{State::skipped, disk}, {State::stopped, batchStopped(disk)}}));
    EXPECT_TRUE(driver->deletions.isEmpty());
    // Only save 2 failed, so the closing saves bring the journal back in line with the receipt in
    // memory.
    EXPECT_EQ(journal->receipts().first(), receiptOf(plan.id));
}

// Two failures in a row: the "deleting" entry, then the attempt to record that failure. The engine
// can no longer rely on its journal and disables itself, but still tries to write the closed
// receipt.
TEST_F(JournalWriteFailureTest, InTheFailureHandlingDisablesTheEngine)
{
    addStandardChats();
    start();
    failSaves({2, 3});   // "deleting", then the item's final state
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    EXPECT_EQ(send(DeletionCommand::status(plan.id)).error,
              "Could not save the deletion result. Further deletion is disabled; check Messages.");
    // The final write went through, with the remaining item stopped.
    const QList<DeletionReceipt> saved = journal->receipts();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].items[1].state, State::stopped);
    EXPECT_FALSE(saved[0].isActive());
}

// The deletion itself succeeds and only the closing save fails. From then on status and a repeated
// commit both answer with an error, so no client is shown a final result that was not stored.
TEST_F(JournalWriteFailureTest, AtTheEndOfTheRunLeavesTheFinalResultUnanswerable)
{
    addStandardChats();
    start();
    failSaves({4});   // commit, "deleting", "deleted", then the close
    const DeletionPlan plan = prepared({"chat-a"});
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    EXPECT_EQ(driver->deletions, QStringList{handleA});
    for (const DeletionCommand &command : {DeletionCommand::status(plan.id), DeletionCommand::commit(plan.id)})
        EXPECT_EQ(send(command).error, "The final deletion result could not be saved. Check Messages.");
}
