#include "platform/TimeZones.h"

#include <QTimeZone>
#include <gtest/gtest.h>

TEST(TimeZones, TheSystemZoneIsKnownAndListed)
{
    // Qt's ICU list leaves out some tz database names such as "Etc/UTC".
    for (const char *id : {"Etc/UTC", "UTC", "America/New_York", "Europe/Paris"})
        EXPECT_TRUE(TimeZones::isKnown(id)) << id;
    for (const char *id : {"", "Mars/Olympus_Mons", "America/New York"})
        EXPECT_FALSE(TimeZones::isKnown(id)) << id;
    EXPECT_TRUE(TimeZones::identifiers().contains(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
}
