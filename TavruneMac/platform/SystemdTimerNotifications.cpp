/*
 * Keeps one daily reminder, the request whose identifier matches the setup, as a systemd user
 * timer and hands the other requests to the desktop notifications object. Public calls copy the
 * setup and queue the slow systemctl and file work on a one-thread pool; the continuation returns
 * to this object's thread, adjusts the desktop's schedule and emits settled. The reminder should
 * live in one place only, so the desktop's pending copy is dropped once the timer is known to
 * exist. Call start to bring an existing timer and the desktop's schedule in line.
 */
#include "platform/SystemdTimerNotifications.h"

#include "core/PrivateFile.h"
#include "platform/SystemdUnits.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {
// Applies to starting and to finishing separately, so one call can block for about a minute, which
// is why callers run on the worker.
constexpr int systemctlTimeoutMs = 30000;

struct Run {
    bool ok = false;
    QString output;   // standard output, else what went wrong
};

// systemctl --user with the arguments as a list: nothing passes through a shell.
Run systemctl(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("--user")} + arguments);
    process.start();
    if (!process.waitForStarted(systemctlTimeoutMs))
        return {false, process.errorString()};
    if (!process.waitForFinished(systemctlTimeoutMs)) {
        process.kill();
        // Reaps the killed process before QProcess is destroyed.
        process.waitForFinished();
        return {false, QStringLiteral("systemctl did not answer")};
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // The exit code means something only after a normal exit, so a crash counts as failure
    // whatever the code says.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {ok, ok ? out : QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// "offline" (and nothing at all) means no manager answers; any other state is one running.
bool managerRuns(const QString &program)
{
    const QString state = systemctl(program, {QStringLiteral("is-system-running")}).output;
    static const QStringList running{QStringLiteral("initializing"), QStringLiteral("starting"),
                                     QStringLiteral("running"),      QStringLiteral("degraded"),
                                     QStringLiteral("maintenance"),  QStringLiteral("stopping")};
    return running.contains(state.section(QLatin1Char('\n'), 0, 0));
}

QString unitPath(const SystemdTimerNotifications::Setup &setup, const QString &name)
{
    return QDir(setup.unitFolder).filePath(name);
}

// Stops and disables the timer and removes both files; what fails is logged only, as
// cancelling never fails visibly.
void removeUnits(const SystemdTimerNotifications::Setup &setup, bool manager)
{
    if (manager)
        systemctl(setup.systemctl, {QStringLiteral("stop"), SystemdUnits::timerName});
    // Disabling works on links on disk, so it runs without a manager too, and before the unit file
    // it names is deleted. It also fails when no timer was ever installed; the file check keeps
    // that case out of the log.
    if (const Run disabled = systemctl(setup.systemctl, {QStringLiteral("disable"), SystemdUnits::timerName});
        !disabled.ok && QFile::exists(unitPath(setup, SystemdUnits::timerName)))
        qWarning("The daily check-in timer could not be disabled: %s", qPrintable(disabled.output));
    for (const QString &name : {SystemdUnits::timerName, SystemdUnits::serviceName}) {
        QFile file(unitPath(setup, name));
        if (file.exists() && !file.remove())
            qWarning("%s could not be removed: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
    }
    // Makes the manager forget the units whose files are gone.
    if (manager)
        systemctl(setup.systemctl, {QStringLiteral("daemon-reload")});
}

// Returns no value on success, else the message for the caller.
std::optional<QString> writeUnit(const SystemdTimerNotifications::Setup &setup, const QString &name,
                                 const QString &text)
{
    if (!QDir().mkpath(setup.unitFolder))
        return QStringLiteral("%1 could not be created.").arg(setup.unitFolder);
    return PrivateFile::write(unitPath(setup, name), text.toUtf8());
}

std::optional<QString> installTimer(const SystemdTimerNotifications::Setup &setup,
                                    const Notifications::DailyTrigger &trigger)
{
    // The range check also makes the later narrowing to int harmless. This refusal and the next
    // return before any file is touched, so a timer installed earlier stays as it was.
    if (trigger.hour < 0 || trigger.hour > 23 || trigger.minute < 0 || trigger.minute > 59 || !trigger.repeats)
        return QStringLiteral("The trigger names no daily time.");
    const auto service = SystemdUnits::serviceUnit(setup.program, setup.argument);
    if (!service)
        return QStringLiteral("The program's path cannot be run by the user manager.");
    // The service goes first, so a timer file is not written when the service it should run could
    // not be.
    std::optional<QString> error = writeUnit(setup, SystemdUnits::serviceName, *service);
    if (!error)
        error = writeUnit(setup, SystemdUnits::timerName,
                          SystemdUnits::timerUnit(int(trigger.hour), int(trigger.minute), trigger.timeZone));
    const bool manager = managerRuns(setup.systemctl);
    if (!error) {
        // Enabling needs no running manager; the reload and restart below do, and are left out
        // without one.
        if (const Run r = systemctl(setup.systemctl, {QStringLiteral("enable"), SystemdUnits::timerName}); !r.ok)
            error = r.output;
    }
    if (!error && manager) {
        // Restart, not start: a timer already running takes the new time.
        for (const QStringList &arguments : {QStringList{QStringLiteral("daemon-reload")},
                                             QStringList{QStringLiteral("restart"), SystemdUnits::timerName}}) {
            // The order matters: restarting before the reload would use the old unit definition.
            if (const Run r = systemctl(setup.systemctl, arguments); !r.ok) {
                error = r.output;
                break;
            }
        }
    }
    // By now earlier files may be overwritten, so a failure removes everything. If enable succeeds
    // and restart fails, the timer is disabled, both files are deleted and the caller gets
    // restart's message, with no older timer left.
    if (error)
        removeUnits(setup, manager);
    return error;
}
}   // namespace

SystemdTimerNotifications::Setup SystemdTimerNotifications::forUser(const QString &identifier, const QString &argument)
{
    Setup setup;
    setup.systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    setup.unitFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
    // The running program's own path goes into the service, so start has to rewrite the service
    // after the program moves.
    setup.program = QCoreApplication::applicationFilePath();
    setup.argument = argument;
    setup.identifier = identifier;
    return setup;
}

SystemdTimerNotifications::SystemdTimerNotifications(FreedesktopNotifications &desktop, Setup setup, QObject *parent)
    : QObject(parent), m_desktop(desktop), m_setup(std::move(setup))
{
    m_worker.setMaxThreadCount(1);   // one change at a time, in order
}

// Waits for queued changes as well as the running one, since pool threads must not outlive the
// pool; this can block for as long as systemctl does.
SystemdTimerNotifications::~SystemdTimerNotifications() { m_worker.waitForDone(); }

void SystemdTimerNotifications::start()
{
    if (!usesTimer())
        return;
    const Setup setup = m_setup;
    QtConcurrent::run(&m_worker, [setup] {
        // The timer file alone decides whether the timer carries the reminder.
        if (!QFile::exists(unitPath(setup, SystemdUnits::timerName)))
            return false;
        const auto expected = SystemdUnits::serviceUnit(setup.program, setup.argument);
        QFile current(unitPath(setup, SystemdUnits::serviceName));
        // A missing or unreadable service file reads as empty, differs from the expected text and
        // is written again.
        const QByteArray text = current.open(QIODevice::ReadOnly) ? current.readAll() : QByteArray();
        if (expected && text != expected->toUtf8()) {
            if (const auto error = writeUnit(setup, SystemdUnits::serviceName, *expected))
                qWarning("The daily check-in could not name this program: %s", qPrintable(*error));
            else if (managerRuns(setup.systemctl))
                systemctl(setup.systemctl, {QStringLiteral("daemon-reload")});
        }
        return true;
    }).then(this, [this](bool timerExists) {
        const auto kept = m_desktop.pendingRequest(m_setup.identifier);
        if (timerExists)
            m_desktop.removePending({m_setup.identifier});
        else if (kept)
            add(*kept, [](const std::optional<QString> &) {});
        // This can come before a move begun by add above has ended; add emits settled again when
        // it has.
        emit settled();
    });
}

void SystemdTimerNotifications::requestAuthorization(int options, AuthorizationCallback answer)
{
    m_desktop.requestAuthorization(options, std::move(answer));
}

void SystemdTimerNotifications::add(const Request &request, AddCallback done)
{
    // Only the trigger reaches the timer; the request's title, body and sound are not passed on.
    if (!usesTimer() || request.identifier != m_setup.identifier) {
        m_desktop.add(request, std::move(done));
        return;
    }
    // The job works on copies, so it never reads this object's members from the pool thread.
    const Setup setup = m_setup;
    const DailyTrigger trigger = request.trigger;
    QtConcurrent::run(&m_worker, [setup, trigger] {
        return installTimer(setup, trigger);
    }).then(this, [this, done](const std::optional<QString> &error) {
        // The timer carries it now: the desktop's schedule must not fire it as well.
        if (!error)
            m_desktop.removePending({m_setup.identifier});
        // On failure the desktop's pending request is left alone and the caller gets the error;
        // settled follows either way.
        done(error);
        emit settled();
    });
}

void SystemdTimerNotifications::removePending(const QStringList &identifiers)
{
    // The reminder may be in either place, so it is removed from both.
    m_desktop.removePending(identifiers);
    if (!usesTimer() || !identifiers.contains(m_setup.identifier))
        return;
    const Setup setup = m_setup;
    // Shares the queue with add, so an add followed at once by a removal installs first and then
    // removes, leaving no timer behind.
    QtConcurrent::run(&m_worker, [setup] { removeUnits(setup, managerRuns(setup.systemctl)); }).then(this, [this] {
        emit settled();
    });
}

void SystemdTimerNotifications::removeDelivered(const QStringList &identifiers)
{
    m_desktop.removeDelivered(identifiers);
    // A reminder that the check-in run shows itself is closed by that run.
    if (!identifiers.contains(m_setup.identifier) || !m_setup.bus.isConnected() || m_setup.checkInName.isEmpty())
        return;
    auto dismiss =
        QDBusMessage::createMethodCall(m_setup.checkInName, checkInPath, checkInInterface, QStringLiteral("Dismiss"));
    // Without this the bus could launch the check-in program merely to dismiss a reminder it is
    // not showing.
    dismiss.setAutoStartService(false);
    m_setup.bus.asyncCall(dismiss);   // no check-in runs: nobody answers, nothing to close
}
