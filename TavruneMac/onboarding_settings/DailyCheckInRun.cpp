/*
 * Offers the reminder to a running Tavrune over D-Bus and, when that call fails, shows it from
 * this process and waits for it to end. start() makes the offer; post() claims a bus name, exports
 * Dismiss, subscribes to the notification service's signals and sends the notification. The id in
 * the reply ties later signals to this reminder. Endings that must take the reminder down go
 * through close(), and finish() alone cleans up and emits the result. All answers arrive
 * asynchronously, so an event loop has to be running.
 */
#include "onboarding_settings/DailyCheckInRun.h"

#include "core/SingleInstance.h"
#include "onboarding_settings/DailyCheckIn.h"
#include "platform/ApplicationIdentity.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/SystemdTimerNotifications.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

DailyCheckInRun::Setup DailyCheckInRun::forSession()
{
    Setup setup;
    setup.tavruneService = ApplicationIdentity::id;
    setup.notificationService = FreedesktopNotifications::service;
    setup.ownName = SystemdTimerNotifications::checkInService;
    setup.clock = &Clock::system();
    setup.openTavrune = [] {
        // systemd sets INVOCATION_ID for the units it starts, so its presence marks a run under
        // the user manager. findExecutable() returns an empty string when systemd-run is not on
        // the path, which selects the plain launch.
        const QStringList command =
            launchCommand(QCoreApplication::applicationFilePath(), qEnvironmentVariableIsSet("INVOCATION_ID"),
                          QStandardPaths::findExecutable(QStringLiteral("systemd-run")));
        return QProcess::startDetached(command.first(), command.mid(1), QDir::homePath());
    };
    return setup;
}

QStringList DailyCheckInRun::launchCommand(const QString &program, bool underUserManager, const QString &systemdRun)
{
    // The "--" ends systemd-run's own options, so the program path after it is taken as the
    // command to run.
    if (underUserManager && !systemdRun.isEmpty())
        return {systemdRun,
                QStringLiteral("--user"),
                QStringLiteral("--scope"),
                QStringLiteral("--collect"),
                QStringLiteral("--quiet"),
                QStringLiteral("--"),
                program};
    return {program};
}

DailyCheckInRun::DailyCheckInRun(Setup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup)) {}

// Destruction before an outcome still gives back the timer, signals and bus name, but emits
// nothing.
DailyCheckInRun::~DailyCheckInRun() { release(); }

void DailyCheckInRun::start()
{
    if (!m_setup.bus.isConnected()) {
        finish(Outcome::failed, QStringLiteral("There is no session bus to show the daily check-in on."));
        return;
    }
    auto call = QDBusMessage::createMethodCall(m_setup.tavruneService, SingleInstance::objectPath,
                                               SingleInstance::interfaceName, QStringLiteral("ActivateAction"));
    call << SingleInstance::checkInAction << QVariantList() << QVariantMap();
    // Otherwise the bus could start Tavrune just to answer. With auto-start off, an absent Tavrune
    // makes the call fail, and that error leads to post().
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_setup.bus.asyncCall(call, SingleInstance::handOverTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // No Tavrune, or one that does not take check-ins: show it here.
        if (w->isError())
            post();
        else
            finish(Outcome::handedOver);
    });
}

void DailyCheckInRun::post()
{
    // The name is also what keeps a second run from showing a second reminder.
    QDBusConnectionInterface *bus = m_setup.bus.interface();
    // Not queueing makes the bus answer at once instead of parking this run behind the present
    // owner; refusing replacement keeps the name here until release().
    const auto claimed = bus ? bus->registerService(m_setup.ownName, QDBusConnectionInterface::DontQueueService,
                                                    QDBusConnectionInterface::DontAllowReplacement)
                             : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        finish(Outcome::alreadyShown);
        return;
    }
    m_ownsName = true;
    // Only slots marked scriptable are exported, so Dismiss can be called over the bus while the
    // two signal handlers cannot.
    m_setup.bus.registerObject(SystemdTimerNotifications::checkInPath, this, QDBusConnection::ExportScriptableSlots);
    const QString path = FreedesktopNotifications::path;
    const QString interface = FreedesktopNotifications::interface;
    m_setup.bus.connect(m_setup.notificationService, path, interface, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
    m_setup.bus.connect(m_setup.notificationService, path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
    m_listening = true;

    // The reminder as the running Tavrune shows it, with the default sound.
    const QDBusMessage call =
        FreedesktopNotifications::notifyCall(m_setup.notificationService, DailyCheckIn::request(OnboardingProfile()));
    auto *watcher = new QDBusPendingCallWatcher(m_setup.bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            finish(Outcome::failed,
                   QStringLiteral("The notification service did not take the daily check-in: %1")
                       .arg(reply.error().message()));
            return;
        }
        m_id = reply.value();
        // Dismiss may arrive while the notify call is under way, when there is no id to close yet.
        // The flag carries the wish to this point, and the bound timer is never started.
        if (m_dismissWaiting) {
            close(Outcome::dismissed);
            return;
        }
        m_bound = m_setup.clock->schedule(boundMs, this, [this] {
            // The timer has fired, so its id is cleared first and release() will not cancel it.
            m_bound = 0;
            close(Outcome::expired);
        });
    });
}

