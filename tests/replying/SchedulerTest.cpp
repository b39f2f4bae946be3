/*
 * Checks the search for free meeting times and the sentences that offer them. freeSlots walks the
 * calendar days from now in the given zone and returns at most one slot for a day, filtering
 * starts by working hours, weekdays, a lead time of 30 minutes and busy times with a buffer around
 * them; proposalText writes such slots as a sentence and slotsInText finds which of them a text
 * still contains. Expected times are built from wall-clock dates or, where New York time is
 * ambiguous, from UTC.
 */
#include "replying/Scheduler.h"

#include <QTimeZone>
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace {

const QByteArray newYork = "America/New_York";

// A wall-clock time in New York (unambiguous times only).
TimePoint ny(int y, int mo, int d, int h, int mi = 0)
{
    return ReferenceTime::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(newYork)));
}

TimePoint utc(int y, int mo, int d, int h, int mi = 0)
{
    return ReferenceTime::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()));
}

// Weekdays count from Sunday as 1, so the default 2 to 6 is Monday to Friday. Duration and buffer
// are in minutes, hours are full hours of the local day.
SchedulingPreferences prefs(qint64 startHour = 9, qint64 endHour = 18, QSet<qint64> weekdays = {2, 3, 4, 5, 6},
                            qint64 duration = 30, qint64 buffer = 15)
{
    SchedulingPreferences p;
    p.startHour = startHour;
    p.endHour = endHour;
    p.weekdays = weekdays;
    p.durationMinutes = duration;
    p.bufferMinutes = buffer;
    return p;
}

QList<TimePoint> starts(const QList<TimeSlot> &found)
{
    QList<TimePoint> out;
    for (const TimeSlot &s : found)
        out.append(s.start);
    return out;
}

const QSet<qint64> everyDay{1, 2, 3, 4, 5, 6, 7};
const TimePoint monday = ny(2026, 1, 5, 0, 5);   // Monday 00:05

} // namespace

TEST(SchedulerFreeSlots, InvalidArgumentsYieldNothing)
{
    const struct { const char *name; int days; int limit; SchedulingPreferences p; } cases[] = {
        {"days 0", 0, 3, prefs()},
        {"limit 0", 7, 0, prefs()},
        {"duration 0", 7, 3, prefs(9, 18, {2, 3, 4, 5, 6}, 0)},
        {"buffer -1", 7, 3, prefs(9, 18, {2, 3, 4, 5, 6}, 30, -1)},
        {"start 24", 7, 3, prefs(24, 24)},
        {"start -1", 7, 3, prefs(-1, 18)},
        {"end 0", 7, 3, prefs(0, 0)},
        {"end 25", 7, 3, prefs(9, 25)},
        {"start equals end", 7, 3, prefs(9, 9)},
        {"no weekdays", 7, 3, prefs(9, 18, {})},
    };
    for (const auto &k : cases)
        EXPECT_TRUE(Scheduler::freeSlots(monday, k.days, {}, k.p, newYork, k.limit).isEmpty()) << k.name;
    // An unknown zone gives no slots instead of times from some other zone.
    EXPECT_TRUE(Scheduler::freeSlots(monday, 7, {}, prefs(), "Not/AZone").isEmpty());
}

TEST(SchedulerFreeSlots, OnePerAllowedDayAfterTheLeadTime)
{
    // Friday 12:00: 12:30 is not later than now + 30 minutes, 13:00 is; the weekend is skipped.
    const auto found = Scheduler::freeSlots(ny(2026, 1, 9, 12, 0), 7, {}, prefs(), newYork);
    EXPECT_EQ(starts(found), (QList<TimePoint>{ny(2026, 1, 9, 13), ny(2026, 1, 12, 9), ny(2026, 1, 13, 9)}));
    for (const TimeSlot &s : found)
        EXPECT_EQ(s.end - s.start, 1800);

    EXPECT_EQ(starts(Scheduler::freeSlots(ny(2026, 1, 5, 10, 10), 1, {}, prefs(), newYork)),
              QList<TimePoint>{ny(2026, 1, 5, 11)}) << "10:30 is not later than 10:40";
    EXPECT_EQ(starts(Scheduler::freeSlots(ny(2026, 1, 5, 17, 45), 2, {}, prefs(), newYork)),
              QList<TimePoint>{ny(2026, 1, 6, 9)}) << "a window that is already over contributes nothing";
}

