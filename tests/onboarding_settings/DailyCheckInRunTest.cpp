// The daily check-in's run, as the user timer starts it: the reminder handed to a running
// Tavrune, or shown through a stand-in notification service until it ends.
#include "onboarding_settings/DailyCheckInRun.h"

#include "core/SingleInstance.h"
#include "onboarding_settings/DailyCheckIn.h"
#include "platform/SystemdTimerNotifications.h"
#include "platform/SystemdUnits.h"
#include "support/FakeNotificationServer.h"
#include "support/FakeSystemctl.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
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
using Outcome = DailyCheckInRun::Outcome;

// Names of this test process only: test processes share the bus.
QString ownName(const char *what)
{
    // For process 4242, "CheckIn" becomes local.wendlow.TavruneTest.CheckIn.p4242. The p is needed
    // because an element of a well-known bus name may not begin with a digit.
    return QStringLiteral("local.wendlow.TavruneTest.%1.p%2")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid());
}

// Gives each test a virtual clock, a notification service on the session bus and a record of how
// runs ended. The members are public because the cases in TheRunEndsWithItsReminder reach them
// through a fixture reference, which C++ would refuse for protected members.
class DailyCheckInRunTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests themselves need no bus
        // check.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus";
        // Published under the name that setup() gives as notificationService; the two must stay
        // equal or the run finds no service.
        ASSERT_TRUE(server.publish(ownName("Notifications"), QStringLiteral("fake-notifications")));
    }

    // The result points to the fixture's clock and captures the fixture, so a run made from it
    // must not outlive the test.
    DailyCheckInRun::Setup setup()
    {
        DailyCheckInRun::Setup s;
        s.tavruneService = ownName("Tavrune");
        s.notificationService = ownName("Notifications");
        s.ownName = ownName("CheckIn");
        s.clock = &clock;
        // Counts the launch instead of starting a process, which lets the tests tell a launch from
        // a hand-over.
        s.openTavrune = [this] {
            ++launches;
            return true;
        };
        return s;
    }

    // Runs until it shows its reminder (or ends first).
    std::unique_ptr<DailyCheckInRun> startRun(const DailyCheckInRun::Setup &s)
    {
        auto run = std::make_unique<DailyCheckInRun>(s);
        // Connected before start(), so an outcome reported during start() is recorded too. The run
        // is also the context object, which ends the connection together with the run.
        QObject::connect(run.get(), &DailyCheckInRun::finished, run.get(), [this](Outcome o, const QString &detail) {
            outcomes.append(o);
            details.append(detail);
        });
        run->start();
        // Either a shown reminder or an early end stops the wait. EXPECT is used because the
        // ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return run->notificationId().has_value() || !outcomes.isEmpty(); }, 5000));
        return run;
    }

    VirtualClock clock;
    FakeNotificationServer server;
    int launches = 0;
    // Collects the outcomes of all runs in a test, so a test with several runs must clear it
    // before it judges the next one.
    QList<Outcome> outcomes;
    QStringList details;
};
}   // namespace

TEST_F(DailyCheckInRunTest, WithNoTavruneRunningItShowsTheReminderWhoseDefaultActionOpensTavrune)
{
    // Held in a variable for the whole test; a discarded result would destroy the run at once.
    const auto run = startRun(setup());
    ASSERT_EQ(server.shown.size(), 1);
    const auto &shown = server.shown[0];
    EXPECT_EQ(shown.appName, QStringLiteral("Tavrune"));
    EXPECT_EQ(shown.summary, QStringLiteral("A moment for a good reply"));
    EXPECT_EQ(shown.body, QStringLiteral("Open Tavrune to reconnect and check your conversations."));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("local.wendlow.Tavrune"));
    EXPECT_FALSE(shown.hints.contains(QStringLiteral("suppress-sound")));   // the desktop's default sound
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Tavrune")}));
    EXPECT_TRUE(outcomes.isEmpty()) << "the run stays while the reminder shows";

    server.invokeAction(shown.id + 7, QStringLiteral("default"));   // someone else's notification
    // Something that must not happen gives no event to wait for, so a fixed pause lets the signal
    // arrive before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(launches, 0);

    server.invokeAction(shown.id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.isEmpty(); }, 5000));
    EXPECT_EQ(outcomes, QList<Outcome>{Outcome::opened});
    EXPECT_EQ(launches, 1);
}

