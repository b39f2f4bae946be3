/*
 * Serves calendar events out of a folder of .ics files, with libical parsing them and stepping
 * through recurrence rules. settle() is the hub: it adopts a finished background read, lists the
 * folder again, and starts a read for files whose stored signature differs from the one on disk.
 * Reading, parsing and indexing run on a pool thread and come back through a ReadJob, while the
 * listing and the cache stay with the store's own thread. Queries settle first, wait briefly, then
 * collect from the parsed index. save() inserts one event's text into a file and patches the index
 * to match, so its own write needs no new read.
 */
#include "platform/ICalendarEventStore.h"

#include "platform/UserDataFolder.h"

#include <libical/ical.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QTimeZone>
#include <QUuid>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

// Tested before a BEGIN is pushed, so 16 open components pass and a seventeenth BEGIN refuses the
// file.
constexpr int maxNesting = 16;
// Counts iterator steps, including those that yield no usable time, so one rule cannot hold up a
// query or a read without limit.
constexpr int maxStepsPerRule = 100000;
// The default cap on the result list of one Collector; events() shares one Collector between the
// chosen calendars.
constexpr int maxOccurrences = 50000;
// How many occurrences of counted series and single events a file may have expanded in advance;
// indexCalendar leaves the rest to be expanded per range.
constexpr qsizetype maxIndexedOccurrences = 200000;
constexpr double day = 86400.0;

// The conversions of core/ReferenceTime, kept here so the platform library stands alone.
TimePoint fromUnix(double seconds) { return seconds - ReferenceTime::unixOffset; }
// TimePoint counts seconds from a different origin than 1970, so this must be applied before a
// value goes to libical or into time_t.
double toUnix(TimePoint t) { return t + ReferenceTime::unixOffset; }
TimePoint fromDateTime(const QDateTime &dt) { return fromUnix(double(dt.toMSecsSinceEpoch()) / 1000.0); }

const QString consentAuthorized = QStringLiteral("authorized");
const QString consentDenied = QStringLiteral("denied");

// With nothing stored, the result matches neither constant above, which authorizationStatus
// reports as not determined.
QString storedConsent()
{
    QSettings defaults(QStringLiteral("Wendlow"), QStringLiteral("Tavrune"));
    return defaults.value(ICalendarEventStore::consentKey).toString();
}

void storeConsent(bool granted)
{
    QSettings defaults(QStringLiteral("Wendlow"), QStringLiteral("Tavrune"));
    defaults.setValue(ICalendarEventStore::consentKey, granted ? consentAuthorized : consentDenied);
}

// Freeing a component frees its children too, so the raw pointers handed out by calendarsOf and
// findEvent are good only while the owning root lives.
struct ComponentDeleter {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// libical mends what it cannot parse quietly (an unmatched END is dropped), so the
// nesting of BEGIN and END lines is checked on the text itself: calendars only at the
// top, every component closed by its own name, a bounded depth and line length.
bool wellNested(const QByteArray &bytes)
{
    // Upper-cased names of the components begun and not yet ended, innermost last.
    QList<QByteArray> open;
    bool sawCalendar = false;
    // Length of the current line with its folded pieces added: a line of 70 bytes followed by a
    // continuation of 30 counts as 100.
    qint64 logicalLine = 0;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // The blank-line test above guarantees at least one character here, which front() needs.
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        logicalLine = continuation ? logicalLine + line.size() : line.size();
        if (logicalLine > ICalendarEventStore::maxLineBytes)
            return false;
        if (continuation) {   // folded continuation
            // Outside a component there is no property line that a folded piece could belong to.
            if (open.isEmpty())
                return false;
            continue;
        }
        // For a property with parameters the text before the first colon is more than its name,
        // which does no harm: the name is compared only with BEGIN and END, and other lines just
        // need an open component.
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = (colon < 0 ? line : line.left(colon)).trimmed().toUpper();
        const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed().toUpper();
        if (name == "BEGIN") {
            if (value.isEmpty() || open.size() >= maxNesting)
                return false;
            if (open.isEmpty()) {
                if (value != "VCALENDAR")
                    return false;
                sawCalendar = true;
            }
            open.append(value);
        } else if (name == "END") {
            // Compared with the innermost name only, so BEGIN:A, BEGIN:B, END:A is refused.
            if (open.isEmpty() || open.last() != value)
                return false;
            open.removeLast();
        } else if (open.isEmpty()) {
            return false;
        }
    }
    // An empty or blank text leaves nothing open either; sawCalendar is what refuses it.
    return open.isEmpty() && sawCalendar;
}

// The calendar components of a parsed file (one, or several under an XROOT).
std::vector<icalcomponent *> calendarsOf(icalcomponent *root)
{
    // The pointers are borrowed from root. Under an XROOT, children of other kinds are returned as
    // well, which is why parseCalendarText checks the kind of each.
    std::vector<icalcomponent *> result;
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        result.push_back(root);
        return result;
    }
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
        result.push_back(c);
    return result;
}

// Null unless the whole text parses cleanly.
ComponentPtr parseCalendarText(const QByteArray &bytes)
{
    // libical is given a C string and would stop at a zero byte, quietly dropping what follows it,
    // so such a text is refused beforehand.
    if (bytes.contains('\0') || !wellNested(bytes))
        return nullptr;
    ComponentPtr root(icalparser_parse_string(bytes.constData()));
    if (!root)
        return nullptr;
    const icalcomponent_kind kind = icalcomponent_isa(root.get());
    if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_XROOT_COMPONENT)
        return nullptr;
    for (icalcomponent *c : calendarsOf(root.get()))
        if (icalcomponent_isa(c) != ICAL_VCALENDAR_COMPONENT)
            return nullptr;
    // The parser records a bad property as an error inside the tree and carries on; one such
    // record is enough to refuse the whole file.
    if (icalcomponent_count_errors(root.get()) > 0)
        return nullptr;
    return root;
}

