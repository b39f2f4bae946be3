/*
 * Checks how the daily check-in is handed to a systemd user timer, and when it stays with the
 * in-process notification schedule instead. The object under test wraps that schedule, called
 * desktop here: for the check-in it writes a timer and a service unit and runs systemctl, and
 * other requests go through to desktop. A fake systemctl records its calls, so the tests compare
 * exact command sequences as well as the files left behind. The work finishes asynchronously, so
 * the helpers run the event loop until the callback or the settled signal arrives. Stored requests
 * live in QSettings, which is shared between tests and therefore cleared around each one.
 */
#include "platform/SystemdTimerNotifications.h"

#include "platform/SystemdUnits.h"
#include "support/FakeSystemctl.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const QString checkIn = QStringLiteral("tavrune.daily-checkin");
// The space in the path makes the service unit depend on correct quoting.
const QString program = QStringLiteral("/opt/Tavrune Apps/tavrune");

// Without a zone the request names none, and the timer unit is expected to be built without one
// too.
Notifications::Request dailyAt(int hour, int minute, std::optional<QString> zone = std::nullopt,
                               const QString &identifier = checkIn)
{
    Notifications::Request request;
    request.identifier = identifier;
    request.title = QStringLiteral("A moment for a good reply");
    request.body = QStringLiteral("Open Tavrune to reconnect and check your conversations.");
    request.trigger = {hour, minute, std::move(zone), true};
    return request;
}

// A file that cannot be opened reads as an empty string, so a missing unit shows up as a failed
// comparison with the expected text.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class SystemdTimerNotificationsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The timer goes while desktop still exists and before the settings are cleared, so it
        // cannot act on either afterwards.
        timer.reset();
        QSettings().remove(FreedesktopNotifications::settingsKey);
    }

    // Returned by value so that a test can change one field, such as the program path, before
    // building its own object. An empty systemctl path stands for a machine without it.
    SystemdTimerNotifications::Setup setup(const QString &systemctl) const
    {
        SystemdTimerNotifications::Setup s;
        s.systemctl = systemctl;
        s.unitFolder = unitFolder();
        s.program = program;
        s.argument = QStringLiteral("--daily-check-in");
        s.identifier = checkIn;
        s.checkInName.clear();
        return s;
    }
    void make(const QString &systemctl)
    {
        // The new object is built before the assignment destroys the previous one, so for a moment
        // both refer to the same desktop and unit folder.
        timer = std::make_unique<SystemdTimerNotifications>(desktop, setup(systemctl));
    }

    // The path below config matches where systemd looks for user units under XDG_CONFIG_HOME. The
    // test with the real systemctl relies on that.
    QString unitFolder() const { return home.filePath(QStringLiteral("config/systemd/user")); }
    QString timerFile() const { return unitFolder() + QLatin1Char('/') + SystemdUnits::timerName; }
    QString serviceFile() const { return unitFolder() + QLatin1Char('/') + SystemdUnits::serviceName; }

    // Returns the error passed to the callback, so an empty result means success. That is why
    // callers write EXPECT_FALSE around it.
    std::optional<QString> addAndWait(const Notifications::Request &request)
    {
        bool answered = false;
        std::optional<QString> result;
        timer->add(request, [&](const std::optional<QString> &error) {
            answered = true;
            result = error;
        });
        // Runs the event loop, which the systemctl processes need in order to report back, and
        // returns as soon as the answer is there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        return result;
    }
    void removeAndWait()
    {
        QSignalSpy settled(timer.get(), &SystemdTimerNotifications::settled);
        // QSignalSpy::wait counts only signals that arrive after it is called. This helper
        // therefore needs settled to come later from the event loop, not from within
        // removePending.
        timer->removePending({checkIn});
        EXPECT_TRUE(settled.wait(10000));
    }

    // Before the desktop is made, which reads the stored requests.
    bool cleared = (QSettings().remove(FreedesktopNotifications::settingsKey), true);
    QTemporaryDir home;
    // Declared before desktop, which is built with it; members are constructed in this order and
    // destroyed in reverse.
    VirtualClock clock;
    // No notification service answers on this name; the desktop keeps its schedule only.
    FreedesktopNotifications desktop{clock, QDBusConnection::sessionBus(), QTimeZone::utc(),
                                     QStringLiteral("org.tavrune.NobodyHere")};
    FakeSystemctl systemctl;
    // Last, so that it is destroyed before the desktop it was given.
    std::unique_ptr<SystemdTimerNotifications> timer;
};
}   // namespace

