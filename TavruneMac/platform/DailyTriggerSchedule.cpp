#include "platform/DailyTriggerSchedule.h"
#include "platform/TimeZones.h"

#include <QDateTime>

namespace DailyTriggerSchedule {

namespace {
constexpr qint64 msPerMinute = 60 * 1000;
// Wider than any offset change, so the offsets either side of a transition are both seen.
constexpr qint64 probeMs = 36 * 60 * msPerMinute;

qint64 offsetMsAt(const QTimeZone &zone, qint64 utcMs)
{
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()))) * 1000;
}
}

qint64 wallTimeMs(const QDate &date, int hour, int minute, const QTimeZone &zone)
{
    // The wall time written as if it were UTC; the real instant is that less the offset.
    const qint64 naive = QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch()
                         + (qint64(hour) * 60 + minute) * msPerMinute;
    const qint64 before = offsetMsAt(zone, naive - probeMs);
    const qint64 after = offsetMsAt(zone, naive + probeMs);
    std::optional<qint64> best;
    for (const qint64 offset : {before, after}) {
        const qint64 candidate = naive - offset;
        if (offsetMsAt(zone, candidate) == offset && (!best || candidate < *best))
            best = candidate;
    }
    if (best)
        return *best;
    // Skipped wall time: read it with the offset in force before the change.
    return naive - before;
}

std::optional<qint64> nextFireMs(const Notifications::DailyTrigger &trigger, qint64 afterMs,
                                 const QTimeZone &deviceZone)
{
    if (trigger.hour < 0 || trigger.hour > 23 || trigger.minute < 0 || trigger.minute > 59)
        return std::nullopt;
    QTimeZone zone = deviceZone;
    if (trigger.timeZone && !trigger.timeZone->isEmpty())
        if (const QTimeZone named = TimeZones::zone(trigger.timeZone->toUtf8()); named.isValid())
            zone = named;
    if (!zone.isValid())
        zone = QTimeZone::utc();
    const QDate today = QDateTime::fromMSecsSinceEpoch(afterMs, zone).date();
    // Yesterday too: near a date line the wall date and the instant's order can cross.
    for (int day = -1; day <= 3; ++day) {
        const qint64 fire = wallTimeMs(today.addDays(day), int(trigger.hour), int(trigger.minute), zone);
        if (fire > afterMs)
            return fire;
    }
    return std::nullopt;
}

}