TEST_F(DailyCheckInRunTest, TheRunEndsWithItsReminder)
{
    const struct {
        const char *name;
        // Brings about the end of the reminder with the given id.
        std::function<void(DailyCheckInRunTest &, uint id)> end;
        Outcome outcome;
        // Whether the service must have been asked by the run to close the reminder; after a close
        // by the user there is nothing left to close.
        bool closedByRun;
    } cases[] = {
        {"closed by the user", [](DailyCheckInRunTest &t, uint id) { t.server.closeByUser(id); }, Outcome::closed,
         false},
        {"the bound passes",
         [](DailyCheckInRunTest &t, uint) {
             // Stops one millisecond short of the bound and then adds that millisecond, which pins
             // the limit exactly: still running at boundMs - 1, expired at boundMs.
             t.clock.advance(DailyCheckInRun::boundMs - 1);
             QTest::qWait(50);
             EXPECT_TRUE(t.outcomes.isEmpty());
             t.clock.advance(1);
         },
         Outcome::expired, true},
        // The settings' "Turn off daily check-in" in a Tavrune started after the reminder.
        {"turned off in Tavrune",
         [](DailyCheckInRunTest &t, uint) {
             // Hides the fixture's clock on purpose of scope: this Tavrune keeps its own time, so
             // its timers do not count in the check of pending timers below.
             VirtualClock clock;
             FreedesktopNotifications desktop(clock, QDBusConnection::sessionBus(), QTimeZone::utc(),
                                              ownName("Notifications"));
             SystemdTimerNotifications::Setup s;
             s.identifier = DailyCheckIn::identifier;
             // Must be the name the run takes as ownName in setup(), as this is how the two sides
             // are tied together.
             s.checkInName = ownName("CheckIn");
             SystemdTimerNotifications notifications(desktop, s);
             // The weaker form goes first: the run has to survive it before removeDelivered() ends
             // the run.
             DailyCheckIn::cancelPending(notifications);
             QTest::qWait(100);
             EXPECT_TRUE(t.outcomes.isEmpty()) << "the pending form leaves a reminder on show";
             notifications.removeDelivered({DailyCheckIn::identifier});
             EXPECT_TRUE(QTest::qWaitFor([&] { return !t.outcomes.isEmpty(); }, 5000));
         },
         Outcome::dismissed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // startRun() stops waiting as soon as this list has an entry, so a leftover outcome would
        // end the next wait before the reminder shows.
        outcomes.clear();
        server.closed.clear();
        const auto run = startRun(setup());
        ASSERT_TRUE(run->notificationId());
        const uint id = *run->notificationId();
        c.end(*this, id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.isEmpty(); }, 5000));
        EXPECT_EQ(outcomes, QList<Outcome>{c.outcome});
        // Compares the whole list, so closing a second id or the same id twice fails as well.
        EXPECT_EQ(server.closed, c.closedByRun ? QList<uint>{id} : QList<uint>{});
        EXPECT_EQ(launches, 0);
        // Checked while the run object still exists: finishing must drop the timer for the bound,
        // without help from the destructor.
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

TEST_F(DailyCheckInRunTest, OneReminderAtATimeAndAFailureSaysWhy)
{
    // Stays alive through the test, so its reminder and its bus name remain in place for the runs
    // that follow.
    const auto first = startRun(setup());
    ASSERT_EQ(server.shown.size(), 1);
    // Another run is another process: another connection to the bus.
    const QString secondBus = QStringLiteral("tavrune-second-run");
    auto secondSetup = setup();
    // Over the shared connection both runs would be the same bus client, and the name could not
    // tell them apart.
    secondSetup.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, secondBus);
    auto second = startRun(secondSetup);
    // The single entry belongs to the second run and shows that the first has not ended.
    EXPECT_EQ(outcomes, QList<Outcome>{Outcome::alreadyShown});
    EXPECT_EQ(server.shown.size(), 1);
    // The run goes before its connection is closed, since it works on that connection.
    second.reset();
    QDBusConnection::disconnectFromBus(secondBus);

    outcomes.clear();
    details.clear();
    auto s = setup();
    // The first run still holds the usual name; with that name this run would end as alreadyShown
    // and never reach the missing service.
    s.ownName = ownName("CheckInElsewhere");
    // A name that the test publishes nowhere, so showing the reminder has to fail.
    s.notificationService = ownName("NoNotifications");
    const auto lonely = startRun(s);
    ASSERT_EQ(outcomes, QList<Outcome>{Outcome::failed});
    EXPECT_TRUE(details[0].startsWith(QStringLiteral("The notification service did not take the daily check-in")));
}

