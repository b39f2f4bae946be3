// The controller over a real engine on the test doubles: preparing, committing, the
// ordering of receipts, the status poll on the virtual clock and the receipt on disk.
#include "DeletionEngineFixture.h"

#include "core/SecureStore.h"
#include "core/StrictJson.h"
#include "deletion/DeletionController.h"
#include "support/SecureStoreSandbox.h"

#include <QFile>

using State = DeletionItemState;

namespace {
// No engine in these tests issues these ids. A receipt carrying one is therefore unknown to an
// engine with a readable journal, and a status request for it is answered with notFound.
const QString idA = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
const QString idB = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString journalNotSaved = QStringLiteral("The Mac could not save the deletion journal. Nothing was deleted.");
const QString engineNoRecord =
    QStringLiteral("The Mac has no record of this operation. No automatic retry will occur.");
const QString moved = QStringLiteral("Moved to Recently Deleted in Apple Messages");

// A receipt with one item per state, named after its position.
DeletionReceipt receiptWith(const QString &id, TimePoint at, std::initializer_list<State> states)
{
    QList<DeletionItemResult> items;
    for (State s : states) {
        // The size is read before the append, so the first item is "chat-0". The detail is just
        // the name of the state, which lets a test tell an untouched item from one whose detail
        // was rewritten.
        const QString n = QString::number(items.size());
        items.append({QStringLiteral("chat-") + n, QStringLiteral("Chat ") + n, s, DeletionItemStates::name(s)});
    }
    return DeletionReceipt(id, at, items);
}

QByteArray bytesOf(const DeletionReceipt &receipt) { return StrictJson::compact(receipt.toJson()); }

// Bytes that do not parse and JSON that is not a receipt both give nullopt, so a comparison with
// the shown receipt fails instead of crashing.
std::optional<DeletionReceipt> decoded(const QByteArray &bytes)
{
    const auto object = StrictJson::parseObject(bytes);
    return object ? DeletionReceipt::fromJson(*object) : std::nullopt;
}
} // namespace

class DeletionControllerTest : public DeletionEngineFixture {
protected:
    // "deletion-receipt.enc" in memory: every successful save is kept in order.
    struct MemoryFile {
        // Empty means that there is no file. A failed save changes neither this nor the list of
        // saves, so the earlier content stays readable.
        std::optional<QByteArray> bytes;
        bool failSaves = false;
        QList<QByteArray> saved;
    };
    std::shared_ptr<MemoryFile> file = std::make_shared<MemoryFile>();
    std::unique_ptr<DeletionController> controller;
    int finished = 0;

    DeletionController::ReceiptFile memoryFile()
    {
        // The callbacks hold their own reference to the file, not the fixture's member. When a
        // test replaces `file`, the old controller keeps writing to the old one until launch()
        // builds a controller over the new one.
        auto f = file;
        return {[f] { return f->bytes; },
                [f](const QByteArray &bytes) {
                    if (f->failSaves)
                        return false;
                    f->bytes = bytes;
                    f->saved.append(bytes);
                    return true;
                }};
    }

    // A new engine over the same database and journal, and a new controller over the same file.
    void launch(std::optional<DeletionController::ReceiptFile> receiptFile = std::nullopt)
    {
        // The old controller owns the previous engine, so both are gone before start() builds the
        // next engine over the same store and journal.
        controller.reset();
        start();
        // The move leaves the fixture's `engine` null. Helpers that use it, such as send(),
        // prepared() and finishBatch(), must not be called after launch(); ask() reaches the
        // engine through the controller instead.
        controller = std::make_unique<DeletionController>(std::move(engine), &clock,
                                                          receiptFile ? *receiptFile : memoryFile());
        // Set after construction, so nothing that happens while the stored receipt is loaded is
        // counted.
        controller->onFinished = [this] { ++finished; };
    }

    void launchWith(const DeletionReceipt &onDisk)
    {
        file->bytes = bytesOf(onDisk);
        launch();
    }

