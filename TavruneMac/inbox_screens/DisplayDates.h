#pragma once

#include "core/ReferenceTime.h"

#include <QString>

// Dates as the screens write them, in the default ICU locale and time zone (the user's;
// tests fix both).
namespace DisplayDates {

// Medium date and short time: "Jan 5, 2025, 3:04 PM" in en_US.
QString abbreviatedDateTime(TimePoint t);
// Abbreviated month and day: "Jan 5".
QString monthDay(TimePoint t);
// Wide weekday, abbreviated month and day: "Sunday, Jan 5".
QString weekdayMonthDay(TimePoint t);
// The time from `t` to `now` in its two largest units: "5 minutes", "2 hours, 3 minutes".
QString relative(TimePoint t, TimePoint now);

} // namespace DisplayDates
