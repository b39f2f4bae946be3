/*
 * Checks how a profile becomes the daily reminder and how that reminder is replaced or cancelled.
 * DailyCheckIn works on the notification service it is given, here a RecordingNotifications, which
 * keeps the pending and delivered requests, logs the calls and can be told to refuse or fail.
 * Scheduling answers through a callback with a sentence for the user, so the tests go through
 * scheduleAndWait() before they look at the recorder.
 */
#include "onboarding_settings/DailyCheckIn.h"

#include "support/RecordingNotifications.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {
OnboardingProfile profileAt(qint64 hour, qint64 minute, const QString &zone)
{
    OnboardingProfile profile;
    profile.reminderHour = hour;
    profile.reminderMinute = minute;
    profile.timeZone = zone;
    return profile;
}

// Turns the callback into a return value. If no answer comes within two seconds, the expectation
// fails and the result is an empty string.
QString scheduleAndWait(RecordingNotifications &center, const OnboardingProfile &profile)
{
    std::optional<QString> notice;
    DailyCheckIn::schedule(center, profile, [&](const QString &text) { notice = text; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, 2000));
    return notice.value_or(QString());
}
}

TEST(DailyCheckInTest, RequestCarriesTheProfilesTimeAndZone)
{
    struct Case {
        qint64 hour, minute;
        const char *zone;
        // Empty when the zone name is unknown or blank; the request then carries no zone, while
        // hour and minute stay as given.
        std::optional<QString> expectedZone;
    };
    const Case cases[] = {
        {7, 30, "Europe/Paris", QStringLiteral("Europe/Paris")},
        {21, 5, "America/Argentina/Buenos_Aires", QStringLiteral("America/Argentina/Buenos_Aires")},
        {9, 0, "Mars/Olympus_Mons", std::nullopt},   // unknown: the device's zone reads it
        {9, 0, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        const auto request = DailyCheckIn::request(profileAt(c.hour, c.minute, QString::fromLatin1(c.zone)));
        EXPECT_EQ(request.identifier, QStringLiteral("tavrune.daily-checkin"));
        EXPECT_EQ(request.title, QStringLiteral("A moment for a good reply"));
        EXPECT_EQ(request.body, QStringLiteral("Open Tavrune to reconnect and check your conversations."));
        EXPECT_TRUE(request.defaultSound);
        // Compares the trigger as a whole, so a changed zone fails just as a changed hour does.
        EXPECT_EQ(request.trigger, (Notifications::DailyTrigger{c.hour, c.minute, c.expectedZone, true}));
    }
}

TEST(DailyCheckInTest, SchedulingOutcomes)
{
    using Kind = Notifications::AuthorizationAnswer::Kind;
    struct Case {
        const char *name;
        Kind authorization;
        // Takes effect only once permission is granted, since the add is not reached otherwise.
        std::optional<QString> addError;
        QString notice;
        bool scheduled;
    };
    const Case cases[] = {
        {"permission request fails", Kind::Failed, std::nullopt,
         "The reminder could not be scheduled. Please try again.", false},
        {"notifications refused", Kind::Refused, std::nullopt,
         "Notifications are off. You can turn them on in your desktop\u2019s notification settings.", false},
        {"adding fails", Kind::Granted, QStringLiteral("no room"),
         "The reminder could not be scheduled. Please try again.", false},
        {"scheduled", Kind::Granted, std::nullopt, "Your daily check-in is scheduled. You can turn it off in Settings.",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNotifications center;
        // The error text is set for each case but appears in no expected notice: the user reads a
        // fixed sentence instead of the technical reason.
        center.authorization = {c.authorization, QStringLiteral("bus gone")};
        center.addError = c.addError;
        EXPECT_EQ(scheduleAndWait(center, profileAt(7, 30, "Europe/Paris")), c.notice);
        // Holds for the refused and failed cases too, because the options are part of the
        // question, not of the answer.
        EXPECT_EQ(center.authorizationOptions, Notifications::Alert | Notifications::Sound);
        EXPECT_EQ(center.pending.contains(DailyCheckIn::identifier), c.scheduled);
        // Nothing is cancelled first: the add replaces a pending request itself.
        EXPECT_FALSE(center.calls.join(' ').contains("remove"));
        // The case "adding fails" does reach the add call, yet leaves nothing pending; the two
        // checks together tell an attempt from a success.
        EXPECT_EQ(center.calls.contains("add:tavrune.daily-checkin"), c.authorization == Kind::Granted);
    }
}

TEST(DailyCheckInTest, SchedulingAgainMovesTheOneReminder)
{
    RecordingNotifications center;
    scheduleAndWait(center, profileAt(7, 30, "Europe/Paris"));
    scheduleAndWait(center, profileAt(20, 15, "Europe/Paris"));
    // Both requests use the same identifier, so 20:15 takes the place of 7:30 and does not become
    // a second reminder.
    ASSERT_EQ(center.pending.size(), 1);
    EXPECT_EQ(center.pending.first().trigger.hour, 20);
    EXPECT_EQ(center.pending.first().trigger.minute, 15);
}

TEST(DailyCheckInTest, TheTwoFormsOfCancelling)
{
    RecordingNotifications center;
    scheduleAndWait(center, profileAt(9, 0, "UTC"));
    // Puts the reminder on show, so that the two forms of cancelling have something to treat
    // differently.
    center.deliver(DailyCheckIn::identifier);

    DailyCheckIn::cancelPending(center);
    EXPECT_TRUE(center.pending.isEmpty());
    EXPECT_EQ(center.delivered, QStringList{DailyCheckIn::identifier});   // already shown: stays

    // Scheduled again because the first cancel emptied the pending list; the stronger form must
    // now clear both lists.
    scheduleAndWait(center, profileAt(9, 0, "UTC"));
    DailyCheckIn::cancelPendingAndDelivered(center);
    EXPECT_TRUE(center.pending.isEmpty());
    EXPECT_TRUE(center.delivered.isEmpty());
    // Looks at the last two calls alone, as the log also holds the scheduling and the earlier
    // cancel. The pending request goes first, then the one on show.
    EXPECT_EQ(center.calls.mid(center.calls.size() - 2),
              (QStringList{"removePending:tavrune.daily-checkin", "removeDelivered:tavrune.daily-checkin"}));

    // With nothing scheduled, cancelling is harmless.
    RecordingNotifications empty;
    DailyCheckIn::cancelPendingAndDelivered(empty);
    EXPECT_TRUE(empty.pending.isEmpty());
}
