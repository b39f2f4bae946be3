/*
 * Runs the notification code over a real session bus against a fake server, while a virtual clock
 * decides when reminders fall due. A test adds a request, advances the clock, and then looks at
 * what the server was asked to show or close. Two kinds of time are involved: the clock moves only
 * when a test advances it, but bus messages need real time and a running event loop, hence the
 * waits after each advance. Pending requests are also kept in QSettings, so the fixture clears
 * that key before each test, and some tests build a second object to see what is read back.
 */
#include "platform/FreedesktopNotifications.h"

#include "support/FakeNotificationServer.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// 2026-01-01 00:00 UTC on the virtual clock; the device zone is UTC.
constexpr qint64 kStartMs = qint64(788918400.0 + 978307200.0) * 1000;
constexpr qint64 kHourMs = 3600 * 1000;

// The identifier is the same for each call, so two requests from here compete for one pending
// place. With no zone in the trigger the time is read in the device's zone, which the fixture sets
// to UTC. The hour is not checked, which lets a test pass 25.
Notifications::Request dailyAt(int hour, int minute)
{
    Notifications::Request request;
    request.identifier = QStringLiteral("tavrune.daily-checkin");
    request.title = QStringLiteral("A moment for a good reply");
    request.body = QStringLiteral("Open Tavrune to reconnect and check your conversations.");
    request.trigger = {hour, minute, std::nullopt, true};
    return request;
}

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Requests are loaded from this key on construction, so leftovers from an earlier test
        // would appear as pending here.
        QSettings().remove(FreedesktopNotifications::settingsKey);
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // A name of this process only: test processes may share the bus.
        serviceName = QStringLiteral("org.tavrune.TestNotifications.p%1").arg(QCoreApplication::applicationPid());
        // A failed assertion in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server.publish(serviceName, QStringLiteral("fake-notification-server")));
        notifications = std::make_unique<FreedesktopNotifications>(clock, QDBusConnection::sessionBus(),
                                                                   QTimeZone::utc(), serviceName);
    }
    void TearDown() override
    {
        // Also runs after a skipped SetUp, when the pointer is still null and reset does nothing.
        notifications.reset();
    }

    // Returns the error from the callback, or nothing when the request was accepted. The separate
    // flag is needed because an empty result looks the same before the answer as after a success.
    // qWaitFor keeps the event loop running, so an answer that arrives later over the bus is still
    // received.
    std::optional<QString> addAndWait(const Notifications::Request &request)
    {
        bool answered = false;
        std::optional<QString> result;
        notifications->add(request, [&](const std::optional<QString> &error) {
            answered = true;
            result = error;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
        return result;
    }

    // Stands in for a restart of the application: the new object shares the clock, the bus and the
    // service name, but can learn of earlier requests only from the stored settings.
    std::unique_ptr<FreedesktopNotifications> reopen()
    {
        return std::make_unique<FreedesktopNotifications>(clock, QDBusConnection::sessionBus(), QTimeZone::utc(),
                                                          serviceName);
    }

    // Members are destroyed in reverse order, so the notifications object goes before the server
    // and the clock it was built with.
    VirtualClock clock;
    FakeNotificationServer server;
    QString serviceName;
    std::unique_ptr<FreedesktopNotifications> notifications;
};
}

TEST_F(FreedesktopNotificationsTest, AuthorizationFollowsWhetherTheServiceAnswers)
{
    std::optional<Notifications::AuthorizationAnswer> answer;
    notifications->requestAuthorization(Notifications::Alert | Notifications::Sound,
                                        [&](const Notifications::AuthorizationAnswer &a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(answer->kind, Notifications::AuthorizationAnswer::Kind::Granted);

    FreedesktopNotifications absent(clock, QDBusConnection::sessionBus(), QTimeZone::utc(),
                                    QStringLiteral("org.tavrune.NobodyHere"));
    // Without the reset the wait below would end at once on the earlier Granted answer.
    answer.reset();
    absent.requestAuthorization(Notifications::Alert, [&](const Notifications::AuthorizationAnswer &a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(answer->kind, Notifications::AuthorizationAnswer::Kind::Refused);
}

TEST_F(FreedesktopNotificationsTest, DailyRequestIsShownAtItsTimeEveryDay)
{
    EXPECT_FALSE(addAndWait(dailyAt(9, 0)));
    // The virtual clock starts at midnight UTC, so 9:00 is nine hours after the start.
    EXPECT_EQ(notifications->nextFireMs(QStringLiteral("tavrune.daily-checkin")), kStartMs + 9 * kHourMs);

    // Stops one millisecond short of the firing, so that together with the next advance the exact
    // moment is pinned down.
    clock.advance(9 * kHourMs - 1);
    // Gives a reminder sent too early time to cross the bus. Checking straight away would pass
    // even if one were on its way.
    QTest::qWait(50);
    EXPECT_TRUE(server.shown.isEmpty());

    clock.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 2000));
    EXPECT_EQ(server.shown[0].appName, QStringLiteral("Tavrune"));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("A moment for a good reply"));
    EXPECT_EQ(server.shown[0].body, QStringLiteral("Open Tavrune to reconnect and check your conversations."));
    EXPECT_FALSE(server.shown[0].hints.contains(QStringLiteral("suppress-sound")));
    EXPECT_EQ(server.shown[0].hints.value(QStringLiteral("desktop-entry")), QStringLiteral("local.wendlow.Tavrune"))
        << "the server cannot find the application's name and icon";
    // Once shown, the request is already set for the next day: 24 + 9 = 33 hours after the start.
    // The 24-hour advance below lands exactly there.
    EXPECT_EQ(notifications->nextFireMs(QStringLiteral("tavrune.daily-checkin")), kStartMs + 33 * kHourMs);

    clock.advance(24 * kHourMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 2; }, 2000));
}