    void prepare(const QStringList &chatIDs)
    {
        bool done = false;
        controller->prepare(candidates(chatIDs), [&done] { done = true; });
        // The database read is a background job, so the answer comes only once the executor has
        // run. The virtual clock does not move here, which keeps the plan's age at zero.
        settle();
        ASSERT_TRUE(done);
    }

    void confirm()
    {
        bool done = false;
        // There is deliberately no settle() here: the commit is answered directly and the batch's
        // first step stays queued. Tests rely on this to look at the first receipt, or to cancel,
        // before anything is deleted.
        controller->confirm([&done] { done = true; });
        ASSERT_TRUE(done) << "the engine answers a commit at once";
    }

    // A command straight to the controller's engine.
    DeletionResponse ask(const DeletionCommand &command)
    {
        std::optional<DeletionResponse> answer;
        // This bypasses the controller, so its plan, receipt and error do not change. Tests use it
        // to see what the engine really knows and to play the phone, whose answers reach the
        // controller only through observe().
        controller->engine()->handle(command, [&answer](DeletionResponse r) { answer = std::move(r); });
        // Settling only when no answer has come keeps a batch that was just committed from
        // starting; a prepare does need it for its database read.
        if (!answer)
            settle();
        EXPECT_TRUE(answer) << "no reply";
        return answer.value_or(DeletionResponse{});
    }

    // Lets virtual time pass until the receipt is finished.
    void runUntilFinished(qint64 limitMs = 30000)
    {
        // The loop ends when the receipt is gone, when it is finished or when the limit is used
        // up; the two assertions below tell these apart. Each step is one virtual millisecond, so
        // the default limit is 30 virtual seconds.
        for (qint64 i = 0; i < limitMs && controller->receipt() && controller->receipt()->isActive(); ++i)
            advance(1);
        ASSERT_TRUE(controller->receipt());
        ASSERT_FALSE(controller->receipt()->isActive()) << "the batch did not end";
    }
};

TEST_F(DeletionControllerTest, PrepareShowsTheEnginesPlanOrItsRefusal)
{
    addStandardChats();
    launch();
    prepare({"chat-a"});
    ASSERT_TRUE(controller->plan());
    EXPECT_EQ(controller->plan()->eligibleCount(), 1);
    EXPECT_FALSE(controller->error());

    // A new check empties the plan and sets busy while the database is read.
    controller->prepare(candidates({"chat-a", "chat-b"}));
    EXPECT_TRUE(controller->busy());
    EXPECT_FALSE(controller->plan());
    bool secondDone = false;
    controller->prepare(candidates({"chat-g"}), [&] { secondDone = true; });
    EXPECT_TRUE(secondDone) << "ignored while busy";
    settle();
    EXPECT_FALSE(controller->busy());
    ASSERT_TRUE(controller->plan());
    // The ignored request named only the group chat, which is never eligible, so its plan would
    // have counted 0. The 2 can only come from the first request.
    EXPECT_EQ(controller->plan()->eligibleCount(), 2) << "the second prepare never reached the engine";

    store->readFailure = QStringLiteral("The Messages database could not be opened.");
    prepare({"chat-a"});
    EXPECT_FALSE(controller->plan());
    EXPECT_EQ(controller->error(), QStringLiteral("The Messages database could not be opened."));
    EXPECT_FALSE(controller->busy());
}