TEST_F(DailyCheckInRunTest, WithTavruneRunningExactlyOneReminderShows)
{
    QTemporaryDir home;
    FakeSystemctl systemctl;
    // Settings outlast a single test, so entries kept by an earlier one are removed before desktop
    // is created.
    QSettings().remove(FreedesktopNotifications::settingsKey);
    // The running Tavrune: its notifications, the timer scheduling, and its single instance
    // on a connection of its own (another process).
    FreedesktopNotifications desktop(clock, QDBusConnection::sessionBus(), QTimeZone::utc(), ownName("Notifications"));
    SystemdTimerNotifications::Setup timerSetup;
    // Scheduling talks to the fake systemctl and writes its units below the temporary folder,
    // leaving the user's real timers alone.
    timerSetup.systemctl = systemctl.program();
    timerSetup.unitFolder = home.filePath(QStringLiteral("systemd/user"));
    timerSetup.program = QStringLiteral("/usr/bin/tavrune");
    timerSetup.argument = DailyCheckInRun::argument;
    timerSetup.identifier = DailyCheckIn::identifier;
    SystemdTimerNotifications notifications(desktop, timerSetup);
    const QString instanceBus = QStringLiteral("tavrune-running-instance");
    // Held by pointer so that it can be destroyed before its connection is closed at the end.
    auto instance = std::make_unique<SingleInstance>(
        home.filePath(QStringLiteral("tavrune.lock")),
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, instanceBus), ownName("Tavrune"));
    // Owning this name is what the later run looks for through tavruneService, so the claim has to
    // succeed first.
    ASSERT_EQ(instance->claim(QString(), {}), SingleInstance::Outcome::primary);
    // Takes the running application's part: a check-in request from the timer's run becomes a
    // notification through desktop.
    QObject::connect(instance.get(), &SingleInstance::checkInRequested, &desktop,
                     [&desktop] { desktop.deliver(DailyCheckIn::request(OnboardingProfile())); });
    // Set up before the action is invoked, so the signal cannot be missed.
    QSignalSpy opened(&desktop, &FreedesktopNotifications::opened);

    OnboardingProfile profile;
    profile.reminderHour = 9;
    profile.reminderMinute = 0;
    profile.timeZone = QStringLiteral("UTC");
    std::optional<QString> notice;
    DailyCheckIn::schedule(notifications, profile, [&](const QString &text) { notice = text; });
    // Scheduling answers through the callback, and the timer file is expected to exist once the
    // notice has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, 10000));
    EXPECT_EQ(*notice, DailyCheckIn::scheduledNotice);
    EXPECT_TRUE(QFile::exists(timerSetup.unitFolder + QStringLiteral("/tavrune-checkin.timer")));

    // The day passes 9:00 in Tavrune: its own schedule stays silent while the timer exists.
    clock.advance(qint64(10) * 3600 * 1000);
    QTest::qWait(100);
    EXPECT_TRUE(server.shown.isEmpty());

    // The timer's run hands the reminder over instead of showing a second one.
    const auto run = startRun(setup());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.isEmpty(); }, 5000));
    EXPECT_EQ(outcomes, QList<Outcome>{Outcome::handedOver});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 5000));
    // The wait above ends with the first reminder; this pause gives a wrongly sent second one time
    // to arrive before the count is checked again.
    QTest::qWait(100);
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0].summary, DailyCheckIn::title);
    EXPECT_EQ(server.shown[0].body, DailyCheckIn::body);
    EXPECT_EQ(server.shown[0].actions.value(0), QStringLiteral("default"));

    // Its default action brings the running Tavrune's window.
    server.invokeAction(server.shown[0].id, QStringLiteral("default"));
    ASSERT_TRUE(opened.wait(5000));
    // The first argument of the signal is the identifier of the notification that was opened.
    EXPECT_EQ(opened.takeFirst().value(0).toString(), DailyCheckIn::identifier);
    // The open instance reacts to the action itself, so no launch is counted.
    EXPECT_EQ(launches, 0);

    // Same order as for the second run above: first the user of the connection, then the
    // connection.
    instance.reset();
    QDBusConnection::disconnectFromBus(instanceBus);
}

