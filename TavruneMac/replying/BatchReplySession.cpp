/*
 * Keeps the reply records of a batch review together with marks keyed by conversation ID. The
 * constructor loads texts, edited marks and proposed slots from the model's drafts; edits, a
 * writer run and calendar proposals then change them, and saveDraft takes them back to the model.
 * A writer run goes from prepareMissingReplies to runPreparation and writerFinished, which call
 * each other until the list ends, and m_preparationID tells the live run from a superseded one.
 * Handlers of changed may call back in, so a run checks marks and texts anew as it goes.
 */
#include "replying/BatchReplySession.h"

#include "core/AppModel.h"
#include "replying/CalendarService.h"
#include "replying/Drafts.h"
#include "replying/LocalWriter.h"
#include "replying/Scheduler.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

namespace {
bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }
} // namespace

BatchReplySession::BatchReplySession(AppModel &model, const QList<Conversation> &conversations,
                                     QHash<QString, QString> targetMessageIDs, QObject *parent)
    : QObject(parent), m_model(model), m_targetMessageIDs(std::move(targetMessageIDs))
{
    QHash<QString, QString> texts;
    QSet<QString> seen;
    for (const Conversation &conversation : conversations) {
        if (seen.contains(conversation.id))
            continue;   // the first occurrence counts
        seen.insert(conversation.id);
        const std::optional<QString> target = explicitTarget(conversation.id);
        texts.insert(conversation.id, m_model.draftText(conversation, target));
        // A stored draft brings its marks back: one the user edited counts as edited here too,
        // which keeps a writer run from replacing it, and its slots can be rechecked and
        // refreshed. A draft without the manuallyEdited value counts as not edited.
        if (const auto prepared = m_model.preparedDraft(conversation, target)) {
            if (prepared->manuallyEdited.value_or(false))
                m_edited.insert(conversation.id);
            if (prepared->proposedSlots)
                m_proposedSlots.insert(conversation.id, *prepared->proposedSlots);
        }
    }
    // Conversations that cannot be answered get no record, so the marks above may hold an ID that
    // has no row; lookups by ID must expect -1 from indexOf.
    m_items = BatchReplyDraft::make(conversations, texts, m_targetMessageIDs);
}

// Worked out afresh from the marks and the model's inbox on each call. A record whose conversation
// has changed keeps its row and text but is no longer ready.
QList<BatchReplyDraft> BatchReplySession::readyItems() const
{
    QList<BatchReplyDraft> ready;
    for (const BatchReplyDraft &record : m_items) {
        const QString &id = record.conversationID;
        if (!m_submitted.contains(id) && !m_excluded.contains(id) && !isBlank(record.text) && isCurrent(record))
            ready.append(record);
    }
    return ready;
}

bool BatchReplySession::isCurrent(const BatchReplyDraft &record) const
{
    return record.isCurrent(m_model.snapshot().conversations);
}

int BatchReplySession::indexOf(const QString &conversationID) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].conversationID == conversationID)
            return i;
    return -1;
}

std::optional<QString> BatchReplySession::explicitTarget(const QString &conversationID) const
{
    const auto it = m_targetMessageIDs.constFind(conversationID);
    if (it == m_targetMessageIDs.constEnd())
        return std::nullopt;
    return *it;
}

// The pointer leads into the model's snapshot and is not owned. Look the conversation up again
// after anything that may change the inbox, as runPreparation does for each record, instead of
// keeping the pointer.
const Conversation *BatchReplySession::conversation(const QString &id) const
{
    for (const Conversation &c : m_model.snapshot().conversations)
        if (c.id == id)
            return &c;
    return nullptr;
}

void BatchReplySession::setText(int row, const QString &text)
{
    if (row < 0 || row >= m_items.size())
        return;
    m_items[row].text = text;
    m_edited.insert(m_items[row].conversationID);
    emit changed();
}

void BatchReplySession::keepOpenReviewText(const QString &conversationID, const QString &text)
{
    const int row = indexOf(conversationID);
    // Compared first because setText marks the record as edited even when the text is the same; a
    // review closed without typing must not turn a suggestion into the user's edit.
    if (row >= 0 && m_items[row].text != text)
        setText(row, text);
}

void BatchReplySession::toggleSkip(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    const QString &id = m_items[row].conversationID;
    // remove returns false when the ID was not in the set, so one call both tests and clears the
    // mark.
    if (!m_excluded.remove(id))
        m_excluded.insert(id);
    emit changed();
}

void BatchReplySession::saveEdits()
{
    // Copies: saving publishes new drafts, and a handler may act on this sheet.
    const QList<BatchReplyDraft> records = m_items;
    for (const BatchReplyDraft &record : records) {
        const QString &id = record.conversationID;
        // The marks are read live while the records are copies, so a record submitted by a handler
        // during this loop is no longer saved. The edited marks stay set, and a later call saves
        // those records again.
        if (!m_edited.contains(id) || m_submitted.contains(id))
            continue;
        const auto proposal = m_proposedSlots.constFind(id);
        m_model.saveDraft(record, true,
                          proposal == m_proposedSlots.constEnd() ? std::nullopt : std::optional<QList<TimeSlot>>(*proposal));
    }
}

