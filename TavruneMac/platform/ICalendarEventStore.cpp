#include "platform/ICalendarEventStore.h"

#include "platform/UserDataFolder.h"

#include <libical/ical.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int maxNesting = 16;
constexpr int maxStepsPerRule = 100000;
constexpr int maxOccurrences = 50000;
constexpr double day = 86400.0;

// The conversions of core/ReferenceTime, kept here so the platform library stands alone.
TimePoint fromUnix(double seconds) { return seconds - ReferenceTime::unixOffset; }
double toUnix(TimePoint t) { return t + ReferenceTime::unixOffset; }
TimePoint fromDateTime(const QDateTime &dt) { return fromUnix(double(dt.toMSecsSinceEpoch()) / 1000.0); }

const QString consentAuthorized = QStringLiteral("authorized");
const QString consentDenied = QStringLiteral("denied");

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

struct ComponentDeleter {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// libical mends what it cannot parse quietly (an unmatched END is dropped), so the
// nesting of BEGIN and END lines is checked on the text itself: calendars only at the
// top, every component closed by its own name, a bounded depth and line length.
bool wellNested(const QByteArray &bytes)
{
    QList<QByteArray> open;
    bool sawCalendar = false;
    qint64 logicalLine = 0;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        logicalLine = continuation ? logicalLine + line.size() : line.size();
        if (logicalLine > ICalendarEventStore::maxLineBytes)
            return false;
        if (continuation) {   // folded continuation
            if (open.isEmpty())
                return false;
            continue;
        }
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
            if (open.isEmpty() || open.last() != value)
                return false;
            open.removeLast();
        } else if (open.isEmpty()) {
            return false;
        }
    }
    return open.isEmpty() && sawCalendar;
}

// The calendar components of a parsed file (one, or several under an XROOT).
std::vector<icalcomponent *> calendarsOf(icalcomponent *root)
{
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
    if (icalcomponent_count_errors(root.get()) > 0)
        return nullptr;
    return root;
}

int countEvents(icalcomponent *root)
{
    int n = 0;
    for (icalcomponent *cal : calendarsOf(root))
        n += icalcomponent_count_components(cal, ICAL_VEVENT_COMPONENT);
    return n;
}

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

struct CalendarFile {
    EventStore::Calendar calendar;
    QString path;
    ComponentPtr root;   // null for the not yet created calendar
};

QString calendarTitle(icalcomponent *root, const QString &fallback)
{
    for (icalcomponent *cal : calendarsOf(root))
        for (icalproperty *p = icalcomponent_get_first_property(cal, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(cal, ICAL_X_PROPERTY)) {
            const char *name = icalproperty_get_x_name(p);
            const char *value = icalproperty_get_x(p);
            if (name && value && qstricmp(name, "X-WR-CALNAME") == 0 && *value)
                return QString::fromUtf8(value);
        }
    return fallback;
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
    for (icalcomponent *c = component; c; c = icalcomponent_get_parent(c))
        if (icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT)
            if (icaltimezone *zone = icalcomponent_get_timezone(c, tzid))
                return zone;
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

std::optional<TimePoint> toTimePoint(icaltimetype t, const icaltimezone *zone)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return std::nullopt;
    if (t.is_date)
        return localTime(QDate(t.year, t.month, t.day), QTime(0, 0));
    if (icaltime_is_utc(t))
        zone = icaltimezone_get_utc_timezone();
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
    double longest() const { return days * (day + 3600) + std::abs(seconds); }
};

Span spanOf(icalcomponent *event, const ZonedTime &start)
{
    Span span;
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const ZonedTime end = zonedTime(p, icalproperty_get_dtend(p), event);
        if (start.time.is_date && end.time.is_date)
            span.days = int(qMax<qint64>(0, dateOf(start.time).daysTo(dateOf(end.time))));
        else if (end.point && start.point)
            span.seconds = qMax(0.0, *end.point - *start.point);
        return span;
    }
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(p);
        if (!d.is_neg) {
            if (start.time.is_date) {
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

    void add(const ZonedTime &z)
    {
        if (z.time.is_date)
            dates.insert(dateOf(z.time));
        else if (z.point)
            points.insert(*z.point);
    }
    bool contains(icaltimetype start, TimePoint point) const
    {
        return points.count(point) > 0 || dates.contains(dateOf(start));
    }
};

struct EventInfo {
    QString title;
    std::optional<QString> notes;
    bool free = false;
    bool cancelled = false;
};

EventInfo infoOf(icalcomponent *event)
{
    EventInfo info;
    if (const char *summary = icalcomponent_get_summary(event))
        info.title = QString::fromUtf8(summary);
    if (icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY))
        info.notes = QString::fromUtf8(icalcomponent_get_description(event));
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)) {
        const icalproperty_transp transp = icalproperty_get_transp(p);
        info.free = transp == ICAL_TRANSP_TRANSPARENT || transp == ICAL_TRANSP_TRANSPARENTNOCONFLICT;
    }
    info.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    return info;
}