// Asks for one byte more than the limit, so a file of exactly the limit passes while a longer one
// shows itself without being read to its end.
std::optional<QByteArray> readBounded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(ICalendarEventStore::maxFileBytes + 1);
    if (bytes.size() > ICalendarEventStore::maxFileBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The first X-WR-CALNAME with text wins, across the calendars of the file; without one,
// eventCalendars falls back to the file name.
std::optional<QString> calendarTitle(icalcomponent *root)
{
    for (icalcomponent *cal : calendarsOf(root))
        for (icalproperty *p = icalcomponent_get_first_property(cal, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(cal, ICAL_X_PROPERTY)) {
            const char *name = icalproperty_get_x_name(p);
            const char *value = icalproperty_get_x(p);
            if (name && value && qstricmp(name, "X-WR-CALNAME") == 0 && *value)
                return QString::fromUtf8(value);
        }
    return std::nullopt;
}

// ---- time

icaltimezone *zoneOf(icalproperty *prop, icalcomponent *component)
{
    icalparameter *param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    if (!param)
        return nullptr;
    const char *tzid = icalparameter_get_tzid(param);
    if (!tzid || !*tzid)
        return nullptr;
    // A zone defined in the file itself comes before the library's zone of the same name, so the
    // enclosing calendar is searched first.
    for (icalcomponent *c = component; c; c = icalcomponent_get_parent(c))
        if (icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT)
            if (icaltimezone *zone = icalcomponent_get_timezone(c, tzid))
                return zone;
    // The built-in zones are tried by their TZID and then by plain location name, such as
    // Europe/Paris. If both fail the result is null, and the time is read as local time.
    if (icaltimezone *zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    return icaltimezone_get_builtin_timezone(tzid);
}

// A wall time without a zone (floating, or a whole day) is the user's local time.
std::optional<TimePoint> localTime(QDate date, QTime time)
{
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return fromDateTime(QDateTime(date, time, QTimeZone::systemTimeZone()));
}

// The order of the cases matters: a date becomes local midnight whatever the zone, a UTC value
// overrides the zone passed in, and a time with no zone is read as local time. Nothing is returned
// for a null or invalid time, so callers must test the result.
std::optional<TimePoint> toTimePoint(icaltimetype t, const icaltimezone *zone)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return std::nullopt;
    if (t.is_date)
        return localTime(QDate(t.year, t.month, t.day), QTime(0, 0));
    if (icaltime_is_utc(t))
        zone = icaltimezone_get_utc_timezone();
    // QTime takes no second 60, so a leap second such as 23:59:60 is read as 23:59:59.
    if (!zone)
        return localTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, qMin(t.second, 59)));
    t.zone = zone;
    return fromUnix(double(icaltime_as_timet_with_zone(t, zone)));
}

QDate dateOf(icaltimetype t) { return QDate(t.year, t.month, t.day); }

// A property's time with its zone, as written.
struct ZonedTime {
    icaltimetype time = icaltime_null_time();
    icaltimezone *zone = nullptr;
    std::optional<TimePoint> point;
};

// The value is passed beside its property because each kind of property has its own getter; the
// property is needed for its TZID. A UTC value ignores the TZID, and a date is left without a
// zone. `point` stays empty when the time cannot be converted.
ZonedTime zonedTime(icalproperty *prop, icaltimetype value, icalcomponent *component)
{
    ZonedTime z;
    z.time = value;
    z.zone = icaltime_is_utc(value) ? icaltimezone_get_utc_timezone() : zoneOf(prop, component);
    if (z.zone && !value.is_date)
        z.time.zone = z.zone;
    z.point = toTimePoint(z.time, z.zone);
    return z;
}

// How long each occurrence lasts: whole days for day events (so they keep to local
// midnights across daylight-saving changes), exact seconds otherwise.
struct Span {
    int days = 0;
    double seconds = 0;

    // A day event starting 3 May with days = 2 and seconds = 0 ends on 5 May at 00:00 local time,
    // however long those two days were.
    std::optional<TimePoint> endFor(icaltimetype start, TimePoint startPoint) const
    {
        if (start.is_date) {
            const auto midnight = localTime(dateOf(start).addDays(days), QTime(0, 0));
            if (!midnight)
                return std::nullopt;
            return *midnight + seconds;
        }
        return startPoint + seconds;
    }
    // An upper bound, used to decide how far before a range to begin. A day counts as 25 hours,
    // since a day on which clocks go back is longer: two days give 180000 seconds, not 172800.
    double longest() const { return days * (day + 3600) + std::abs(seconds); }
};

// DTEND is looked at first, then DURATION. With neither, a day event lasts one day and a timed
// event has no length.
Span spanOf(icalcomponent *event, const ZonedTime &start)
{
    Span span;
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const ZonedTime end = zonedTime(p, icalproperty_get_dtend(p), event);
        // The end day is not part of the event: from 3 May to 5 May is 2 days. An end before the
        // start is clamped to zero here and in the timed case.
        if (start.time.is_date && end.time.is_date)
            span.days = int(qMax<qint64>(0, dateOf(start.time).daysTo(dateOf(end.time))));
        else if (end.point && start.point)
            span.seconds = qMax(0.0, *end.point - *start.point);
        return span;
    }
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(p);
        // A negative duration is passed over and leaves the span at zero.
        if (!d.is_neg) {
            if (start.time.is_date) {
                // Weeks and days move along the calendar, the rest is exact time: P1W2DT3H gives 9
                // days and 10800 seconds.
                span.days = int(d.weeks * 7 + d.days);
                span.seconds = d.hours * 3600.0 + d.minutes * 60.0 + d.seconds;
            } else {
                span.seconds = double(icaldurationtype_as_int(d));
            }
        }
        return span;
    }
    if (start.time.is_date)
        span.days = 1;
    return span;
}

// Instances left out of a series: by exact instant, or by day for day values.
struct InstanceSet {
    std::set<TimePoint> points;
    QSet<QDate> dates;

    // A value goes into one of the two sets, never both; a timed value that could not be converted
    // is dropped.
    void add(const ZonedTime &z)
    {
        if (z.time.is_date)
            dates.insert(dateOf(z.time));
        else if (z.point)
            points.insert(*z.point);
    }
    bool contains(icaltimetype start, TimePoint point) const
    {
        // Days are compared with the start's date as written in its own zone, so a date-only
        // exclusion of 5 May also removes an occurrence starting at 09:00 that day.
        return points.count(point) > 0 || dates.contains(dateOf(start));
    }
};

// The part of an event that its occurrences share; expandEvent builds it once and reuses it for
// each instance.
struct EventInfo {
    QString title;
    std::optional<QString> notes;
    // An event without TRANSP keeps this default and counts as busy.
    bool free = false;
    bool cancelled = false;
};

EventInfo infoOf(icalcomponent *event)
{
    EventInfo info;
    if (const char *summary = icalcomponent_get_summary(event))
        info.title = QString::fromUtf8(summary);
    // The property is tested first so that an absent description stays nullopt, distinct from one
    // that is present and empty.
    if (icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY))
        info.notes = QString::fromUtf8(icalcomponent_get_description(event));
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)) {
        const icalproperty_transp transp = icalproperty_get_transp(p);
        info.free = transp == ICAL_TRANSP_TRANSPARENT || transp == ICAL_TRANSP_TRANSPARENTNOCONFLICT;
    }
    info.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    return info;
}

