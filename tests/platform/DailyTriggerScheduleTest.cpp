/*
 * Checks when a daily trigger fires next, as a pure calculation: a trigger, an instant and the
 * device's zone go in, and an instant or nothing comes out. One test runs a table of single steps
 * around clock changes, a missing date, unusable zones and times out of range. The other feeds
 * each firing back in as the next starting point, so errors that only show up over a long run of
 * days are caught too. Expected values are written in UTC, which has no clock changes of its own
 * to confuse the reading.
 */
#include "platform/DailyTriggerSchedule.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
// The text carries no offset, so it is first parsed as local time. setTimeZone then keeps the date
// and time digits and relabels them as UTC, which keeps the machine's own zone out of the result.
qint64 utcMs(const char *iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return t.toMSecsSinceEpoch();
}

// Turns an instant into text so that a failed comparison prints dates instead of millisecond
// counts. Qt::ISODate drops the milliseconds, so the comparison works in whole seconds.
std::string utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate).toStdString();
}

struct Case {
    const char *name;
    const char *zone;        // nullptr: no zone in the trigger
    const char *device;      // the device's own zone
    int hour;
    int minute;
    const char *after;       // UTC
    const char *expected;    // UTC; nullptr: never fires
};

// A skipped time is read with the offset in force before the jump. On 2026-03-29 Paris goes from
// 2:00 to 3:00, so 2:30 at +1 is 01:30 UTC, which the clock shows as 3:30. A repeated time counts
// only once, with the earlier offset: 2:30 on 2026-10-25 at +2 is 00:30 UTC, and starting from
// there gives 01:30 UTC on the 26th. Samoa had no 30 December 2011, so the next 10:00 is on the
// 31st at +14, or 20:00 UTC on the 30th.
const Case kCases[] = {
    {"plain day in Paris", "Europe/Paris", "UTC", 7, 30, "2026-01-10T12:00:00", "2026-01-11T06:30:00"},
    {"same day when still ahead", "Europe/Paris", "UTC", 7, 30, "2026-01-10T06:29:59", "2026-01-10T06:30:00"},
    {"exactly at the firing moves to the next day", "Europe/Paris", "UTC", 7, 30, "2026-01-10T06:30:00",
     "2026-01-11T06:30:00"},
    {"Paris, first morning of summer time", "Europe/Paris", "UTC", 7, 30, "2026-03-28T12:00:00", "2026-03-29T05:30:00"},
    {"Paris, skipped 2:30 fires at 3:30 summer time", "Europe/Paris", "UTC", 2, 30, "2026-03-28T12:00:00",
     "2026-03-29T01:30:00"},
    {"Paris, the day after the skipped hour", "Europe/Paris", "UTC", 2, 30, "2026-03-29T01:30:00",
     "2026-03-30T00:30:00"},
    {"Paris, first morning of winter time", "Europe/Paris", "UTC", 7, 30, "2026-10-24T12:00:00", "2026-10-25T06:30:00"},
    {"Paris, repeated 2:30 fires the first time", "Europe/Paris", "UTC", 2, 30, "2026-10-24T12:00:00",
     "2026-10-25T00:30:00"},
    {"Paris, no second firing in the repeated hour", "Europe/Paris", "UTC", 2, 30, "2026-10-25T00:30:00",
     "2026-10-26T01:30:00"},
    {"New York, skipped 2:15 fires at 3:15 daylight time", "America/New_York", "UTC", 2, 15, "2026-03-07T12:00:00",
     "2026-03-08T07:15:00"},
    {"New York, 9:00 on the short day", "America/New_York", "UTC", 9, 0, "2026-03-07T15:00:00", "2026-03-08T13:00:00"},
    {"New York, repeated 1:30 fires the first time", "America/New_York", "UTC", 1, 30, "2026-10-31T12:00:00",
     "2026-11-01T05:30:00"},
    {"New York, after the first 1:30 comes the next day", "America/New_York", "UTC", 1, 30, "2026-11-01T05:30:00",
     "2026-11-02T06:30:00"},
    {"Lord Howe, half-hour jump skips 2:15", "Australia/Lord_Howe", "UTC", 2, 15, "2026-10-03T00:00:00",
     "2026-10-03T15:45:00"},
    {"Samoa, the date that never happened", "Pacific/Apia", "UTC", 10, 0, "2011-12-29T22:00:00", "2011-12-30T20:00:00"},
    {"Samoa, the day after", "Pacific/Apia", "UTC", 10, 0, "2011-12-30T20:00:00", "2011-12-31T20:00:00"},
    {"India, no clock changes, one minute before midnight", "Asia/Kolkata", "UTC", 23, 59, "2026-06-01T18:29:00",
     "2026-06-02T18:29:00"},
    {"Mexico City, no daylight time since 2022", "America/Mexico_City", "UTC", 9, 0, "2025-07-01T00:00:00",
     "2025-07-01T15:00:00"},
    {"Cairo, daylight time again since 2023", "Africa/Cairo", "UTC", 9, 0, "2025-07-01T00:00:00",
     "2025-07-01T06:00:00"},
    {"no zone reads the device's zone", nullptr, "America/New_York", 9, 0, "2026-03-07T15:00:00",
     "2026-03-08T13:00:00"},
    {"unknown zone reads the device's zone", "Mars/Olympus_Mons", "Asia/Tokyo", 9, 0, "2026-01-01T00:00:00",
     "2026-01-02T00:00:00"},
    {"empty zone name reads the device's zone", "", "Asia/Tokyo", 9, 0, "2026-01-01T00:00:00", "2026-01-02T00:00:00"},
    {"hour 24 never fires", "Europe/Paris", "UTC", 24, 0, "2026-01-10T12:00:00", nullptr},
    {"negative minute never fires", "Europe/Paris", "UTC", 9, -1, "2026-01-10T12:00:00", nullptr},
};
}