TEST_F(DeletionControllerTest, PrepareWhileABatchIsActiveDoesNothing)
{
    addStandardChats();
    launchWith(receiptWith(idA, 100, {State::deleted, State::queued}));
    bool done = false;
    controller->prepare(candidates({"chat-a"}), [&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->plan());
    EXPECT_FALSE(controller->error());
    // The refusal must happen in the controller: the stored receipt has a queued item and so is
    // active, although the engine itself has no such batch.
    EXPECT_EQ(store->conversationReads, 0) << "the engine was asked";
}

TEST_F(DeletionControllerTest, ConfirmRefusesAPlanThatCannotBeCommitted)
{
    struct Case {
        const char *name;
        QStringList chats;
        bool trusted;
        qint64 laterMs;   // virtual time between preparing and confirming
    };
    // A plan is usable only while its age is below the lifetime. At exactly planLifetimeSeconds it
    // is refused already, and so it is one millisecond later.
    const Case cases[] = {
        {"no plan", {}, true, 0},
        {"no eligible item", {"chat-g"}, true, 0},
        {"no Accessibility at preparation", {"chat-a"}, false, 0},
        {"expires exactly now", {"chat-a"}, true, qint64(MacDeletionEngine::planLifetimeSeconds * 1000)},
        {"expired", {"chat-a"}, true, qint64(MacDeletionEngine::planLifetimeSeconds * 1000) + 1},
    };
    addStandardChats();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        file = std::make_shared<MemoryFile>();
        launch();
        // launch() makes a new driver, so the flag has to be set after it, and before prepare()
        // because the plan records what held at preparation.
        driver->trusted = c.trusted;
        if (!c.chats.isEmpty())
            prepare(c.chats);
        // Moves only the clock, without settling, so the plan ages and nothing else happens
        // between preparing and confirming.
        clock.advance(c.laterMs);
        confirm();
        EXPECT_EQ(controller->error(), DeletionController::unusablePlanText);
        EXPECT_FALSE(controller->busy());
        EXPECT_FALSE(controller->receipt());
        EXPECT_TRUE(file->saved.isEmpty()) << "something was stored";
        // Without a plan there is no id to ask for. Otherwise notFound shows that the commit was
        // stopped before it reached the engine.
        if (controller->plan())
            EXPECT_TRUE(ask(DeletionCommand::status(controller->plan()->id)).notFound) << "the plan was committed";
    }
}

TEST_F(DeletionControllerTest, ConfirmStoresThePlaceholderThenShowsTheEnginesReceiptAndPollsToTheEnd)
{
    addStandardChats();
    launch();
    prepare({"chat-a", "chat-b", "chat-g"});
    const DeletionPlan plan = *controller->plan();
    // Separates the time of the commit from the time of the plan, so that the check of updatedAt
    // below can tell which one the receipt carries.
    clock.advance(1000);
    const TimePoint committedAt = clock.now();
    confirm();

    ASSERT_FALSE(file->saved.isEmpty());
    // The first save has to be the placeholder: it is written before the commit is sent, so a
    // crash in between still leaves the batch id on disk. Its time, distantPast, lets the engine's
    // first receipt replace it.
    const auto placeholder = decoded(file->saved.first());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->id, plan.id);
    EXPECT_EQ(placeholder->updatedAt, ReferenceTime::distantPast) << "kept exactly through JSON";
    EXPECT_EQ(*placeholder, DeletionReceipt(plan, ReferenceTime::distantPast));

    ASSERT_TRUE(controller->receipt());
    EXPECT_EQ(controller->receipt()->id, plan.id);
    EXPECT_EQ(controller->receipt()->updatedAt, committedAt) << "the engine's first receipt replaced the placeholder";
    EXPECT_EQ(decoded(*file->bytes), controller->receipt());
    EXPECT_FALSE(controller->busy());
    EXPECT_TRUE(controller->isPolling());
    EXPECT_TRUE(controller->plan()) << "the plan stays for the sheet";

    // Time passes before the batch runs, so its receipts are newer than the first one.
    clock.advance(1);
    runUntilFinished();
    EXPECT_EQ(outcome(*controller->receipt()),
              (Outcome{{State::deleted, moved},
                       {State::deleted, moved},
                       {State::skipped, QStringLiteral("Group or unsupported conversation. Delete it directly in "
                                                       "Messages.")}}));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_EQ(decoded(*file->bytes), controller->receipt());

    // Nothing polls any more.
    const qsizetype saves = file->saved.size();
    // Ten virtual seconds without another save or another finish call show that the poll timer has
    // really stopped, not just that isPolling() says so.
    advance(10000);
    EXPECT_EQ(file->saved.size(), saves);
    EXPECT_EQ(finished, 1);
}

