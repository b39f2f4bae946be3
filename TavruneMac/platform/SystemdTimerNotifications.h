#pragma once

#include "platform/FreedesktopNotifications.h"
#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QThreadPool>

// Notifications whose daily request outlives Tavrune: the systemd user manager keeps it
// as a user timer and its service in $XDG_CONFIG_HOME/systemd/user, and the service runs
// this program with an argument that shows the reminder. Other requests, and every
// request on a machine without systemctl, stay with the desktop's notifications, which
// fire them while Tavrune runs.
//
// The unit files are written and systemctl is run on a background thread, one change at
// a time in the order asked. `systemctl --user enable` needs no running manager (it only
// makes a link), so the timer starts with the next login; when a manager runs, it is also
// reloaded and the timer started at once.
class SystemdTimerNotifications final : public QObject, public Notifications {
    Q_OBJECT
public:
    // The object of a running check-in (the service's run), which closes its reminder on Dismiss.
    static inline const QString checkInService = QStringLiteral("local.wendlow.Tavrune.CheckIn");
    static inline const QString checkInPath = QStringLiteral("/local/wendlow/Tavrune/CheckIn");
    static inline const QString checkInInterface = QStringLiteral("local.wendlow.Tavrune.CheckIn");

    struct Setup {
        QString systemctl;   // the program; empty: no user manager can be used here
        QString unitFolder;   // where the user manager reads the user's units
        QString program;   // absolute path of the program the service runs
        QString argument;   // what the service passes it
        QString identifier;   // the one request the timer carries
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString checkInName = checkInService;   // where a running check-in is asked to close
    };

    // systemctl from PATH, $XDG_CONFIG_HOME/systemd/user and this program.
    static Setup forUser(const QString &identifier, const QString &argument);

    // `desktop` shows the reminders and keeps the requests the timer does not; it must outlive this.
    SystemdTimerNotifications(FreedesktopNotifications &desktop, Setup setup, QObject *parent = nullptr);
    // Waits for the changes already asked, so none is lost at quit.
    ~SystemdTimerNotifications() override;

    bool usesTimer() const { return !m_setup.systemctl.isEmpty(); }

    // At launch: a service naming a program that has moved names this one again, and
    // while the timer exists the desktop's own schedule does not also fire. A request that
    // the desktop kept from before moves to the timer.
    void start();

    void requestAuthorization(int options, AuthorizationCallback answer) override;
    void add(const Request &request, AddCallback done) override;
    void removePending(const QStringList &identifiers) override;
    void removeDelivered(const QStringList &identifiers) override;

Q_SIGNALS:
    // A background change of the units has finished (on the main thread).
    void settled();

private:
    FreedesktopNotifications &m_desktop;
    Setup m_setup;
    QThreadPool m_worker;
};