class Collector {
public:
    Collector(TimePoint rangeStart, TimePoint rangeEnd, QList<EventStore::Event> &out)
        : m_start(rangeStart), m_end(rangeEnd), m_out(out) {}

    TimePoint rangeStart() const { return m_start; }
    TimePoint rangeEnd() const { return m_end; }
    bool full() const { return m_out.size() >= maxOccurrences; }

    void add(const QString &calendar, const EventInfo &info, TimePoint start, TimePoint end)
    {
        end = qMax(start, end);
        const bool overlaps = start < m_end && (end > m_start || (end == start && start >= m_start));
        if (!overlaps || full())
            return;
        EventStore::Event e;
        e.calendarIdentifier = calendar;
        e.title = info.title;
        e.start = start;
        e.end = end;
        e.availabilityFree = info.free;
        e.cancelled = info.cancelled;
        e.notes = info.notes;
        m_out.append(e);
    }

private:
    TimePoint m_start;
    TimePoint m_end;
    QList<EventStore::Event> &m_out;
};

// Adds the occurrences of one rule, from the series start or from just before the
// range where the rule allows jumping there.
void expandRule(icalrecurrencetype rule, const ZonedTime &start, const Span &span, const Collector &range,
                const std::function<void(icaltimetype, TimePoint)> &instance)
{
    icalrecur_iterator *it = icalrecur_iterator_new(rule, start.time);
    if (!it)
        return;
    const TimePoint jumpTo = range.rangeStart() - span.longest() - 2 * day;
    if (!icaltime_is_null_time(rule.until)) {
        const auto until = toTimePoint(rule.until, icaltime_is_utc(rule.until) ? icaltimezone_get_utc_timezone() : start.zone);
        if (until && *until < jumpTo) {   // the series ended before the range
            icalrecur_iterator_free(it);
            return;
        }
    }
    if (rule.count == 0 && jumpTo > *start.point) {
        icaltimetype from = icaltime_from_timet_with_zone(time_t(toUnix(jumpTo)), start.time.is_date,
                                                          start.zone ? start.zone : icaltimezone_get_utc_timezone());
        from.zone = start.time.zone;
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
        next.is_date = start.time.is_date;
        next.zone = start.time.zone;
        const auto point = toTimePoint(next, start.zone);
        if (!point)
            continue;
        if (*point >= range.rangeEnd())
            break;
        instance(next, *point);
    }
    icalrecur_iterator_free(it);
}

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
    auto instance = [&](icaltimetype at, TimePoint point) {
        if (!seen.insert(point).second || excluded.contains(at, point) || overridden.contains(at, point))
            return;
        if (const auto end = span.endFor(at, point))
            out.add(calendar, info, point, *end);
    };

    instance(start.time, *start.point);
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
        expandRule(icalproperty_get_rrule(p), start, span, out, instance);
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        const icaltimetype at = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
        const ZonedTime z = zonedTime(p, at, event);
        if (z.point)
            instance(z.time, *z.point);
    }
}

void collectEvents(const QString &calendar, icalcomponent *root, Collector &out)
{
    // Moved or changed occurrences are components of their own, tied to their series
    // by UID and the original start (RECURRENCE-ID); they replace that occurrence.
    std::vector<icalcomponent *> series;
    std::vector<icalcomponent *> overrides;
    QHash<QString, InstanceSet> overriddenByUid;
    for (icalcomponent *cal : calendarsOf(root))
        for (icalcomponent *e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
            icalproperty *rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
            if (!rid) {
                series.push_back(e);
                continue;
            }
            overrides.push_back(e);
            if (const char *uid = icalcomponent_get_uid(e))
                overriddenByUid[QString::fromUtf8(uid)].add(zonedTime(rid, icalproperty_get_recurrenceid(rid), e));
        }
    const InstanceSet none;
    for (icalcomponent *e : series) {
        const char *uid = icalcomponent_get_uid(e);
        const auto it = uid ? overriddenByUid.constFind(QString::fromUtf8(uid)) : overriddenByUid.constEnd();
        expandEvent(calendar, e, it != overriddenByUid.constEnd() ? *it : none, out);
    }
    for (icalcomponent *e : overrides) {
        icalproperty *dtstart = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
        if (!dtstart)
            continue;
        const ZonedTime start = zonedTime(dtstart, icalproperty_get_dtstart(dtstart), e);
        if (!start.point)
            continue;
        if (const auto end = spanOf(e, start).endFor(start.time, *start.point))
            out.add(calendar, infoOf(e), *start.point, *end);
    }
}

