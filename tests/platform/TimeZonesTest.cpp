#include "platform/TimeZones.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

TEST(TimeZones, TheSystemZoneIsKnownAndListed)
{
    // Qt's ICU list leaves out some tz database names such as "Etc/UTC".
    for (const char *id : {"Etc/UTC", "UTC", "America/New_York", "Europe/Paris"})
        EXPECT_TRUE(TimeZones::isKnown(id)) << id;
    for (const char *id : {"", "Mars/Olympus_Mons", "America/New York"})
        EXPECT_FALSE(TimeZones::isKnown(id)) << id;
    EXPECT_TRUE(TimeZones::identifiers().contains(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
}

namespace {

qint64 utcMs(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toMSecsSinceEpoch();
}

int icuOffsetSeconds(const icu::TimeZone &zone, qint64 ms)
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(UDate(ms), false, raw, dst, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return (raw + dst) / 1000;
}

}   // namespace

TEST(TimeZones, IcuZonesFollowTheSystemRulesWhereIcusOwnAreOlder)
{
    // Mexico gave up daylight saving time in October 2022 and Egypt brought it back in
    // 2023: rules that ICU's bundled data predates.
    const struct {
        const char *zone;
        qint64 at;
        int offset;   // seconds east of UTC
    } cases[] = {
        {"America/Mexico_City", utcMs(2025, 7, 1, 12), -6 * 3600},
        {"America/Mexico_City", utcMs(2025, 1, 15, 12), -6 * 3600},
        {"Africa/Cairo", utcMs(2025, 7, 1, 12), 3 * 3600},
        {"Africa/Cairo", utcMs(2025, 1, 15, 12), 2 * 3600},
        {"America/New_York", utcMs(2026, 3, 8, 6, 59), -5 * 3600},
        {"America/New_York", utcMs(2026, 3, 8, 7, 0), -4 * 3600},
        {"Europe/Dublin", utcMs(2025, 12, 1, 12), 0},
        {"Asia/Kolkata", utcMs(2025, 6, 1, 0), 19800},
    };
    for (const auto &c : cases) {
        const auto zone = TimeZones::icuZone(c.zone);
        ASSERT_TRUE(zone) << c.zone;
        EXPECT_EQ(icuOffsetSeconds(*zone, c.at), c.offset) << c.zone << " at " << c.at;
        icu::UnicodeString id;
        EXPECT_EQ(zone->getID(id), icu::UnicodeString::fromUTF8(c.zone)) << "keeps its identifier";
    }
    EXPECT_FALSE(TimeZones::icuZone("Mars/Olympus_Mons"));
    EXPECT_FALSE(TimeZones::icuZone(""));
}

TEST(TimeZones, IcuZonesAgreeWithTheSystemAcrossCenturies)
{
    // Zones with unusual rules: 24:00 and negative change times, half-hour and 45-minute
    // offsets, two-hour and negative daylight time, rules that follow Ramadan, and a
    // zone whose rules the system spells only from 2038 on.
    for (const char *id :
         {"Africa/Cairo", "America/Mexico_City", "America/Nuuk", "America/Santiago", "America/Miquelon",
          "Australia/Lord_Howe", "Pacific/Chatham", "Africa/Casablanca", "Europe/Dublin", "Antarctica/Troll",
          "America/New_York", "Australia/Sydney", "Asia/Tehran", "Etc/UTC", "UTC-03:00"}) {
        const auto zone = TimeZones::icuZone(id);
        ASSERT_TRUE(zone) << id;
        const QTimeZone system(id);
        int mismatches = 0;
        for (qint64 ms = utcMs(1890, 1, 1, 0); ms < utcMs(2300, 1, 1, 0); ms += 17LL * 86400 * 1000 + 3600 * 1000) {
            const int expected = system.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
            if (icuOffsetSeconds(*zone, ms) != expected && ++mismatches <= 3)
                ADD_FAILURE()
                    << id << " at "
                    << QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(TimeZones, WallTimesResolveInIcuCalendarsByTheSystemRules)
{
    // 09:00 on 1 July 2025 in Mexico City is 15:00 UTC (no daylight time any more); a
    // skipped 02:30 in New York moves to the next existing time, a repeated 01:30 takes
    // its first occurrence.
    const struct {
        const char *zone;
        int y, mo, d, h, mi;
        qint64 expected;
    } cases[] = {
        {"America/Mexico_City", 2025, 7, 1, 9, 0, utcMs(2025, 7, 1, 15)},
        {"Africa/Cairo", 2025, 7, 1, 9, 0, utcMs(2025, 7, 1, 6)},
        {"America/New_York", 2026, 3, 8, 2, 30, utcMs(2026, 3, 8, 7)},
        {"America/New_York", 2026, 11, 1, 1, 30, utcMs(2026, 11, 1, 5, 30)},
    };
    for (const auto &c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(TimeZones::icuZone(c.zone).release(), status);
        calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        calendar.clear();
        calendar.set(c.y, c.mo - 1, c.d, c.h, c.mi, 0);
        EXPECT_EQ(qint64(calendar.getTime(status)), c.expected) << c.zone << " " << c.h << ":" << c.mi;
        EXPECT_TRUE(U_SUCCESS(status));
    }
}

TEST(TimeZones, TheCurrentZoneIsTheUsersZoneWithTheSystemRules)
{
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/Mexico_City"));
    EXPECT_EQ(TimeZones::currentIdentifier(), QByteArray("America/Mexico_City"));
    EXPECT_EQ(icuOffsetSeconds(*TimeZones::currentIcuZone(), utcMs(2025, 7, 1, 12)), -6 * 3600);
    icu::TimeZone::adoptDefault(saved.release());
}
