/*
 * Turns time points into text through ICU, so wording and field order follow the default locale.
 * Fixed styles and skeletons both end in formatWith, while relative splits a duration into units
 * itself. A failure that ICU reports gives an empty string, so callers get no error to handle.
 */
#include "inbox_screens/DisplayDates.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <memory>
#include <vector>

namespace DisplayDates {

namespace {

UDate toUDate(TimePoint t)
{
    // UDate counts milliseconds from the Unix epoch, hence the factor on the seconds.
    return UDate(ReferenceTime::toUnix(t) * 1000.0);
}

QString fromIcu(const icu::UnicodeString &s)
{
    // Both string types hold UTF-16, so the buffer can be read as it is; QString copies it and
    // does not depend on `s` afterwards.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

QString formatWith(icu::DateFormat *format, TimePoint t)
{
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(toUDate(t), out);
    return fromIcu(out);
}

QString formatSkeleton(const char *skeleton, TimePoint t)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    // A skeleton only names the fields; the generator picks their order and punctuation, so "MMMd"
    // gives "Jan 5" in en_US but "5 Jan" in en_GB.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    return formatWith(&format, t);
}

} // namespace

QString abbreviatedDateTime(TimePoint t)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    return formatWith(format.get(), t);
}

QString monthDay(TimePoint t)
{
    return formatSkeleton("MMMd", t);
}

QString weekdayMonthDay(TimePoint t)
{
    return formatSkeleton("EEEEMMMd", t);
}

QString relative(TimePoint t, TimePoint now)
{
    // The sign is dropped, so a time ahead of `now` reads like one equally far in the past.
    const double seconds = std::max(0.0, std::floor(std::abs(now - t)));
    struct Unit {
        double length;
        icu::MeasureUnit *(*make)(UErrorCode &);
    };
    // Must run from largest to smallest. There are no months, so 40 days become 5 weeks, 5 days.
    static const Unit units[] = {
        {31536000, &icu::MeasureUnit::createYear}, {604800, &icu::MeasureUnit::createWeek},
        {86400, &icu::MeasureUnit::createDay},     {3600, &icu::MeasureUnit::createHour},
        {60, &icu::MeasureUnit::createMinute},     {1, &icu::MeasureUnit::createSecond},
    };
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icu::Locale::getDefault(), UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status))
        return {};
    // The largest unit that fits and, when not zero, the one right below it.
    std::vector<icu::Measure> measures;
    double rest = seconds;
    constexpr int unitCount = int(std::size(units));
    for (int i = 0; i < unitCount && measures.size() < 2; ++i) {
        const double whole = std::floor(rest / units[i].length);
        // Skips units that are too large, but lets seconds through even at zero so that the list
        // is not left empty.
        if (measures.empty() && whole < 1 && i + 1 < unitCount)
            continue;
        // A zero second unit ends the search: 7205 seconds give 2 hours and 0 minutes, so the
        // result is "2 hours" without the 5 seconds.
        if (!measures.empty() && whole < 1)
            break;
        rest -= whole * units[i].length;
        // The Measure takes ownership of the unit created here.
        measures.emplace_back(icu::Formattable(whole), units[i].make(status), status);
    }
    icu::UnicodeString out;
    icu::FieldPosition pos;
    format.formatMeasures(measures.data(), int32_t(measures.size()), out, pos, status);
    if (U_FAILURE(status))
        return {};
    return fromIcu(out);
}

} // namespace DisplayDates