TEST_F(DeletionControllerTest, APlaceholderThatCannotBeSavedSendsNothing)
{
    addStandardChats();
    launch();
    prepare({"chat-a"});
    const QString planID = controller->plan()->id;
    file->failSaves = true;
    confirm();
    EXPECT_EQ(controller->error(), DeletionController::placeholderNotSavedText);
    EXPECT_FALSE(controller->receipt());
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->isPolling());
    // Gives a commit that was merely queued the chance to run before the engine is asked about it.
    settle();
    EXPECT_TRUE(ask(DeletionCommand::status(planID)).notFound) << "the commit reached the engine";
}

TEST_F(DeletionControllerTest, ARefusedCommitLeavesNullOnDiskAndNoReceiptAtTheNextStart)
{
    SecureStoreSandbox sandbox;
    addStandardChats();
    launch(DeletionController::ReceiptFile::secureStore());
    // The last batch is on disk when the new one is refused.
    controller->apply(receiptWith(idA, 100, {State::deleted}));
    prepare({"chat-a"});
    // Every journal write now fails, so the engine cannot record the commit and refuses it. By
    // then the placeholder is already on disk and has to be overwritten.
    journal->failSave = [](int) { return true; };
    confirm();

    EXPECT_EQ(controller->error(), journalNotSaved);
    EXPECT_FALSE(controller->receipt());
    EXPECT_FALSE(controller->isPolling());
    const auto onDisk = SecureStore::loadBytes(DeletionController::fileName);
    ASSERT_TRUE(onDisk.ok());
    EXPECT_EQ(onDisk.value(), QByteArray("null"));

    // The journal is shared by both launches. With its writes working again, the missing receipt
    // at the second start is due to the stored "null" alone.
    journal->failSave = {};
    launch(DeletionController::ReceiptFile::secureStore());
    EXPECT_FALSE(controller->receipt());
    EXPECT_FALSE(controller->error());
}

TEST_F(DeletionControllerTest, AStoredReceiptThatCannotBeReadMeansNoReceipt)
{
    SecureStoreSandbox sandbox;
    const DeletionReceipt good = receiptWith(idA, 100, {State::deleted, State::stopped});
    struct Case {
        const char *name;
        std::optional<QByteArray> sealed;   // saved through the store
        std::optional<QByteArray> raw;      // written as is, not sealed
        bool loads;
    };
    const Case cases[] = {
        {"a receipt", bytesOf(good), std::nullopt, true},
        {"missing", std::nullopt, std::nullopt, false},
        {"null", QByteArray("null"), std::nullopt, false},
        {"not JSON", QByteArray("{\"id\":"), std::nullopt, false},
        {"not a receipt", QByteArray(R"({"id":"x","updatedAt":1,"items":[]})"), std::nullopt, false},
        {"an array", QByteArray("[]"), std::nullopt, false},
        {"not sealed", std::nullopt, bytesOf(good), false},
    };
    ASSERT_TRUE(SecureStore::storageDirectory().ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both remove() and saveBytes() return an error that is empty on success. Removing has to
        // succeed even on the first pass, when no file exists yet, and it keeps one row's file
        // from reaching the next.
        ASSERT_FALSE(SecureStore::remove(DeletionController::fileName));
        if (c.sealed)
            ASSERT_FALSE(SecureStore::saveBytes(*c.sealed, DeletionController::fileName));
        // These are the same bytes as in the first row, written without the store. Only the
        // missing seal can make this row fail to load.
        if (c.raw) {
            QFile raw(sandbox.filePath(DeletionController::fileName));
            ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
            raw.write(*c.raw);
        }
        launch(DeletionController::ReceiptFile::secureStore());
        EXPECT_EQ(controller->receipt(), c.loads ? std::optional(good) : std::nullopt);
        EXPECT_FALSE(controller->error());
        EXPECT_FALSE(controller->isPolling());
    }
}

