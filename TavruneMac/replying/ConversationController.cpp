/*
 * Runs the reply screen of one conversation against a model that can change at any time. Model
 * signals reach followModel, which compares the saved text and the revision with those last seen
 * and passes a difference to adoptSavedDraft or revisionChanged. A write runs asynchronously from
 * writeDraft to finishWrite, where a request id and the revision decide whether its text may still
 * replace the draft. A difference between m_draft and m_originalText marks edits, and
 * m_draftRevision ties the draft to the messages it answers. loadDraft comes first, because it
 * sets these values and turns following on.
 */
#include "replying/ConversationController.h"

#include "core/AppModel.h"
#include "replying/BatchReplyDraft.h"
#include "replying/CalendarService.h"
#include "replying/Drafts.h"
#include "replying/IcuText.h"
#include "replying/ReplyContext.h"
#include "replying/Scheduler.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <algorithm>

const QStringList &ConversationController::tones()
{
    // These strings are both the tone passed to the writer and part of the notice shown after a
    // restyle: "Warm" gives "Warm tone applied."
    static const QStringList list = {QStringLiteral("Natural"), QStringLiteral("Warm"), QStringLiteral("Brief"),
                                     QStringLiteral("Politely decline")};
    return list;
}

// Keeps a reference to the model, which must outlive the controller. The calendar is held through
// a QPointer and may be null, so the methods that use it check it first.
ConversationController::ConversationController(AppModel &model, QString conversationID,
                                               std::optional<QString> targetMessageID, CalendarService *calendar,
                                               QObject *parent)
    : QObject(parent),
      m_model(model),
      m_calendar(calendar ? calendar : model.calendar()),
      m_conversationID(std::move(conversationID)),
      m_targetMessageID(std::move(targetMessageID))
{
    // The model's writer is looked up on each call, not once here, so a write uses whichever
    // writer the model has at that moment.
    m_writer = [&model](const WriteCall &call) {
        return model.writer()->draft(call.conversation, call.state, call.tone, call.existingDraft,
                                     call.targetMessageID);
    };
    m_pasteboard = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    // Only these two signals can change the saved text or the revision that followModel compares.
    // The connections below just ask the widget to redraw.
    QObject::connect(&m_model, &AppModel::snapshotChanged, this, &ConversationController::followModel);
    QObject::connect(&m_model, &AppModel::preparedDraftsChanged, this, &ConversationController::followModel);
    QObject::connect(&m_model, &AppModel::assessmentsChanged, this, &ConversationController::changed);
    QObject::connect(&m_model, &AppModel::demoChanged, this, &ConversationController::changed);
    if (m_calendar) {
        for (auto signal : {&CalendarService::authorizedChanged, &CalendarService::preferencesChanged,
                            &CalendarService::connectingChanged})
            QObject::connect(m_calendar.data(), signal, this, &ConversationController::changed);
    }
}

// Returns a copy, so a caller can keep it while the model moves on; writeDraft relies on this when
// it holds the conversation until the write ends. None means the conversation has left the
// snapshot.
std::optional<Conversation> ConversationController::conversation() const
{
    for (const Conversation &c : m_model.snapshot().conversations)
        if (c.id == m_conversationID)
            return c;
    return std::nullopt;
}

// None stands both for a missing conversation and for one with no saved draft, so followModel sees
// the two as the same value.
std::optional<QString> ConversationController::savedText() const
{
    const auto shown = conversation();
    if (!shown)
        return std::nullopt;
    const auto saved = m_model.preparedDraft(*shown, m_targetMessageID);
    return saved ? std::optional<QString>(saved->text) : std::nullopt;
}

std::optional<QString> ConversationController::currentRevision() const
{
    const auto shown = conversation();
    return shown ? std::optional<QString>(shown->revision()) : std::nullopt;
}

// Leaves m_originalText alone: the difference between the two is what later marks the draft as
// edited. Setting an equal text emits nothing, so a widget that writes back what it was just shown
// starts no further round.
void ConversationController::setDraft(const QString &text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    emit changed();
}