TEST(SchedulerFreeSlots, BuffersAroundBusyTimes)
{
    const QList<TimeSlot> busy{{ny(2026, 1, 5, 10), ny(2026, 1, 5, 11)}};
    // The busy hour with its buffer covers 9:45 to 11:15. 9:30 runs until 10:00 and 11:00 starts
    // inside that span, so both fail, while 9:00 ends at 9:30 and 11:30 starts after it.
    const struct { int h, mi; bool free; } candidates[] = {
        {9, 0, true}, {9, 30, false}, {10, 0, false}, {10, 30, false}, {11, 0, false}, {11, 30, true},
    };
    for (const auto &k : candidates) {
        const TimeSlot slot(ny(2026, 1, 5, k.h, k.mi), ny(2026, 1, 5, k.h, k.mi) + 1800);
        EXPECT_EQ(Scheduler::isFree(slot, busy, 15), k.free) << k.h << ":" << k.mi;
    }

    // A second, earlier interval blocks 9:00 too (it starts before 9:00 + 15 minutes), so 11:30 is the day's slot.
    const QList<TimeSlot> both{{ny(2026, 1, 5, 10), ny(2026, 1, 5, 11)}, {ny(2026, 1, 5, 8), ny(2026, 1, 5, 9)}};
    EXPECT_EQ(starts(Scheduler::freeSlots(monday, 1, both, prefs(), newYork)), QList<TimePoint>{ny(2026, 1, 5, 11, 30)});
    // Exactly one buffer away is free on both sides.
    const QList<TimeSlot> edges{{ny(2026, 1, 5, 8), ny(2026, 1, 5, 8, 45)}, {ny(2026, 1, 5, 9, 45), ny(2026, 1, 5, 11)}};
    // 8:45 + 15 minutes is 9:00, and 9:30 + 15 minutes is 9:45: the slot touches both limits,
    // which is allowed.
    EXPECT_EQ(starts(Scheduler::freeSlots(monday, 1, edges, prefs(), newYork)), QList<TimePoint>{ny(2026, 1, 5, 9)});
}

TEST(SchedulerFreeSlots, WindowEndingAtMidnight)
{
    // 23:15 would be free with a buffer of 0, but starts fall on the half-hour steps of the
    // window, so 23:30 is next and ends exactly at 24:00.
    const QList<TimeSlot> busy{{ny(2026, 1, 5, 23), ny(2026, 1, 5, 23, 15)}};
    const auto found = Scheduler::freeSlots(monday, 1, busy, prefs(23, 24, everyDay, 30, 0), newYork);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].start, ny(2026, 1, 5, 23, 30));
    EXPECT_EQ(found[0].end, ny(2026, 1, 6, 0, 0));
}

// 9:00 in New York is 14:00 UTC on 7 March and 13:00 UTC on the 8th, so the first two slots are 23
// hours apart. Adding 86,400 s would give 10:00 on the second day.
TEST(SchedulerFreeSlots, DaylightSavingDaysKeepWallClockHours)
{
    // 2026-03-08: clocks go from 2:00 EST to 3:00 EDT. Days are calendar days, not 86,400 s.
    EXPECT_EQ(starts(Scheduler::freeSlots(ny(2026, 3, 7, 0, 5), 3, {}, prefs(9, 18, everyDay), newYork)),
              (QList<TimePoint>{utc(2026, 3, 7, 14), utc(2026, 3, 8, 13), utc(2026, 3, 9, 13)}));
    // 2:00 does not exist that day: the window opens at the next existing time, 3:00 EDT.
    EXPECT_EQ(starts(Scheduler::freeSlots(ny(2026, 3, 8, 0, 5), 1, {}, prefs(2, 4, everyDay), newYork)),
              QList<TimePoint>{utc(2026, 3, 8, 7)});
    // 2026-11-01: 1:00 occurs twice; the window opens at the first (EDT) and closes at 2:00 EST, two hours later.
    const QList<TimeSlot> firstHour{{utc(2026, 11, 1, 5), utc(2026, 11, 1, 6)}};
    // The window runs from 05:00 to 07:00 UTC. The busy time takes the first 1:00 hour, so the
    // slot is at 06:00 UTC, the second 1:00. Closing the window after one hour would leave
    // nothing.
    EXPECT_EQ(starts(Scheduler::freeSlots(utc(2026, 11, 1, 4, 5), 1, firstHour, prefs(1, 2, everyDay, 30, 0), newYork)),
              QList<TimePoint>{utc(2026, 11, 1, 6)});
    // A window to midnight on the short day ends at the next midnight.
    const auto late = Scheduler::freeSlots(ny(2026, 3, 8, 0, 5), 1, {}, prefs(23, 24, everyDay, 60, 0), newYork);
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late[0].start, utc(2026, 3, 9, 3));
    EXPECT_EQ(late[0].end, utc(2026, 3, 9, 4));
}

