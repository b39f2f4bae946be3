/*
 * Takes a selection through review, commit and a batch that handles one conversation at a time.
 * prepare reads the database in the background and keeps a plan for a limited time; commit turns
 * that plan into a journaled receipt and queues the run. Each item then passes through a database
 * read, the driver with its checkpoint, and a verification, linked by callbacks that lead to
 * nextItem or endRun. Background and driver results return through onMainThread before they touch
 * the receipts, plans and cancel marks. While m_storageFailure is set, handle refuses commands and
 * the run starts no further item.
 */
#include "deletion/MacDeletionEngine.h"

#include "core/UuidText.h"
#include "deletion/DeletionJournal.h"
#include "deletion/DeletionSafety.h"
#include "deletion/AccessibilityDeletionDriver.h"
#include "deletion/MessagesStoreReader.h"
#include "deletion/SecureJournalStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

namespace {

const QString journalUnreadable =
    QStringLiteral("The deletion journal could not be read. Deletion is disabled to prevent accidental retries.");
const QString restarted = QStringLiteral("The Mac restarted. Review again; this batch was not resumed.");
const QString anotherRunning = QStringLiteral("Another deletion is running on the Mac.");
// The numbers repeat the limits in DeletionSafety::isValidSelection; a change to maxSelection
// needs a change here.
const QString invalidSelection = QStringLiteral("Select between 1 and 5,000 distinct conversations.");
const QString alreadyPreparing =
    QStringLiteral("The Mac is already checking a selection. Wait for its review to finish.");
const QString interrupted = QStringLiteral("The review was interrupted. Check the selection again.");
const QString expired = QStringLiteral("The review expired or another batch is running. Check the selection again.");
const QString trustLost = QStringLiteral("Enable Accessibility for Tavrune Mac, then check the selection again.");
const QString commitNotSaved = QStringLiteral("The Mac could not save the deletion journal. Nothing was deleted.");
const QString noRecord = QStringLiteral("The Mac has no record of this operation. No automatic retry will occur.");
const QString noBatch = QStringLiteral("No running batch was found.");
const QString stoppedBeforeDeletion = QStringLiteral("Stopped before deletion");
const QString cancelNotSaved = QStringLiteral("Could not update the deletion journal. Further deletion is disabled.");

const QString reasonChanged = QStringLiteral("The conversation changed or is no longer in the current inbox.");
const QString reasonGroup = QStringLiteral("Group or unsupported conversation. Delete it directly in Messages.");
const QString reasonContactName = QStringLiteral(
    "Saved contact name: use Messages to delete this conversation. Automatic deletion requires an exact visible "
    "number or email.");
const QString reasonNotUnique = QStringLiteral("The Mac cannot uniquely identify this active conversation.");
const QString reasonNewMessages = QStringLiteral("New messages arrived while checking. Select this conversation again.");

// The closing texts go to items the batch never reached. Run starts with this one, and a step that
// stops the batch replaces it.
const QString closingNormal = QStringLiteral("Stopped. No deletion attempted for this item.");
const QString closingUnverified = QStringLiteral(
    "Batch stopped because a previous deletion could not be verified. No deletion attempted for this item.");
const QString changedAfterReview = QStringLiteral("Conversation changed after review. Skipped before deletion.");
const QString checking = QStringLiteral("Checking the exact conversation in Messages");
const QString moved = QStringLiteral("Moved to Recently Deleted in Apple Messages");
const QString notVerified =
    QStringLiteral("Could not verify Recently Deleted. Check Messages; no automatic retry will occur.");
const QString resultNotSaved =
    QStringLiteral("Could not save the deletion result. Further deletion is disabled; check Messages.");
const QString finalNotSaved = QStringLiteral("The final deletion result could not be saved. Check Messages.");
const QString entryMissing = QStringLiteral("Deletion journal entry is missing.");
const QString deletionStopped = QStringLiteral("Deletion was stopped.");
const QString newOrChanged =
    QStringLiteral("New or changed messages detected. This conversation was not confirmed for deletion.");

QString failureText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

QHash<QString, Conversation> indexByID(const QList<Conversation> &conversations)
{
    QHash<QString, Conversation> index;
    for (const Conversation &c : conversations)
        if (!index.contains(c.id))   // the reader never repeats an id; keep the first if it did
            index.insert(c.id, c);
    return index;
}

// Blocking; runs in the background. Throws the reader's failure.
QList<DeletionPlanItem> identify(DeletionStoreReader &reader, const QList<DeletionCandidate> &candidates)
{
    // The conversations are read twice, with the identities in between. If a message arrives
    // during the work, the second read shows another revision and the item is refused, so an
    // identity is kept only for a chat that looked the same before and after.
    const auto first = indexByID(reader.readConversations());
    QList<DeletionPlanItem> items;
    items.reserve(candidates.size());
    QStringList survivors;
    for (const DeletionCandidate &c : candidates) {
        DeletionPlanItem item(c);
        const auto it = first.constFind(c.id);
        // The first reason found is the one kept, so a group chat that also changed is reported as
        // changed. The size test must stay ahead of first(), which needs a list that is not empty.
        if (it == first.constEnd() || !DeletionSafety::candidateMatches(c, *it))
            item.unavailableReason = reasonChanged;
        else if (c.participants.size() != 1 || !DeletionSafety::isExactHandle(c.participants.first()))
            item.unavailableReason = reasonGroup;
        else if (!DeletionSafety::rowTitle(c.name, c.participants.first()))
            item.unavailableReason = reasonContactName;
        else
            survivors.append(c.id);
        items.append(std::move(item));
    }
    // With no candidate left to identify, the two further database reads are skipped.
    if (survivors.isEmpty())
        return items;
    const auto identities = reader.storeIdentities(survivors);
    const auto second = indexByID(reader.readConversations());
    for (DeletionPlanItem &item : items) {
        if (item.unavailableReason)
            continue;
        const DeletionCandidate &c = item.candidate;
        const auto found = identities.constFind(c.id);
        const auto again = second.constFind(c.id);
        // An id missing from the answer, a chat with no active messages, or a second active chat
        // with the same handle key all mean that the driver could not be pointed at exactly one
        // conversation.
        if (found == identities.constEnd() || found->activeCount < 1 || found->matchingActiveChats != 1
            || sorted(found->participants) != sorted(c.participants))
            item.unavailableReason = reasonNotUnique;
        else if (again == second.constEnd() || !DeletionSafety::candidateMatches(c, *again))
            item.unavailableReason = reasonNewMessages;
        else
            item.identity = *found;
    }
    return items;
}

// Hands fn to the main thread; the application object outlives every engine.
void onMainThread(std::function<void()> fn)
{
    // The call is queued even when it comes from the main thread, so fn never runs inside the code
    // that posted it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace

// Progress of one batch, shared by the callbacks of its steps, which keep it alive between them.
// item() is valid only while index is below the number of items. closingDetail is the text endRun
// hands to the receipt when it closes it.
struct MacDeletionEngine::Run {
    DeletionPlan plan;
    qsizetype index = 0;
    QString closingDetail = closingNormal;

    const DeletionPlanItem &item() const { return plan.items[index]; }
};

MacDeletionEngine::MacDeletionEngine(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_driver(std::move(dependencies.driver)), m_reader(std::move(dependencies.reader)),
      m_journal(std::move(dependencies.journal)),
      m_clock(dependencies.clock ? dependencies.clock : &Clock::system()),
      m_background(std::move(dependencies.background))
{
    // Each dependency left empty gets its real counterpart. The clock is settled in the
    // initializer list because the default driver is built with it.
    if (!m_driver)
        m_driver = std::make_unique<AccessibilityDeletionDriver>(nullptr, m_clock);
    if (!m_reader)
        m_reader = std::make_shared<MessagesStoreReader>();
    if (!m_journal)
        m_journal = std::make_shared<SecureJournalStore>();
    if (!m_background)
        m_background = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    // Loading comes last, since it needs the journal and the clock.
    load();
}

MacDeletionEngine::MacDeletionEngine(QObject *parent) : MacDeletionEngine(Dependencies{}, parent) {}

MacDeletionEngine::~MacDeletionEngine() = default;

void MacDeletionEngine::load()
{
    std::optional<QList<DeletionReceipt>> loaded;
    try {
        // A store with no bytes counts as an empty journal and leaves deletion enabled. An
        // exception leaves loaded unset, which disables it.
        const auto bytes = m_journal->load();
        loaded = bytes ? DeletionJournal::decode(*bytes) : QList<DeletionReceipt>{};
    } catch (const std::exception &) {
        loaded.reset();
    }
    if (!loaded) {
        // Nothing writes the journal for the rest of the run, so the file stays as it is.
        m_storageFailure = journalUnreadable;
        return;
    }
    bool closedAny = false;
    for (DeletionReceipt receipt : *loaded) {
        // A receipt still active here belongs to a run that ended with the earlier process. It is
        // closed rather than resumed, because nothing in memory tells how far the driver had got.
        if (receipt.isActive()) {
            receipt.closeInterrupted(restarted, m_clock->now());
            closedAny = true;
        }
        m_receipts.insert(receipt.id, receipt);
    }
    // The journal is written back only if a receipt was closed, and a failed write disables
    // deletion just as a failed read does.
    if (closedAny && saveJournal())
        m_storageFailure = journalUnreadable;
}

// Writes all receipts as one document. The result is the failure text, so "if (saveJournal())"
// reads as "if saving failed".
std::optional<QString> MacDeletionEngine::saveJournal()
{
    try {
        m_journal->save(DeletionJournal::encode(m_receipts.values()));
        return std::nullopt;
    } catch (const std::exception &e) {
        return failureText(e);
    }
}

void MacDeletionEngine::handle(const DeletionCommand &command, Reply reply)
{
    // This test comes before the switch, so status and cancel are refused as well as prepare and
    // commit.
    if (m_storageFailure) {
        reply(DeletionResponse::failure(*m_storageFailure));
        return;
    }
    switch (command.kind) {
    // A prepare that passes its checks replies later, from finishPrepare; the other commands reply
    // before handle returns.
    case DeletionCommand::Kind::prepare:
        prepare(command.candidates, std::move(reply));
        return;
    case DeletionCommand::Kind::commit:
        reply(commit(command.id));
        return;
    case DeletionCommand::Kind::status:
        reply(status(command.id));
        return;
    case DeletionCommand::Kind::cancel:
        reply(cancel(command.id));
        return;
    }
}

// Refuses a selection while a batch runs or another review is in progress. Otherwise identify runs
// in the background and finishPrepare answers on the main thread. If the engine is destroyed in
// the meantime, no reply is sent.
void MacDeletionEngine::prepare(const QList<DeletionCandidate> &candidates, Reply reply)
{
    if (m_active)
        return reply(DeletionResponse::failure(anotherRunning));
    if (!DeletionSafety::isValidSelection(candidates))
        return reply(DeletionResponse::failure(invalidSelection));
    if (m_preparing)
        return reply(DeletionResponse::failure(alreadyPreparing));
    // The token tells this review from a later one. If cancelAll drops review A and review B then
    // starts, A's late result finds B's token, is answered as interrupted and leaves B running.
    const QString token = UuidText::make();
    m_preparing = token;
    QPointer<MacDeletionEngine> self(this);
    // The job holds its own reference to the reader, so the reader outlives the engine if a read
    // is still going on. The guarded pointer is tested only back on the main thread.
    m_background([self, reader = m_reader, candidates, token, reply] {
        std::optional<QList<DeletionPlanItem>> items;
        QString error;
        try {
            items = identify(*reader, candidates);
        } catch (const std::exception &e) {
            error = failureText(e);
        }
        onMainThread([self, token, items, error, reply] {
            if (self)
                self->finishPrepare(token, items, error, reply);
        });
    });
}

void MacDeletionEngine::finishPrepare(const QString &token, const std::optional<QList<DeletionPlanItem>> &items,
                                      const QString &error, const Reply &reply)
{
    DeletionResponse response;
    // A read failure is reported with its own text even if the review was cancelled meanwhile.
    if (!items) {
        response = DeletionResponse::failure(error);
    } else if (m_preparing == token && !m_active) {
        const TimePoint now = m_clock->now();
        // The plan's lifetime starts when the checks have finished, so a slow database read does
        // not shorten the time left to confirm.
        const DeletionPlan plan(UuidText::make(), now + planLifetimeSeconds, *items, m_driver->isTrusted());
        const TimePoint current = m_clock->now();
        // Expired plans go first. If maxPreviews are still held after that, all of them are
        // dropped, and a commit of a dropped plan is answered as expired.
        m_previews.removeIf([current](const auto &entry) { return entry.value().expiresAt <= current; });
        if (m_previews.size() >= maxPreviews)
            m_previews.clear();
        m_previews.insert(plan.id, plan);
        response.plan = plan;
    } else {
        response = DeletionResponse::failure(interrupted);
    }
    // The mark is cleared before the reply, so a caller that sends a new prepare from inside its
    // reply is not refused as already preparing.
    clearPreparing(token);
    reply(response);
}

void MacDeletionEngine::clearPreparing(const QString &token)
{
    if (m_preparing == token)
        m_preparing.reset();
}

DeletionResponse MacDeletionEngine::commit(const QString &id)
{
    // A repeated commit of the same id returns the existing receipt and starts nothing, so a
    // client that lost the first answer can ask again without a second deletion.
    if (const auto it = m_receipts.constFind(id); it != m_receipts.constEnd())
        return DeletionResponse::answer(*it);
    const auto stored = m_previews.constFind(id);
    if (stored == m_previews.constEnd())
        return DeletionResponse::failure(expired);
    // take() makes a plan usable once: whatever the checks below decide, another attempt needs a
    // new review.
    const DeletionPlan plan = m_previews.take(id);
    const TimePoint now = m_clock->now();
    if (!DeletionSafety::canCommit(plan, now, m_driver->isTrusted(), m_receipts.contains(id), m_active.has_value()))
        return DeletionResponse::failure(expired);
    if (!m_driver->isTrusted())
        return DeletionResponse::failure(trustLost);
    // The receipt must be in the journal before the driver can act. If the process ends during the
    // batch, load() finds the active receipt and closes it. If saving fails, the receipt is taken
    // back and no run is queued.
    m_receipts.insert(id, DeletionReceipt(plan, m_clock->now()));
    if (saveJournal()) {
        m_receipts.remove(id);
        return DeletionResponse::failure(commitNotSaved);
    }
    m_active = id;
    QPointer<MacDeletionEngine> self(this);
    // The run is queued, so the caller gets its receipt before the first item starts.
    QMetaObject::invokeMethod(this, [self, plan] { if (self) self->run(plan); }, Qt::QueuedConnection);
    return DeletionResponse::answer(m_receipts.value(id));
}

DeletionResponse MacDeletionEngine::status(const QString &id) const
{
    if (const auto it = m_receipts.constFind(id); it != m_receipts.constEnd())
        return DeletionResponse::answer(*it);
    return DeletionResponse::failure(noRecord, true);
}

DeletionResponse MacDeletionEngine::cancel(const QString &id)
{
    // The mark goes in first and is what the run and the checkpoint look at. Removing the plan
    // keeps a batch that was not yet committed from starting.
    m_cancelled.insert(id);
    m_previews.remove(id);
    const auto it = m_receipts.find(id);
    if (it == m_receipts.end())
        return DeletionResponse::failure(noBatch);
    if (it->isActive()) {
        for (DeletionItemResult &item : it->items) {
            // Only queued items are stopped here. In a batch of deleted, deleting, queued, queued,
            // the last two become stopped, while the item in progress gets its outcome from the
            // run.
            if (item.state == DeletionItemState::queued) {
                item.state = DeletionItemState::stopped;
                item.detail = stoppedBeforeDeletion;
            }
        }
        it->updatedAt = m_clock->now();
        if (saveJournal())
            m_storageFailure = cancelNotSaved;
    }
    return DeletionResponse::answer(m_receipts.value(id));
}

// Drops the stored plans and disowns a review in progress. An active batch is only marked: its
// receipt stays as it is until the run reaches its next check and endRun closes it.
void MacDeletionEngine::cancelAll()
{
    m_previews.clear();
    m_preparing.reset();
    if (m_active)
        m_cancelled.insert(*m_active);
}

// ---- the batch run ----

void MacDeletionEngine::run(const DeletionPlan &plan)
{
    auto state = std::make_shared<Run>();
    state->plan = plan;
    runFrom(state);
}

// Looks for the next item to work on from the current index and leaves as soon as one read has
// started; the callbacks return through nextItem. Running out of items, a cancel and a storage
// failure all lead to endRun.
void MacDeletionEngine::runFrom(const std::shared_ptr<Run> &run)
{
    for (; run->index < run->plan.items.size(); ++run->index) {
        const DeletionPlanItem &item = run->item();
        if (!item.isEligible())
            continue;   // already skipped with its reason
        if (m_cancelled.contains(run->plan.id) || m_storageFailure)
            break;
        if (!item.identity || item.identity->participants.isEmpty())
            continue;   // stays queued and is stopped at the end
        // Capturing this is enough here, because readIdentity calls back only while the engine
        // exists.
        readIdentity(item.candidate.id, [this, run](const ReadOutcome &read) { afterRead(run, read); });
        return;
    }
    endRun(run);
}

void MacDeletionEngine::nextItem(const std::shared_ptr<Run> &run)
{
    ++run->index;
    runFrom(run);
}

void MacDeletionEngine::afterRead(const std::shared_ptr<Run> &run, const ReadOutcome &read)
{
    // A failed read goes through itemFailure and can stop the whole batch, whereas a changed
    // conversation below costs only that item.
    if (read.error)
        return itemFailure(run, *read.error);
    if (m_cancelled.contains(run->plan.id))
        return endRun(run);
    const QString &planID = run->plan.id;
    const DeletionPlanItem &item = run->item();
    const DeletionStoreIdentity reviewed = *item.identity;
    if (!read.identity || !reviewed.stillMatches(*read.identity)) {
        if (const auto failed = update(planID, item.id(), DeletionItemState::skipped, changedAfterReview))
            return itemFailure(run, *failed);
        return nextItem(run);
    }
    // The deleting state is saved before the driver is called, so the journal never lags behind an
    // action in Messages.
    if (const auto failed = update(planID, item.id(), DeletionItemState::deleting, checking))
        return itemFailure(run, *failed);

    QPointer<MacDeletionEngine> self(this);
    const QString chatID = item.candidate.id;
    // The driver may call from its own thread, so the check moves to the main thread. If the
    // engine is gone, done still gets a failure; without an answer the driver would be left
    // waiting before its next press.
    auto checkpoint = [self, planID, chatID, reviewed](MacDeletionDriver::Done done) {
        onMainThread([self, planID, chatID, reviewed, done] {
            if (!self)
                return done(deletionStopped);
            self->checkpoint(planID, chatID, reviewed, done);
        });
    };
    m_driver->deleteConversation(reviewed.participants.first(), checkpoint,
                                 [self, run](std::optional<QString> failure) {
                                     onMainThread([self, run, failure] {
                                         if (self)
                                             self->afterDriver(run, failure);
                                     });
                                 });
}

void MacDeletionEngine::afterDriver(const std::shared_ptr<Run> &run, const std::optional<QString> &failure)
{
    if (failure)
        return itemFailure(run, *failure);
    // The driver's success only means that it pressed the buttons. The item is recorded as deleted
    // once the database shows its messages in Recently Deleted.
    const DeletionStoreIdentity reviewed = *run->item().identity;
    verifyRemoval(reviewed, [this, run, reviewed](const ReadOutcome &verified) {
        if (verified.error)
            return itemFailure(run, *verified.error);
        const QString &planID = run->plan.id;
        const QString itemID = run->item().id();
        if (DeletionSafety::movedToRecentlyDeleted(reviewed, verified.identity)) {
            if (const auto failed = update(planID, itemID, DeletionItemState::deleted, moved))
                return itemFailure(run, *failed);
        } else {
            if (const auto failed = update(planID, itemID, DeletionItemState::unverified, notVerified))
                return itemFailure(run, *failed);
            // After an outcome that could not be confirmed, the batch must not touch another
            // conversation. The cancel mark makes runFrom stop at the next eligible item, and the
            // closing text gives the remaining ones the reason.
            m_cancelled.insert(planID);
            run->closingDetail = closingUnverified;
        }
        nextItem(run);
    });
}

// Settles an item after a failure by asking the database, since the failure text does not tell
// whether Delete had already taken effect. Suppose 12 active and 3 recoverable messages were
// reviewed: 0 and 15 now give deleted, an unchanged chat gives skipped, and 0 and 3 give
// unverified.
void MacDeletionEngine::itemFailure(const std::shared_ptr<Run> &run, const QString &text)
{
    const DeletionStoreIdentity reviewed = *run->item().identity;
    verifyRemoval(reviewed, [this, run, reviewed, text](const ReadOutcome &verified) {
        // If the verification read fails too, nothing is known about the chat and the item stays
        // unverified.
        const std::optional<DeletionStoreIdentity> current = verified.error ? std::nullopt : verified.identity;
        DeletionItemState state = DeletionItemState::unverified;
        if (DeletionSafety::movedToRecentlyDeleted(reviewed, current))
            state = DeletionItemState::deleted;
        else if (current && reviewed.stillMatches(*current))
            state = DeletionItemState::skipped;
        const QString &planID = run->plan.id;
        if (update(planID, run->item().id(), state, state == DeletionItemState::deleted ? moved : text))
            m_storageFailure = resultNotSaved;
        // The batch goes on only if the item turned out to be deleted and no storage failure is
        // set. In the other cases the remaining items are closed with the text of this failure.
        if (state != DeletionItemState::deleted || m_storageFailure) {
            run->closingDetail = QStringLiteral("Batch stopped: ") + text
                + QStringLiteral(" No deletion attempted for this item.");
            m_cancelled.insert(planID);
        }
        nextItem(run);
    });
}

// Closes the receipt with the run's closing text and saves it. Clearing m_active lets the next
// prepare or commit through, and the cancel mark is removed because no run is left to read it.
void MacDeletionEngine::endRun(const std::shared_ptr<Run> &run)
{
    const QString &planID = run->plan.id;
    if (const auto it = m_receipts.find(planID); it != m_receipts.end()) {
        it->closeInterrupted(run->closingDetail, m_clock->now());
        if (saveJournal())
            m_storageFailure = finalNotSaved;
    }
    m_active.reset();
    m_cancelled.remove(planID);
}

// Records an item's state and saves the journal. It returns nothing when that worked or when the
// item was already finished, and otherwise the text of the failure.
std::optional<QString> MacDeletionEngine::update(const QString &planID, const QString &itemID,
                                                 DeletionItemState state, const QString &detail)
{
    const auto receipt = m_receipts.find(planID);
    if (receipt == m_receipts.end())
        return entryMissing;
    const auto item = std::find_if(receipt->items.begin(), receipt->items.end(),
                                   [&](const DeletionItemResult &r) { return r.id == itemID; });
    if (item == receipt->items.end())
        return entryMissing;
    // A finished item is final: a late result (a failure after a cancel stopped the
    // item, say) must not replace what the user was already told.
    if (DeletionItemStates::isFinished(item->state))
        return std::nullopt;
    // Memory changes before the journal is written, so status shows the new state even if saving
    // fails.
    item->state = state;
    item->detail = detail;
    receipt->updatedAt = m_clock->now();
    return saveJournal();
}

// ---- reads, checkpoint and verification ----

void MacDeletionEngine::readIdentity(const QString &chatID, ReadDone done, std::function<void()> ifGone)
{
    // Reads one identity in the background and reports on the main thread. Exactly one of done and
    // ifGone runs: done while the engine exists, ifGone, if given, once it is gone. That is why
    // the done callbacks may use this without a guard.
    QPointer<MacDeletionEngine> self(this);
    m_background([self, reader = m_reader, chatID, done, ifGone] {
        ReadOutcome outcome;
        try {
            outcome.identity = reader->storeIdentity(chatID);
        } catch (const std::exception &e) {
            outcome.error = failureText(e);
        }
        onMainThread([self, outcome, done, ifGone] {
            if (self)
                done(outcome);
            else if (ifGone)
                ifGone();
        });
    });
}

void MacDeletionEngine::checkpoint(const QString &planID, const QString &chatID,
                                   const DeletionStoreIdentity &reviewed, MacDeletionDriver::Done done)
{
    // Gives the driver its answer before it presses anything. Every path must call done: no value
    // lets the driver continue, and a text ends the deletion with that text.
    if (m_cancelled.contains(planID) || !m_driver->isTrusted())
        return done(deletionStopped);
    readIdentity(
        chatID,
        [this, planID, reviewed, done](const ReadOutcome &read) {
            if (read.error)
                return done(*read.error);
            // A cancel can arrive while the database is being read, so the mark is tested again
            // before the driver gets permission.
            if (m_cancelled.contains(planID))
                return done(deletionStopped);
            // A message that arrived since the review changes the count or the fingerprint, so the
            // deletion ends here rather than taking a message the user never saw. An id that no
            // longer names exactly one chat ends it too.
            if (read.identity && reviewed.stillMatches(*read.identity))
                return done(std::nullopt);
            done(newOrChanged);
        },
        [done] { done(deletionStopped); });
}

// Messages may need a moment to move a conversation, so the database is read repeatedly before the
// removal counts as missing.
void MacDeletionEngine::verifyRemoval(const DeletionStoreIdentity &reviewed, ReadDone done)
{
    verifyAttempt(reviewed, 0, std::move(done));
}

void MacDeletionEngine::verifyAttempt(const DeletionStoreIdentity &reviewed, int attempts, ReadDone done)
{
    readIdentity(reviewed.chatID, [this, reviewed, attempts, done](const ReadOutcome &read) {
        // A read error ends the verification at once, without a further attempt, and the caller
        // receives it.
        if (read.error || DeletionSafety::movedToRecentlyDeleted(reviewed, read.identity))
            return done(read);
        // Every miss, the last one too, is followed by a pause; a timer dropped with the
        // engine ends the verification.
        m_clock->schedule(verificationPauseMs, this, [this, reviewed, attempts, done, read] {
            // attempts counts the reads before this one. With a limit of 3, the reads run with
            // attempts 0, 1 and 2, and the third miss hands its identity to the caller, who
            // decides what the item becomes.
            if (attempts + 1 >= verificationReads)
                return done(ReadOutcome{read.identity, std::nullopt});
            verifyAttempt(reviewed, attempts + 1, done);
        });
    });
}
