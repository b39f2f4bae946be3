#pragma once

#include "onboarding_settings/OnboardingFlow.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class Atmosphere;
class FreshConnectionStatus;
class IconButton;
class Notifications;
class PrimaryButton;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ProfileCloud;
class QVBoxLayout;

// The guided first-run setup: a header with the step's progress, the brand mark, the
// step's title and content, the outcome notice, Continue, the way to the sample inbox
// and the haptics switch, over the background. Decisions live in OnboardingFlow.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Opens the cloud sign-in sheet over `parent`; the sheet hands its profile to `onSignedIn`,
    // `local` (the profile being edited) when the account has none stored.
    using SignInHook = std::function<void(QWidget *parent, const OnboardingProfile &local,
                                          std::function<void(const OnboardingProfile &)> onSignedIn)>;
    // Makes the city search bound to the edited profile (read it, write it back).
    using PlaceSearchFactory = std::function<QWidget *(QWidget *parent, std::function<OnboardingProfile()> read,
                                                       std::function<void(const OnboardingProfile &)> write)>;

    static constexpr int columnWidth = 560;
    static constexpr int columnPadding = 28;
    static constexpr int columnSpacing = 24;
    static inline const QString devicesSection = QStringLiteral("devices");

    // The model, cloud and notifications must outlive the view.
    OnboardingView(AppModel &model, OnboardingCloud &cloud, Notifications &notifications, QWidget *parent = nullptr);

    OnboardingFlow &flow() { return m_flow; }
    void setSignInHook(SignInHook hook) { m_signIn = std::move(hook); }
    // Takes effect the next time step 5 is shown.
    void setPlaceSearchFactory(PlaceSearchFactory factory);

    // The application's sign-in: AccountSignInView over `cloud`, a window-modal dialog.
    static SignInHook accountSignIn(ProfileCloud &cloud);

    // The city search of a build without cloud configuration: its field disabled, its notice.
    static QWidget *unconfiguredPlaceSearch(QWidget *parent, const OnboardingProfile &profile);

signals:
    // "Open connection setup": show the settings window on this section ("devices").
    void settingsRequested(const QString &section);

protected:
    void showEvent(QShowEvent *event) override;
    // Tab follows the step as drawn: the step's own controls come before the buttons under it.
    bool focusNextPrevChild(bool next) override;

private:
    QString contentKey() const;
    void render();
    void rebuildContent(bool sameStep);
    QWidget *contentHolding(const QWidget *w) const;
    void updateState();
    void openSignIn();
    QLabel *addText(const QString &text, double size, bool muted = false, bool semibold = false);
    // A captioned single-line field; Return in it presses `submit` when that is enabled.
    QWidget *labeledField(const QString &caption, const QString &text, QAbstractButton *submit,
                          std::function<void(const QString &)> edited, QLineEdit **field = nullptr);
    void buildWelcome();
    void buildFocus();
    void buildStartingView();
    void buildRhythm();
    void buildIdentity();
    void buildPlace();
    void buildConnect();
    void buildFamiliar();
    void buildStartingPoint();

    AppModel &m_model;
    OnboardingFlow m_flow;
    SignInHook m_signIn;
    PlaceSearchFactory m_placeSearch;

    Atmosphere *m_atmosphere;
    IconButton *m_previous;
    QProgressBar *m_progress;
    QLabel *m_counter;
    QLabel *m_title;
    QVBoxLayout *m_content;
    QLabel *m_notice;
    PrimaryButton *m_continue;
    QCheckBox *m_haptics;
    QString m_builtKey;

    // Widgets of the current step that change without a rebuild.
    QPointer<QWidget> m_verifiedGroup;
    QPointer<QWidget> m_unverifiedGroup;
    QPointer<QLabel> m_signedInLabel;
    QPointer<QPushButton> m_sendCode;
    QPointer<QPushButton> m_verify;
    QPointer<QWidget> m_accountSignIn;
    QPointer<QLabel> m_inboxStatus;
    QPointer<QLabel> m_inboxProblem;
    QPointer<QWidget> m_checkIn;
    QPointer<FreshConnectionStatus> m_syncStatus;
};