TEST(SchedulerFreeSlots, ExaminesAtMostSixtyDays)
{
    // The limit of 1000 is out of reach and all weekdays are allowed, so the cap on days decides
    // the count. Below, the limit of 5 is met long before the cap.
    for (int days : {60, 61, 100})
        EXPECT_EQ(Scheduler::freeSlots(monday, days, {}, prefs(9, 18, everyDay), newYork, 1000).size(), 60) << days;
    EXPECT_EQ(Scheduler::freeSlots(monday, 100, {}, prefs(), newYork, 5).size(), 5);
}

TEST(SchedulerIsFree, ChecksOnlyOrderAndBusyTimes)
{
    const TimePoint t = ny(2026, 1, 5, 9);
    EXPECT_FALSE(Scheduler::isFree({t, t}, {}, 0));
    EXPECT_FALSE(Scheduler::isFree({t + 60, t}, {}, 0));
    EXPECT_TRUE(Scheduler::isFree({t, t + 1800}, {}, 15));
    // The busy time starts where the slot ends; touching is no overlap, so with no buffer the slot
    // is free, and one minute of buffer makes it clash.
    EXPECT_TRUE(Scheduler::isFree({t, t + 1800}, {{t + 1800, t + 3600}}, -30)) << "a negative buffer counts as none";
    EXPECT_FALSE(Scheduler::isFree({t, t + 1800}, {{t + 1800, t + 3600}}, 1));
    EXPECT_TRUE(Scheduler::isFree({ny(2026, 1, 10, 3), ny(2026, 1, 10, 4)}, {}, 15)) << "hours and weekdays are ignored";
}

TEST(SchedulerProposal, SentenceInUsEnglish)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    // The wording of dates follows ICU's default locale, which the whole process shares, so the
    // old one is kept and put back at the end.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));

    EXPECT_EQ(Scheduler::proposalText({}, newYork), "What days tend to work best for you?");
    const TimeSlot tue(ny(2026, 1, 6, 10), ny(2026, 1, 6, 10, 30));
    const TimeSlot wed(ny(2026, 1, 7, 9), ny(2026, 1, 7, 9, 30));
    const TimeSlot fri(ny(2026, 1, 9, 15, 5), ny(2026, 1, 9, 15, 35));
    EXPECT_EQ(Scheduler::proposalText({tue, wed}, newYork),
              "I could do Tue, Jan 6 at 10:00 AM or Wed, Jan 7 at 9:00 AM (America/New_York). "
              "Would either of those work for you?");
    EXPECT_EQ(Scheduler::proposalText({fri}, newYork),
              "I could do Fri, Jan 9 at 3:05 PM (America/New_York). Would either of those work for you?");
    // Slots keep the order given and are not sorted. Berlin is six hours ahead of New York in
    // January, so 9:00 becomes 3:00 PM and 3:05 PM becomes 9:05 PM.
    EXPECT_EQ(Scheduler::proposalText({wed, tue, fri}, "Europe/Berlin"),
              "I could do Wed, Jan 7 at 3:00 PM or Tue, Jan 6 at 4:00 PM or Fri, Jan 9 at 9:05 PM (Europe/Berlin). "
              "Would either of those work for you?");

    icu::Locale::setDefault(previous, status);
}

