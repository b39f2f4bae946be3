#include "platform/TimeZones.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>
#include <unicode/dtrule.h>
#include <unicode/rbtz.h>
#include <unicode/tzrule.h>

namespace TimeZones {

bool isKnown(const QByteArray &identifier)
{
    return !identifier.isEmpty() && (QTimeZone::isTimeZoneIdAvailable(identifier) || QTimeZone(identifier).isValid());
}

QStringList identifiers()
{
    const QList<QByteArray> available = QTimeZone::availableTimeZoneIds();
    QStringList out;
    out.reserve(available.size() + 1);
    const QByteArray system = QTimeZone::systemTimeZoneId();
    if (!available.contains(system) && isKnown(system))
        out << QString::fromUtf8(system);
    for (const QByteArray &id : available)
        out << QString::fromUtf8(id);
    return out;
}

namespace {

// Rules are taken explicitly, transition by transition, up to this year; later ones
// follow from the two yearly rules found in the years after it.
constexpr int firstYear = 1800;
constexpr int lastTabulatedYear = 2100;
constexpr int ruleYears = 28;   // every weekday and leap-year combination once

QDateTime utcStartOfYear(int year) { return QDateTime(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc()); }

// One kind of local time: the offsets and the abbreviation in force after a transition.
struct Kind {
    int32_t raw = 0;   // ms
    int32_t dst = 0;   // ms
    QString name;
    bool operator==(const Kind &) const = default;
    int32_t total() const { return raw + dst; }
};

// The offsets and abbreviation in force at an instant, asked of the zone itself: every
// backend answers these, while some leave the fields of their offset data unset.
Kind kindAt(const QTimeZone &zone, qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const int total = zone.offsetFromUtc(t);
    const int dst = zone.daylightTimeOffset(t);
    return Kind{int32_t(total - dst) * 1000, int32_t(dst) * 1000, zone.abbreviation(t)};
}

icu::UnicodeString icuText(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

struct Change {
    Kind kind;
    UDate at;   // ms since 1970 UTC
};

// The yearly rule that reproduces every change of one kind, the changes into the other
// kind lying between them, or none.
std::unique_ptr<icu::AnnualTimeZoneRule> yearlyRule(const std::vector<Change> &changes, const Kind &kind,
                                                    const Kind &before, int startYear)
{
    struct Local {
        QDate date;
        int32_t millis;
        UDate at;
    };
    std::vector<Local> locals;
    for (const Change &c : changes) {
        if (!(c.kind == kind))
            continue;
        // The rule's wall time is read with the offset in force before the change.
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(qint64(c.at) + before.total(), QTimeZone::utc());
        locals.push_back({wall.date(), int32_t(wall.time().msecsSinceStartOfDay()), c.at});
    }
    if (locals.empty())
        return nullptr;
    const auto consistent = [&] {
        for (const Local &l : locals)
            if (l.date.month() != locals.front().date.month() || l.millis != locals.front().millis)
                return false;
        return true;
    };
    if (!consistent()) {
        // A change at 24:00 (the end of the rule's day) can land on the next month.
        for (Local &l : locals)
            if (l.millis == 0)
                l = {l.date.addDays(-1), 24 * 3600 * 1000, l.at};
        if (!consistent())
            return nullptr;
    }
    const Local &first = locals.front();
    const int32_t month = first.date.month() - 1;   // ICU counts months from 0
    const int32_t weekday = first.date.dayOfWeek() % 7 + 1;   // ICU: 1 is Sunday

    std::vector<icu::DateTimeRule> candidates;
    candidates.emplace_back(month, first.date.day(), first.millis, icu::DateTimeRule::WALL_TIME);
    for (int32_t week : {1, 2, 3, 4, -1})
        candidates.emplace_back(month, week, weekday, first.millis, icu::DateTimeRule::WALL_TIME);
    for (int32_t day = 1; day <= 31; ++day) {
        candidates.emplace_back(month, day, weekday, true, first.millis, icu::DateTimeRule::WALL_TIME);
        candidates.emplace_back(month, day, weekday, false, first.millis, icu::DateTimeRule::WALL_TIME);
    }
    for (const icu::DateTimeRule &candidate : candidates) {
        auto rule = std::make_unique<icu::AnnualTimeZoneRule>(icuText(kind.name), kind.raw, kind.dst, candidate,
                                                              startYear, icu::AnnualTimeZoneRule::MAX_YEAR);
        bool fits = true;
        for (const Local &l : locals) {
            UDate start = 0;
            if (!rule->getStartInYear(l.date.year(), before.raw, before.dst, start) || start != l.at) {
                fits = false;
                break;
            }
        }
        if (fits)
            return rule;
    }
    return nullptr;
}

qint64 msOf(const QDateTime &t) { return t.toMSecsSinceEpoch(); }

// The instants at which the kind of local time changes within [from, to), found by
// sampling and halving; for the stretches where Qt's own list is wrong.
void scanChanges(const QTimeZone &zone, qint64 from, qint64 to, Kind &running, std::vector<Change> &out)
{
    constexpr qint64 step = 3 * 3600 * 1000;   // shorter than any stretch of one kind
    qint64 at = from;
    while (at < to) {
        const qint64 next = std::min(at + step, to);
        const Kind k = kindAt(zone, next - 1);
        if (!(k == running)) {
            qint64 low = at, high = next - 1;   // kind at high differs from running
            while (high - low > 1000) {
                const qint64 mid = low + (high - low) / 2;
                if (kindAt(zone, mid) == running)
                    low = mid;
                else
                    high = mid;
            }
            // Changes fall on whole seconds: the first one after `low`, unless the zone
            // says otherwise.
            const qint64 second = (low >= 0 ? low / 1000 : (low - 999) / 1000) * 1000 + 1000;
            const qint64 exact = second <= high && !(kindAt(zone, second) == running) ? second : high;
            running = kindAt(zone, exact);
            out.push_back({running, UDate(exact)});
            at = exact;
            continue;
        }
        at = next;
    }
}

// Every change of the kind of local time in the given years, in order. Qt's list is
// asked year by year (asked for a long span at once, it leaves out the changes that
// follow from the zone's yearly rule), and a year whose list does not agree with the
// zone's own offsets (as around 2038 in some zones) is scanned instead.
std::vector<Change> changesOf(const QTimeZone &zone, int fromYear, int toYear, Kind &running)
{
    std::vector<Change> out;
    for (int year = fromYear; year < toYear; ++year) {
        const qint64 start = msOf(utcStartOfYear(year));
        const qint64 end = msOf(utcStartOfYear(year + 1));
        Kind k = running;
        std::vector<Change> listed;
        bool trusted = true;
        for (const QTimeZone::OffsetData &d :
             zone.transitions(QDateTime::fromMSecsSinceEpoch(start, QTimeZone::utc()),
                              QDateTime::fromMSecsSinceEpoch(end - 1, QTimeZone::utc()))) {
            if (!d.atUtc.isValid())
                continue;
            const Kind after = kindAt(zone, msOf(d.atUtc));
            if (after == k) {
                trusted = false;   // a change that changes nothing marks a gap in the list
                continue;
            }
            listed.push_back({after, UDate(msOf(d.atUtc))});
            k = after;
        }
        // The list must also account for the kind at the year's end and mid-year.
        if (trusted) {
            Kind expected = running;
            const qint64 middle = start + (end - start) / 2;
            for (const Change &c : listed) {
                if (c.at > middle)
                    break;
                expected = c.kind;
            }
            trusted = k == kindAt(zone, end - 1) && expected == kindAt(zone, middle);
        }
        if (trusted) {
            out.insert(out.end(), listed.begin(), listed.end());
            running = k;
        } else {
            scanChanges(zone, start, end, running, out);
        }
    }
    return out;
}

std::unique_ptr<icu::BasicTimeZone> build(const QByteArray &identifier)
{
    if (!isKnown(identifier))
        return nullptr;
    const QTimeZone zone(identifier);
    if (!zone.isValid())
        return nullptr;
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(identifier.constData());

    // No zone changed its clocks before the railways did; earlier times get local mean time.
    Kind current = kindAt(zone, msOf(utcStartOfYear(firstYear)));
    const Kind initial = current;
    std::vector<Change> changes = changesOf(zone, firstYear, lastTabulatedYear + 1, current);
    std::vector<Change> tail = changesOf(zone, lastTabulatedYear + 1, lastTabulatedYear + 1 + ruleYears, current);

    // Yearly rules for the years after the table: two kinds taking turns.
    std::unique_ptr<icu::AnnualTimeZoneRule> finalA, finalB;
    if (!tail.empty()) {
        const Kind a = tail[0].kind;
        const Kind b = tail.size() > 1 ? tail[1].kind : Kind{};
        bool alternating = tail.size() >= 2 * size_t(ruleYears) - 2 && !(a == b);
        for (size_t i = 0; alternating && i < tail.size(); ++i)
            alternating = tail[i].kind == (i % 2 == 0 ? a : b);
        if (alternating) {
            finalA = yearlyRule(tail, a, b, lastTabulatedYear + 1);
            finalB = yearlyRule(tail, b, a, lastTabulatedYear + 1);
        }
        if (!finalA || !finalB) {
            // No yearly pattern: keep the changes themselves; the last offset then holds.
            finalA.reset();
            finalB.reset();
            changes.insert(changes.end(), tail.begin(), tail.end());
        }
    }

    auto result = std::make_unique<icu::RuleBasedTimeZone>(
        id, new icu::InitialTimeZoneRule(icuText(initial.name), initial.raw, initial.dst));
    // One rule per kind, holding every instant at which that kind begins.
    std::vector<std::pair<Kind, std::vector<UDate>>> groups;
    for (const Change &c : changes) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == c.kind; });
        if (it == groups.end())
            groups.push_back({c.kind, {c.at}});
        else
            it->second.push_back(c.at);
    }
    UErrorCode status = U_ZERO_ERROR;
    for (const auto &[kind, times] : groups)
        result->addTransitionRule(new icu::TimeArrayTimeZoneRule(icuText(kind.name), kind.raw, kind.dst, times.data(),
                                                                 int32_t(times.size()), icu::DateTimeRule::UTC_TIME),
                                  status);
    if (finalA && finalB) {
        result->addTransitionRule(finalA.release(), status);
        result->addTransitionRule(finalB.release(), status);
    }
    result->complete(status);
    if (U_FAILURE(status))
        return nullptr;
    return result;
}

}   // namespace

QByteArray currentIdentifier()
{
    std::unique_ptr<icu::TimeZone> fallback(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    fallback->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    const QByteArray icuDefault = QByteArray::fromStdString(utf8);
    if (isKnown(icuDefault))
        return icuDefault;
    const QByteArray system = QTimeZone::systemTimeZoneId();
    return isKnown(system) ? system : QByteArrayLiteral("UTC");
}

QTimeZone zone(const QByteArray &identifier) { return isKnown(identifier) ? QTimeZone(identifier) : QTimeZone(); }

std::unique_ptr<icu::TimeZone> icuZone(const QByteArray &identifier)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<const icu::BasicTimeZone>> built;
    std::shared_ptr<const icu::BasicTimeZone> zone;
    {
        QMutexLocker lock(&mutex);
        const auto it = built.constFind(identifier);
        if (it != built.constEnd()) {
            zone = *it;
        } else {
            zone = build(identifier);
            built.insert(identifier, zone);
        }
    }
    if (!zone)
        return nullptr;
    return std::unique_ptr<icu::TimeZone>(zone->clone());
}

std::unique_ptr<icu::TimeZone> currentIcuZone()
{
    if (auto zone = icuZone(currentIdentifier()))
        return zone;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
}

} // namespace TimeZones