// Gathers events that touch the window from rangeStart up to, but not including, rangeEnd. It
// holds a reference to the caller's list, which must outlive it.
class Collector {
public:
    Collector(TimePoint rangeStart, TimePoint rangeEnd, QList<EventStore::Event> &out, qsizetype cap = maxOccurrences)
        : m_start(rangeStart), m_end(rangeEnd), m_out(out), m_cap(cap)
    {
    }

    TimePoint rangeStart() const { return m_start; }
    TimePoint rangeEnd() const { return m_end; }
    // Looks at the whole list, so events already in it before this Collector was made use up the
    // cap too.
    bool full() const { return m_out.size() >= m_cap; }

    void add(const QString &calendar, const EventInfo &info, TimePoint start, TimePoint end)
    {
        EventStore::Event e;
        e.calendarIdentifier = calendar;
        e.title = info.title;
        e.start = start;
        // Keeps end from lying before start, which the overlap test and the length calculations
        // rely on.
        e.end = qMax(start, end);
        e.availabilityFree = info.free;
        e.cancelled = info.cancelled;
        e.notes = info.notes;
        add(e);
    }
    void add(const EventStore::Event &e)
    {
        // For a window from 10:00 to 11:00, an event from 09:00 to 10:00 is out, one without
        // length at 10:00 is in, and one without length at 11:00 is out.
        const bool overlaps = e.start < m_end && (e.end > m_start || (e.end == e.start && e.start >= m_start));
        if (overlaps && !full())
            m_out.append(e);
    }

private:
    TimePoint m_start;
    TimePoint m_end;
    QList<EventStore::Event> &m_out;
    qsizetype m_cap;
};

// Adds the occurrences of one rule, from the series start or from just before the
// range where the rule allows jumping there.
void expandRule(icalrecurrencetype rule, const ZonedTime &start, const Span &span, const Collector &range,
                const std::function<void(icaltimetype, TimePoint)> &instance)
{
    icalrecur_iterator *it = icalrecur_iterator_new(rule, start.time);
    if (!it)
        return;
    // Early enough to meet an occurrence that began before the range and still runs into it, with
    // two days to spare. For the unbounded window used while indexing this is minus infinity, so
    // neither the UNTIL test nor the jump below applies.
    const TimePoint jumpTo = range.rangeStart() - span.longest() - 2 * day;
    if (!icaltime_is_null_time(rule.until)) {
        // An UNTIL that is not in UTC is read in the zone of the series, like its start.
        const auto until = toTimePoint(rule.until, icaltime_is_utc(rule.until) ? icaltimezone_get_utc_timezone() : start.zone);
        if (until && *until < jumpTo) {   // the series ended before the range
            icalrecur_iterator_free(it);
            return;
        }
    }
    // COUNT is counted from the first occurrence, so a counted rule must be walked from its start;
    // jumping ahead would lose the number already used.
    if (rule.count == 0 && jumpTo > *start.point) {
        // A series without a zone gets a UTC wall time here; the two days to spare in jumpTo
        // absorb its difference from local time.
        icaltimetype from = icaltime_from_timet_with_zone(time_t(toUnix(jumpTo)), start.time.is_date,
                                                          start.zone ? start.zone : icaltimezone_get_utc_timezone());
        from.zone = start.time.zone;
        // When the jump is refused, a fresh iterator walks from the start of the series, slower
        // but with the same occurrences as long as the step bound is not reached.
        if (!icalrecur_iterator_set_start(it, from)) {
            icalrecur_iterator_free(it);
            it = icalrecur_iterator_new(rule, start.time);
            if (!it)
                return;
        }
    }
    for (int step = 0; step < maxStepsPerRule && !range.full(); ++step) {
        icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(next))
            break;
        // The iterator's time takes on the series' own date flag and zone, so that it converts
        // exactly as DTSTART did.
        next.is_date = start.time.is_date;
        next.zone = start.time.zone;
        const auto point = toTimePoint(next, start.zone);
        // A time that cannot be converted is passed over but still uses up a step, so the loop
        // stays bounded.
        if (!point)
            continue;
        // The iterator yields times in ascending order, so the first one at or past the end
        // finishes the rule.
        if (*point >= range.rangeEnd())
            break;
        instance(next, *point);
    }
    icalrecur_iterator_free(it);
}

// Feeds the start, the rules and the extra dates of one event through `instance`, which filters
// them and hands the survivors to the Collector. An event without a usable start adds nothing.
void expandEvent(const QString &calendar, icalcomponent *event, const InstanceSet &overridden, Collector &out)
{
    icalproperty *dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!dtstart)
        return;
    const ZonedTime start = zonedTime(dtstart, icalproperty_get_dtstart(dtstart), event);
    if (!start.point)
        return;
    const Span span = spanOf(event, start);
    const EventInfo info = infoOf(event);

    InstanceSet excluded;
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        excluded.add(zonedTime(p, icalproperty_get_exdate(p), event));

    std::set<TimePoint> seen;
    // Occurrences are told apart by instant. DTSTART is given directly and usually comes again as
    // the first result of its rule, and an RDATE may repeat either; only the first is kept.
    auto instance = [&](icaltimetype at, TimePoint point) {
        if (!seen.insert(point).second || excluded.contains(at, point) || overridden.contains(at, point))
            return;
        if (const auto end = span.endFor(at, point))
            out.add(calendar, info, point, *end);
    };

    // The start is an occurrence in its own right, with or without a rule. It is offered even when
    // it lies far from the range, and the Collector drops it there.
    instance(start.time, *start.point);
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
        expandRule(icalproperty_get_rrule(p), start, span, out, instance);
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        // An RDATE holds either a time or a period, and the half not in use is null.
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        const icaltimetype at = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
        const ZonedTime z = zonedTime(p, at, event);
        if (z.point)
            instance(z.time, *z.point);
    }
}

// Whether the event's occurrences have no end, so that they are expanded for each range
// asked for; the others are expanded once, when the file is read.
bool recursWithoutCount(icalcomponent *event)
{
    // A rule ending with UNTIL has a count of 0 as well, so it too is expanded per range;
    // expandRule then leaves at once when UNTIL lies well before that range.
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
        if (icalproperty_get_rrule(p).count == 0)
            return true;
    return false;
}