TEST_F(SystemdTimerNotificationsTest, SchedulingWritesTheUnitsAndEnablesTheTimer)
{
    const struct {
        const char *manager;
        QStringList calls;
    } cases[] = {
        // Without a manager only the link is made; the timer starts with the next login.
        {"offline", {"--user is-system-running", "--user enable tavrune-checkin.timer"}},
        {"running",
         {"--user is-system-running", "--user enable tavrune-checkin.timer", "--user daemon-reload",
          "--user restart tavrune-checkin.timer"}},
    };
    // One object serves both cases, so the state of the manager has to be asked anew for each
    // request. That is why is-system-running comes first in both lists.
    make(systemctl.program());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manager);
        systemctl.setManager(QString::fromLatin1(c.manager));
        systemctl.clearCalls();
        EXPECT_FALSE(addAndWait(dailyAt(9, 30, QStringLiteral("Europe/Lisbon"))));
        EXPECT_EQ(systemctl.calls(), c.calls);
        EXPECT_EQ(readFile(timerFile()), SystemdUnits::timerUnit(9, 30, QStringLiteral("Europe/Lisbon")));
        EXPECT_EQ(readFile(serviceFile()), SystemdUnits::serviceUnit(program, QStringLiteral("--daily-check-in")));
        // The timer carries it: the in-process schedule holds nothing that could fire as well.
        EXPECT_TRUE(desktop.pendingIdentifiers().isEmpty());
    }
}

TEST_F(SystemdTimerNotificationsTest, SchedulingAgainMovesTheTime)
{
    make(systemctl.program());
    EXPECT_FALSE(addAndWait(dailyAt(9, 30, QStringLiteral("Europe/Lisbon"))));
    EXPECT_FALSE(addAndWait(dailyAt(18, 45)));
    EXPECT_EQ(readFile(timerFile()), SystemdUnits::timerUnit(18, 45, std::nullopt));
    // Two files, the timer and its service: the second request overwrote the first pair and left
    // no other unit behind.
    EXPECT_EQ(QDir(unitFolder()).entryList(QDir::Files).size(), 2);
}

TEST_F(SystemdTimerNotificationsTest, CancellingStopsAndDisablesTheTimerAndRemovesBothFiles)
{
    // With a manager the order matters: the timer is stopped while its unit is still known, and
    // the reload comes last so that the manager forgets the removed files.
    const struct {
        const char *manager;
        QStringList calls;
    } cases[] = {
        {"offline", {"--user is-system-running", "--user disable tavrune-checkin.timer"}},
        {"running",
         {"--user is-system-running", "--user stop tavrune-checkin.timer", "--user disable tavrune-checkin.timer",
          "--user daemon-reload"}},
    };
    make(systemctl.program());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manager);
        systemctl.setManager(QString::fromLatin1(c.manager));
        EXPECT_FALSE(addAndWait(dailyAt(9, 30)));
        // Drops the calls made by scheduling, so that only those of the cancellation are compared.
        systemctl.clearCalls();
        removeAndWait();
        EXPECT_EQ(systemctl.calls(), c.calls);
        EXPECT_FALSE(QFile::exists(timerFile()));
        EXPECT_FALSE(QFile::exists(serviceFile()));
    }
    // Nothing scheduled: cancelling again is harmless.
    removeAndWait();
    // The helper also checked that settled is emitted when there is nothing to undo, so a waiting
    // caller is not left hanging.
    EXPECT_FALSE(QFile::exists(timerFile()));
}

TEST_F(SystemdTimerNotificationsTest, AFailedSchedulingLeavesNoTimer)
{
    // Each step fails under a manager state in which it is reached: restart is run only when a
    // manager is running.
    const struct {
        const char *failing;
        const char *manager;
    } cases[] = {{"enable", "offline"}, {"restart", "running"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failing);
        FakeSystemctl failing;
        failing.setManager(QString::fromLatin1(c.manager));
        failing.fail(QString::fromLatin1(c.failing));
        make(failing.program());
        const auto error = addAndWait(dailyAt(9, 30));
        ASSERT_TRUE(error.has_value());
        // The message has to name the step that failed, for example "Failed to enable".
        EXPECT_TRUE(error->contains(QStringLiteral("Failed to ") + c.failing)) << error->toStdString();
        // The undo runs disable even if enable was the step that failed, so no link can remain to
        // a unit that is then deleted.
        EXPECT_TRUE(failing.calls().contains("--user disable tavrune-checkin.timer"));
        EXPECT_FALSE(QFile::exists(timerFile()));
        EXPECT_FALSE(QFile::exists(serviceFile()));
        // The failure is reported and the request is not quietly moved to the in-process schedule,
        // where it would fire although the caller was told it failed.
        EXPECT_TRUE(desktop.pendingIdentifiers().isEmpty());
    }

    // A program path the manager could not run is refused before anything is written.
    auto s = setup(systemctl.program());
    // The apostrophe makes this path unacceptable for the service unit.
    s.program = QStringLiteral("/opt/it's/tavrune");
    timer = std::make_unique<SystemdTimerNotifications>(desktop, s);
    systemctl.clearCalls();
    EXPECT_TRUE(addAndWait(dailyAt(9, 30)).has_value());
    EXPECT_FALSE(QFile::exists(timerFile()));
    EXPECT_FALSE(systemctl.calls().contains("--user enable tavrune-checkin.timer"));
}

