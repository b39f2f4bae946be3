#pragma once

#include "platform/Notifications.h"

#include <QTimeZone>
#include <optional>

// When a daily trigger fires next: the first instant strictly after `afterMs` (ms since
// 1970 UTC) whose wall time in the trigger's zone is its hour and minute, once per day.
// A time skipped by a clock change fires at the wall time the old offset gives (2:30 in a
// 2:00 to 3:00 jump fires at 3:30, once); a time that occurs twice fires the first time only.
namespace DailyTriggerSchedule {
// `deviceZone` stands in for a trigger without a zone or with one the database lacks.
// None when the hour or minute lies outside 0...23 or 0...59.
std::optional<qint64> nextFireMs(const Notifications::DailyTrigger &trigger, qint64 afterMs,
                                 const QTimeZone &deviceZone);

// The UTC instant of a wall time on a date in a zone, by the rule above.
qint64 wallTimeMs(const QDate &date, int hour, int minute, const QTimeZone &zone);
}
