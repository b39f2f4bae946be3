#include "core/ReferenceTime.h"

#include <QTimeZone>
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
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(toUnix(t) * 1000.0)), QTimeZone::utc());
}

TimePoint now()
{
    return fromUnix(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

} // namespace ReferenceTime