void BatchReplySession::finish()
{
    saveEdits();
    // The run ends here, not at its next check: a sheet shown again (the window reopened
    // from the tray) must not stay held by a run that will never finish.
    m_preparationID = QUuid::createUuid();
    if (m_preparing) {
        m_preparing = false;
        emit changed();
    }
}

// ---------------------------------------------------------------------------------------
// Preparing missing replies

void BatchReplySession::prepareMissingReplies()
{
    if (m_model.demo() || m_preparing)
        return;
    if (!m_model.writer() || !m_model.writer()->isAvailable()) {
        setNotice(startersReady);
        return;
    }
    m_preparationID = QUuid::createUuid();
    m_preparing = true;
    emit changed();
    // The run starts after this call returns, as a task of its own on this thread.
    QPointer<BatchReplySession> self(this);
    const QUuid runID = m_preparationID;
    // These copies also hold the texts as they were when the run began; later steps compare
    // against them to see whether a reply has changed since.
    const QList<BatchReplyDraft> records = m_items;
    QTimer::singleShot(0, this, [self, records, runID] {
        if (self)
            self->runPreparation(records, 0, runID);
    });
}

// Handles records in order until one needs the writer, then returns and lets writerFinished
// continue at the next index, so one run has one request open at a time. If record 0 is edited, 1
// has a stored draft and 2 has none, this call passes over 0, takes the text for 1, starts the
// writer for 2 and returns; the next call begins at 3.
void BatchReplySession::runPreparation(QList<BatchReplyDraft> records, int index, QUuid runID)
{
    for (; index < records.size(); ++index) {
        const BatchReplyDraft &started = records[index];
        const QString &id = started.conversationID;
        // Read from the live marks, not from the copies, so a reply edited or skipped during the
        // run is left alone.
        if (m_submitted.contains(id) || m_excluded.contains(id) || m_edited.contains(id))
            continue;
        if (m_preparationID != runID)
            return;
        const Conversation *current = conversation(id);
        if (!current || !isCurrent(started))
            continue;
        const std::optional<QString> target = explicitTarget(id);
        if (const auto prepared = m_model.preparedDraft(*current, target)) {
            const int row = indexOf(id);
            // Replaces the text only if it is still the one the run began with. The record is
            // passed over either way, because a stored draft means that the writer is not needed.
            if (row >= 0 && !m_edited.contains(id) && m_items[row].text == started.text) {
                m_items[row].text = prepared->text;
                emit changed();
            }
            continue;
        }

        const AttentionState state = m_model.assessment(*current).state;
        auto *watcher = new QFutureWatcher<LocalWriter::Result>(this);
        // Connected before setFuture, so that a future that finishes quickly cannot do so
        // unnoticed. The watcher is deleted later rather than at once because this handler runs
        // inside its own signal.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, records, index, runID] {
            watcher->deleteLater();
            const LocalWriter::Result result = watcher->result();
            writerFinished(records, index, runID, result.text,
                           result.ok() ? std::nullopt : std::optional<QString>(LocalWriter::description(*result.error)));
        });
        watcher->setFuture(m_model.writer()->draft(*current, state, writerTone, std::nullopt, target));
        return;   // resumes in writerFinished
    }
    finishPreparation(runID);
}

void BatchReplySession::writerFinished(const QList<BatchReplyDraft> &records, int index, QUuid runID,
                                       const QString &writtenText, const std::optional<QString> &failure)
{
    const BatchReplyDraft &started = records[index];
    const QString &id = started.conversationID;
    if (m_preparationID != runID)
        return;   // superseded: the outcome is dropped and the run ends
    if (failure) {
        setStatus(id, draftKeptPrefix + *failure);
    } else {
        const int row = indexOf(id);
        // The writer takes time, so the row is checked again: a reply the user has edited, a text
        // changed by other means or a conversation that has moved on keeps what it has, and the
        // written text is dropped.
        if (row >= 0 && !m_edited.contains(id) && m_items[row].text == started.text && isCurrent(m_items[row])) {
            m_items[row].text = writtenText;
            m_statuses.insert(id, suggested);
            emit changed();
            const BatchReplyDraft written = m_items[row];
            // Saved here because the reply is not marked as edited and saveEdits would pass it
            // over. The false sets it apart from the user's own drafts, which saveEdits stores
            // with true.
            m_model.saveDraft(written, false, std::nullopt);
        }
    }
    // A failed reply does not end the run; the next record gets its turn.
    runPreparation(records, index + 1, runID);
}