TEST(DailyTriggerScheduleTest, NextFireAcrossClockChanges)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Notifications::DailyTrigger trigger;
        trigger.hour = c.hour;
        trigger.minute = c.minute;
        // Only a null pointer leaves the trigger without a zone. An empty string is still
        // assigned, so the two rows reach the schedule differently although both must fall back to
        // the device's zone.
        if (c.zone)
            trigger.timeZone = QString::fromLatin1(c.zone);
        const auto fire = DailyTriggerSchedule::nextFireMs(trigger, utcMs(c.after), QTimeZone(c.device));
        if (!c.expected) {
            EXPECT_FALSE(fire.has_value());
            // There is no instant to read when the trigger never fires, so the dereference below
            // must not be reached.
            continue;
        }
        ASSERT_TRUE(fire.has_value());
        EXPECT_EQ(utcText(*fire), utcText(utcMs(c.expected)));
    }
}

TEST(DailyTriggerScheduleTest, FiresOncePerDayThroughAYearOfChanges)
{
    // Walking from firing to firing visits every date exactly once, in both zones' changes.
    for (const char *zone : {"Europe/Paris", "America/New_York", "Australia/Lord_Howe"}) {
        // 1:30 is repeated in New York and on Lord Howe, 2:30 is skipped in Paris and New York,
        // and 9:30 lies clear of the changes.
        for (const int hour : {1, 2, 9}) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(hour));
            Notifications::DailyTrigger trigger{hour, 30, QString::fromLatin1(zone), true};
            const QTimeZone tz(zone);
            qint64 at = utcMs("2026-01-01T00:00:00");
            QDate previous;
            // 366 steps from 1 January pass all of 2026, so each zone's spring and autumn changes
            // are both crossed.
            for (int i = 0; i < 366; ++i) {
                const auto next = DailyTriggerSchedule::nextFireMs(trigger, at, QTimeZone::utc());
                ASSERT_TRUE(next.has_value());
                // The result must lie strictly after the starting instant, or the walk would stay
                // on one firing.
                ASSERT_GT(*next, at);
                // The date is taken in the trigger's zone because the UTC date can differ: 9:30 on
                // Lord Howe at +11 is 22:30 UTC the day before.
                const QDate date = QDateTime::fromMSecsSinceEpoch(*next, tz).date();
                // A default QDate is invalid, so the first firing has nothing to be compared with.
                if (previous.isValid())
                    ASSERT_EQ(previous.addDays(1), date) << utcText(*next);
                previous = date;
                at = *next;
            }
        }
    }
}