TEST_F(SystemdTimerNotificationsTest, WithoutSystemctlTheSchedulingStaysInTavrune)
{
    make(QString());
    EXPECT_FALSE(timer->usesTimer());
    EXPECT_FALSE(addAndWait(dailyAt(9, 30)));
    EXPECT_EQ(desktop.pendingIdentifiers(), QStringList{checkIn});
    EXPECT_FALSE(QFile::exists(timerFile()));
    // Called directly, without waiting for settled: with no systemctl to run, the request must be
    // gone from desktop when the call returns.
    timer->removePending({checkIn});
    EXPECT_TRUE(desktop.pendingIdentifiers().isEmpty());

    // Another request never becomes the check-in's timer, wherever systemctl is.
    make(systemctl.program());
    // Only the identifier given in the setup is turned into the timer; this one differs and stays
    // in process.
    EXPECT_FALSE(addAndWait(dailyAt(8, 0, std::nullopt, QStringLiteral("other"))));
    EXPECT_EQ(desktop.pendingIdentifiers(), QStringList{QStringLiteral("other")});
    EXPECT_FALSE(QFile::exists(timerFile()));
}

TEST_F(SystemdTimerNotificationsTest, ALaunchNamesAMovedProgramAndLeavesOneSchedule)
{
    make(systemctl.program());
    EXPECT_FALSE(addAndWait(dailyAt(9, 30)));
    // Then the program moved; an in-process request of an older Tavrune is there as well.
    QFile::remove(serviceFile());
    QFile old(serviceFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(
        SystemdUnits::serviceUnit(QStringLiteral("/old/place/tavrune"), QStringLiteral("--daily-check-in"))->toUtf8());
    old.close();
    bool added = false;
    // Goes to desktop directly and past the timer, which leaves the check-in scheduled twice: once
    // by the units and once in process.
    desktop.add(dailyAt(9, 30), [&](const std::optional<QString> &) { added = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, 2000));

    // A new object over the same files and settings stands for the next launch.
    make(systemctl.program());
    QSignalSpy settled(timer.get(), &SystemdTimerNotifications::settled);
    timer->start();
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(readFile(serviceFile()), SystemdUnits::serviceUnit(program, QStringLiteral("--daily-check-in")));
    // The timer wins and the in-process copy is dropped, otherwise the check-in would appear twice
    // a day.
    EXPECT_TRUE(desktop.pendingIdentifiers().isEmpty());

    // Without a timer, a request that an older Tavrune kept in process moves to the timer.
    removeAndWait();
    added = false;
    desktop.add(dailyAt(7, 15, QStringLiteral("Europe/Paris")), [&](const std::optional<QString> &) { added = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, 2000));
    make(systemctl.program());
    QSignalSpy moved(timer.get(), &SystemdTimerNotifications::settled);
    timer->start();
    // Waits for both halves of the move, whichever comes first: the timer file exists and desktop
    // has let go of the request.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(timerFile()) && desktop.pendingIdentifiers().isEmpty(); }, 10000));
    // Hour, minute and zone all come from the stored request, as nothing was added through the
    // timer object in this launch.
    EXPECT_EQ(readFile(timerFile()), SystemdUnits::timerUnit(7, 15, QStringLiteral("Europe/Paris")));
}

TEST_F(SystemdTimerNotificationsTest, RealSystemctlEnablesAndDisablesWithoutAManager)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (real.isEmpty())
        GTEST_SKIP() << "systemctl is not installed";
    // Its own config folder, and a runtime folder where no manager listens.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // qgetenv returns an empty array for an unset variable too, so this flag decides at the end
    // between restoring the value and unsetting it.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    // systemctl inherits the environment of this process, so it now looks for user units in the
    // same folder that unitFolder() names.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    // Compares the printed state, not the exit code. The output ends in a newline, hence
    // trimmed().
    auto isEnabled = [&] {
        QProcess probe;
        probe.start(real, {QStringLiteral("--user"), QStringLiteral("is-enabled"), SystemdUnits::timerName});
        probe.waitForFinished(30000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };

    make(real);
    const auto error = addAndWait(dailyAt(9, 30, QStringLiteral("Europe/Lisbon")));
    // The message is evaluated only when the check fails, and then error holds a value.
    EXPECT_FALSE(error) << error->toStdString();
    EXPECT_EQ(isEnabled(), QStringLiteral("enabled"));
    // Enabling is this link: it is what makes the timer start with timers.target at the next
    // login.
    EXPECT_TRUE(
        QFileInfo(unitFolder() + QStringLiteral("/timers.target.wants/") + SystemdUnits::timerName).isSymLink());
    removeAndWait();
    // The unit file is gone by now, so the answer need not be "disabled"; it just must not be
    // "enabled".
    EXPECT_NE(isEnabled(), QStringLiteral("enabled"));
    EXPECT_FALSE(QFile::exists(timerFile()));
    EXPECT_FALSE(QFileInfo::exists(unitFolder() + QStringLiteral("/timers.target.wants/") + SystemdUnits::timerName));

    // The checks since the variables were changed are all EXPECTs, which do not leave the test, so
    // the environment is put back after a failed one too. An ASSERT added above would skip this.
    qputenv("XDG_CONFIG_HOME", oldConfig);
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
