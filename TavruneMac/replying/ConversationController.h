#pragma once

#include "core/Conversation.h"
#include "core/TimeSlot.h"
#include "replying/LocalWriter.h"
#include "replying/MessageReviewResult.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class AppModel;
#include "replying/CalendarService.h"

// The state and every decision of the reply screen of one conversation: loading the
// draft, writing and restyling it with request-id and revision guards, reacting to the
// conversation and its saved draft changing underneath, saving edits on leaving, the
// review / copy / booking flow, the scheduling actions and the status actions. The widget
// only shows this state and forwards input. Main thread only.
class ConversationController : public QObject {
    Q_OBJECT
public:
    // One opening of the review sheet.
    struct ComposerPayload {
        QUuid id;
        QString conversationID;
        QString revision;
        QString name;
        QStringList recipients;
        QString text;   // the draft as it stood, not trimmed
        bool operator==(const ComposerPayload &other) const = default;
    };

    // What one write asks of the writer.
    struct WriteCall {
        Conversation conversation;
        AttentionState state = AttentionState::Reply;
        QString tone;
        std::optional<QString> existingDraft;   // given when restyling
        std::optional<QString> targetMessageID;
    };
    using Writer = std::function<QFuture<LocalWriter::Result>(const WriteCall &call)>;
    using Pasteboard = std::function<void(const QString &text)>;

    enum class StatusAction { MarkHandled, SnoozeUntilTomorrow, SnoozeForAWeek, WaitingOnThem, NeedsMyReply, MakeAPlan };

    static inline const QString naturalTone = QStringLiteral("Natural");
    static const QStringList &tones();

    static inline const QString changedBeforeRestyle = QStringLiteral("The conversation changed. Create a new draft first.");
    static inline const QString editedWhileWriting =
        QStringLiteral("You edited the reply while it was being written. Your edits were kept.");
    static inline const QString draftReady = QStringLiteral("Draft ready to edit.");
    static inline const QString wordingKept = QStringLiteral("Your wording was kept.");
    static inline const QString changedWithEdits = QStringLiteral(
        "This conversation changed. Review the new messages and refresh your draft before using it.");
    static inline const QString refreshDraft = QStringLiteral("Refresh your draft after reviewing the new messages.");
    static inline const QString requestGone = QStringLiteral("This request is no longer available.");
    static inline const QString copied = QStringLiteral("Copied.");
    static inline const QString submitted =
        QStringLiteral("Handed to the app that opens sms: links. Send it from there and check delivery there.");
    static inline const QString notSent = QStringLiteral("Not sent. Your draft is still here.");
    static inline const QString booked = QStringLiteral("Added to your calendar. No invitation was sent.");
    static inline const QString noTimes = QStringLiteral("No times match your preferences in the next week.");

    static constexpr int minMeetingMinutes = 15;
    static constexpr int maxMeetingMinutes = 180;
    static constexpr int meetingStepMinutes = 15;
    static constexpr double daySeconds = 86400;
    static constexpr double weekSeconds = 604800;

    // `calendar` none: the model's own calendar service.
    ConversationController(AppModel &model, QString conversationID, std::optional<QString> targetMessageID,
                           CalendarService *calendar = nullptr, QObject *parent = nullptr);

    // Doubles for tests; the defaults are the model's writer and the system clipboard.
    void setWriter(Writer writer) { m_writer = std::move(writer); }
    void setPasteboard(Pasteboard pasteboard) { m_pasteboard = std::move(pasteboard); }

    AppModel &model() const { return m_model; }
    CalendarService &calendar() const { return *m_calendar; }
    const QString &conversationID() const { return m_conversationID; }
    const std::optional<QString> &targetMessageID() const { return m_targetMessageID; }
    // Looked up afresh in the model's snapshot on every call.
    std::optional<Conversation> conversation() const;