void ConversationController::setShowHistory(bool shown)
{
    if (shown == m_showHistory)
        return;
    m_showHistory = shown;
    emit changed();
}

// The two change handlers of the screen: the saved draft's text, then the revision.
// Neither runs for the values seen when the screen was loaded.
void ConversationController::followModel()
{
    // While inactive, before loadDraft or after saveEditsOnLeave, model changes still emit
    // changed() but never touch the draft.
    if (m_active) {
        const auto text = savedText();
        if (text != m_seenSavedText) {
            // The new value is stored before the handler runs, so a nested model signal does not
            // handle the same change twice.
            m_seenSavedText = text;
            adoptSavedDraft();
        }
        // When text and revision change together, adoptSavedDraft has already declined because the
        // draft still carries the old revision, and the change is dealt with here.
        const auto revision = currentRevision();
        if (revision != m_seenRevision) {
            m_seenRevision = revision;
            if (revision)
                revisionChanged();
        }
    }
    emit changed();
}

// The running write is not cancelled. A fresh id makes its late result fail the comparison in
// finishWrite, and clearing the flag lets a new write start at once.
void ConversationController::abandonWrite()
{
    m_writeRequest = QUuid::createUuid();
    m_writing = false;
}

// Rebuilds the list from m_slots, so it has to run after m_slots is replaced. In the demo the
// calendar is not asked and no slot is marked.
void ConversationController::findAddedSlots()
{
    m_addedSlots.clear();
    if (!m_calendar || m_model.demo())
        return;
    for (const TimeSlot &slot : std::as_const(m_slots))
        if (m_calendar->isAdded(slot, m_conversationID))
            m_addedSlots.append(slot);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void ConversationController::loadDraft()
{
    // A write left over from an earlier showing must not land in the state that is reset below.
    abandonWrite();
    m_tone = naturalTone;
    m_error.reset();
    m_notice.reset();
    m_slots.clear();
    m_addedSlots.clear();
    m_proposalDraft.clear();
    m_proposalSlots.clear();
    m_composerPayload.reset();
    m_active = true;
    // Records the present values as already seen, so that only later changes reach the handlers in
    // followModel.
    m_seenSavedText = savedText();
    m_seenRevision = currentRevision();

    const auto shown = conversation();
    if (!shown) {
        emit changed();
        return;
    }
    m_draft = m_model.draftText(*shown, m_targetMessageID);
    // Draft and original start out equal, which means "not edited" to revisionChanged,
    // adoptSavedDraft and saveEditsOnLeave.
    m_originalText = m_draft;
    m_draftRevision = shown->revision();

    const auto saved = m_model.preparedDraft(*shown, m_targetMessageID);
    // A saved draft that proposed times gets them back as a live proposal, so useDraft checks them
    // against the calendar again before the text is used.
    if (saved && saved->proposedSlots) {
        m_slots = *saved->proposedSlots;
        m_proposalSlots = m_slots;
        m_proposalDraft = m_draft;
        findAddedSlots();
    }
    emit changed();

    // A draft is written unasked only for a specific target message that has no saved draft,
    // outside the demo and with a writer available.
    if (m_targetMessageID && !m_model.demo() && !saved && m_model.writer() && m_model.writer()->isAvailable())
        writeDraft(*shown, false, std::nullopt, true);
}

void ConversationController::saveEditsOnLeave()
{
    const auto shown = conversation();
    // Saves only a non-empty text that differs from the loaded one and still belongs to the
    // current revision. Edits made against older messages are not stored as a reply to the new
    // ones.
    if (shown && m_draftRevision == shown->revision() && !m_draft.isEmpty() && m_draft != m_originalText) {
        if (const auto record = BatchReplyDraft::from(*shown, m_draft, m_targetMessageID)) {
            // Saving changes the saved draft; this screen must not adopt its own save.
            m_active = false;
            m_model.saveDraft(*record, true,
                              m_proposalDraft.isEmpty() ? std::nullopt
                                                        : std::optional<QList<TimeSlot>>(m_proposalSlots));
        }
    }
    m_active = false;
    abandonWrite();
    emit changed();
}

// Reacts to new messages. An untouched draft is replaced by the model's text for the new revision;
// an edited one stays and the user is told. In both cases the offered and proposed times are
// dropped.
void ConversationController::revisionChanged()
{
    const auto shown = conversation();
    // An empty m_draftRevision means no draft was ever loaded, so there is nothing to bring up to
    // date.
    if (!shown || m_draftRevision.isEmpty() || shown->revision() == m_draftRevision)
        return;
    abandonWrite();
    // Must be worked out before the proposal is cleared below. A restored proposal equals its
    // original text, yet counts as touched because m_proposalDraft is not empty.
    const bool untouched = m_draft == m_originalText && m_proposalDraft.isEmpty();
    m_slots.clear();
    m_addedSlots.clear();
    m_proposalDraft.clear();
    m_proposalSlots.clear();
    if (untouched) {
        m_draft = m_model.draftText(*shown, m_targetMessageID);
        m_originalText = m_draft;
        m_draftRevision = shown->revision();
        m_error.reset();
    } else {
        // m_draftRevision keeps its old value here, so useDraft and applyTone refuse until a new
        // draft is written or times are added to the reply.
        m_error = changedWithEdits;
    }
    emit changed();
}

// Takes over a draft saved elsewhere, but only when nothing of the user's would be lost: same
// revision, no write running, no edits and no proposal.
void ConversationController::adoptSavedDraft()
{
    const auto shown = conversation();
    if (!shown || m_draftRevision != shown->revision() || m_writing || m_draft != m_originalText ||
        !m_proposalDraft.isEmpty())
        return;
    const auto saved = m_model.preparedDraft(*shown, m_targetMessageID);
    if (!saved)
        return;
    m_draft = saved->text;
    m_originalText = saved->text;
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Writing

void ConversationController::newDraft()
{
    if (const auto shown = conversation())
        writeDraft(*shown, false, std::nullopt, false);
}

void ConversationController::applyTone(const QString &tone)
{
    if (const auto shown = conversation())
        writeDraft(*shown, true, tone, false);
}

void ConversationController::writeDraft(const Conversation &conversation, bool restyle, std::optional<QString> tone,
                                        bool automatic)
{
    // One write at a time: a second request while one runs is ignored, not queued.
    if (m_writing)
        return;
    const QString revision = conversation.revision();
    // Restyling rewords the present text, so that text must belong to the present messages. A new
    // draft does not build on it and needs no such check.
    if (restyle && m_draftRevision != revision) {
        m_error = changedBeforeRestyle;
        emit changed();
        return;
    }
    m_writing = true;
    m_error.reset();
    m_notice.reset();
    // Kept so that finishWrite can tell whether the user typed during the write. The new id marks
    // this write as the one allowed to change the state.
    const QString before = m_draft;
    const QUuid request = QUuid::createUuid();
    m_writeRequest = request;
    const QString usedTone = tone.value_or(m_tone);
    const AttentionState state = m_model.assessment(conversation).state;
    emit changed();

    WriteCall call{conversation, state, usedTone, restyle ? std::optional<QString>(before) : std::nullopt,
                   m_targetMessageID};
    auto *watcher = new QFutureWatcher<LocalWriter::Result>(this);
    // Connected before setFuture below, so that a future that is already finished is still
    // reported. With this as context object, the callback does not run once the controller is
    // destroyed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, this,
                     [this, watcher, request, conversation, revision, before, usedTone, restyle, automatic] {
                         watcher->deleteLater();
                         const QFuture<LocalWriter::Result> future = watcher->future();
                         // Stays empty for a cancelled future or one without a result; finishWrite
                         // reports that as Unavailable.
                         std::optional<LocalWriter::Result> result;
                         if (!future.isCanceled() && future.resultCount() > 0)
                             result = future.result();
                         finishWrite(request, conversation, revision, before, usedTone, restyle, automatic, result);
                     });
    watcher->setFuture(m_writer(call));
}

// Applies the outcome of one write. A failure leaves the draft as it is; a text is taken only if
// the request is still the latest, the conversation has the same revision and the draft still
// equals `before`.
void ConversationController::finishWrite(const QUuid &request, const Conversation &conversation,
                                         const QString &revision, const QString &before, const QString &usedTone,
                                         bool restyle, bool automatic, const std::optional<LocalWriter::Result> &result)
{
    if (!result || !result->ok()) {
        // The writer's refusal, or a write that never produced a text.
        if (m_writeRequest == request) {
            m_error = LocalWriter::description(result && result->error ? *result->error
                                                                       : LocalWriter::DraftError::Unavailable);
            m_writing = false;
            emit changed();
        }
        return;
    }
    if (m_writeRequest != request)
        return;   // a newer request owns the state

    const auto current = this->conversation();
    if (!current || current->id != conversation.id || current->revision() != revision) {
        // revisionChanged has already told the user.
    } else if (m_draft != before) {
        // The comparison is by value: typing a character and deleting it again during the write
        // does not count as an edit, and the new text is accepted.
        m_notice = editedWhileWriting;
    } else {
        m_draft = result->text;
        m_draftRevision = revision;
        m_tone = usedTone;
        // A restyle leaves m_originalText and the proposal alone. The reworded text therefore
        // counts as an edit to save on leaving, and its times are still rechecked before use.
        if (restyle) {
            m_notice = result->text == before ? wordingKept : usedTone + QStringLiteral(" tone applied.");
        } else {
            m_proposalDraft.clear();
            m_proposalSlots.clear();
            // Set before the save, so that the new text already counts as the unedited original if
            // the save makes the model signal back.
            m_originalText = result->text;
            // "New draft" is the user's request: its text replaces a draft they had edited.
            if (const auto record = BatchReplyDraft::from(conversation, result->text, m_targetMessageID))
                m_model.saveDraft(*record, false, std::nullopt, !automatic);
            if (!automatic)
                m_notice = draftReady;
        }
    }
    // Saving can set off handlers that abandon this write or start another, so the id is compared
    // again before the flag is cleared.
    if (m_writeRequest == request)
        m_writing = false;
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Review, copy and booking

void ConversationController::useDraft(const Conversation &conversation, bool send)
{
    // Each refusal sets the error and leaves the draft as it is, so the user can correct it and
    // try again.
    const auto fail = [this](const QString &text) {
        m_error = text;
        emit changed();
    };
    const auto current = this->conversation();
    if (!current || current->id != conversation.id)
        return fail(refreshDraft);
    // Compares with the model's current revision, not that of the `conversation` argument, which
    // may be older than the model.
    if (current->revision() != m_draftRevision)
        return fail(refreshDraft);
    if (IcuText::trimmedSpace(m_draft).isEmpty())
        return fail(refreshDraft);
    if (m_targetMessageID && ReplyContext::targetMessages(conversation, m_targetMessageID).isEmpty())
        return fail(requestGone);
    // Only the times the text still offers are checked: once the user has written the
    // proposal out of the reply, there is nothing left to recheck.
    if (!m_proposalDraft.isEmpty() && m_calendar) {
        const QList<TimeSlot> offered = Scheduler::slotsInText(m_draft, m_proposalSlots);
        if (!offered.isEmpty()) {
            if (const auto failure = m_calendar->verify(offered))
                return fail(failure->description);
        }
    }
    if (send) {
        // In the demo no review sheet opens, though copying below still works.
        if (m_model.demo())
            return;
        // The payload freezes text and revision for the sheet. reviewIsCurrent later compares this
        // revision with the model's to notice messages that arrived while it was open.
        m_composerPayload = ComposerPayload{QUuid::createUuid(), conversation.id, conversation.revision(),
                                            conversation.name, conversation.participants, m_draft};
        emit changed();
        emit reviewRequested();
        return;
    }
    if (m_pasteboard)
        m_pasteboard(m_draft);
    m_error.reset();   // an earlier refusal no longer holds
    m_notice = copied;
    emit changed();
}

bool ConversationController::reviewIsCurrent() const
{
    const auto current = conversation();
    if (!current || !m_composerPayload || current->id != m_composerPayload->conversationID)
        return false;
    return current->revision() == m_composerPayload->revision;
}

// Takes back the sheet's text whatever the outcome, so edits made there are not lost. The payload
// stays set until reviewClosed.
void ConversationController::reviewFinished(const MessageReviewResult &result, const QString &text)
{
    m_draft = text;
    switch (result.kind) {
    case MessageReviewResult::Kind::submitted:
        m_error.reset();
        m_notice = submitted;
        break;
    case MessageReviewResult::Kind::cancelled:
        m_notice = notSent;
        break;
    case MessageReviewResult::Kind::failed:
        m_error = result.message;
        break;
    }
    emit changed();
}

void ConversationController::reviewClosed(const QUuid &payloadID)
{
    // The id check keeps a late close of an earlier sheet from clearing the payload of a newer
    // one.
    if (m_composerPayload && m_composerPayload->id == payloadID) {
        m_composerPayload.reset();
        emit changed();
    }
}

void ConversationController::startBooking(const TimeSlot &slot)
{
    // The sample inbox's people are made up: nothing of theirs goes into the user's calendar.
    if (m_model.demo())
        return;
    m_booking = slot;
    emit changed();
    emit bookingRequested();
}

void ConversationController::cancelBooking()
{
    if (!m_booking)
        return;
    m_booking.reset();
    emit changed();
}

// Ends the booking begun by startBooking. The pending slot is cleared on success and on failure
// alike, so another try has to begin with startBooking.
bool ConversationController::confirmBooking()
{
    if (!m_booking)
        return false;
    const TimeSlot slot = *m_booking;
    bool added = false;
    if (const auto current = conversation(); current && m_calendar && !m_model.demo()) {
        const auto failure = m_calendar->addEvent(slot, QStringLiteral("Meet with ") + current->name, current->id);
        added = !failure;
        if (failure)
            m_error = failure->description;
        else
            m_notice = booked;
        // `*failure` is read only when `added` is false, and then it holds a value. A duplicate
        // also marks the slot as added, because the calendar already has that event.
        if ((added || *failure == CalendarService::CalendarError::duplicate) && !m_addedSlots.contains(slot))
            m_addedSlots.append(slot);
    }
    m_booking.reset();
    emit changed();
    return added;
}

// ---------------------------------------------------------------------------------------
// Scheduling and status

int ConversationController::meetingMinutes() const
{
    return m_calendar ? m_calendar->preferences().durationMinutes : SchedulingPreferences().durationMinutes;
}

void ConversationController::setMeetingMinutes(int minutes)
{
    if (!m_calendar)
        return;
    // Clamps first, then rounds down to the grid by integer division: 50 gives 50 / 15 = 3, so 45;
    // 200 is clamped to 180; 5 is raised to 15.
    const int stepped = (std::clamp(minutes, minMeetingMinutes, maxMeetingMinutes) / meetingStepMinutes) *
                        meetingStepMinutes;
    SchedulingPreferences preferences = m_calendar->preferences();
    if (preferences.durationMinutes == stepped)
        return;
    preferences.durationMinutes = stepped;
    // No changed() here: the service's preferencesChanged signal is connected to it in the
    // constructor.
    m_calendar->setPreferences(preferences);
}

void ConversationController::findFreeTimes()
{
    if (!m_calendar)
        return;
    const CalendarService::SlotsResult result = m_calendar->findFreeTimes({});
    if (!result.ok()) {
        m_error = result.failure->description;
    } else {
        // Replaces only the times on offer. m_proposalSlots stays, since the draft may still name
        // the times found earlier.
        m_slots = result.timeSlots;
        findAddedSlots();
        m_error.reset();
        if (m_slots.isEmpty())
            m_notice = noTimes;
    }
    emit changed();
}

void ConversationController::addTimesToReply()
{
    if (!m_calendar)
        return;
    const auto shown = conversation();
    if (!shown || m_slots.isEmpty())
        return;
    // Time may have passed since the search, so the slots are checked again before they go into
    // the text. If one fails, the draft is left unchanged.
    if (const auto failure = m_calendar->verify(m_slots)) {
        m_error = failure->description;
        emit changed();
        return;
    }
    const QString proposal = Scheduler::proposalText(m_slots, Scheduler::defaultTimeZone());
    const QList<Message> targets = ReplyContext::targetMessages(*shown, m_targetMessageID);
    const QString text = targets.isEmpty()
                             ? proposal
                             : Drafts::applyingDelayApology(proposal, targets.first().date, m_model.clock().now());
    // The proposal replaces the whole draft. m_originalText stays, so a text that differs from it
    // is saved on leaving, together with its times.
    m_draft = text;
    m_proposalDraft = text;
    m_proposalSlots = m_slots;
    // The text was just built from the current conversation, so a draft that had become outdated
    // can be used again.
    m_draftRevision = shown->revision();
    m_error.reset();
    emit changed();
}

void ConversationController::connectCalendar()
{
    if (!m_calendar || m_model.demo())
        return;
    // The service may outlive this screen; the guarded pointer lets the callback do nothing if the
    // controller is gone.
    QPointer<ConversationController> self(this);
    const auto finished = [self] {
        if (!self || !self->m_calendar)
            return;
        if (self->m_calendar->error()) {
            self->m_error = *self->m_calendar->error();
            emit self->changed();
        }
    };
    // Drops the listener of an earlier call, so that one outcome is not handled twice.
    QObject::disconnect(m_connecting);
    m_calendar->connect();
    // The request may already be over when connect() returns. No further signal would come then,
    // so the outcome is read at once.
    if (!m_calendar->connecting()) {
        finished();
        return;
    }
    // Listens for a single outcome: signals while the service is still connecting are skipped, and
    // the listener removes itself once the request has ended.
    m_connecting = QObject::connect(m_calendar.data(), &CalendarService::connectingChanged, this, [this, finished] {
        if (m_calendar && m_calendar->connecting())
            return;
        QObject::disconnect(m_connecting);
        finished();
    });
}

AttentionState ConversationController::statusState(StatusAction action)
{
    switch (action) {
    case StatusAction::MarkHandled: return AttentionState::Handled;
    case StatusAction::SnoozeUntilTomorrow:
    case StatusAction::SnoozeForAWeek: return AttentionState::Snoozed;
    case StatusAction::WaitingOnThem: return AttentionState::Waiting;
    case StatusAction::NeedsMyReply: return AttentionState::Reply;
    case StatusAction::MakeAPlan: return AttentionState::Scheduling;
    }
    // Reached only by a value outside the enum, since the switch covers each named action.
    return AttentionState::Handled;
}

std::optional<double> ConversationController::statusDelay(StatusAction action)
{
    switch (action) {
    // A delay from now, not a calendar date: snoozing at 15:00 lasts 24 hours, not until midnight.
    case StatusAction::SnoozeUntilTomorrow: return daySeconds;
    case StatusAction::SnoozeForAWeek: return weekSeconds;
    default: return std::nullopt;
    }
}

bool ConversationController::statusCloses(StatusAction action)
{
    return action != StatusAction::NeedsMyReply && action != StatusAction::MakeAPlan;
}

void ConversationController::setStatus(StatusAction action)
{
    const auto shown = conversation();
    if (!shown)
        return;
    const auto delay = statusDelay(action);
    // Without a delay no end time is passed on; only the two snooze actions have one.
    const std::optional<TimePoint> until =
        delay ? std::optional<TimePoint>(m_model.clock().now() + *delay) : std::nullopt;
    m_model.setDisposition(statusState(action), *shown, until);
    // Asked for last, once the model has the new status. Needing a reply or making a plan keeps
    // the screen open, because the user goes on working there.
    if (statusCloses(action))
        emit closeRequested();
}