// The sort is stable, so events with equal start and end keep the order in which they were added.
void sortByTime(QList<EventStore::Event> &events)
{
    std::stable_sort(events.begin(), events.end(), [](const EventStore::Event &a, const EventStore::Event &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
}

// One calendar file as parsed once: the occurrences of its events, sorted by start,
// except those of series without a count, which are expanded for each range asked for
// (from just before the range, where the rule allows jumping there).
struct ParsedCalendar {
    struct Series {
        icalcomponent *event = nullptr;   // inside root
        // The occurrences that have a component of their own, kept because the series is expanded
        // afresh by each collect().
        InstanceSet overridden;
    };

    std::optional<QString> title;
    // Must stay sorted by start and then end, since collect() searches it by halves.
    QList<EventStore::Event> singles;
    // The length in seconds of the longest event in `singles`; it has to grow with each insertion,
    // or collect() would begin too late.
    double longestSingle = 0;
    std::vector<Series> series;
    std::shared_ptr<icalcomponent> root;   // holds the series and their zones

    void collect(const QString &calendar, Collector &out) const
    {
        // With a longest event of 7200 seconds and a range from 10:00, the search begins at starts
        // of 08:00. An event from 08:30 to 09:00 is then visited, and the Collector drops it.
        const TimePoint from = out.rangeStart() - longestSingle;
        auto it = std::lower_bound(singles.cbegin(), singles.cend(), from,
                                   [](const EventStore::Event &e, TimePoint t) { return e.start < t; });
        for (; it != singles.cend() && it->start < out.rangeEnd() && !out.full(); ++it)
            out.add(*it);
        for (const Series &s : series)
            expandEvent(calendar, s.event, s.overridden, out);
    }

    // Inserts after events with the same times, the place the stable sort would have given it.
    // save() uses this to add its event without a new parse.
    void addSingle(const EventStore::Event &e)
    {
        const auto at = std::upper_bound(singles.begin(), singles.end(), e,
                                         [](const EventStore::Event &a, const EventStore::Event &b) {
                                             return a.start != b.start ? a.start < b.start : a.end < b.end;
                                         });
        singles.insert(at, e);
        longestSingle = qMax(longestSingle, e.end - e.start);
    }
};

// Runs in three passes: overrides are sorted out from series, each series is either expanded into
// `singles` or kept for later, and the overrides are added as events of their own. It owns `root`,
// which is freed on return, so whatever must last is cloned first.
std::shared_ptr<ParsedCalendar> indexCalendar(const QString &calendar, ComponentPtr root)
{
    auto parsed = std::make_shared<ParsedCalendar>();
    parsed->title = calendarTitle(root.get());
    // Moved or changed occurrences are components of their own, tied to their series
    // by UID and the original start (RECURRENCE-ID); they replace that occurrence.
    std::vector<icalcomponent *> series;
    std::vector<icalcomponent *> overrides;
    QHash<QString, InstanceSet> overriddenByUid;
    for (icalcomponent *cal : calendarsOf(root.get()))
        for (icalcomponent *e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
            icalproperty *rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
            if (!rid) {
                series.push_back(e);
                continue;
            }
            overrides.push_back(e);
            // Keyed by the original start, not the new one. If the 10:00 meeting of 8 May moves to
            // 9 May, the set holds 8 May 10:00 and the third pass adds the 9 May event. An
            // override without a UID is still added but replaces nothing.
            if (const char *uid = icalcomponent_get_uid(e))
                overriddenByUid[QString::fromUtf8(uid)].add(zonedTime(rid, icalproperty_get_recurrenceid(rid), e));
        }
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    // Writes the overrides straight into the index, with no limit of time or number.
    Collector everything(-unbounded, unbounded, parsed->singles, std::numeric_limits<qsizetype>::max());
    for (icalcomponent *e : series) {
        const char *uid = icalcomponent_get_uid(e);
        const auto it = uid ? overriddenByUid.constFind(QString::fromUtf8(uid)) : overriddenByUid.constEnd();
        const InstanceSet overridden = it != overriddenByUid.constEnd() ? *it : InstanceSet();
        if (recursWithoutCount(e)) {
            parsed->series.push_back({e, overridden});
            continue;
        }
        // Within a bound on what one file may hold in memory; past it, series are
        // expanded for each range instead.
        QList<EventStore::Event> occurrences;
        // The extra 1 lets full() mean "does not fit". With 199990 events indexed the cap is 11:
        // ten occurrences fit and bring the total to 200000, while an eleventh fills the list,
        // which is then discarded and the series kept instead. Once the index is full, even a
        // one-time event takes that path.
        Collector some(-unbounded, unbounded, occurrences, maxIndexedOccurrences - parsed->singles.size() + 1);
        expandEvent(calendar, e, overridden, some);
        if (some.full())
            parsed->series.push_back({e, overridden});
        else
            parsed->singles.append(occurrences);
    }
    // An override brings its own title, length and status, so a cancelled occurrence appears as a
    // cancelled event rather than vanishing.
    for (icalcomponent *e : overrides) {
        icalproperty *dtstart = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
        if (!dtstart)
            continue;
        const ZonedTime start = zonedTime(dtstart, icalproperty_get_dtstart(dtstart), e);
        if (!start.point)
            continue;
        if (const auto end = spanOf(e, start).endFor(start.time, *start.point))
            everything.add(calendar, infoOf(e), *start.point, *end);
    }
    // Events were appended series by series, so the order collect() needs exists only from here
    // on.
    sortByTime(parsed->singles);
    for (const EventStore::Event &e : std::as_const(parsed->singles))
        parsed->longestSingle = qMax(parsed->longestSingle, e.end - e.start);
    if (!parsed->series.empty()) {
        // Keep only what the series need, not the whole file: the series themselves
        // under one calendar with every zone they may name.
        icalcomponent *kept = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
        // zoneOf climbs to the enclosing calendar to find a zone, so the zones must sit under the
        // same calendar as the cloned series.
        for (icalcomponent *cal : calendarsOf(root.get()))
            for (icalcomponent *tz = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT); tz;
                 tz = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT))
                icalcomponent_add_component(kept, icalcomponent_new_clone(tz));
        for (ParsedCalendar::Series &s : parsed->series) {
            // The old pointer leads into `root`, which is about to be freed, so it is replaced by
            // one to the clone, which `kept` owns from the next line on.
            s.event = icalcomponent_new_clone(s.event);
            icalcomponent_add_component(kept, s.event);
        }
        // The event pointers in `series` live exactly as long as this owner.
        parsed->root = std::shared_ptr<icalcomponent>(kept, icalcomponent_free);
    }
    return parsed;
}

// ---- writing

