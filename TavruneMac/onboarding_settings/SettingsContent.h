#pragma once

#include "account/OnboardingProfile.h"
#include "core/SchedulingPreferences.h"
#include "onboarding_settings/SettingsCloudAccount.h"
#include "onboarding_settings/SettingsHooks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <array>
#include <memory>
#include <optional>

class AppModel;

// The state and the actions of the settings window, apart from its widgets: which
// sections are open, which dialog or sheet is up, the account notice and busy flag, every
// text that depends on the observed services, and what each control does. Starts fresh
// for each window. Main thread only.
class SettingsContent final : public QObject {
    Q_OBJECT
public:
    static inline const QString checkInIdentifier = QStringLiteral("tavrune.daily-checkin");
    static inline const QString devicesSection = QStringLiteral("devices");
    static inline const QString calendarSection = QStringLiteral("calendar");
    static inline const QString profileClearFailed = QStringLiteral("Could not clear your profile.");
    static inline const QString signedOutNotice = QStringLiteral("Signed out. Local data remains on this device.");
    static inline const QString accountDeletedNotice =
        QStringLiteral("Cloud account deleted. Clear Tavrune data on your other devices too.");
    // The session is gone on this device but the service did not confirm; %1 is its reason.
    static inline const QString signOutUnconfirmedNotice =
        QStringLiteral("Signed out on this device. The service could not confirm the sign-out: %1");
    static inline const QString deletionUnconfirmedNotice =
        QStringLiteral("The cloud could not confirm that your account was deleted: %1 You are signed out on this "
                       "device and nothing else here was cleared; sign in again to retry.");
    // The account is gone but clearing this device failed somewhere; %1 is the first failure.
    static inline const QString deletedNotClearedNotice =
        QStringLiteral("Cloud account deleted, but some Tavrune data on this device could not be cleared: %1");
    static inline const QString noKeyYet = QStringLiteral("Start sharing to create your key.");
    // A folder button that could not show its folder; %1 is the folder's path.
    static inline const QString folderNotOpened =
        QStringLiteral("No file manager opened the folder. Open it by hand: %1");
    static inline const QString folderMissing = QStringLiteral("There is no folder at %1 yet.");
    static inline const QString folderUnset = QStringLiteral("No folder is set here, so there is nothing to open.");

    enum class Stepper { Start, Finish, Length, Buffer };
    struct StepperRange {
        qint64 minimum, maximum, step;
    };
    enum class Link { PrivacyPolicy, TermsOfUse, Support };
    // The folders the settings offer to show in the file manager.
    enum class Folder { Messages, Contacts, Calendars };
    struct DemoCard {
        QString title, subtitle;
    };

    // Without a cloud account, an unconfigured one is used. The model and the account
    // must outlive the content.
    SettingsContent(AppModel &model, std::optional<QString> initialSection, SettingsCloudAccount *cloud = nullptr,
                    SettingsHooks hooks = {}, QObject *parent = nullptr);
    ~SettingsContent() override;

    AppModel &model() const { return m_model; }
    SettingsCloudAccount &cloud() const { return *m_cloud; }
    const SettingsHooks &hooks() const { return m_hooks; }
    const std::optional<QString> &initialSection() const { return m_initialSection; }

    // The content came on screen: opens the section asked for and closes the other of
    // "Messages & devices" and "Calendar & availability".
    void appeared();

    // Screen state ----------------------------------------------------------------------
    bool confirmAccountDelete() const { return m_confirmAccountDelete; }
    void setConfirmAccountDelete(bool on);
    bool showAccountSignIn() const { return m_showAccountSignIn; }
    void setShowAccountSignIn(bool on);
    bool accountBusy() const { return m_accountBusy; }
    QString accountNotice() const { return m_accountNotice; }
    bool revealKey() const { return m_revealKey; }
    void setRevealKey(bool on);
    bool showDeletionActivity() const { return m_showDeletionActivity; }
    void setShowDeletionActivity(bool on);
    bool confirmErase() const { return m_confirmErase; }
    void setConfirmErase(bool on);
    bool devicesExpanded() const { return m_devicesExpanded; }
    void setDevicesExpanded(bool on);
    bool calendarExpanded() const { return m_calendarExpanded; }
    void setCalendarExpanded(bool on);
    bool privacyExpanded() const { return m_privacyExpanded; }
    void setPrivacyExpanded(bool on);
    bool dataExpanded() const { return m_dataExpanded; }
    void setDataExpanded(bool on);

