/*
 * Finds free meeting times around busy intervals, offers them in one sentence, and later tells
 * which of them a text still contains. Times are kept in seconds, and ICU calendars and formats
 * built for one zone do the conversion to and from local dates. The proposal sentence is also an
 * input: slotsInText rebuilds each start with the same format and reads the zone back from the
 * same closing words, so a change of wording affects drafts already written. Failures show up as
 * empty lists, skipped days or the fallback question.
 */
#include "replying/Scheduler.h"

#include "platform/TimeZones.h"

#include <memory>
#include <optional>
#include <vector>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace Scheduler {
namespace {

// UDate counts milliseconds from 1970, so the epoch is shifted in seconds first and then scaled;
// fromUDate undoes this in reverse order.
UDate toUDate(TimePoint t) { return (t + ReferenceTime::unixOffset) * 1000.0; }
TimePoint fromUDate(UDate d) { return d / 1000.0 - ReferenceTime::unixOffset; }

std::unique_ptr<icu::Calendar> calendarFor(const QByteArray &id)
{
    // The system's rules for the zone: ICU's bundled ones are older.
    auto zone = TimeZones::icuZone(id);
    if (!zone)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, hence release(): keeping the unique_ptr as owner would free it
    // twice.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status))
        return nullptr;
    // A wall time inside a daylight-saving gap resolves to the next existing time; one
    // that occurs twice to its first occurrence.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

// The given day's date at hour:00:00, or none when it cannot be formed.
std::optional<TimePoint> atHour(icu::Calendar &calendar, TimePoint day, int hour)
{
    // ICU calls do nothing once the status holds a failure, so the single check after getTime
    // covers setTime as well.
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(day), status);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

std::optional<TimePoint> addingDays(icu::Calendar &calendar, TimePoint day, int count)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(day), status);
    // Adds calendar days, not 86400 seconds, so local midnight stays midnight across a day of 23
    // or 25 hours.
    calendar.add(UCAL_DATE, count, status);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

bool conflicts(TimePoint start, TimePoint end, const TimeSlot &busy, double buffer)
{
    // The strict comparisons let a slot touch the edge of the buffer. With 10:00 to 11:00 busy and
    // a 10-minute buffer, a slot may end at 9:50 or start at 11:10.
    return start < busy.end + buffer && end > busy.start - buffer;
}

QString noTimesQuestion() { return QStringLiteral("What days tend to work best for you?"); }
// Starts with the parenthesis that ends the zone name, so namedZone's search for this text lands
// exactly where the name stops.
QString closing() { return QStringLiteral("). Would either of those work for you?"); }

// How a proposal writes a slot's start: "Tue, Jan 6 at 10:00 AM", in the user's locale.
std::unique_ptr<icu::SimpleDateFormat> startFormat(const QByteArray &timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    // The quotes keep "at" literal; a bare "a" in a pattern means the AM/PM marker.
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"EEE, MMM d 'at' h:mm a"),
                                                          icu::Locale::getDefault(), status);
    auto zone = TimeZones::icuZone(timeZone);
    if (U_FAILURE(status) || !zone)
        return nullptr;
    format->adoptTimeZone(zone.release());
    return format;
}

QString startText(const icu::SimpleDateFormat &format, const TimeSlot &slot)
{
    icu::UnicodeString text;
    format.format(toUDate(slot.start), text);
    // Both sides are UTF-16. The length is passed because the ICU buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The zone named by the proposal sentence in `text` (" (America/New_York). Would either…"),
// when the sentence's ending is still there.
std::optional<QByteArray> namedZone(const QString &text)
{
    const qsizetype end = text.indexOf(closing());
    if (end < 0)
        return std::nullopt;
    // Searching backwards from the closing takes the nearest " (". If it is at 40 and the closing
    // at 54, the name is the 12 characters from 42, as in "Europe/Paris".
    const qsizetype open = text.lastIndexOf(QStringLiteral(" ("), end);
    constexpr qsizetype longestZone = 64;
    if (open < 0 || end - open - 2 > longestZone)
        return std::nullopt;
    const QByteArray zone = text.mid(open + 2, end - open - 2).toUtf8();
    if (zone.isEmpty() || !TimeZones::isKnown(zone))
        return std::nullopt;
    return zone;
}

} // namespace

QByteArray defaultTimeZone() { return TimeZones::currentIdentifier(); }