TEST_F(DailyCheckInRunTest, OpeningTavruneFromTheTimersRunLeavesTheServicesControlGroup)
{
    // The second argument tells whether the launch comes from the timer's service. With false the
    // program starts directly. With true it goes through systemd-run --scope, which gives it a
    // scope unit of its own, so it is not stopped along with the service. An empty path for
    // systemd-run falls back to the direct start.
    const QString program = QStringLiteral("/opt/tavrune/tavrune");
    EXPECT_EQ(DailyCheckInRun::launchCommand(program, false, QStringLiteral("/usr/bin/systemd-run")),
              QStringList{program});
    EXPECT_EQ(DailyCheckInRun::launchCommand(program, true, QStringLiteral("/usr/bin/systemd-run")),
              (QStringList{QStringLiteral("/usr/bin/systemd-run"), QStringLiteral("--user"), QStringLiteral("--scope"),
                           QStringLiteral("--collect"), QStringLiteral("--quiet"), QStringLiteral("--"), program}));
    EXPECT_EQ(DailyCheckInRun::launchCommand(program, true, QString()), QStringList{program});
}

// The service's command itself, on a session bus of its own holding only a notification
// service: no Tavrune runs there.
TEST(DailyCheckInRunProgram, TheServicesCommandPostsTheReminderWithNoTavruneRunning)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon";
    const QString program = QStringLiteral(TAVRUNE_BUILD_DIR "/tavrune");
    ASSERT_TRUE(QFile::exists(program)) << "build the tavrune target first";
    const QString service = SystemdUnits::serviceUnit(program, DailyCheckInRun::argument).value();
    // Ties the unit file to this test: the program and argument written there are the ones started
    // below.
    ASSERT_TRUE(service.contains(QStringLiteral("ExecStart=\"%1\" --daily-check-in\n").arg(program)));

    QProcess bus;
    // --nofork keeps the daemon as this process's child, so kill() reaches it, and
    // --print-address=1 writes its address to standard output, where readLine() finds it.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QTemporaryDir home;
    int exitCode = -1;
    {
        // The inner block ends the connection of the service and the program's process while the
        // private bus is still running.
        FakeNotificationServer server;
        ASSERT_TRUE(server.publish(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("e2e-notifications"),
                                   address));

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the program to the private bus; the inherited address would lead it to the
        // desktop's real session.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Home, data and config all point into the temporary folder, so the program leaves real
        // user files alone and its traces can be checked afterwards.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // The command has to work without an X display and without a platform plugin chosen by the
        // test environment.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        run.setProcessEnvironment(env);
        run.start(program, {DailyCheckInRun::argument});
        // The notification service lives in this process, so events must be processed while
        // waiting; a blocking wait on the process would keep it from answering.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty(); }, 10000))
            << run.readAllStandardError().toStdString();
        EXPECT_EQ(server.shown[0].summary, QStringLiteral("A moment for a good reply"));
        EXPECT_EQ(server.shown[0].body, QStringLiteral("Open Tavrune to reconnect and check your conversations."));
        EXPECT_EQ(run.state(), QProcess::Running) << "it stays while the reminder shows";

        server.closeByUser(server.shown[0].id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 10000));
        exitCode = run.exitCode();
        // A program that did not end by itself is stopped here, after its exit code was read, so
        // that it does not outlive the test.
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished();
        }
    }
    EXPECT_EQ(exitCode, 0);
    // No lock file, no private folder, no sealed file.
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral("data/Wendlow"))).exists());
    bus.kill();
    bus.waitForFinished();
}
