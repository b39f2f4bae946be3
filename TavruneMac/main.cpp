#include "account/PlaceSearchView.h"
#include "account/ProfileCloud.h"
#include "core/AppModel.h"
#include "core/SingleInstance.h"
#include "core/TavruneMacApp.h"
#include "deletion/DeletionController.h"
#include "deletion/DeletionReviewView.h"
#include "inbox_screens/InboxView.h"
#include "inbox_screens/SheetLayer.h"
#include "inbox_screens/Typography.h"
#include "inbox_screens/WelcomeRootView.h"
#include "onboarding_settings/DailyCheckIn.h"
#include "onboarding_settings/DailyCheckInRun.h"
#include "onboarding_settings/OnboardingView.h"
#include "onboarding_settings/ProfileCloudOnboarding.h"
#include "onboarding_settings/ProfileCloudSettingsAccount.h"
#include "onboarding_settings/SettingsView.h"
#include "platform/ApplicationIdentity.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/LinuxWindowActivation.h"
#include "platform/SystemdTimerNotifications.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {
// The application's reach outside the screens, made once at start-up and kept for the run.
struct Services {
    FreedesktopNotifications desktopNotifications{Clock::system()};
    // The daily check-in as a user timer where systemd's user manager can be used.
    SystemdTimerNotifications notifications{
        desktopNotifications, SystemdTimerNotifications::forUser(DailyCheckIn::identifier, DailyCheckInRun::argument)};
    ProfileCloudOnboarding onboardingCloud{ProfileCloud::shared()};
    ProfileCloudSettingsAccount settingsCloud{ProfileCloud::shared()};
};

// The settings window's cloud account, notification hooks and sheets.
void configureSettings(AppModel &model, Services &services)
{
    SettingsView::Environment &env = SettingsView::environment();
    env.cloud = &services.settingsCloud;
    Notifications &notifications = services.notifications;
    // The check-in is the only notification the settings remove.
    // The settings remove the pending request first, then the delivered ones.
    env.hooks.removePendingNotifications = [&notifications](const QStringList &) {
        DailyCheckIn::cancelPending(notifications);
    };
    env.hooks.removeDeliveredNotifications = [&notifications](const QStringList &) {
        notifications.removeDelivered({DailyCheckIn::identifier});
    };
    env.signInSheet = SettingsView::accountSignInSheet(ProfileCloud::shared());
    env.deletionActivitySheet = [&model](QWidget *parent, std::function<void()> dismiss) -> QWidget * {
        auto *review = new DeletionReviewView(model, {}, parent);
        QObject::connect(review, &DeletionReviewView::closeRequested, parent, [dismiss] { dismiss(); });
        return review;
    };
}

QWidget *makeOnboarding(AppModel &model, Services &services, QWidget *parent)
{
    auto *onboarding = new OnboardingView(model, services.onboardingCloud, services.notifications, parent);
    onboarding->setSignInHook(OnboardingView::accountSignIn(ProfileCloud::shared()));
    // A choice that lands after the search is gone is still written while the onboarding lives.
    onboarding->setPlaceSearchFactory([onboarding](QWidget *p, std::function<OnboardingProfile()> read,
                                                   std::function<void(const OnboardingProfile &)> write) -> QWidget * {
        return new PlaceSearchView({std::move(read), std::move(write), onboarding}, ProfileCloud::shared(),
                                   Clock::system(), p);
    });
    // The settings open as a sheet over the onboarding, as they do over the inbox.
    auto *sheets = new SheetLayer(onboarding);
    QObject::connect(onboarding, &OnboardingView::settingsRequested, sheets, [&model, sheets](const QString &section) {
        auto *settings = new SettingsView(model, section);
        QObject::connect(settings, &SettingsView::doneRequested, sheets, &SheetLayer::requestDismiss);
        sheets->open(settings);
    });
    return onboarding;
}

// The user timer's run: no window, no lock, none of the sealed files.
int runDailyCheckIn(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QCoreApplication::setApplicationName(ApplicationIdentity::name);
    DailyCheckInRun run(DailyCheckInRun::forSession());
    const auto ended = [](DailyCheckInRun::Outcome outcome, const QString &detail) {
        if (!detail.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(detail));
        QCoreApplication::exit(outcome == DailyCheckInRun::Outcome::failed ? 1 : 0);
    };
    QObject::connect(&run, &DailyCheckInRun::finished, &app, ended);
    QTimer::singleShot(0, &run, &DailyCheckInRun::start);
    return app.exec();
}
}   // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == DailyCheckInRun::argument)
            return runDailyCheckIn(argc, argv);

    const QVariantMap launch = LinuxWindowActivation::launchPlatformData();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QApplication::setApplicationName(ApplicationIdentity::name);
    QGuiApplication::setDesktopFileName(ApplicationIdentity::id);
    QApplication::setWindowIcon(TavruneMacApp::icon());

    // One Tavrune per user: a second launch shows the running one's window and leaves.
    const bool demoRequested = app.arguments().contains(QStringLiteral("--demo"));
    const auto instance = SingleInstance::forSession();
    switch (instance->claim(demoRequested ? SingleInstance::demoAction : QString(), launch)) {
    case SingleInstance::Outcome::handedOver: return 0;
    case SingleInstance::Outcome::refused:
        // Started from the launcher, nobody reads the terminal.
        std::fprintf(stderr, "%s\n", qPrintable(instance->message()));
        TavruneMacApp::showRefusal(instance->message());
        return 1;
    case SingleInstance::Outcome::primary: break;
    }
    Typography::registerFonts();

    // The environment installs the keyring first: the cloud client reads its stored session
    // when the services create it.
    AppModelEnvironment environment = AppModelEnvironment::system();
    Services services;
    services.notifications.start();
    TavruneMacApp tavrune(std::move(environment), [&services](AppModel &model, QWidget *parent) -> QWidget * {
        configureSettings(model, services);
        auto *root = new WelcomeRootView([&model, &services](QWidget *p) { return makeOnboarding(model, services, p); },
                                         [&model](QWidget *p) -> QWidget * { return new InboxView(model, p); },
                                         model.showOnboarding(), model.demo(), parent);
        QObject::connect(&model, &AppModel::showOnboardingChanged, root,
                         [root, &model] { root->setShowOnboarding(model.showOnboarding()); });
        QObject::connect(&model, &AppModel::demoChanged, root, [root, &model] { root->setDemo(model.demo()); });
        return root;
    });
    // "--demo" from a later launch opens the sample inbox here, as "Explore sample inbox" does.
    QObject::connect(instance.get(), &SingleInstance::activationRequested, &tavrune,
                     [&tavrune](const QString &action, const QVariantMap &platformData) {
                         if (action == SingleInstance::demoAction && !tavrune.model().demo())
                             tavrune.model().enterDemo();
                         tavrune.showWindow(platformData);
                     });
    // The timer's run found this Tavrune running: the reminder shows from here.
    QObject::connect(instance.get(), &SingleInstance::checkInRequested, &services.desktopNotifications, [&services] {
        services.desktopNotifications.deliver(DailyCheckIn::request(OnboardingProfile()));
    });
    QObject::connect(&services.desktopNotifications, &FreedesktopNotifications::opened, &tavrune,
                     [&tavrune](const QString &) { tavrune.showWindow(); });
    tavrune.show();
    return app.exec();
}
