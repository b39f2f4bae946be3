/*
 * Drives a deletion batch from review to its final receipt. prepare() fetches a plan, confirm()
 * stores a placeholder receipt and commits the plan, and a timer loop then asks for the status
 * until the batch ends. Receipts in the engine's answers pass through apply(), which drops
 * outdated ones, saves the accepted one and ends the loop when the batch is over. Engine callbacks
 * hold a QPointer to the controller, so an answer that arrives after its destruction does nothing.
 */
#include "deletion/DeletionController.h"

#include "core/SecureStore.h"
#include "core/StrictJson.h"

#include <QPointer>

const QString DeletionController::unusablePlanText =
    QStringLiteral("Check the selection on this computer again before confirming.");
const QString DeletionController::placeholderNotSavedText =
    QStringLiteral("Could not save the operation record. Nothing was submitted.");
const QString DeletionController::commitRefusedText = QStringLiteral("This computer did not accept the deletion.");
const QString DeletionController::noRecordText =
    QStringLiteral("The Mac has no accepted deletion record. No automatic retry will occur.");

namespace {

// Written in place of a receipt when there is none; loadReceipt() reads it the same way as a
// missing file.
const QByteArray nullRecord = QByteArrayLiteral("null");

// Nothing has happened to the batch yet: something waits and nothing ran or ended.
bool hasNotStarted(const DeletionReceipt &receipt)
{
    // Queued and skipped items together give true; skipped items alone, or an empty list, give
    // false because nothing waits.
    bool queued = false;
    for (const DeletionItemResult &item : receipt.items) {
        if (item.state == DeletionItemState::queued)
            queued = true;
        else if (item.state != DeletionItemState::skipped)
            return false;
    }
    return queued;
}

} // namespace

// One status poll; `cancelled` stops it at its next step, wherever it waits.
struct DeletionController::Poll {
    // The timer and refresh callbacks share ownership of the poll, so they can still read this
    // flag after endPoll() has let go of m_poll.
    bool cancelled = false;
    std::optional<Clock::TimerId> timer;
};

DeletionController::ReceiptFile DeletionController::ReceiptFile::secureStore()
{
    ReceiptFile file;
    file.load = []() -> std::optional<QByteArray> {
        const auto loaded = SecureStore::loadBytes(fileName);
        if (!loaded)
            return std::nullopt;
        return loaded.value();
    };
    // saveBytes() returns a value when it fails, hence the negation.
    file.save = [](const QByteArray &bytes) { return !SecureStore::saveBytes(bytes, fileName).has_value(); };
    return file;
}

DeletionController::DeletionController(std::unique_ptr<MacDeletionEngine> engine, Clock *clock, QObject *parent)
    : DeletionController(std::move(engine), clock, ReceiptFile::secureStore(), parent)
{
}