TEST_F(DeletionControllerTest, ApplyOrdersReceiptsOfTheSameBatch)
{
    // Not started: queued and skipped only. Started: something ran. Finished: nothing waits.
    const DeletionReceipt notStarted = receiptWith(idA, 100, {State::queued, State::skipped});
    const DeletionReceipt started = receiptWith(idA, 100, {State::deleting, State::queued});
    const DeletionReceipt done = receiptWith(idA, 100, {State::deleted, State::stopped});
    const DeletionReceipt placeholder = receiptWith(idA, ReferenceTime::distantPast, {State::queued});
    // Takes the receipt by value, so each row gets a dated copy and the shared receipts keep their
    // time of 100.
    const auto at = [](DeletionReceipt r, TimePoint t) {
        r.updatedAt = t;
        return r;
    };
    struct Case {
        const char *name;
        std::optional<DeletionReceipt> current;
        DeletionReceipt incoming;
        bool accepted;
    };
    // Within one batch the rule depends on the current receipt. Before the start a different time
    // is enough, even 50 against 100, but an equal one is refused. After the start the time must
    // be greater: 99 and 100 are refused, 101 is taken. A finished receipt never gives way to an
    // active one, not even at 500. A receipt of another batch is taken whatever its time.
    const Case cases[] = {
        {"no current receipt", std::nullopt, at(started, 50), true},
        {"another batch, even older", done, receiptWith(idB, 10, {State::deleted}), true},
        {"placeholder replaced by the first receipt", placeholder, at(notStarted, 100), true},
        {"not started: an earlier one", notStarted, at(started, 50), true},
        {"not started: the same time", notStarted, at(started, 100), false},
        {"started: an older one", started, at(done, 99), false},
        {"started: the same time", started, at(done, 100), false},
        {"started: a newer one", started, at(done, 101), true},
        {"finished: never running again", done, at(started, 500), false},
        {"finished: never queued again", done, at(notStarted, 500), false},
        {"finished: a newer finished one", done, at(receiptWith(idA, 0, {State::deleted, State::deleted}), 200), true},
    };
    addStandardChats();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        file = std::make_shared<MemoryFile>();
        // The current receipt is put straight into the file and not into the list of saves, so
        // `saved` holds just what apply() writes.
        if (c.current)
            file->bytes = bytesOf(*c.current);
        launch();
        finished = 0;
        controller->apply(c.incoming);
        EXPECT_EQ(controller->receipt(), c.accepted ? std::optional(c.incoming) : c.current);
        // A refused receipt must not touch the disk either, or the next start would show what this
        // run had rejected.
        EXPECT_EQ(file->saved, c.accepted ? QList<QByteArray>{bytesOf(c.incoming)} : QList<QByteArray>{});
        // The callback belongs to an accepted receipt that is no longer active. The placeholder
        // row is accepted but still has a queued item, so it expects 0.
        EXPECT_EQ(finished, c.accepted && !c.incoming.isActive() ? 1 : 0);
        EXPECT_FALSE(controller->isPolling()) << "apply never starts polling";
    }
}

TEST_F(DeletionControllerTest, AFinishedReceiptEndsPollingAndAFailedSaveStillShowsIt)
{
    launchWith(receiptWith(idA, 100, {State::deleted, State::queued}));
    controller->startPolling();
    ASSERT_TRUE(controller->isPolling());
    file->failSaves = true;
    // No virtual time has passed since startPolling(), so this answer, and not a poll, is what
    // ends the batch.
    controller->observe(DeletionResponse::answer(receiptWith(idA, 110, {State::deleted, State::stopped})));
    EXPECT_FALSE(controller->isPolling());
    EXPECT_EQ(controller->receipt(), receiptWith(idA, 110, {State::deleted, State::stopped}));
    EXPECT_EQ(finished, 1);
    // What is shown may be ahead of the disk: the failed save leaves the active receipt of time
    // 100 in the file while the finished one of time 110 is displayed.
    EXPECT_EQ(decoded(*file->bytes), receiptWith(idA, 100, {State::deleted, State::queued}));
}