// ---- writing

QString plainLine(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control && c != u'\n')
            c = u' ';
    return text;
}

icaltimetype utcTime(double unixSeconds)
{
    return icaltime_from_timet_with_zone(time_t(unixSeconds), 0, icaltimezone_get_utc_timezone());
}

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
    icalcomponent_add_property(e.get(), icalproperty_new_dtend(utcTime(std::ceil(toUnix(event.end)))));
    icalcomponent_add_property(e.get(), icalproperty_new_summary(title.constData()));
    if (!event.notes.isEmpty())
        icalcomponent_add_property(e.get(), icalproperty_new_description(notes.constData()));
    char *text = icalcomponent_as_ical_string_r(e.get());
    QByteArray result(text);
    icalmemory_free_buffer(text);
    if (!result.endsWith('\n'))
        result += "\r\n";
    return result;
}

// Where the new event goes: at the start of the file's last END:VCALENDAR line.
qsizetype insertionPoint(const QByteArray &bytes)
{
    qsizetype found = -1;
    qsizetype lineStart = 0;
    while (lineStart < bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = bytes.size();
        if (bytes.mid(lineStart, lineEnd - lineStart).trimmed().toUpper() == "END:VCALENDAR")
            found = lineStart;
        lineStart = lineEnd + 1;
    }
    return found;
}

icalcomponent *findEvent(icalcomponent *root, const QByteArray &uid)
{
    for (icalcomponent *cal : calendarsOf(root))
        for (icalcomponent *e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
            if (const char *u = icalcomponent_get_uid(e); u && uid == u)
                return e;
    return nullptr;
}

bool isCalendarFileName(const QString &name)
{
    return !name.isEmpty() && QFileInfo(name).fileName() == name && name.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive)
           && !name.startsWith(u'.');
}

}   // namespace

namespace {
// All readable calendars of the folder, in file-name order; files that do not parse
// cleanly or are too large are left out.
std::vector<CalendarFile> loadCalendars(const QString &folder)
{
    std::vector<CalendarFile> result;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable,
                                                    QDir::Name | QDir::IgnoreCase);
    const bool folderWritable = QFileInfo(folder).isWritable();
    int considered = 0;
    for (const QFileInfo &info : entries) {
        if (!isCalendarFileName(info.fileName()) || considered++ >= ICalendarEventStore::maxCalendarFiles)
            continue;
        if (info.size() > ICalendarEventStore::maxFileBytes) {
            qWarning("Calendar file %s skipped: too large", qPrintable(info.fileName()));
            continue;
        }
        const auto bytes = readBounded(info.filePath());
        ComponentPtr root = bytes ? parseCalendarText(*bytes) : nullptr;
        if (!root) {
            qWarning("Calendar file %s skipped: it could not be read as iCalendar", qPrintable(info.fileName()));
            continue;
        }
        CalendarFile file;
        file.calendar.identifier = info.fileName();
        file.calendar.title = calendarTitle(root.get(), info.completeBaseName());
        file.calendar.allowsContentModifications = folderWritable && info.isWritable() && !info.isSymLink();
        file.path = info.filePath();
        file.root = std::move(root);
        result.push_back(std::move(file));
    }
    if (result.empty() && !QFileInfo::exists(dir.filePath(ICalendarEventStore::newCalendarFileName))) {
        CalendarFile file;
        file.calendar.identifier = ICalendarEventStore::newCalendarFileName;
        file.calendar.title = QFileInfo(ICalendarEventStore::newCalendarFileName).completeBaseName();
        file.calendar.allowsContentModifications = !dir.exists() || folderWritable;
        file.path = dir.filePath(ICalendarEventStore::newCalendarFileName);
        result.push_back(std::move(file));
    }
    return result;
}
}   // namespace

QString ICalendarEventStore::defaultFolder()
{
    return UserDataFolder::resolve(folderKey, QStringLiteral("calendars"), QStringLiteral("Wendlow/Calendars"));
}

ICalendarEventStore::ICalendarEventStore(QString folder, QObject *parent) : EventStore(parent), m_folder(std::move(folder)) {}

ICalendarEventStore::~ICalendarEventStore() = default;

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
    return folderUnreadable() ? Authorization::Denied : Authorization::FullAccess;
}

