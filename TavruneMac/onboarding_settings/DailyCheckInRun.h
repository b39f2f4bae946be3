#pragma once

#include "core/Clock.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The daily check-in's own run (`tavrune --daily-check-in`), which the user timer starts.
// A running Tavrune is handed the reminder and shows it; otherwise the run shows it
// through the desktop's notification service and stays until the notification is closed,
// its default action opens Tavrune, Tavrune asks it to close the reminder, or the bound
// passes. It takes no lock and opens none of Tavrune's files.
class DailyCheckInRun final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.wendlow.Tavrune.CheckIn")

public:
    static inline const QString argument = QStringLiteral("--daily-check-in");
    // Long enough for a reminder to wait through a morning away; over well before the
    // next day's firing, which would find the service still running and do nothing.
    static constexpr qint64 boundMs = qint64(12) * 3600 * 1000;

    enum class Outcome {
        handedOver,   // the running Tavrune shows it
        alreadyShown,   // another run shows today's reminder
        opened,   // the default action started Tavrune
        closed,   // the user or the server closed it
        dismissed,   // Tavrune's "Turn off daily check-in" closed it
        expired,   // the bound passed; closed
        failed,   // no notification service took it
    };

    struct Setup {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString tavruneService;   // the running Tavrune's bus name
        QString notificationService;
        QString ownName;   // held while the reminder shows, so that Tavrune can close it
        Clock *clock = nullptr;
        std::function<bool()> openTavrune;   // whether a Tavrune was started
    };
    // The session bus, the desktop's service, the real clock, and this program started detached.
    static Setup forSession();

    // The program and arguments that open Tavrune. Under the user manager the run lives in
    // the service's control group, which is emptied when the run ends; a scope of its own
    // keeps Tavrune running.
    static QStringList launchCommand(const QString &program, bool underUserManager, const QString &systemdRun);

    explicit DailyCheckInRun(Setup setup, QObject *parent = nullptr);
    ~DailyCheckInRun() override;

    void start();

    // The id the notification service gave the reminder, once it is shown.
    std::optional<uint> notificationId() const { return m_id; }

public Q_SLOTS:
    // Called over the bus by Tavrune: the reminder is no longer wanted.
    Q_SCRIPTABLE void Dismiss();

Q_SIGNALS:
    // Exactly once; `detail` says what went wrong when the outcome is a failure.
    void finished(DailyCheckInRun::Outcome outcome, const QString &detail);

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);
    void actionInvoked(uint id, const QString &actionKey);

private:
    void post();
    void close(Outcome outcome);
    void finish(Outcome outcome, const QString &detail = {});
    void release();

    Setup m_setup;
    std::optional<uint> m_id;
    bool m_ownsName = false;
    bool m_listening = false;
    bool m_dismissWaiting = false;
    std::optional<Outcome> m_closing;   // why the run closes its reminder
    bool m_finished = false;
    Clock::TimerId m_bound = 0;
};