TEST_F(DeletionControllerTest, APhoneCommandsActiveReceiptIsPolledAndAnAnswerWithoutOneChangesNothing)
{
    launch();
    // This refusal answers the phone's command, so it must not appear as an error of the desktop.
    controller->observe(DeletionResponse::failure(QStringLiteral("Another deletion is running on the Mac.")));
    EXPECT_FALSE(controller->receipt());
    EXPECT_FALSE(controller->error());

    const DeletionReceipt running = receiptWith(idB, 100, {State::deleting});
    // Unlike apply(), observe() starts polling when the receipt it was given is still active.
    controller->observe(DeletionResponse::answer(running));
    EXPECT_EQ(controller->receipt(), running);
    EXPECT_TRUE(controller->isPolling());
    EXPECT_EQ(finished, 0);
}

TEST_F(DeletionControllerTest, NotFoundClosesTheReceiptAsInterruptedAndEndsPolling)
{
    // The engine knows nothing of this batch.
    launchWith(receiptWith(idA, ReferenceTime::distantPast, {State::queued, State::deleting, State::skipped}));
    controller->startPolling();
    advance(DeletionController::pollIntervalMs);

    ASSERT_TRUE(controller->receipt());
    // A queued item never started, so it becomes stopped. One caught in deleting may have been
    // carried out, so it becomes unverified rather than stopped. The skipped item was settled
    // already and keeps its detail.
    EXPECT_EQ(outcome(*controller->receipt()),
              (Outcome{{State::stopped, DeletionController::noRecordText},
                       {State::unverified, DeletionReceipt::interruptedDetail},
                       {State::skipped, QStringLiteral("skipped")}}));
    // The poll falls on the last millisecond advanced above, so the closing time equals the
    // present time exactly.
    EXPECT_EQ(controller->receipt()->updatedAt, clock.now());
    // The two texts have different sources: the error is the engine's own answer, while the detail
    // of the stopped item is the controller's noRecordText.
    EXPECT_EQ(controller->error(), engineNoRecord);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(decoded(*file->bytes), controller->receipt());
}

TEST_F(DeletionControllerTest, ConfirmWhileThePhonesBatchRunsChangesNothing)
{
    addStandardChats();
    launch();
    prepare({"chat-a"});   // an older desktop plan under review
    ASSERT_TRUE(controller->plan());

    // The phone reviews and commits its own batch on the same engine.
    const DeletionResponse review = ask(DeletionCommand::prepare(candidates({"chat-b"})));
    ASSERT_TRUE(review.plan);
    const DeletionResponse phone = ask(DeletionCommand::commit(review.plan->id));
    ASSERT_TRUE(phone.receipt);
    // ask() went around the controller, so it learns of the phone's batch only here. From now on
    // the active receipt blocks confirm(), although the desktop plan is still held.
    controller->observe(phone);
    ASSERT_TRUE(controller->isPolling());
    const qsizetype saves = file->saved.size();

    confirm();
    EXPECT_EQ(controller->receipt(), phone.receipt) << "the phone's receipt was replaced";
    EXPECT_EQ(file->saved.size(), saves) << "something was stored";
    EXPECT_FALSE(controller->error());
    EXPECT_FALSE(controller->busy());
    EXPECT_TRUE(controller->isPolling());
    EXPECT_TRUE(ask(DeletionCommand::status(controller->plan()->id)).notFound) << "the desktop plan was committed";

    // The first receipt carries the current instant, and another receipt of the same batch with an
    // equal time would be refused.
    clock.advance(1);
    runUntilFinished();
    EXPECT_EQ(controller->receipt()->id, review.plan->id);
    EXPECT_EQ(outcome(*controller->receipt()), (Outcome{{State::deleted, moved}}));
    EXPECT_EQ(decoded(*file->bytes), controller->receipt());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->isPolling());
}