    // What the controls show -------------------------------------------------------------
    static QString profileLine(const OnboardingProfile &profile);
    static QString calendarSubtitle(bool authorized, qsizetype selectedCount);
    static QString calendarButtonText(bool connecting, bool authorized);
    static QString contactsButtonText(bool connecting);
    static QString keyText(const QString &pairingCode);
    static DemoCard demoCard(bool demo);
    static QString timeZoneLine(const QString &zoneIdentifier);
    static StepperRange range(Stepper stepper);
    static QString stepperLabel(Stepper stepper, const SchedulingPreferences &preferences);
    static qint64 value(Stepper stepper, const SchedulingPreferences &preferences);
    // An address only when it is an absolute http or https address.
    static std::optional<QUrl> webAddress(const QString &text);

    QString profileLine() const;
    QString devicesSubtitle() const;
    QString calendarSubtitle() const;
    bool showsSignedInRows() const;
    bool showsSignInButton() const;
    QString accountLine() const;   // the e-mail, or "Verified account"
    std::optional<QUrl> linkAddress(Link link) const;
    bool readMessagesEnabled() const;
    QString messagesGuidance() const;
    QString contactsGuidance() const;
    QString calendarsGuidance() const;
    QString folderPath(Folder folder) const;
    // Why the folder's last opening failed, naming its path; empty once it opened.
    QString folderNotice(Folder folder) const;

    // Profile and account ----------------------------------------------------------------
    void editProfile();
    void turnOffCheckIn();
    void deleteLocalProfile();
    void signOut();
    void requestAccountDeletion();
    void confirmAccountDeletion();
    // The sign-in sheet's completion with the signed-in profile.
    void signedIn(const OnboardingProfile &profile);
    void openLink(Link link);

    // Messages and devices ---------------------------------------------------------------
    void readMessagesNow();
    void startSharing();
    void replacePairingKey();
    void connectContacts();
    void openDeletionActivity();
    void disconnectNearbySync();
    // Shows the folder in the file manager; when nothing answers, its notice says where it is.
    void openFolder(Folder folder);

    // Calendar and availability ------------------------------------------------------------
    void connectCalendar();
    void setCalendarSelected(const QString &identifier, bool selected);
    // Moves the stepper one step up (direction > 0) or down, never past its range.
    void step(Stepper stepper, int direction);
    void setIncludeWeekends(bool on);
    static bool includesWeekends(const SchedulingPreferences &preferences);

    // Stored data and sample inbox ---------------------------------------------------------
    void requestClearCache();
    void confirmClearCache();
    void toggleSampleInbox();

signals:
    // Any of the state above or of the observed objects changed.
    void changed();

private:
    void setAccountBusy(bool on);
    void setAccountNotice(const QString &text);
    void setFlag(bool &flag, bool on);
    void removeCheckIn(bool delivered) const;

    AppModel &m_model;
    std::optional<QString> m_initialSection;
    std::unique_ptr<SettingsCloudAccount> m_ownCloud;
    SettingsCloudAccount *m_cloud;
    SettingsHooks m_hooks;

    bool m_confirmAccountDelete = false;
    bool m_showAccountSignIn = false;
    bool m_accountBusy = false;
    QString m_accountNotice;
    bool m_revealKey = false;
    bool m_showDeletionActivity = false;
    bool m_confirmErase = false;
    bool m_devicesExpanded = false;
    bool m_calendarExpanded = false;
    bool m_privacyExpanded = false;
    bool m_dataExpanded = false;
    std::array<QString, 3> m_folderNotices;
};