void ICalendarEventStore::requestFullAccess(AccessCallback answer)
{
    // An explicit request asks again after a refusal: the consent is the app's own, and
    // there is no system pane where the user could change it.
    if (storedConsent() == consentAuthorized || !m_prompt) {
        finishConsent(true, answer);
        return;
    }
    QPointer<ICalendarEventStore> self(this);
    m_prompt([self, answer](bool granted) {
        if (self)
            self->finishConsent(granted, answer);
    });
}

void ICalendarEventStore::finishConsent(bool granted, const AccessCallback &answer)
{
    storeConsent(granted);
    AccessAnswer result;
    if (!granted) {
        result.kind = AccessAnswer::Kind::Refused;
    } else if (folderUnreadable()) {
        result.kind = AccessAnswer::Kind::Failed;
        result.errorDescription = QStringLiteral("The calendars folder could not be read.");
    } else {
        result.kind = AccessAnswer::Kind::Granted;
    }
    QMetaObject::invokeMethod(this, [answer, result] { answer(result); }, Qt::QueuedConnection);
}

QList<EventStore::Calendar> ICalendarEventStore::eventCalendars() const
{
    QList<Calendar> result;
    if (authorizationStatus() != Authorization::FullAccess)
        return result;
    for (const CalendarFile &file : loadCalendars(m_folder))
        result.append(file.calendar);
    return result;
}

QList<EventStore::Event> ICalendarEventStore::events(const QStringList &calendarIdentifiers, TimePoint start,
                                                     TimePoint end) const
{
    QList<Event> result;
    if (authorizationStatus() != Authorization::FullAccess || !(start < end))
        return result;
    Collector collector(start, end, result);
    for (const CalendarFile &file : loadCalendars(m_folder))
        if (file.root && calendarIdentifiers.contains(file.calendar.identifier))
            collectEvents(file.calendar.identifier, file.root.get(), collector);
    std::stable_sort(result.begin(), result.end(), [](const Event &a, const Event &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    return result;
}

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

bool ICalendarEventStore::save(const NewEvent &event, QString *errorDescription)
{
    auto fail = [errorDescription](const char *sentence) {
        if (errorDescription)
            *errorDescription = QString::fromUtf8(sentence);
        return false;
    };
    if (authorizationStatus() != Authorization::FullAccess)
        return fail("Calendar access is not allowed for Tavrune.");
    if (!(event.start <= event.end))
        return fail("The event ends before it starts.");
    std::optional<Calendar> calendar;
    for (const Calendar &c : eventCalendars())
        if (c.identifier == event.calendarIdentifier)
            calendar = c;
    if (!calendar)
        return fail("The calendar could not be found.");
    if (!calendar->allowsContentModifications)
        return fail("This calendar cannot be changed.");

    const QDir dir(m_folder);
    const QString path = dir.filePath(calendar->identifier);
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("@tavrune");
    const QByteArray text = eventText(event, uid);
    const bool exists = QFileInfo::exists(path);

    QByteArray updated;
    int expectedEvents = 1;
    if (exists) {
        // Read again: the file may have changed since the calendars were listed.
        const auto bytes = readBounded(path);
        const ComponentPtr root = bytes ? parseCalendarText(*bytes) : nullptr;
        const qsizetype at = bytes ? insertionPoint(*bytes) : -1;
        if (!root || at < 0)
            return fail("The calendar file could not be read, so nothing was added.");
        expectedEvents = countEvents(root.get()) + 1;
        updated = bytes->left(at) + text + bytes->mid(at);
    } else {
        if (!dir.exists() && !QDir().mkpath(m_folder))
            return fail("The calendars folder could not be created.");
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        updated = QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow//Tavrune//EN\r\n") + text
                  + QByteArrayLiteral("END:VCALENDAR\r\n");
    }
    if (updated.size() > maxFileBytes)
        return fail("The calendar file is too large to add an event.");

    // The result must read back with every earlier event and the new one as written.
    const ComponentPtr check = parseCalendarText(updated);
    icalcomponent *added = check ? findEvent(check.get(), uid.toUtf8()) : nullptr;
    const QString notesBack = added && icalcomponent_get_first_property(added, ICAL_DESCRIPTION_PROPERTY)
                                  ? QString::fromUtf8(icalcomponent_get_description(added))
                                  : QString();
    if (!added || countEvents(check.get()) != expectedEvents || notesBack != plainLine(event.notes))
        return fail("The event could not be written to the calendar file.");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail("The calendar file could not be saved.");
    file.setPermissions(exists ? QFileInfo(path).permissions() : (QFile::ReadOwner | QFile::WriteOwner));
    if (file.write(updated) != updated.size() || !file.commit())
        return fail("The calendar file could not be saved.");
    return true;
}
