/*
 * Checks the wording of dates and durations for fixed instants. The strings depend on ICU's
 * process-wide default locale and zone, so each test holds a FixedLocale for its whole body before
 * calling DisplayDates.
 */
#include "inbox_screens/DisplayDates.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace {
// Fixes the ICU locale and zone for one test and puts the previous ones back.
class FixedLocale {
public:
    FixedLocale(const char *locale, const char *zone) : m_locale(icu::Locale::getDefault())
    {
        // The old zone is saved before it is replaced; createDefault hands over a copy that m_zone
        // owns.
        m_zone.reset(icu::TimeZone::createDefault());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        // adoptDefault takes ownership of the new zone. The destructor uses setDefault instead,
        // which copies, because m_zone still owns its object.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~FixedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        icu::TimeZone::setDefault(*m_zone);
    }

private:
    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
};

// Some ICU data puts a narrow no-break space before AM and PM; mapping it to a plain space lets
// one expected string fit both forms.
QString plainSpaces(QString s)
{
    return s.replace(QChar(0x202F), QLatin1Char(' '));
}
} // namespace

TEST(DisplayDatesTest, EnglishFormsInTheUsersZone)
{
    const FixedLocale fixed("en_US", "America/New_York");
    // 2025-01-05 20:04 UTC is 3:04 PM in New York.
    const TimePoint t = ReferenceTime::fromDateTime(QDateTime(QDate(2025, 1, 5), QTime(20, 4), QTimeZone::utc()));
    EXPECT_EQ(plainSpaces(DisplayDates::abbreviatedDateTime(t)), "Jan 5, 2025, 3:04 PM");
    EXPECT_EQ(DisplayDates::monthDay(t), "Jan 5");
    EXPECT_EQ(DisplayDates::weekdayMonthDay(t), "Sunday, Jan 5");
    // Late evening in New York is already the next day in UTC: the zone decides.
    const TimePoint late = ReferenceTime::fromDateTime(QDateTime(QDate(2025, 1, 6), QTime(3, 0), QTimeZone::utc()));
    EXPECT_EQ(DisplayDates::monthDay(late), "Jan 5");
}

TEST(DisplayDatesTest, RelativeUsesTheTwoLargestUnits)
{
    const FixedLocale fixed("en_US", "UTC");
    struct Case {
        double seconds;
        const char *text;
    };
    // 3780 is 3600 + 180, so 1 hour and 3 minutes; 93600 is 86400 + 7200. The sign is dropped, and
    // zero still names a unit.
    const Case cases[] = {
        {0, "0 seconds"},       {45, "45 seconds"},           {300, "5 minutes"},
        {3780, "1 hour, 3 minutes"}, {7200, "2 hours"},       {93600, "1 day, 2 hours"},
        {-300, "5 minutes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayDates::relative(1000, 1000 + c.seconds), c.text) << c.seconds;
}