QString plainLine(QString text)
{
    // Tabs, carriage returns and other control characters become spaces, while line feeds stay.
    // save() runs the notes through this again to compare them with what was read back.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control && c != u'\n')
            c = u' ';
    return text;
}

icaltimetype utcTime(double unixSeconds)
{
    return icaltime_from_timet_with_zone(time_t(unixSeconds), 0, icaltimezone_get_utc_timezone());
}

// Returns one VEVENT as text, without a calendar around it, ready to be inserted before an
// END:VCALENDAR line. Times are written in UTC, so no zone definition has to go with them.
QByteArray eventText(const EventStore::NewEvent &event, const QString &uid)
{
    ComponentPtr e(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    const QByteArray uidBytes = uid.toUtf8();
    const QByteArray title = plainLine(event.title).toUtf8();
    const QByteArray notes = plainLine(event.notes).toUtf8();
    icalcomponent_add_property(e.get(), icalproperty_new_uid(uidBytes.constData()));
    icalcomponent_add_property(e.get(), icalproperty_new_dtstamp(utcTime(double(QDateTime::currentSecsSinceEpoch()))));
    // Whole seconds that cover the slot.
    icalcomponent_add_property(e.get(), icalproperty_new_dtstart(utcTime(std::floor(toUnix(event.start)))));
    // Start is rounded down and end up: a slot from 100.4 to 200.2 is written as 100 to 201.
    icalcomponent_add_property(e.get(), icalproperty_new_dtend(utcTime(std::ceil(toUnix(event.end)))));
    icalcomponent_add_property(e.get(), icalproperty_new_summary(title.constData()));
    if (!event.notes.isEmpty())
        icalcomponent_add_property(e.get(), icalproperty_new_description(notes.constData()));
    // This variant returns a buffer the caller owns, so it is copied and then given back to
    // libical.
    char *text = icalcomponent_as_ical_string_r(e.get());
    QByteArray result(text);
    icalmemory_free_buffer(text);
    // Without a final line break, the END:VCALENDAR that follows would run on from the event's
    // last line.
    if (!result.endsWith('\n'))
        result += "\r\n";
    return result;
}

// Where the new event goes: at the start of the file's last line, which in a file that
// parsed cleanly is the END:VCALENDAR closing its last calendar.
qsizetype insertionPoint(const QByteArray &bytes)
{
    // Walks back over blank lines. For "A", a line feed, "END:VCALENDAR" and a line feed (16
    // bytes), the first pass sees an empty line at 16 and steps to 15; the second finds the line
    // starting at 2, which is returned. The result is -1 when the last line with text is something
    // else.
    qsizetype lineEnd = bytes.size();
    while (lineEnd > 0) {
        const qsizetype lineStart = bytes.lastIndexOf('\n', lineEnd - 1) + 1;
        const QByteArray line = bytes.mid(lineStart, lineEnd - lineStart);
        if (!line.trimmed().isEmpty()) {
            // A folded piece can look like the closing line once trimmed, yet it belongs to the
            // property before it.
            const bool continuation = line.front() == ' ' || line.front() == '\t';
            return !continuation && line.trimmed().toUpper() == "END:VCALENDAR" ? lineStart : -1;
        }
        lineEnd = lineStart - 1;
    }
    return -1;
}

// The UID is compared byte for byte; the pointer returned belongs to `root`.
icalcomponent *findEvent(icalcomponent *root, const QByteArray &uid)
{
    for (icalcomponent *cal : calendarsOf(root))
        for (icalcomponent *e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
            if (const char *u = icalcomponent_get_uid(e); u && uid == u)
                return e;
    return nullptr;
}

// Takes a bare file name only: a name with a folder part differs from its own fileName() and is
// refused, as are names with a leading dot.
bool isCalendarFileName(const QString &name)
{
    return !name.isEmpty() && QFileInfo(name).fileName() == name && name.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive)
           && !name.startsWith(u'.');
}

}   // namespace

namespace {

// What identifies a file's content on disk without reading it.
struct Signature {
    qint64 size = -1;
    qint64 modified = 0;   // ns
    // Catches an edit that puts the modification time back; the inode catches a file replaced by
    // another.
    qint64 changed = 0;   // ns
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const Signature &) const = default;
};

// stat follows links, so a linked file is described by its target.
std::optional<Signature> signatureOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    Signature s;
    s.size = qint64(st.st_size);
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = quint64(st.st_ino);
    s.device = quint64(st.st_dev);
    return s;
}

// One .ics file of the folder as listed, without reading it.
struct ListedFile {
    QString name;
    QString path;
    Signature signature;
    bool writable = false;
};

// A file as it was read: parsed, or null when it could not be read as iCalendar.
struct ReadFile {
    Signature signature;   // of the bytes that were read; the default when they moved underfoot
    std::shared_ptr<ParsedCalendar> parsed;   // changed only on the main thread once taken over
};

// Runs on a pool thread and works only from its arguments. The signature is taken before and after
// the read, and the bytes are accepted only when both agree.
ReadFile readCalendarFile(const QString &name, const QString &path)
{
    ReadFile result;
    const auto before = signatureOf(path);
    if (!before)
        return result;
    if (before->size > ICalendarEventStore::maxFileBytes) {
        qWarning("Calendar file %s cannot be read: too large", qPrintable(name));
        // Recorded although nothing was read, so the file counts as known and unreadable instead
        // of being tried again on each settle().
        result.signature = *before;
        return result;
    }
    const auto bytes = readBounded(path);
    if (signatureOf(path) != before)
        return result;   // changed while being read: read again
    // Set before parsing, so a malformed file is also remembered and is not parsed again until it
    // changes.
    result.signature = *before;
    ComponentPtr root = bytes ? parseCalendarText(*bytes) : nullptr;
    if (root)
        result.parsed = indexCalendar(name, std::move(root));
    else
        qWarning("Calendar file %s could not be read as iCalendar", qPrintable(name));
    return result;
}

// One background read of some files; the main thread may wait on it for a frame.
struct ReadJob {
    QMutex mutex;
    QWaitCondition finished;
    bool done = false;
    std::atomic<bool> cancelled{false};
    QList<QPair<QString, ReadFile>> results;
};

QString quoted(const QString &name) { return QStringLiteral("\u201C%1\u201D").arg(name); }

// One sentence for a file that cannot be read, where its calendar is listed and where a
// read of its events is refused.
QString unreadableSentence(const QString &name)
{
    return QStringLiteral("The calendar file %1 could not be read, so free times cannot be checked. "
                          "Fix the file, or turn that calendar off in Settings.")
        .arg(quoted(name));
}

}   // namespace

