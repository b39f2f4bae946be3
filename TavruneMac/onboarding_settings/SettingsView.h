#pragma once

#include "account/OnboardingProfile.h"
#include "onboarding_settings/SettingsContent.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class AppModel;
class ProfileCloud;
class Atmosphere;
class QCheckBox;
class QDialog;
class QLabel;
class QMessageBox;
class QAbstractButton;
class SecondaryButton;
class QScrollArea;
class QVBoxLayout;
class SettingsDisclosure;

// The settings window's sheet: a "Settings" bar with "Done" over a scrolling column of
// the profile, account, devices, calendar, privacy, stored-data and sample-inbox
// sections. The presenter shows it as a sheet and closes it on doneRequested().
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // A sheet's content, made inside `parent` (the sheet) when it opens; `dismiss` closes the sheet.
    using SheetFactory = std::function<QWidget *(QWidget *parent, std::function<void()> dismiss)>;
    // The sign-in sheet's content; `local` is handed back when the account has no stored profile.
    using SignInFactory = std::function<QWidget *(QWidget *parent, const OnboardingProfile &local,
                                                  std::function<void(const OnboardingProfile &)> onSignedIn,
                                                  std::function<void()> dismiss)>;

    // What the application wires in once; the settings of a build without them.
    struct Environment {
        SettingsCloudAccount *cloud = nullptr;   // none: a build without cloud configuration
        SettingsHooks hooks = SettingsHooks::system();
        SignInFactory signInSheet;               // the cloud sign-in sheet
        SheetFactory deletionActivitySheet;      // the deletion review sheet with no candidates
    };
    static Environment &environment();
    // The application's sign-in sheet: AccountSignInView over `cloud`, closing the sheet when it ends.
    static SignInFactory accountSignInSheet(ProfileCloud &cloud);

    // initialSection "devices" or "calendar" opens that section.
    SettingsView(AppModel &model, std::optional<QString> initialSection, QWidget *parent = nullptr);
    SettingsView(AppModel &model, std::optional<QString> initialSection, Environment environment,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsContent &content() const { return *m_content; }
    QScrollArea *scrollArea() const { return m_scroll; }
    SettingsDisclosure *devicesSection() const { return m_devices; }
    SettingsDisclosure *calendarSection() const { return m_calendar; }
    SettingsDisclosure *privacySection() const { return m_privacy; }
    SettingsDisclosure *dataSection() const { return m_data; }
    QWidget *sampleInboxCard() const { return m_demoCard; }
    QWidget *footer() const { return m_footer; }
    // The open confirmation dialog or sheet, if any.
    QMessageBox *openConfirmation() const;
    QDialog *openSheet() const;

    static constexpr int minimumWidth = 320;
    static constexpr int idealWidth = 560;
    static constexpr int minimumHeight = 550;

    QSize sizeHint() const override { return {idealWidth, 760}; }

signals:
    void doneRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setScrollTarget(QWidget *target);
    void scrollToTarget();
    QWidget *buildHeader();
    QWidget *buildProfileCard();
    QWidget *buildAccountCard();
    void buildDevices();
    void buildCalendar();
    QLabel *folderNotice(SettingsContent::Folder folder, QWidget *parent);
    void buildPrivacy();
    void buildData();
    QWidget *buildDemoCard();
    QWidget *buildFooter();
    void refresh();
    void refreshCalendarList();
    void refreshDialogs();
    QMessageBox *confirmation(const QString &title, const QString &message, const QString &action,
                              std::function<void()> confirmed, std::function<void()> closed);
    QDialog *sheet(const std::function<QWidget *(QWidget *parent)> &make);

    Environment m_env;
    SettingsContent *m_content;
    Atmosphere *m_atmosphere;
    QScrollArea *m_scroll;
    QWidget *m_column;

    QLabel *m_profileLine = nullptr;
    QLabel *m_accountLine = nullptr;
    QAbstractButton *m_signOut = nullptr;
    QAbstractButton *m_deleteAccount = nullptr;
    QAbstractButton *m_signIn = nullptr;
    QLabel *m_accountNotice = nullptr;

    SettingsDisclosure *m_devices = nullptr;
    QAbstractButton *m_readNow = nullptr;
    QCheckBox *m_revealKey = nullptr;
    QLabel *m_keyText = nullptr;
    QLabel *m_keyWarning = nullptr;
    SecondaryButton *m_contactsButton = nullptr;
    QWidget *m_contactsWaiting = nullptr;
    QLabel *m_contactsStatus = nullptr;

    SettingsDisclosure *m_calendar = nullptr;
    QAbstractButton *m_calendarButton = nullptr;
    QWidget *m_calendarError = nullptr;
    QLabel *m_calendarErrorText = nullptr;
    QVBoxLayout *m_calendarList = nullptr;
    // One row per calendar: its toggle, and under it why the calendar cannot be read.
    struct CalendarRow {
        QWidget *row = nullptr;
        QCheckBox *toggle = nullptr;
        QWidget *problem = nullptr;
        QLabel *problemText = nullptr;
    };
    QHash<QString, CalendarRow> m_calendarRows;
    QStringList m_calendarOrder;
    struct StepperRow {
        QLabel *label;
        QAbstractButton *down, *up;
    };
    std::map<SettingsContent::Stepper, StepperRow> m_steppers;
    QCheckBox *m_weekends = nullptr;
    QLabel *m_timeZone = nullptr;
    std::map<SettingsContent::Folder, QLabel *> m_folderNotices;

    SettingsDisclosure *m_privacy = nullptr;
    SettingsDisclosure *m_data = nullptr;
    QWidget *m_demoCard = nullptr;
    QLabel *m_demoTitle = nullptr;
    QLabel *m_demoSubtitle = nullptr;
    QWidget *m_footer = nullptr;

    // The section the sheet opened on, kept at the top until the user scrolls.
    QPointer<QWidget> m_scrollTarget;
    bool m_applyingScroll = false;
    bool m_shownBefore = false;

    QPointer<QMessageBox> m_accountDialog;
    QPointer<QMessageBox> m_eraseDialog;
    QPointer<QDialog> m_signInSheet;
    QPointer<QDialog> m_deletionSheet;
};