// Which proposed times a reply still offers after the user's edits: those whose start
// is still written as the proposal wrote it.
TEST(SchedulerProposal, TheTimesATextStillOffersAreThoseItStillWrites)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));

    const TimeSlot tue(ny(2026, 1, 6, 10), ny(2026, 1, 6, 10, 30));
    const TimeSlot wed(ny(2026, 1, 7, 9), ny(2026, 1, 7, 9, 30));
    const TimeSlot one(ny(2026, 1, 6, 13), ny(2026, 1, 6, 13, 30));   // "Tue, Jan 6 at 1:00 PM"
    // "1:00 PM" is also the tail of "11:00 PM", so a search for the time alone would offer both
    // slots.
    const TimeSlot eleven(ny(2026, 1, 6, 23), ny(2026, 1, 6, 23, 30));   // "Tue, Jan 6 at 11:00 PM"
    const QString both = Scheduler::proposalText({tue, wed}, newYork);
    // The sentence ends with the zone it was written in, so both still matches when read in
    // Berlin. Without that ending the text is read in the user's zone, where the 10:00 AM slot is
    // written 4:00 PM. In the rewritten case 10:30 is the end of the slot, and an end does not
    // count.
    const struct {
        const char *name;
        QString text;
        QList<TimeSlot> proposed;
        QByteArray zone;   // the user's zone when the text is read
        QList<TimeSlot> offered;
    } cases[] = {
        {"the proposal as written", both, {tue, wed}, newYork, {tue, wed}},
        {"words around it", "Hi! " + both + " Or name a day.", {tue, wed}, newYork, {tue, wed}},
        {"one time edited out", "I could do Wed, Jan 7 at 9:00 AM. Does that work?", {tue, wed}, newYork, {wed}},
        {"the user's own words", "Sounds lovely - see you Tuesday!", {tue, wed}, newYork, {}},
        {"a time rewritten", "I could do Tue, Jan 6 at 10:30 AM", {tue}, newYork, {}},
        {"no times recorded", both, {}, newYork, {}},
        {"11:00 PM does not offer 1:00 PM",
         Scheduler::proposalText({eleven}, newYork),
         {one, eleven},
         newYork,
         {eleven}},
        {"read after moving to another zone", both, {tue, wed}, "Europe/Berlin", {tue, wed}},
        {"another zone, the sentence's ending edited away", "Tue, Jan 6 at 10:00 AM works", {tue}, "Europe/Berlin", {}},
        {"another zone, written there", "Tue, Jan 6 at 4:00 PM works", {tue}, "Europe/Berlin", {tue}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Scheduler::slotsInText(c.text, c.proposed, c.zone), c.offered) << c.name;

    icu::Locale::setDefault(previous, status);
}

TEST(SchedulerTimeZones, ZonesWhoseRulesChangedFollowTheSystemRules)
{
    // Mexico City has kept standard time all year since late 2022, Cairo has daylight
    // time again since 2023; 1 July 2025 is a Tuesday.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // 9:00 is 15:00 UTC in Mexico City at UTC-6 and 06:00 UTC in Cairo at UTC+3. Outdated rules
    // would give 14:00 and 07:00. In both cases now is 6:00 local time, so the whole window is
    // still ahead.
    const struct {
        const char *zone;
        TimePoint now;
        TimePoint nine;   // 09:00 that day in the zone
    } cases[] = {
        {"America/Mexico_City", utc(2025, 7, 1, 12), utc(2025, 7, 1, 15)},
        {"Africa/Cairo", utc(2025, 7, 1, 3), utc(2025, 7, 1, 6)},
    };
    for (const auto &c : cases) {
        const QList<TimeSlot> found = Scheduler::freeSlots(c.now, 1, {}, prefs(9, 18, everyDay), c.zone, 1);
        EXPECT_EQ(starts(found), QList<TimePoint>{c.nine}) << c.zone;
        // The sentence is written from the known instant, so it tests the offset used for
        // formatting apart from the one used in the search.
        EXPECT_EQ(Scheduler::proposalText({TimeSlot(c.nine, c.nine + 1800)}, c.zone),
                  QStringLiteral("I could do Tue, Jul 1 at 9:00 AM (%1). Would either of those work for you?")
                      .arg(QLatin1String(c.zone)))
            << c.zone;
    }
    icu::Locale::setDefault(previous, status);
}