// State behind the const queries. `listing` is the folder as last seen, and `files` is what was
// read, by name, possibly of older content; current() tells whether the two agree.
struct ICalendarEventStore::Cache {
    std::vector<ListedFile> listing;
    QHash<QString, ReadFile> files;
    // Set from the start of a read until its results are adopted, which keeps reads from
    // overlapping.
    std::shared_ptr<ReadJob> job;
    QFutureWatcher<void> *jobWatcher = nullptr;
    // True while a changed() signal is waiting in the event loop, so several adopted reads share
    // one signal.
    bool changeQueued = false;

    // The pointer is good until settle() replaces the listing.
    const ListedFile *listed(const QString &name) const
    {
        for (const ListedFile &f : listing)
            if (f.name == name)
                return &f;
        return nullptr;
    }
    // The file as read, when that read is of its current content.
    const ReadFile *current(const ListedFile &f) const
    {
        const auto it = files.constFind(f.name);
        return it != files.constEnd() && it->signature == f.signature ? &*it : nullptr;
    }
    // A file that has not been read yet counts as stale, like one that has changed.
    bool anyStale() const
    {
        for (const ListedFile &f : listing)
            if (!current(f))
                return true;
        return false;
    }
};

QString ICalendarEventStore::defaultFolder()
{
    return UserDataFolder::resolve(folderKey, QStringLiteral("calendars"), QStringLiteral("Wendlow/Calendars"));
}

ICalendarEventStore::ICalendarEventStore(QString folder, QObject *parent)
    : EventStore(parent),
      m_folder(std::move(folder)),
      m_cache(std::make_unique<Cache>()),
      m_watcher(new QFileSystemWatcher(this)),
      m_rescan(new QTimer(this))
{
    m_cache->jobWatcher = new QFutureWatcher<void>(this);
    // Adopts the results even when nobody is waiting, and starts another read if files changed in
    // the meantime.
    QObject::connect(m_cache->jobWatcher, &QFutureWatcherBase::finished, this, [this] { settle(0); });
    // Editors write in bursts; one look after the burst is enough.
    m_rescan->setSingleShot(true);
    // Each change restarts the timer: changes at 0, 30 and 60 ms lead to one look at 110 ms.
    m_rescan->setInterval(50);
    QObject::connect(m_rescan, &QTimer::timeout, this, [this] { settle(0); });
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_rescan, qOverload<>(&QTimer::start));
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, m_rescan, qOverload<>(&QTimer::start));
    if (authorizationStatus() == Authorization::FullAccess)
        settle(0);
}

// Does not wait for the worker, which holds the job and copies of the paths but nothing of this
// object; it stops before its next file.
ICalendarEventStore::~ICalendarEventStore()
{
    if (m_cache->job)
        m_cache->job->cancelled = true;
}

// A folder that does not exist is not unreadable, since save() can create it. The execute
// permission is needed to reach the files inside a folder.
bool ICalendarEventStore::folderUnreadable() const
{
    const QFileInfo info(m_folder);
    return info.exists() && (!info.isDir() || !info.isReadable() || !info.isExecutable());
}

EventStore::Authorization ICalendarEventStore::authorizationStatus() const
{
    const QString consent = storedConsent();
    if (consent == consentDenied)
        return Authorization::Denied;
    if (consent != consentAuthorized)
        return Authorization::NotDetermined;
    // Denied therefore also covers consent that was given while the folder cannot be read; the
    // stored consent is left as it is.
    return folderUnreadable() ? Authorization::Denied : Authorization::FullAccess;
}

void ICalendarEventStore::requestFullAccess(AccessCallback answer)
{
    // An explicit request asks again after a refusal: the consent is the app's own, and
    // there is no system pane where the user could change it.
    if (storedConsent() == consentAuthorized || !m_prompt) {
        // Consent already given, or no prompt to ask with, is answered as granted without asking.
        finishConsent(true, answer);
        return;
    }
    // The prompt may be answered after the store is gone; the answer is then dropped.
    QPointer<ICalendarEventStore> self(this);
    m_prompt([self, answer](bool granted) {
        if (self)
            self->finishConsent(granted, answer);
    });
}

void ICalendarEventStore::finishConsent(bool granted, const AccessCallback &answer)
{
    // Must come before settle(), which does nothing unless the stored consent allows access.
    storeConsent(granted);
    AccessAnswer result;
    if (!granted) {
        result.kind = AccessAnswer::Kind::Refused;
    } else if (folderUnreadable()) {
        result.kind = AccessAnswer::Kind::Failed;
        result.errorDescription = QStringLiteral("The calendars folder could not be read.");
    } else {
        result.kind = AccessAnswer::Kind::Granted;
        settle(0);   // start reading the calendars now
    }
    // Queued so that the caller hears the answer after its request has returned, whether or not
    // there was a prompt. It is not delivered if the store is destroyed first.
    QMetaObject::invokeMethod(this, [answer, result] { answer(result); }, Qt::QueuedConnection);
}

// Brings the cache in line with the folder and starts a read if one is needed. With waitMs at 0 it
// does not wait for the worker; otherwise it gives the read up to that long, and callers must
// still check what is current afterwards.
void ICalendarEventStore::settle(int waitMs) const
{
    if (authorizationStatus() != Authorization::FullAccess)
        return;
    Cache &cache = *m_cache;
    // Comes first because it clears a finished job, which lets the code below start the next read
    // in the same pass.
    adoptFinishedRead();

    // The folder as it is now: every .ics file, by name, up to the bound.
    std::vector<ListedFile> listing;
    const QDir dir(m_folder);
    const bool folderWritable = QFileInfo(m_folder).isWritable();
    for (const QFileInfo &info :
         dir.entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (!isCalendarFileName(info.fileName()))
            continue;
        // Entries arrive sorted by name, so the files kept under the bound are the first by name.
        if (int(listing.size()) >= maxCalendarFiles)
            break;
        ListedFile f;
        f.name = info.fileName();
        f.path = info.filePath();
        f.signature = signatureOf(f.path).value_or(Signature{});
        // The folder must be writable too, since QSaveFile creates a temporary file beside the
        // target. A linked file is listed but not offered for writing.
        f.writable = folderWritable && info.isWritable() && !info.isSymLink();
        listing.push_back(std::move(f));
    }
    cache.listing = std::move(listing);
    QSet<QString> names;
    for (const ListedFile &f : cache.listing)
        names.insert(f.name);
    // Forgets files that have left the folder; erase() returns the next entry, so the loop must
    // not step past it.
    for (auto it = cache.files.begin(); it != cache.files.end();)
        it = names.contains(it.key()) ? std::next(it) : cache.files.erase(it);
    watch();

    // One read at a time: a file that changes during it is picked up by the settle() that follows
    // its end.
    if (!cache.job && cache.anyStale()) {
        auto job = std::make_shared<ReadJob>();
        QList<QPair<QString, QString>> toRead;
        // Names and paths are copied out, so the worker never touches the cache.
        for (const ListedFile &f : cache.listing)
            if (!cache.current(f))
                toRead.append({f.name, f.path});
        cache.job = job;
        cache.jobWatcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [job, toRead] {
            QList<QPair<QString, ReadFile>> results;
            for (const auto &[name, path] : toRead) {
                if (job->cancelled)
                    break;
                results.append({name, readCalendarFile(name, path)});
            }
            // Results and `done` are set under one lock, so whoever sees `done` also finds the
            // results complete.
            QMutexLocker lock(&job->mutex);
            job->results = std::move(results);
            job->done = true;
            job->finished.wakeAll();
        }));
    }
    if (cache.job && waitMs > 0) {
        {
            QMutexLocker lock(&cache.job->mutex);
            // `done` is tested under the lock before waiting, so a worker that finished a moment
            // ago is not waited for. After a timeout or an early wake, adoptFinishedRead tests it
            // again.
            if (!cache.job->done)
                cache.job->finished.wait(&cache.job->mutex, QDeadlineTimer(waitMs));
        }
        adoptFinishedRead();
    }
}

