#pragma once

#include "core/SchedulingPreferences.h"
#include "core/TimeSlot.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The arithmetic behind every proposed time: free slots around busy intervals, whether
// one slot is still free, and the sentence that offers them. Pure functions; the clock
// and the time zone come in as arguments.
namespace Scheduler {

inline constexpr int defaultDays = 7;
inline constexpr int maxDays = 60;
inline constexpr int defaultLimit = 3;
inline constexpr double gridSeconds = 1800;
inline constexpr double leadSeconds = 1800;

// The user's current time zone, as its IANA identifier.
QByteArray defaultTimeZone();

// At most one slot per day (the earliest free one on the half-hour grid from the window
// start), at most `limit` in all, in order. Day arithmetic, weekdays and wall-clock hours
// follow the Gregorian calendar in `timeZone`; an unknown zone yields nothing.
QList<TimeSlot> freeSlots(TimePoint now, int days, const QList<TimeSlot> &busy,
                          const SchedulingPreferences &preferences, const QByteArray &timeZone = defaultTimeZone(),
                          int limit = defaultLimit);

bool isFree(const TimeSlot &slot, const QList<TimeSlot> &busy, qint64 bufferMinutes);

// "I could do … (zone). Would either of those work for you?", in the user's locale.
QString proposalText(const QList<TimeSlot> &proposed, const QByteArray &timeZone = defaultTimeZone());

// The slots of `proposed` that `text` still offers: those whose start, written exactly as
// proposalText writes it, appears in the text. A start may be written in `timeZone` or in
// the zone the text's own proposal sentence names (a draft saved before a time-zone
// change). Order kept. A time the user has edited out of the reply is no longer proposed.
QList<TimeSlot> slotsInText(const QString &text, const QList<TimeSlot> &proposed,
                            const QByteArray &timeZone = defaultTimeZone());

} // namespace Scheduler