TEST_F(DeletionControllerTest, AnEngineThatDisabledItselfClosesTheShownReceiptOnce)
{
    const QString unreadable =
        QStringLiteral("The deletion journal could not be read. Deletion is disabled to prevent accidental retries.");
    struct Case {
        const char *name;
        bool journalUnreadableAtStart;   // otherwise every journal write after the commit fails
    };
    const Case cases[] = {{"journal unreadable at start", true}, {"journal writes fail during the run", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // launch() reuses whatever store, journal and file the fixture holds, so each row needs
        // its own, and the chats must be added again to the new store.
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        file = std::make_shared<MemoryFile>();
        finished = 0;
        addStandardChats();
        if (c.journalUnreadableAtStart) {
            journal->loadFails = true;
            launchWith(receiptWith(idA, 100, {State::deleted, State::deleting, State::queued}));
            controller->startPolling();
        } else {
            launch();
            prepare({"chat-a", "chat-b"});
            // The commit itself must still be saved, or it would be refused and there would be no
            // running batch to close.
            journal->failSave = [](int n) { return n > 1; };
            confirm();
        }
        ASSERT_TRUE(controller->isPolling());

        // Several intervals pass so that a controller that went on polling would be caught: it
        // could close the receipt again and raise `finished` above 1.
        advance(3 * DeletionController::pollIntervalMs);
        ASSERT_TRUE(controller->receipt());
        EXPECT_FALSE(controller->receipt()->isActive()) << "still shown as running";
        ASSERT_TRUE(controller->error());
        // Nothing may be left waiting. Items that were already deleted or under way end in other
        // states, so the detail is compared only for the stopped ones.
        for (const DeletionItemResult &item : controller->receipt()->items) {
            EXPECT_NE(item.state, State::queued);
            if (item.state == State::stopped)
                EXPECT_EQ(item.detail, *controller->error()) << "the engine's error is the detail";
        }
        if (c.journalUnreadableAtStart)
            EXPECT_EQ(controller->error(), unreadable);
        EXPECT_FALSE(controller->isPolling());
        EXPECT_EQ(decoded(*file->bytes), controller->receipt()) << "the closed copy was not saved";
        EXPECT_EQ(finished, 1);

        // Asking again leaves the closed receipt as it is.
        const DeletionReceipt closed = *controller->receipt();
        controller->refresh();
        settle();
        advance(3 * DeletionController::pollIntervalMs);
        EXPECT_EQ(controller->receipt(), closed);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(DeletionControllerTest, CancelKeepsThePreviousErrorAndAStatusAnswerClearsIt)
{
    addStandardChats();
    launch();
    prepare({"chat-a"});
    // The phone commits a batch of its own first, so the desktop's commit is refused with an
    // error; then the phone's batch is observed before it runs (its first step waits for the
    // event loop).
    const DeletionResponse review = ask(DeletionCommand::prepare(candidates({"chat-a", "chat-b"})));
    ASSERT_TRUE(review.plan);
    const DeletionResponse phone = ask(DeletionCommand::commit(review.plan->id));
    ASSERT_TRUE(phone.receipt);
    // The phone's receipt has not been observed yet, so the controller sees no active batch and
    // does send the commit. The engine, busy with the phone's batch, is the one that refuses.
    confirm();
    ASSERT_TRUE(controller->error());
    const QString refused = *controller->error();
    controller->observe(phone);
    ASSERT_TRUE(controller->receipt()->isActive());
    // Moves the clock without settling: the batch stays unstarted, while the receipt of the
    // cancellation gets a later time than the observed one.
    clock.advance(1000);

    bool done = false;
    controller->cancel([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(controller->error(), refused);
    ASSERT_TRUE(controller->receipt());
    EXPECT_FALSE(controller->receipt()->isActive()) << "the engine stopped the queued items";
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->isPolling());

    controller->refresh();
    EXPECT_FALSE(controller->error());
    // Runs the first step that was still queued when the batch was cancelled; it must find nothing
    // left to delete.
    settle();
    EXPECT_TRUE(driver->deletions.isEmpty()) << "a cancelled batch deleted something";
}

TEST_F(DeletionControllerTest, AfterARestartTheActiveReceiptIsShownButNothingPollsUntilRefresh)
{
    struct Case {
        const char *name;
        bool journalKept;   // false: the engine has no record of the batch any more
        QString detail;     // of the queued items afterwards
        QString error;
    };
    const Case cases[] = {
        {"the engine closed it", true, QStringLiteral("The Mac restarted. Review again; this batch was not resumed."),
         QString()},
        {"the engine has no record", false, DeletionController::noRecordText, engineNoRecord},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        file = std::make_shared<MemoryFile>();
        addStandardChats();
        launch();
        prepare({"chat-a", "chat-b"});
        confirm();
        const DeletionReceipt running = *controller->receipt();
        ASSERT_TRUE(running.isActive());

        // Again no settle, so the old engine never starts the batch. The five seconds also make
        // the closing receipt newer than the stored one, as checked below.
        clock.advance(5000);
        // Has to happen before launch(), since the new engine works from the journal it is given.
        // The receipt file is kept, so the controller still shows a batch that its engine does not
        // know.
        if (!c.journalKept)
            journal->bytes.reset();
        finished = 0;
        launch();   // the process ended before the batch ran
        EXPECT_EQ(controller->receipt(), running);
        advance(3 * DeletionController::pollIntervalMs);
        EXPECT_FALSE(controller->isPolling());
        EXPECT_EQ(controller->receipt(), running) << "something polled";

        controller->refresh();
        settle();
        ASSERT_TRUE(controller->receipt());
        EXPECT_EQ(outcome(*controller->receipt()), (Outcome{{State::stopped, c.detail}, {State::stopped, c.detail}}));
        EXPECT_GT(controller->receipt()->updatedAt, running.updatedAt);
        EXPECT_EQ(controller->error().value_or(QString()), c.error);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(controller->isPolling());
        // `driver` belongs to the engine of the second launch, so this shows that the restarted
        // engine did not resume the batch.
        EXPECT_TRUE(driver->deletions.isEmpty());
    }
}

TEST_F(DeletionControllerTest, StatusAndCancelWithoutAReceiptAskNothing)
{
    launch();
    int done = 0;
    // Both callbacks have to run although nothing is asked; there is no settle(), so they must
    // have run before the calls return.
    controller->refresh([&] { ++done; });
    controller->cancel([&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(controller->receipt());
    EXPECT_FALSE(controller->error());
}

TEST_F(DeletionControllerTest, APollThatEndsByItselfLetsTheNextActiveReceiptBePolled)
{
    addStandardChats();
    launch();
    controller->observe(DeletionResponse::answer(receiptWith(idA, 100, {State::deleting})));
    ASSERT_TRUE(controller->isPolling());
    // The time must be above 100, because the batch has started and an equal time would be
    // refused, leaving the poll running.
    controller->observe(DeletionResponse::answer(receiptWith(idA, 101, {State::deleted})));
    EXPECT_FALSE(controller->isPolling());
    // Lets a timer left over from the first poll fire before the second batch is observed.
    advance(DeletionController::pollIntervalMs);

    controller->observe(DeletionResponse::answer(receiptWith(idB, 100, {State::queued})));
    advance(DeletionController::pollIntervalMs);
    ASSERT_TRUE(controller->receipt());
    // The engine has no record of this batch, so the stopped item proves that a poll took place;
    // without one the item would still be queued.
    EXPECT_EQ(outcome(*controller->receipt()), (Outcome{{State::stopped, DeletionController::noRecordText}}))
        << "the second receipt was never polled";
}

TEST_F(DeletionControllerTest, TheDefaultControllerShowsTheReceiptOfTheSealedFile)
{
    SecureStoreSandbox sandbox;
    const DeletionReceipt last = receiptWith(idA, 100, {State::deleted});
    ASSERT_FALSE(SecureStore::saveBytes(bytesOf(last), DeletionController::fileName));
    // Built without an engine, clock or file, so it has to find the receipt in the sealed file of
    // the sandbox and provide an engine of its own.
    DeletionController defaults;
    EXPECT_EQ(defaults.receipt(), last);
    EXPECT_FALSE(defaults.isPolling());
    ASSERT_TRUE(defaults.engine());
}