void ICalendarEventStore::adoptFinishedRead() const
{
    Cache &cache = *m_cache;
    if (!cache.job)
        return;
    QList<QPair<QString, ReadFile>> results;
    {
        QMutexLocker lock(&cache.job->mutex);
        if (!cache.job->done)
            return;
        results = std::move(cache.job->results);
    }
    // Released only after the lock's scope has closed, because the mutex is part of the job and
    // may be destroyed with it.
    cache.job.reset();
    for (const auto &[name, file] : std::as_const(results))
        cache.files.insert(name, file);
    if (!results.isEmpty() && !cache.changeQueued) {
        cache.changeQueued = true;
        // The signal goes through the event loop because this code can run inside a query, whose
        // caller should not be re-entered.
        auto *self = const_cast<ICalendarEventStore *>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                // Cleared before the signal, so a listener whose query adopts another read can
                // queue a new one.
                self->m_cache->changeQueued = false;
                emit self->changed();
            },
            Qt::QueuedConnection);
    }
}

// Runs on each settle() because QFileSystemWatcher drops a file that is removed or replaced by
// renaming, as many editors do when saving. A folder that does not exist yet is added once it
// appears.
void ICalendarEventStore::watch() const
{
    QStringList wanted;
    if (QFileInfo(m_folder).isDir() && !m_watcher->directories().contains(m_folder))
        wanted.append(m_folder);
    const QStringList watched = m_watcher->files();
    for (const ListedFile &f : m_cache->listing)
        if (!watched.contains(f.path))
            wanted.append(f.path);
    if (!wanted.isEmpty())
        m_watcher->addPaths(wanted);
}

