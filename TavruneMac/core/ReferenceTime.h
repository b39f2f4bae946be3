#pragma once

#include <QDateTime>

// Points in time are doubles of seconds since 2001-01-01 00:00:00 UTC, the form every
// stored and exchanged record uses; QDateTime only for calendar arithmetic and display.
using TimePoint = double;

namespace ReferenceTime {
// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double unixOffset = 978307200.0;
// The earliest representable point in time: 0001-01-01 00:00:00 UTC.
inline constexpr TimePoint distantPast = -63114076800.0;
// The latest representable point in time: 4001-01-01 00:00:00 UTC.
inline constexpr TimePoint distantFuture = 63113904000.0;

TimePoint fromUnix(double secondsSince1970);
double toUnix(TimePoint t);
TimePoint fromDateTime(const QDateTime &dateTime);
// Rounded to the millisecond, the precision QDateTime holds.
QDateTime toDateTime(TimePoint t);
TimePoint now();
}