QList<TimeSlot> freeSlots(TimePoint now, int days, const QList<TimeSlot> &busy,
                          const SchedulingPreferences &preferences, const QByteArray &timeZone, int limit)
{
    const SchedulingPreferences &p = preferences;
    // These bounds also keep the later casts of the hours to int in range.
    if (days <= 0 || limit <= 0 || p.durationMinutes <= 0 || p.bufferMinutes < 0 || p.startHour < 0
        || p.startHour > 23 || p.endHour < 1 || p.endHour > 24 || p.startHour >= p.endHour)
        return {};
    auto calendar = calendarFor(timeZone);
    if (!calendar)
        return {};

    const double duration = double(p.durationMinutes) * 60;
    const double buffer = double(p.bufferMinutes) * 60;
    const std::optional<TimePoint> firstDay = atHour(*calendar, now, 0);
    if (!firstDay)
        return {};

    QList<TimeSlot> result;
    // Day 0 is today in the given zone. Each day is counted from the first midnight, not from the
    // previous result, so one failed day does not affect the next.
    for (int i = 0; i < std::min(days, maxDays); ++i) {
        const std::optional<TimePoint> day = addingDays(*calendar, *firstDay, i);
        if (!day)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(*day), status);
        // ICU numbers weekdays from 1 for Sunday to 7 for Saturday, and the preferences are
        // compared with those numbers.
        const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
        if (U_FAILURE(status) || !p.weekdays.contains(weekday))
            continue;
        const std::optional<TimePoint> windowStart = atHour(*calendar, *day, int(p.startHour));
        // An end hour of 24 is the next day's midnight, so it is reached by adding a day.
        const std::optional<TimePoint> windowEnd =
            p.endHour == 24 ? addingDays(*calendar, *day, 1) : atHour(*calendar, *day, int(p.endHour));
        if (!windowStart || !windowEnd)
            continue;

        // The whole slot must fit: a window of 9:00 to 17:00 with 60 minutes gives starts from
        // 9:00 to 16:00, since 16:30 would end at 17:30.
        for (TimePoint start = *windowStart; start + duration <= *windowEnd; start += gridSeconds) {
            const TimePoint end = start + duration;
            // The lead is exclusive: at 9:00 sharp a 9:30 start is still refused and 10:00 is the
            // first allowed.
            if (start <= now + leadSeconds || !(start < end))
                continue;
            bool free = true;
            // Tests against the full list, so busy intervals may overlap and come in any order.
            for (const TimeSlot &b : busy) {
                if (conflicts(start, end, b, buffer)) {
                    free = false;
                    break;
                }
            }
            if (free) {
                result.append(TimeSlot(start, end));
                break;
            }
        }
        if (result.size() >= limit)
            return result;
    }
    return result;
}

// An empty or reversed slot is not free. A negative buffer counts as zero here, whereas freeSlots
// refuses it. Neither the lead time nor the preferred hours are checked.
bool isFree(const TimeSlot &slot, const QList<TimeSlot> &busy, qint64 bufferMinutes)
{
    if (!(slot.start < slot.end))
        return false;
    const double buffer = double(std::max<qint64>(bufferMinutes, 0)) * 60;
    for (const TimeSlot &b : busy)
        if (conflicts(slot.start, slot.end, b, buffer))
            return false;
    return true;
}

QString proposalText(const QList<TimeSlot> &proposed, const QByteArray &timeZone)
{
    if (proposed.isEmpty())
        return noTimesQuestion();
    const auto format = startFormat(timeZone);
    if (!format)
        return noTimesQuestion();
    QStringList starts;
    for (const TimeSlot &slot : proposed)
        starts.append(startText(*format, slot));
    return QStringLiteral("I could do ") + starts.join(QStringLiteral(" or ")) + QStringLiteral(" (")
        + QString::fromUtf8(timeZone) + closing();
}

QList<TimeSlot> slotsInText(const QString &text, const QList<TimeSlot> &proposed, const QByteArray &timeZone)
{
    if (proposed.isEmpty())
        return {};
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> formats;
    QList<QByteArray> zones{timeZone};
    // A slot offered as 10:00 AM in New York reads 9:00 AM once the user is in Chicago; trying the
    // zone named in the draft still finds it.
    if (const auto named = namedZone(text); named && *named != timeZone)
        zones.append(*named);
    for (const QByteArray &zone : zones)
        if (auto format = startFormat(zone))
            formats.push_back(std::move(format));
    QList<TimeSlot> kept;
    for (const TimeSlot &slot : proposed) {
        for (const auto &format : formats) {
            // The match is exact, so changing one character of a start drops its slot. The break
            // keeps a slot from being added twice when both zones match.
            if (text.contains(startText(*format, slot))) {
                kept.append(slot);
                break;
            }
        }
    }
    return kept;
}

} // namespace Scheduler
