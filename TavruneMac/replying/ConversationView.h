#pragma once

#include "replying/ConversationController.h"

#include "replying/MacMessageReview.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

class AppModel;
class Atmosphere;
class Eyebrow;
#include "replying/CalendarService.h"

class MessageComposer;
class PersonAvatar;
class QLabel;

class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class Surface;

// The reply screen of one conversation, pushed on the inbox's navigation stack. It shows
// the state of its ConversationController and forwards input to it; it asks to be popped
// with backRequested() and saves the user's edits when it goes away (leave(), or its
// destruction, whichever comes first).
class ConversationView : public QWidget {
    Q_OBJECT
public:
    // `calendar` none: the model's own calendar service. `composer` must outlive the view.
    ConversationView(AppModel &model, QString conversationID, std::optional<QString> targetMessageID,
                     CalendarService *calendar, MessageComposer &composer, QWidget *parent = nullptr);
    ~ConversationView() override;

    static inline const QString navigationTitle = QStringLiteral("Your reply");

    ConversationController &controller() { return m_controller; }
    // The navigation stack calls this when the page is popped or replaced; idempotent.
    void leave();

    // The open review sheet, if any (for tests and the navigation stack).
    MacMessageReview *review() const { return m_review; }
    QMessageBox *bookingDialog() const { return m_bookingDialog; }
    // Brings the scheduling section to the top, animated unless reduce motion is on.
    void scrollToScheduling();
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void backRequested();

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildComposer();
    QWidget *buildHistory();
    QWidget *buildScheduling();
    QWidget *buildStatusRow();
    void render();
    void renderHistory(const Conversation &conversation);
    void renderSlots();
    void openReview();
    void openBookingDialog();
    // After a confirmed booking: its outcome line, and the booked row with it where both fit.
    void showBookingOutcome(const TimeSlot &slot, bool added);
    void scrollTo(int value);
    void fitEditor();

    ConversationController m_controller;
    MessageComposer &m_composer;
    bool m_left = false;

    Atmosphere *m_atmosphere = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_unavailable = nullptr;
    QWidget *m_column = nullptr;

    // Header
    PersonAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_stateIcon = nullptr;
    QLabel *m_stateText = nullptr;

    // Composer
    QWidget *m_targetBlock = nullptr;
    Eyebrow *m_targetEyebrow = nullptr;
    QLabel *m_targetDate = nullptr;
    QLabel *m_targetText = nullptr;
    QLabel *m_followUp = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_findTimes = nullptr;
    QLabel *m_sparkles = nullptr;
    QTextEdit *m_editor = nullptr;
    QList<QWidget *> m_chips;
    QWidget *m_newDraft = nullptr;
    QWidget *m_copy = nullptr;
    QWidget *m_send = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_noticeLine = nullptr;
    QLabel *m_noticeText = nullptr;
    QLabel *m_sendingNote = nullptr;
    QWidget *m_aboutToggle = nullptr;
    QLabel *m_aboutChevron = nullptr;
    QLabel *m_disclaimer = nullptr;

    // History
    QWidget *m_historyToggle = nullptr;
    QLabel *m_historyChevron = nullptr;
    QLabel *m_historyCount = nullptr;
    QWidget *m_historyBody = nullptr;
    QLabel *m_reason = nullptr;
    QVBoxLayout *m_bubbles = nullptr;
    QString m_bubblesKey;

    // Scheduling
    Surface *m_scheduling = nullptr;
    QWidget *m_authorizedPart = nullptr;
    QWidget *m_connectPart = nullptr;
    QLabel *m_minutes = nullptr;
    QWidget *m_minus = nullptr;
    QWidget *m_plus = nullptr;
    QVBoxLayout *m_slotRows = nullptr;
    QList<TimeSlot> m_shownSlots;
    QList<bool> m_shownAdded;
    bool m_slotsShown = false;
    QWidget *m_addTimes = nullptr;
    QWidget *m_connect = nullptr;
    QLabel *m_sampleNote = nullptr;

    QPointer<MacMessageReview> m_review;
    QPointer<QMessageBox> m_bookingDialog;
};