    // State --------------------------------------------------------------------------------
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &text);   // the user's own edit
    const QString &originalText() const { return m_originalText; }
    const QString &tone() const { return m_tone; }
    bool writing() const { return m_writing; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &notice() const { return m_notice; }
    const QString &draftRevision() const { return m_draftRevision; }
    // The free times on offer; a new search replaces them.
    const QList<TimeSlot> &timeSlots() const { return m_slots; }
    const QString &proposalDraft() const { return m_proposalDraft; }
    // The times the draft proposes (while proposalDraft is not empty): the ones checked
    // before the draft is used and saved with it, whatever a later search offers.
    const QList<TimeSlot> &proposalSlots() const { return m_proposalSlots; }
    const std::optional<TimeSlot> &booking() const { return m_booking; }
    // Whether this offered time is already on the calendar for this conversation (booked
    // here, or found with the marker of such a booking).
    bool isAdded(const TimeSlot &slot) const { return m_addedSlots.contains(slot); }
    const std::optional<ComposerPayload> &composerPayload() const { return m_composerPayload; }
    const QUuid &writeRequest() const { return m_writeRequest; }
    bool showHistory() const { return m_showHistory; }
    void setShowHistory(bool shown);

    // Lifecycle ------------------------------------------------------------------------------
    // The screen is shown: resets the state, loads the draft and may write one.
    void loadDraft();
    // The screen goes away: saves an edited draft and abandons a running write. Until the
    // next loadDraft the controller no longer follows the model.
    void saveEditsOnLeave();
    void revisionChanged();
    void adoptSavedDraft();

    // Writing --------------------------------------------------------------------------------
    void writeDraft(const Conversation &conversation, bool restyle, std::optional<QString> tone, bool automatic);
    void newDraft();                          // "New draft"
    void applyTone(const QString &tone);      // a tone chip

    // Review, copy and booking ---------------------------------------------------------------
    void useDraft(const Conversation &conversation, bool send);
    bool reviewIsCurrent() const;
    void reviewFinished(const MessageReviewResult &result, const QString &text);
    void reviewClosed(const QUuid &payloadID);
    void startBooking(const TimeSlot &slot);
    void cancelBooking();
    // True when the event was added.
    bool confirmBooking();

    // Scheduling and status ------------------------------------------------------------------
    int meetingMinutes() const;
    void setMeetingMinutes(int minutes);      // clamped to 15...180 on the 15-minute grid
    void findFreeTimes();
    void addTimesToReply();
    void connectCalendar();
    void setStatus(StatusAction action);
    static AttentionState statusState(StatusAction action);
    static std::optional<double> statusDelay(StatusAction action);   // seconds added to now
    static bool statusCloses(StatusAction action);

signals:
    void changed();
    // composerPayload was set to a new value: open the review sheet for it.
    void reviewRequested();
    // booking was set: ask whether the time was agreed.
    void bookingRequested();
    // The screen should close (a status that takes the conversation off the list).
    void closeRequested();

private:
    void followModel();
    std::optional<QString> savedText() const;
    std::optional<QString> currentRevision() const;
    void finishWrite(const QUuid &request, const Conversation &conversation, const QString &revision,
                     const QString &before, const QString &usedTone, bool restyle, bool automatic,
                     const std::optional<LocalWriter::Result> &result);
    void abandonWrite();
    // The times on offer that the calendar already holds as this conversation's bookings.
    void findAddedSlots();

    AppModel &m_model;
    QPointer<CalendarService> m_calendar;
    QString m_conversationID;
    std::optional<QString> m_targetMessageID;
    Writer m_writer;
    Pasteboard m_pasteboard;
    bool m_active = false;
    std::optional<QString> m_seenSavedText;
    std::optional<QString> m_seenRevision;
    QMetaObject::Connection m_connecting;

    QString m_draft;
    QString m_originalText;
    QString m_tone = naturalTone;
    bool m_writing = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    QString m_draftRevision;
    QList<TimeSlot> m_slots;
    QString m_proposalDraft;
    QList<TimeSlot> m_proposalSlots;
    QList<TimeSlot> m_addedSlots;
    std::optional<TimeSlot> m_booking;
    std::optional<ComposerPayload> m_composerPayload;
    QUuid m_writeRequest = QUuid::createUuid();
    bool m_showHistory = false;
};