DeletionController::DeletionController(std::unique_ptr<MacDeletionEngine> engine, Clock *clock, ReceiptFile file,
                                       QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_clock(clock ? clock : &Clock::system()), m_file(std::move(file))
{
    // The default engine gets the controller's clock, so plan expiry and polling here run on the
    // same time as the engine.
    if (!m_engine) {
        MacDeletionEngine::Dependencies dependencies;
        dependencies.clock = m_clock;
        m_engine = std::make_unique<MacDeletionEngine>(std::move(dependencies));
    }
    loadReceipt();
}

DeletionController::~DeletionController() { endPoll(); }

void DeletionController::loadReceipt()
{
    if (!m_file.load)
        return;
    const std::optional<QByteArray> bytes = m_file.load();
    if (!bytes || bytes->trimmed() == nullRecord)
        return;
    const auto object = StrictJson::parseObject(*bytes);
    if (!object)
        return;
    // Assigned without a signal, since the constructor also comes through here;
    // loadStoredReceipt() emits it itself.
    m_receipt = DeletionReceipt::fromJson(*object);
}

void DeletionController::saveReceipt(const std::optional<DeletionReceipt> &receipt, bool *saved)
{
    const QByteArray bytes = receipt ? StrictJson::compact(receipt->toJson()) : nullRecord;
    // A missing save function counts as a failed save, which makes confirm() stop before the
    // commit.
    const bool ok = m_file.save && m_file.save(bytes);
    if (saved)
        *saved = ok;
}

void DeletionController::setPlan(std::optional<DeletionPlan> plan)
{
    m_plan = std::move(plan);
    emit planChanged();
}

void DeletionController::setReceipt(std::optional<DeletionReceipt> receipt)
{
    if (m_receipt == receipt)
        return;
    m_receipt = std::move(receipt);
    emit receiptChanged();
}

void DeletionController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void DeletionController::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void DeletionController::prepare(const QList<DeletionCandidate> &candidates, Done done)
{
    if (m_busy || (m_receipt && m_receipt->isActive())) {
        if (done)
            done();
        return;
    }
    setBusy(true);
    setError(std::nullopt);
    if (m_plan)
        setPlan(std::nullopt);
    QPointer<DeletionController> self(this);
    m_engine->handle(DeletionCommand::prepare(candidates), [self, done](DeletionResponse response) {
        if (!self)
            return;
        // Plan and error are set before busy falls, so a listener to busyChanged already finds the
        // outcome in place.
        self->setPlan(std::move(response.plan));
        self->setError(std::move(response.error));
        self->setBusy(false);
        if (done)
            done();
    });
}

void DeletionController::confirm(Done done)
{
    // Holds done by reference and so must stay within this call; the engine callback below
    // captures its own copy.
    const auto finish = [&done] {
        if (done)
            done();
    };
    // A running batch, also one the phone started, stays shown and polled: nothing changes.
    if (m_busy || (m_receipt && m_receipt->isActive()))
        return finish();
    // The expiry moment itself is too late: a plan that expires at 12:00:00 is refused when the
    // clock reads 12:00:00.
    if (!m_plan || m_plan->eligibleCount() < 1 || !m_plan->accessibilityGranted
        || !(m_plan->expiresAt > m_clock->now())) {
        setError(unusablePlanText);
        return finish();
    }
    // A copy, because the setters below emit signals and a listener could replace m_plan before
    // the commit.
    const DeletionPlan plan = *m_plan;
    setBusy(true);
    setError(std::nullopt);

    // The record goes to disk before the engine hears of it, so a crash during the
    // commit still leaves something to ask the engine about at the next start.
    const DeletionReceipt placeholder(plan, ReferenceTime::distantPast);
    // The distant past as its time lets the engine's first receipt for this batch pass the age
    // checks in apply().
    setReceipt(placeholder);
    bool saved = false;
    saveReceipt(placeholder, &saved);
    if (!saved) {
        setError(placeholderNotSavedText);
        setReceipt(std::nullopt);
        setBusy(false);
        return finish();
    }

    QPointer<DeletionController> self(this);
    m_engine->handle(DeletionCommand::commit(plan.id), [self, done](DeletionResponse response) {
        if (self)
            self->afterCommit(response, done);
    });
}

void DeletionController::afterCommit(const DeletionResponse &response, const Done &done)
{
    // Without a receipt the batch was not accepted, so the placeholder is removed from the screen
    // and from disk; otherwise the next start would load it as a batch.
    if (response.receipt) {
        apply(*response.receipt);
    } else {
        setReceipt(std::nullopt);
        setError(response.error.value_or(commitRefusedText));
        saveReceipt(std::nullopt);
    }
    setBusy(false);
    if (m_receipt && m_receipt->isActive())
        startPolling();
    if (done)
        done();
}

void DeletionController::apply(const DeletionReceipt &incoming)
{
    // The ordering rules compare receipts of the same batch; a receipt with another id replaces
    // the shown one at once.
    if (m_receipt && m_receipt->id == incoming.id) {
        const DeletionReceipt &current = *m_receipt;
        // Once an item has run or ended, an older receipt is stale: with 12:00:05 shown, one from
        // 12:00:03 is dropped. While items are still just queued or skipped, the older one is
        // accepted.
        if (!hasNotStarted(current) && incoming.updatedAt < current.updatedAt)
            return;
        if (!current.isActive() && incoming.isActive())
            return;   // a finished batch is never shown as running again
        // An equal time means nothing new, which spares a disk write per unchanged poll and keeps
        // onFinished from running again for the same finished receipt.
        if (incoming.updatedAt == current.updatedAt)
            return;
    }
    setReceipt(incoming);
    saveReceipt(incoming);
    if (!incoming.isActive()) {
        // Polling ends before onFinished, so the callback finds isPolling() false and may start
        // another batch.
        endPoll();
        if (onFinished)
            onFinished();
    }
}

void DeletionController::startPolling()
{
    // A held poll makes this a no-op, so refresh() can call it on each answer without starting a
    // second loop.
    if (m_poll || !m_receipt || !m_receipt->isActive())
        return;
    m_poll = std::make_shared<Poll>();
    pollTick(m_poll);
}

// Waits 2 seconds, then refreshes and comes back, until the receipt is no longer active.
void DeletionController::pollTick(const std::shared_ptr<Poll> &poll)
{
    if (poll->cancelled)
        return;
    poll->timer = m_clock->schedule(pollIntervalMs, this, [this, poll] {
        // The timer has fired, so its id is forgotten before endPoll() could try to cancel it.
        poll->timer.reset();
        if (poll->cancelled)
            return;
        if (!m_receipt || !m_receipt->isActive()) {
            // Ending here lets the next caller of startPolling() poll its active receipt.
            if (m_poll == poll)
                m_poll.reset();
            return;
        }
        // The next wait starts when the answer is in, so the loop's requests do not overlap: an
        // answer that takes 3 seconds puts 5 seconds between two requests.
        refresh([this, poll] { pollTick(poll); });
    });
}

void DeletionController::endPoll()
{
    if (!m_poll)
        return;
    // Both steps are needed: cancelling the timer stops a waiting poll, while the flag stops one
    // whose refresh is still unanswered and has no timer.
    m_poll->cancelled = true;
    if (m_poll->timer)
        m_clock->cancel(*m_poll->timer);
    m_poll.reset();
}

void DeletionController::refresh(Done done)
{
    askAboutReceipt(DeletionCommand::status, [this](const DeletionResponse &response) {
        if (response.receipt) {
            apply(*response.receipt);
            setError(std::nullopt);
            if (m_receipt && m_receipt->isActive())
                startPolling();
        } else {
            setError(response.error);
            // Checked again because setError() emits, and a listener may have cleared the receipt.
            if (!m_receipt)
                return;
            // No record, or an engine that disabled itself (its journal could not be read or
            // written) and will never answer for this batch again: close the shown copy here,
            // so it does not stay running and polled for good.
            const bool disabled = !response.notFound && response.error && m_receipt->isActive();
            if (response.notFound || disabled) {
                // Closing a copy through apply() also saves it, ends the poll and calls
                // onFinished, which setReceipt() alone would not do.
                DeletionReceipt closed = *m_receipt;
                closed.closeInterrupted(response.notFound ? noRecordText : *response.error, m_clock->now());
                apply(closed);
            }
        }
    }, std::move(done));
}

void DeletionController::cancel(Done done)
{
    askAboutReceipt(DeletionCommand::cancel, [this](const DeletionResponse &response) {
        if (response.receipt)
            apply(*response.receipt);
        // Unlike refresh(), an answer without an error leaves the shown error text as it is.
        if (response.error)
            setError(response.error);
    }, std::move(done));
}

void DeletionController::askAboutReceipt(DeletionCommand (*command)(QString),
                                         std::function<void(const DeletionResponse &)> onAnswer, Done done)
{
    if (!m_receipt) {
        if (done)
            done();
        return;
    }
    // Copied now, because the shown receipt may be replaced before the engine answers.
    const QString id = m_receipt->id;
    QPointer<DeletionController> self(this);
    m_engine->handle(command(id), [self, id, onAnswer = std::move(onAnswer), done](DeletionResponse response) {
        if (!self)
            return;
        // An answer about a receipt that is no longer shown changes nothing.
        if (self->m_receipt && self->m_receipt->id == id)
            onAnswer(response);
        // Runs for an outdated answer too; the poll loop depends on it to schedule its next wait.
        if (done)
            done();
    });
}

void DeletionController::observe(const DeletionResponse &response)
{
    if (!response.receipt)
        return;
    apply(*response.receipt);
    // apply() may have turned this receipt down, but startPolling() looks at the shown receipt
    // before it starts.
    if (response.receipt->isActive())
        startPolling();
}

void DeletionController::stop() { m_engine->cancelAll(); }

void DeletionController::loadStoredReceipt()
{
    if (m_receipt)
        return;
    // Does not start polling; for a batch that is still active the caller has to do that.
    loadReceipt();
    if (m_receipt)
        emit receiptChanged();
}