void BatchReplySession::finishPreparation(QUuid runID)
{
    // Needed although the loop checks the ID too: the loop tests the marks first, so a superseded
    // run whose remaining records are all passed over still arrives here, and would otherwise
    // clear m_preparing for a newer run.
    if (m_preparationID != runID)
        return;
    m_preparing = false;
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Calendar proposals

void BatchReplySession::addProposals(const QString &conversationID)
{
    const int row = indexOf(conversationID);
    const Conversation *current = conversation(conversationID);
    if (row < 0 || !current)
        return;
    // Proposals fit only a scheduling conversation answered at its default target, so a record
    // with an explicit target is refused even if its conversation is about a plan.
    if (m_targetMessageIDs.contains(conversationID) ||
        m_model.assessment(*current).state != AttentionState::Scheduling || !isCurrent(m_items[row]))
        return;
    CalendarService *calendar = m_model.calendar();
    if (!calendar)
        return;

    // Collected so that two replies do not offer the same time. Skipped replies reserve nothing,
    // while submitted ones still count because their times have been offered.
    QList<TimeSlot> reserved;
    // What the other replies still offer; a time edited out of a reply is free again.
    for (const BatchReplyDraft &other : std::as_const(m_items))
        if (other.conversationID != conversationID && !m_excluded.contains(other.conversationID))
            reserved += Scheduler::slotsInText(other.text, m_proposedSlots.value(other.conversationID));

    const CalendarService::SlotsResult found = calendar->findFreeTimes(reserved);
    if (!found.ok()) {
        setStatus(conversationID, found.failure->description);
        return;
    }
    // mid takes what there is: of five times found the first two are used, of one just that one,
    // and of none the list is empty and the reply stays as it was.
    const QList<TimeSlot> used = found.timeSlots.mid(0, proposalsUsed);
    if (used.isEmpty()) {
        setStatus(conversationID, noFreeTimes);
        return;
    }

    // A reply that is still the bare scheduling starter is replaced whole. Other text without
    // earlier proposals keeps its words, and the proposal follows after a blank line.
    const QString proposal = Scheduler::proposalText(used);
    QString &text = m_items[row].text;
    const auto previous = m_proposedSlots.constFind(conversationID);
    if (previous != m_proposedSlots.constEnd())
        text.replace(Scheduler::proposalText(*previous), proposal, Qt::CaseSensitive);
    else if (text == Drafts::starter(AttentionState::Scheduling))
        text = proposal;
    else
        text += QStringLiteral("\n\n") + proposal;

    m_proposedSlots.insert(conversationID, used);
    // Counts as an edit, so saveEdits stores the text with its slots, a writer run leaves it
    // alone, and addProposalsToUneditedPlans does not come back to it.
    m_edited.insert(conversationID);
    m_statuses.insert(conversationID, calendarChecked);
    emit changed();
}

void BatchReplySession::addProposalsToUneditedPlans()
{
    // A copy, because addProposals changes the records and marks while the loop runs. Replies that
    // are not about a plan are turned away by addProposals itself. Times given to the first reply
    // are already in its text when the second one collects its reserved times.
    const QList<BatchReplyDraft> ready = readyItems();
    for (const BatchReplyDraft &record : ready)
        if (!m_edited.contains(record.conversationID))
            addProposals(record.conversationID);
}

// ---------------------------------------------------------------------------------------
// Queue support

void BatchReplySession::setStatus(const QString &conversationID, const QString &status)
{
    m_statuses.insert(conversationID, status);
    emit changed();
}

void BatchReplySession::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    emit changed();
}

void BatchReplySession::markSubmitted(const QString &conversationID)
{
    // Nothing takes this mark back while the session lives: the record is never ready again and
    // its text is no longer saved by saveEdits.
    m_submitted.insert(conversationID);
    emit changed();
}

void BatchReplySession::takeReviewText(const QString &conversationID, const QString &text)
{
    const int row = indexOf(conversationID);
    if (row < 0)
        return;
    m_items[row].text = text;
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Layout decisions

QString BatchReplySession::countsLine() const
{
    // The three numbers need not add up to the number of rows, since blank and changed records
    // count in none of them. With five records, one submitted, one skipped, one blank and two
    // ready, the line reads 1 submitted, 2 ready, 1 skipped.
    return QString::number(m_submitted.size()) + QStringLiteral(" submitted \u00B7 ") +
           QString::number(readyItems().size()) + QStringLiteral(" ready \u00B7 ") + QString::number(m_excluded.size()) +
           QStringLiteral(" skipped");
}

QString BatchReplySession::startLabel() const
{
    return QStringLiteral("Start sending queue (") + QString::number(readyItems().size()) + QLatin1Char(')');
}

bool BatchReplySession::columnActionsEnabled() const
{
    return !m_preparing && !m_model.demo() && !readyItems().isEmpty();
}

// Decides visibility alone. addProposals also requires the record to be current, so a press on a
// shown button may still change nothing.
bool BatchReplySession::showsProposalsButton(int row) const
{
    if (row < 0 || row >= m_items.size())
        return false;
    const QString &id = m_items[row].conversationID;
    const Conversation *current = conversation(id);
    return current && !m_targetMessageIDs.contains(id) &&
           m_model.assessment(*current).state == AttentionState::Scheduling && !m_submitted.contains(id);
}

QString BatchReplySession::proposalsLabel(int row) const
{
    // Slots restored from a stored draft count too, so a newly opened sheet can already offer the
    // refresh.
    if (row >= 0 && row < m_items.size() && m_proposedSlots.contains(m_items[row].conversationID))
        return QStringLiteral("Refresh calendar proposals");
    return QStringLiteral("Add calendar proposals");
}