bool ICalendarEventStore::waitUntilRead(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Waits in slices of at most frameMs and at least 1 ms, since 0 would turn the loop into a
        // spin. Each slice lists the folder again, so files that change during the wait are read
        // as well.
        settle(int(std::clamp<qint64>(deadline.remainingTime(), 1, frameMs)));
        if (!m_cache->job && !m_cache->anyStale())
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// A file still being read is listed under its base name, without an error; changed() then tells
// listeners to ask again for its real title.
QList<EventStore::Calendar> ICalendarEventStore::eventCalendars() const
{
    QList<Calendar> result;
    if (authorizationStatus() != Authorization::FullAccess)
        return result;
    settle(frameMs);
    for (const ListedFile &f : m_cache->listing) {
        const ReadFile *read = m_cache->current(f);
        Calendar c;
        c.identifier = f.name;
        c.title =
            read && read->parsed && read->parsed->title ? *read->parsed->title : QFileInfo(f.name).completeBaseName();
        // Needs a current read without a parse, so a file still in progress is not reported as
        // broken.
        const bool unreadable = read && !read->parsed;
        // A file that could not be read is never written.
        c.allowsContentModifications = f.writable && !unreadable;
        if (unreadable)
            c.readError = unreadableSentence(f.name);
        result.append(c);
    }
    // An empty folder offers one calendar that does not exist yet; save() creates its file when
    // the first event goes in.
    if (result.isEmpty() && !QFileInfo::exists(QDir(m_folder).filePath(newCalendarFileName))) {
        Calendar fresh;
        fresh.identifier = newCalendarFileName;
        fresh.title = QFileInfo(newCalendarFileName).completeBaseName();
        // A missing folder counts as writable because save() makes it.
        fresh.allowsContentModifications = !QDir(m_folder).exists() || QFileInfo(m_folder).isWritable();
        result.append(fresh);
    }
    return result;
}

EventStore::EventsRead ICalendarEventStore::events(const QStringList &calendarIdentifiers, TimePoint start,
                                                   TimePoint end) const
{
    EventsRead result;
    if (authorizationStatus() != Authorization::FullAccess) {
        result.error = QStringLiteral("Calendar access is not allowed for Tavrune.");
        return result;
    }
    // Written as a negation so that a NaN bound is caught as well; an empty range is answered with
    // no events and no error.
    if (!(start < end))
        return result;
    settle(frameMs);
    const Cache &cache = *m_cache;
    // Every chosen calendar must be known as it is now; one that cannot be read would
    // otherwise pass for a calendar with no events.
    for (const QString &id : calendarIdentifiers) {
        const ListedFile *f = cache.listed(id);
        if (!f) {
            if (id == newCalendarFileName && !QFileInfo::exists(QDir(m_folder).filePath(id)))
                continue;   // offered, not yet created: no events
            result.error =
                QStringLiteral("The calendar file %1 could not be found. Choose Reload calendars in Settings.")
                    .arg(quoted(id));
            return result;
        }
        const ReadFile *read = cache.current(*f);
        if (!read) {
            result.error =
                QStringLiteral("The calendar file %1 is still being read. Try again in a moment.").arg(quoted(id));
            return result;
        }
        if (!read->parsed) {
            result.error = unreadableSentence(id);
            return result;
        }
    }
    Collector collector(start, end, result.events);
    // Walks the listing rather than the identifiers, so one given twice adds its events once. The
    // checks above established that each chosen file here has a current parse, and nothing settles
    // the cache in between.
    for (const ListedFile &f : cache.listing)
        if (calendarIdentifiers.contains(f.name))
            cache.current(f)->parsed->collect(f.name, collector);
    // Calendars are collected one after another, and series after single events, so the whole
    // still needs sorting.
    sortByTime(result.events);
    return result;
}

// The first writable calendar in listing order; failing that, the first of all, even if it cannot
// be changed.
std::optional<EventStore::Calendar> ICalendarEventStore::defaultCalendarForNewEvents() const
{
    const QList<Calendar> calendars = eventCalendars();
    for (const Calendar &c : calendars)
        if (c.allowsContentModifications)
            return c;
    if (!calendars.isEmpty())
        return calendars.first();
    return std::nullopt;
}

// Checks access and calendar, builds the event text and reads it back, confirms the file is still
// the one that was parsed, then writes through a temporary file and updates the index. A refusal
// before the commit leaves the calendar file untouched.
bool ICalendarEventStore::save(const NewEvent &event, QString *errorDescription)
{
    auto fail = [errorDescription](const QString &sentence) {
        if (errorDescription)
            *errorDescription = sentence;
        return false;
    };
    if (authorizationStatus() != Authorization::FullAccess)
        return fail(QStringLiteral("Calendar access is not allowed for Tavrune."));
    // An event without length is allowed; a NaN time fails the comparison and is refused.
    if (!(event.start <= event.end))
        return fail(QStringLiteral("The event ends before it starts."));
    std::optional<Calendar> calendar;
    for (const Calendar &c : eventCalendars())   // settles the cache
        if (c.identifier == event.calendarIdentifier)
            calendar = c;
    if (!calendar)
        return fail(QStringLiteral("The calendar could not be found."));

    Cache &cache = *m_cache;
    const QString name = calendar->identifier;
    const ListedFile *listed = cache.listed(name);
    // Both pointers lead into the cache and must not be used after another settle() or an
    // insertion into `files`.
    const ReadFile *read = listed ? cache.current(*listed) : nullptr;
    // This and the next test come before the general refusal, so the user learns the particular
    // reason.
    if (listed && !read)
        return fail(
            QStringLiteral("The calendar file %1 is still being read, so nothing was added. Try again in a moment.")
                .arg(quoted(name)));
    if (read && !read->parsed)
        return fail(QStringLiteral("The calendar file %1 could not be read, so nothing was added.").arg(quoted(name)));
    if (!calendar->allowsContentModifications)
        return fail(QStringLiteral("This calendar cannot be changed."));

    const QDir dir(m_folder);
    const QString path = dir.filePath(name);
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("@tavrune");
    const QByteArray text = eventText(event, uid);

    // The new event must read back as written, on its own.
    ComponentPtr alone = parseCalendarText(QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + text
                                           + QByteArrayLiteral("END:VCALENDAR\r\n"));
    icalcomponent *added = alone ? findEvent(alone.get(), uid.toUtf8()) : nullptr;
    // Compared below with the cleaned notes, because those are what eventText wrote.
    const QString notesBack = added && icalcomponent_get_first_property(added, ICAL_DESCRIPTION_PROPERTY)
        ? QString::fromUtf8(icalcomponent_get_description(added))
        : QString();
    if (!added || notesBack != plainLine(event.notes))
        return fail(QStringLiteral("The event could not be written to the calendar file."));
    // `added` points into the component given away here and must not be used afterwards.
    const std::shared_ptr<const ParsedCalendar> addedIndex = indexCalendar(name, std::move(alone));

    // The new text is the file's bytes with the event inserted at `at`.
    QByteArray bytes;
    qsizetype at = 0;
    if (read) {
        // The bytes must be the ones that were parsed: inserted before the closing line
        // of a file that parsed cleanly, every earlier component stays as it was.
        auto current = readBounded(path);
        // Compared after the bytes are in hand: a signature still equal to that of the parse means
        // these are the parsed bytes. Otherwise settle() starts a new read, and nothing is
        // written.
        if (!current || signatureOf(path) != read->signature) {
            settle(0);
            return fail(
                QStringLiteral("The calendar file %1 changed just now, so nothing was added. Try again in a moment.")
                    .arg(quoted(name)));
        }
        bytes = std::move(*current);
        at = insertionPoint(bytes);
        if (at < 0)
            return fail(
                QStringLiteral("The calendar file %1 could not be read, so nothing was added.").arg(quoted(name)));
    } else {
        // A file that appeared since the folder was listed is not overwritten.
        if (QFileInfo::exists(path))
            return fail(
                QStringLiteral("The calendar file %1 is still being read, so nothing was added. Try again in a moment.")
                    .arg(quoted(name)));
        if (!dir.exists() && !QDir().mkpath(m_folder))
            return fail(QStringLiteral("The calendars folder could not be created."));
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        bytes =
            QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow//Tavrune//EN\r\nEND:VCALENDAR\r\n");
        // The starting text goes through the same search as an existing file, so both cases share
        // the write below.
        at = insertionPoint(bytes);
    }
    // Stays within the size readCalendarFile accepts; a larger file would make the whole calendar
    // unreadable.
    if (bytes.size() + text.size() > maxFileBytes)
        return fail(QStringLiteral("The calendar file is too large to add an event."));

    // Writes to a temporary file that replaces the old one at commit(), so a failure halfway
    // leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("The calendar file could not be saved."));
    // The replacement is a new file and would not have the old one's permissions by itself; a new
    // calendar is for its owner only.
    file.setPermissions(read ? QFileInfo(path).permissions() : (QFile::ReadOwner | QFile::WriteOwner));
    const qsizetype rest = bytes.size() - at;
    // With 500 bytes, the closing line at 485 and an event of 200 bytes, the writes are 485, 200
    // and 15, giving 700.
    if (file.write(bytes.constData(), at) != at || file.write(text) != text.size()
        || file.write(bytes.constData() + at, rest) != rest || !file.commit())
        return fail(QStringLiteral("The calendar file could not be saved."));

    // What was written is known without reading it again: the earlier parse and the
    // new event.
    ReadFile &written = cache.files[name];
    if (!written.parsed)
        written.parsed = std::make_shared<ParsedCalendar>();
    // The new event has no rule, so indexCalendar placed its one occurrence in `singles`.
    for (const Event &e : addedIndex->singles)
        written.parsed->addSingle(e);
    // Taken after the commit, so the settle() below finds the file current and does not read it
    // again.
    written.signature = signatureOf(path).value_or(Signature{});
    // Lists the folder again, so a newly created file is known and watched at once.
    settle(0);
    return true;
}
