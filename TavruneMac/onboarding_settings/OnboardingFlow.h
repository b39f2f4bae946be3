#pragma once

#include "account/OnboardingProfile.h"
#include "core/Conversation.h"
#include "onboarding_settings/OnboardingCloud.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <functional>
#include <optional>

class AppModel;
class Notifications;

// The decisions of the first-run setup: ten steps over one edited profile, saved through
// the model on every step change so an interrupted setup resumes where it was; the
// Continue rule of each step, finishing, and the actions the steps start. The screen only
// shows this state and forwards input. Main thread only.
class OnboardingFlow final : public QObject {
    Q_OBJECT
public:
    static constexpr int stepCount = 10;
    static constexpr int lastStep = 9;
    static constexpr double freshInboxSeconds = 120;

    static inline const QString throughoutTheDay = QStringLiteral("Throughout the day");
    static inline const QString saveFailedNotice = QStringLiteral("Could not save your setup. Please try again.");
    static inline const QString codeSentNotice = QStringLiteral("Check your email for your verification code.");
    static inline const QString verifiedNotice = QStringLiteral("Email verified.");
    static inline const QString calendarConnectedNotice = QStringLiteral("Calendar connected.");
    static inline const QString calendarOffNotice = QStringLiteral("Calendar access is off.");
    static inline const QString waitingForInbox = QStringLiteral("Waiting for the first inbox sync…");
    static inline const QString inboxAvailable =
        QStringLiteral("An inbox snapshot is available. Continue to confirm your setup.");

    static const QStringList &titles();
    static const QStringList &startingViewLabels();
    static const QStringList &rhythmOptions();
    // The message of step 2 for a focus.
    static QString focusMessage(OnboardingProfile::Focus focus);
    // The database's zone identifiers in its order; shown with spaces for underscores.
    static QStringList timeZoneIdentifiers();
    static QString timeZoneLabel(const QString &identifier);

    // The model, cloud and notifications must outlive the flow.
    OnboardingFlow(AppModel &model, OnboardingCloud &cloud, Notifications &notifications, QObject *parent = nullptr);

    AppModel &model() const { return m_model; }
    OnboardingCloud &cloud() const { return m_cloud; }

    // State --------------------------------------------------------------------------------
    const OnboardingProfile &profile() const { return m_profile; }
    qint64 step() const { return m_profile.step; }
    // An edit of the profile in place (typing, the city search); stored with the next save.
    void edit(const std::function<void(OnboardingProfile &)> &change);
    const std::optional<QString> &notice() const { return m_notice; }
    bool busy() const { return m_busy; }
    QString emailCode() const { return m_emailCode; }
    void setEmailCode(const QString &code);
    QTime reminderTime() const { return m_reminderTime; }
    void setReminderTime(const QTime &time);
    bool connectedFeedback() const { return m_connectedFeedback; }

    // Frame --------------------------------------------------------------------------------
    QString title() const;
    QString counterText() const;           // "N/10"
    QString progressLabel() const;         // "Setup step N of 10"
    int progressValue() const { return int(step()) + 1; }
    bool previousEnabled() const { return step() > 0; }
    bool canContinue() const;
    bool continueEnabled() const { return canContinue() && !m_busy; }
    int atmosphereCount() const { return std::max(10 - int(step()), 0); }

    // Navigation ---------------------------------------------------------------------------
    // Each time the screen is shown: the model's profile, its step clamped, its check-in time.
    void resume();
    // The step change with saving; a failed save keeps the old step.
    void move(int delta);
    void continueSetup();
    // The sign-in sheet's result: the flow continues on step 4 with the account's profile.
    void applySignedInProfile(const OnboardingProfile &profile);
    void exploreSampleInbox();

    // Steps 1 to 3 ---------------------------------------------------------------------------
    void chooseFocus(OnboardingProfile::Focus focus);
    void chooseRhythm(const QString &rhythm);
    void setHaptics(bool on);
    bool isStartingView(const QString &label) const;
    bool showsTimePicker() const { return m_profile.rhythm != throughoutTheDay; }

    // Step 0 and 4: the account -------------------------------------------------------------
    enum class Account { NotConfigured, Verified, Unverified };
    Account account() const;
    QString signedInLabel() const;
    bool canSendCode() const;
    bool canVerify() const { return !m_emailCode.isEmpty() && !m_busy; }
    void sendEmailCode();
    void verifyEmail();

    // Step 5 ---------------------------------------------------------------------------------
    bool manualEntry() const { return !m_cloud.placesEnabled(); }

    // Steps 6 and 7 --------------------------------------------------------------------------
    QString inboxStatus() const;
    // The model's error while one is published: the reason no inbox has been read.
    const std::optional<QString> &inboxProblem() const;
    void checkForFreshMessages();
    void connectContacts();
    void connectCalendar();

    // Step 8 ---------------------------------------------------------------------------------
    QString startingHeadline() const;
    // The first conversation, in stored order, whose assessment needs attention.
    std::optional<Conversation> attentionPreview() const;
    QString previewReason(const Conversation &conversation) const;
    bool offersCheckIn() const { return m_profile.rhythm != throughoutTheDay; }
    void scheduleDailyCheckIn();

signals:
    void changed();

private:
    using Action = std::function<void(OnboardingCloud::Done done)>;
    // Runs an action that may fail; its failure becomes the notice and busy ends either way.
    void perform(const Action &action);
    // Marks the screen busy and starts an action that clears busy itself.
    void startTask(const std::function<void()> &action);
    void finish(const OnboardingProfile &profile);
    void replaceProfile(const OnboardingProfile &profile);
    void setNotice(std::optional<QString> notice);
    void setBusy(bool busy);
    QTime timeFrom(qint64 hour, qint64 minute) const;
    void snapshotChanged();
    bool emailMatchesAccount() const;

    AppModel &m_model;
    OnboardingCloud &m_cloud;
    Notifications &m_notifications;
    OnboardingProfile m_profile;
    std::optional<QString> m_notice;
    bool m_busy = false;
    QString m_emailCode;
    QTime m_reminderTime = QTime(9, 0);
    bool m_connectedFeedback = false;
    double m_seenCapturedAt;
};