TEST_F(FreedesktopNotificationsTest, SchedulingAgainReplacesThePendingRequest)
{
    EXPECT_FALSE(addAndWait(dailyAt(9, 0)));
    EXPECT_FALSE(addAndWait(dailyAt(18, 45)));
    EXPECT_EQ(notifications->pendingIdentifiers(), QStringList{QStringLiteral("tavrune.daily-checkin")});
    EXPECT_EQ(notifications->nextFireMs(QStringLiteral("tavrune.daily-checkin")),
              kStartMs + 18 * kHourMs + 45 * 60 * 1000);

    // One step passes both 9:00 and 18:45, so a surviving first request would show a second
    // reminder.
    clock.advance(19 * kHourMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(server.shown.size(), 1);   // the 9:00 one is gone
}

TEST_F(FreedesktopNotificationsTest, RemovalOfPendingAndOfShownReminders)
{
    EXPECT_FALSE(addAndWait(dailyAt(9, 0)));
    clock.advance(9 * kHourMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 2000));
    QTest::qWait(50);   // the service's id comes back

    // Pending only: the shown reminder stays; no more firings.
    notifications->removePending({QStringLiteral("tavrune.daily-checkin")});
    EXPECT_TRUE(notifications->pendingIdentifiers().isEmpty());
    // Moves from hour 9 to hour 57, past the firings that would have come at hours 33 and 57.
    clock.advance(48 * kHourMs);
    QTest::qWait(50);
    EXPECT_EQ(server.shown.size(), 1);
    EXPECT_TRUE(server.closed.isEmpty());

    // Shown ones: closed by the id the service gave.
    notifications->removeDelivered({QStringLiteral("tavrune.daily-checkin")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed.size() == 1; }, 2000));
    EXPECT_EQ(server.closed[0], 101u);

    // Nothing left to remove: both forms do nothing.
    notifications->removePending({QStringLiteral("tavrune.daily-checkin")});
    // The first removal must also forget the shown id, or this call would close it a second time.
    notifications->removeDelivered({QStringLiteral("tavrune.daily-checkin")});
    QTest::qWait(50);
    EXPECT_EQ(server.closed.size(), 1);
}

TEST_F(FreedesktopNotificationsTest, RefusesATriggerWithoutATimeOfDay)
{
    // The refusal comes through the same callback as a success, as error text, and nothing may be
    // left pending.
    const auto error = addAndWait(dailyAt(25, 0));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(notifications->pendingIdentifiers().isEmpty());
}

TEST_F(FreedesktopNotificationsTest, PendingRequestsOutliveARestart)
{
    EXPECT_FALSE(addAndWait(dailyAt(9, 0)));
    // The new object is built before the assignment destroys the old one. The request must
    // therefore be in the settings as soon as it is accepted, not written at shutdown.
    notifications = reopen();
    EXPECT_EQ(notifications->pendingIdentifiers(), QStringList{QStringLiteral("tavrune.daily-checkin")});
    clock.advance(9 * kHourMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 2000));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("A moment for a good reply"));

    notifications->removePending({QStringLiteral("tavrune.daily-checkin")});
    // Removal has to reach the settings as well, or the reminder would come back after a restart.
    notifications = reopen();
    EXPECT_TRUE(notifications->pendingIdentifiers().isEmpty());
}

TEST_F(FreedesktopNotificationsTest, DamagedStoredRequestsAreDropped)
{
    const QByteArray valid = R"({"identifier":"ok","title":"t","body":"b","defaultSound":true,"hour":9,"minute":0,"repeats":true})";
    // In the mixed case each entry is judged alone: a bare number, an identifier that is not a
    // string, hour 30 and a numeric time zone are dropped, while the good entry between them still
    // loads. The last two match the good entry apart from their identifier and that one field, so
    // only that field can be the reason.
    const struct {
        const char *name;
        QByteArray stored;
        QStringList loaded;
    } cases[] = {
        {"not JSON", "{{{", {}},
        {"not an array", R"({"identifier":"x"})", {}},
        {"bad entries beside a good one",
         "[7, {\"identifier\":5}, " + valid
             + R"(, {"identifier":"late","title":"t","body":"b","defaultSound":true,"hour":30,"minute":0,"repeats":true})"
             + R"(, {"identifier":"zone","title":"t","body":"b","defaultSound":true,"hour":9,"minute":0,"repeats":true,"timeZone":4}])",
         {"ok"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The stored value has to be in place before reopen, because the new object reads it while
        // it is being built.
        QSettings().setValue(FreedesktopNotifications::settingsKey, c.stored);
        notifications = reopen();
        EXPECT_EQ(notifications->pendingIdentifiers(), c.loaded);
    }
}
