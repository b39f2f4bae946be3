/*
 * Converts between Unix seconds, QDateTime and doubles counted from 2001 by shifting with one
 * constant offset, which is applied in fromUnix and toUnix alone.
 */
#include "core/ReferenceTime.h"

#include <QTimeZone>
#include <chrono>
#include <cmath>

namespace ReferenceTime {

TimePoint fromUnix(double secondsSince1970) { return secondsSince1970 - unixOffset; }

double toUnix(TimePoint t) { return t + unixOffset; }

TimePoint fromDateTime(const QDateTime &dateTime)
{
    return fromUnix(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime toDateTime(TimePoint t)
{
    // llround goes to the nearest millisecond, where a plain cast would cut toward zero: 1.9996 s
    // gives 2000, not 1999.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(toUnix(t) * 1000.0)), QTimeZone::utc());
}

TimePoint now()
{
    // Microseconds: records stamped in quick succession still differ.
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(double(std::chrono::duration_cast<std::chrono::microseconds>(since1970).count()) / 1e6);
}

} // namespace ReferenceTime