void DailyCheckInRun::Dismiss()
{
    if (m_finished)
        return;
    if (m_id)
        close(Outcome::dismissed);
    else
        m_dismissWaiting = true;
}

// The service broadcasts closings of other programs' notifications too, hence the id check. If
// close() asked for this one, its outcome is reported: after the bound passes, expired rather than
// closed.
void DailyCheckInRun::notificationClosed(uint id, uint)
{
    // Closing it ourselves closes it too: the reason asked for stands.
    if (m_id && id == *m_id)
        finish(m_closing.value_or(Outcome::closed));
}

void DailyCheckInRun::actionInvoked(uint id, const QString &actionKey)
{
    if (!m_id || id != *m_id || actionKey != FreedesktopNotifications::defaultActionKey || m_finished)
        return;
    // Tavrune is started before the reminder is closed, since the run ends after closing.
    if (!m_setup.openTavrune || !m_setup.openTavrune()) {
        finish(Outcome::failed, QStringLiteral("Tavrune could not be started."));
        return;
    }
    // The server closes a notification whose action was taken; a server that keeps it is told.
    close(Outcome::opened);
}

void DailyCheckInRun::close(Outcome outcome)
{
    // The first reason wins: a Dismiss that comes while an expired reminder is being closed
    // changes nothing.
    if (m_finished || m_closing)
        return;
    if (!m_id) {
        finish(outcome);
        return;
    }
    m_closing = outcome;
    auto call =
        QDBusMessage::createMethodCall(m_setup.notificationService, FreedesktopNotifications::path,
                                       FreedesktopNotifications::interface, QStringLiteral("CloseNotification"));
    call << *m_id;
    // The run ends once the service has it, whatever it answers.
    auto *watcher = new QDBusPendingCallWatcher(m_setup.bus.asyncCall(call), this);
    // The closed signal may come before this reply. Whichever is first finishes the run, and the
    // other finds m_finished set.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, outcome](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        finish(outcome);
    });
}

void DailyCheckInRun::finish(Outcome outcome, const QString &detail)
{
    if (m_finished)
        return;
    // Set before the signal goes out, so a receiver that calls back into the run cannot finish it
    // twice.
    m_finished = true;
    // The bus name is given up before anyone hears of the outcome, as the receiver may quit the
    // application.
    release();
    emit finished(outcome, detail);
}

void DailyCheckInRun::release()
{
    // Zero stands for no timer. Each resource is dropped only if held and its mark is reset, so
    // the destructor's call after finish() does nothing.
    if (m_bound) {
        m_setup.clock->cancel(m_bound);
        m_bound = 0;
    }
    if (m_listening) {
        m_listening = false;
        const QString path = FreedesktopNotifications::path;
        const QString interface = FreedesktopNotifications::interface;
        m_setup.bus.disconnect(m_setup.notificationService, path, interface, QStringLiteral("NotificationClosed"), this,
                               SLOT(notificationClosed(uint, uint)));
        m_setup.bus.disconnect(m_setup.notificationService, path, interface, QStringLiteral("ActionInvoked"), this,
                               SLOT(actionInvoked(uint, QString)));
    }
    if (m_ownsName) {
        m_ownsName = false;
        m_setup.bus.unregisterObject(SystemdTimerNotifications::checkInPath);
        m_setup.bus.unregisterService(m_setup.ownName);
    }
}
