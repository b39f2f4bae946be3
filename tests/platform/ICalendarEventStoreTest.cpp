/*
 * Checks a calendar store that keeps its calendars as .ics files in one folder, covering
 * recurrence expansion, listing, consent, saving, damaged files and size limits. A typical test
 * writes files into a temporary folder, builds a store on it, waits until the background reading
 * is done, then compares the returned events with spans worked out by hand. Files have to be in
 * place before the store is built, except where a test is about later changes. Consent sits in the
 * user's settings, outside the temporary folder, so the fixture grants it before each test and
 * removes it afterwards.
 */
#include "platform/ICalendarEventStore.h"

#include <libical/ical.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Authorization = EventStore::Authorization;

// The trailing Z in the strings passed here makes Qt parse them as UTC, so these expectations do
// not depend on the zone of the machine running the tests.
TimePoint utc(const char *iso)
{
    return ReferenceTime::fromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

// Built in the system zone, so an expected value moves together with the store's own reading of
// floating times, whatever zone the machine is set to.
TimePoint local(int y, int m, int d, int h = 0, int min = 0)
{
    return ReferenceTime::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::systemTimeZone()));
}

// iCalendar lines end in CRLF, while the literals here are written with bare newlines. Each
// newline is replaced without looking at what precedes it.
QByteArray crlf(QByteArray text) { return text.replace("\n", "\r\n"); }

// The body has to end in a newline, because the closing line is appended directly after it. An
// empty body gives a calendar without components.
QByteArray calendarText(const QByteArray &body)
{
    return crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//Test//EN\n" + body + "END:VCALENDAR\n");
}

// A zone of the file's own, under a name no zone database knows.
const QByteArray eastern = R"(BEGIN:VTIMEZONE
TZID:Test Eastern
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
END:VTIMEZONE
)";

// The lines have to end in a newline too, or END:VEVENT would run into the last property.
QByteArray event(const QByteArray &lines) { return "BEGIN:VEVENT\n" + lines + "END:VEVENT\n"; }

// Holds only the times of an event, so that a whole result can be compared in one assertion.
// Titles and flags are checked separately where they matter.
struct Span {
    TimePoint start;
    TimePoint end;
    bool operator==(const Span &) const = default;
};

// GoogleTest finds this operator through the namespace of Span and prints readable dates when a
// comparison fails, instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Span &s)
{
    return os << ReferenceTime::toDateTime(s.start).toString(Qt::ISODate).toStdString() << " - "
              << ReferenceTime::toDateTime(s.end).toString(Qt::ISODate).toStdString();
}

// Keeps the order in which the store returned the events, so comparing with an expected list
// checks the sorting as well as the times.
std::vector<Span> spans(const QList<EventStore::Event> &events)
{
    std::vector<Span> out;
    for (const auto &e : events)
        out.push_back({e.start, e.end});
    return out;
}

// Gives each test its own temporary folder and a granted consent. The helpers write and read files
// behind the store's back, which lets a test compare what the store reports with what is really on
// disk.
class ICalendarEventStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a usable directory.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/Calendars";
        QDir().mkpath(folder);
        // Without this value the store reports NotDetermined and lists no calendars, so nearly
        // every test here depends on it.
        QSettings("Wendlow", "Tavrune").setValue(ICalendarEventStore::consentKey, "authorized");
    }
    // The setting outlives the process, so it is removed even after a failed test.
    void TearDown() override { QSettings("Wendlow", "Tavrune").remove(ICalendarEventStore::consentKey); }

    // Opening with WriteOnly truncates, so a loop can reuse one name for successive cases. The
    // file is flushed and closed when the function returns, before a store looks at it. A failed
    // assertion leaves only this helper, not the calling test.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    QByteArray read(const QString &name)
    {
        QFile f(folder + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Builds a new store for each call, so a file rewritten since the last call is read from
    // scratch and the result does not depend on the folder watch.
    QList<EventStore::Event> eventsOf(const QString &calendar, TimePoint start, TimePoint end)
    {
        ICalendarEventStore store(folder);
        return read(store, {calendar}, start, end);
    }
    // The events once every file has been read; a failed read fails the test.
    static QList<EventStore::Event> read(const ICalendarEventStore &store, const QStringList &calendars,
                                         TimePoint start, TimePoint end)
    {
        // EXPECT is used because the ASSERT macros return without a value and would not compile in
        // a function that returns a list.
        EXPECT_TRUE(store.waitUntilRead(5000));
        const auto result = store.events(calendars, start, end);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return result.events;
    }

    // Deletes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir;
    // A subdirectory rather than the temporary directory itself, which leaves room beside it for
    // files that lie outside the store's folder. A test may point it elsewhere before building its
    // store.
    QString folder;
};

// ---- recurrences and time forms

TEST_F(ICalendarEventStoreTest, AWeeklySeriesWithOneMovedOccurrenceBlocksExactlyItsOccurrences)
{
    // The rule gives 5, 12, 19 and 26 January at 10:00, which is 15:00 UTC at the winter offset of
    // -0500. The second event has the same UID, and its RECURRENCE-ID names the occurrence of the
    // 12th, so it replaces that one instead of adding a fifth: the 13th at 15:00 local time, 20:00
    // UTC.
    write("home.ics", calendarText(eastern + event(R"(UID:weekly-1
DTSTART;TZID=Test Eastern:20260105T100000
DTEND;TZID=Test Eastern:20260105T110000
RRULE:FREQ=WEEKLY;COUNT=4
SUMMARY:Standup
)") + event(R"(UID:weekly-1
RECURRENCE-ID;TZID=Test Eastern:20260112T100000
DTSTART;TZID=Test Eastern:20260113T150000
DTEND;TZID=Test Eastern:20260113T160000
SUMMARY:Standup (moved)
)")));
    const auto events = eventsOf("home.ics", utc("2026-01-01T00:00:00Z"), utc("2026-03-01T00:00:00Z"));
    const std::vector<Span> expected = {
        {utc("2026-01-05T15:00:00Z"), utc("2026-01-05T16:00:00Z")},
        {utc("2026-01-13T20:00:00Z"), utc("2026-01-13T21:00:00Z")},
        {utc("2026-01-19T15:00:00Z"), utc("2026-01-19T16:00:00Z")},
        {utc("2026-01-26T15:00:00Z"), utc("2026-01-26T16:00:00Z")},
    };
    EXPECT_EQ(spans(events), expected);
    ASSERT_EQ(events.size(), 4);
    // The moved occurrence comes second by its new start, and it carries the title of the
    // overriding event, not that of the series.
    EXPECT_EQ(events[1].title, "Standup (moved)");
}

TEST_F(ICalendarEventStoreTest, RecurrenceRulesExpandAsWritten)
{
    // One event body with the range to ask for. An empty expected list means that nothing may be
    // returned.
    struct Case {
        const char *name;
        QByteArray lines;
        const char *from;
        const char *to;
        std::vector<Span> expected;
    };
    // In the daylight-saving case 09:00 stays 09:00 local: 14:00 UTC on 2 March at -0400 minus one
    // more hour, then 13:00 UTC on 9 March, after the change on Sunday the 8th. UNTIL ends that
    // series before 16 March. The daily series has over 13,000 occurrences before its range.
    // Berlin is two hours ahead of UTC in July, so 12:00 becomes 10:00. In the last case the event
    // ends at 10:00, exactly where the range starts, so an end equal to the range start does not
    // count as overlap.
    const std::vector<Case> cases = {
        {"excluded dates are left out",
         R"(UID:x
DTSTART:20260105T100000Z
DTEND:20260105T103000Z
RRULE:FREQ=DAILY;COUNT=3
EXDATE:20260106T100000Z
)",
         "2026-01-01T00:00:00Z", "2026-02-01T00:00:00Z",
         {{utc("2026-01-05T10:00:00Z"), utc("2026-01-05T10:30:00Z")},
          {utc("2026-01-07T10:00:00Z"), utc("2026-01-07T10:30:00Z")}}},
        {"wall-clock time kept across a daylight-saving change",
         R"(UID:x
DTSTART;TZID=Test Eastern:20260302T090000
DTEND;TZID=Test Eastern:20260302T100000
RRULE:FREQ=WEEKLY;UNTIL=20260310T000000Z
)",
         "2026-03-01T00:00:00Z", "2026-04-01T00:00:00Z",
         {{utc("2026-03-02T14:00:00Z"), utc("2026-03-02T15:00:00Z")},
          {utc("2026-03-09T13:00:00Z"), utc("2026-03-09T14:00:00Z")}}},
        {"a long-running daily series is read near the range",
         R"(UID:x
DTSTART:19900101T080000Z
DURATION:PT1H
RRULE:FREQ=DAILY
)",
         "2026-06-10T00:00:00Z", "2026-06-12T00:00:00Z",
         {{utc("2026-06-10T08:00:00Z"), utc("2026-06-10T09:00:00Z")},
          {utc("2026-06-11T08:00:00Z"), utc("2026-06-11T09:00:00Z")}}},
        {"a builtin zone named by TZID alone",
         R"(UID:x
DTSTART;TZID=Europe/Berlin:20260701T120000
DTEND;TZID=Europe/Berlin:20260701T130000
)",
         "2026-07-01T00:00:00Z", "2026-07-02T00:00:00Z",
         {{utc("2026-07-01T10:00:00Z"), utc("2026-07-01T11:00:00Z")}}},
        {"an occurrence that only touches the range start is outside it",
         R"(UID:x
DTSTART:20260701T090000Z
DTEND:20260701T100000Z
)",
         "2026-07-01T10:00:00Z", "2026-07-02T00:00:00Z", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The zone definition goes into each file, including those that do not refer to it, where
        // it must not affect the result.
        write("c.ics", calendarText(eastern + event(c.lines)));
        EXPECT_EQ(spans(eventsOf("c.ics", utc(c.from), utc(c.to))), c.expected);
    }
}

TEST_F(ICalendarEventStoreTest, SeriesPastTheMemoryBoundStillExpandInTheirRange)
{
    // The first series fill what a file may keep expanded; the last is expanded for
    // each range asked for, with the same occurrences.
    QByteArray many;
    // 100,000 minutes are a little over 69 days, so both series run from 1 January into March and
    // cover the ranges asked for below.
    for (const char *uid : {"m1", "m2"})
        many += event(QByteArray("UID:") + uid
                      + "\nDTSTART:20260101T000000Z\nDURATION:PT30S\nRRULE:FREQ=MINUTELY;COUNT=100000\n");
    // The small series has an excluded date, so expanding it on demand has to honour EXDATE just
    // as the kept expansion does.
    write("c.ics",
          calendarText(many
                       + event("UID:few\nDTSTART:20260105T100000Z\nDTEND:20260105T103000Z\n"
                               "RRULE:FREQ=DAILY;COUNT=3\nEXDATE:20260106T100000Z\nSUMMARY:Few\n")));
    // The range is one minute long. Each minute series has an occurrence starting at 00:00:00 and
    // its next one at 00:01:00, which is the excluded end of the range, so one comes from each
    // series.
    const auto events = eventsOf("c.ics", utc("2026-02-01T00:00:00Z"), utc("2026-02-01T00:01:00Z"));
    EXPECT_EQ(spans(events),
              (std::vector<Span>{{utc("2026-02-01T00:00:00Z"), utc("2026-02-01T00:00:30Z")},
                                 {utc("2026-02-01T00:00:00Z"), utc("2026-02-01T00:00:30Z")}}));
    // Over these four days the minute series contribute thousands of events as well, so the small
    // one is picked out by its title.
    QList<EventStore::Event> few;
    for (const auto &e : eventsOf("c.ics", utc("2026-01-05T00:00:00Z"), utc("2026-01-09T00:00:00Z")))
        if (e.title == "Few")
            few.append(e);
    EXPECT_EQ(spans(few),
              (std::vector<Span>{{utc("2026-01-05T10:00:00Z"), utc("2026-01-05T10:30:00Z")},
                                 {utc("2026-01-07T10:00:00Z"), utc("2026-01-07T10:30:00Z")}}));
}

TEST_F(ICalendarEventStoreTest, FloatingAndAllDayTimesAreLocal)
{
    // The first event has neither a Z nor a TZID, which makes its time floating. For dates DTEND
    // is exclusive: 11 to 13 July blocks the 11th and the 12th and ends at midnight as the 13th
    // begins. The third has no DTEND and lasts one day, up to midnight on the 15th.
    write("c.ics", calendarText(event("UID:a\nDTSTART:20260710T090000\nDTEND:20260710T093000\n")
                                + event("UID:b\nDTSTART;VALUE=DATE:20260711\nDTEND;VALUE=DATE:20260713\n")
                                + event("UID:c\nDTSTART;VALUE=DATE:20260714\n")));
    const std::vector<Span> expected = {
        {local(2026, 7, 10, 9), local(2026, 7, 10, 9, 30)},
        {local(2026, 7, 11), local(2026, 7, 13)},
        {local(2026, 7, 14), local(2026, 7, 15)},
    };
    EXPECT_EQ(spans(eventsOf("c.ics", local(2026, 7, 1), local(2026, 8, 1))), expected);
}

TEST_F(ICalendarEventStoreTest, AvailabilityStatusAndNotesAreReported)
{
    // Each event differs in one property: transparent, cancelled, then tentative with a
    // description. The hours do not overlap, so the order of the results is fixed and they can be
    // checked by index.
    write("c.ics", calendarText(event("UID:a\nDTSTART:20260710T090000Z\nDTEND:20260710T100000Z\nTRANSP:TRANSPARENT\n")
                                + event("UID:b\nDTSTART:20260710T110000Z\nDTEND:20260710T120000Z\nSTATUS:CANCELLED\n")
                                + event("UID:c\nDTSTART:20260710T130000Z\nDTEND:20260710T140000Z\nSTATUS:TENTATIVE\n"
                                        "DESCRIPTION:wendlow:chat\\;1:1.0\\nsecond line\n")));
    const auto events = eventsOf("c.ics", utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"));
    // The cancelled event is still returned, only flagged. Leaving it out of the busy times is up
    // to the caller.
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[0].availabilityFree);
    EXPECT_FALSE(events[0].cancelled);
    // Without a DESCRIPTION the notes are absent, which differs from an empty string.
    EXPECT_FALSE(events[0].notes);
    EXPECT_TRUE(events[1].cancelled);
    EXPECT_FALSE(events[2].availabilityFree);
    EXPECT_FALSE(events[2].cancelled);
    // The escaped semicolon and the escaped line break in the file come back as plain characters,
    // while colons need no escaping in text values. Saved notes rely on this to return exactly as
    // given.
    EXPECT_EQ(events[2].notes, std::optional<QString>("wendlow:chat;1:1.0\nsecond line"));
}

// ---- calendars, access

TEST_F(ICalendarEventStoreTest, CalendarsAreTheIcsFilesInNameOrder)
{
    // The files are written out of name order. The text file holds a proper calendar, so only its
    // extension can keep it off the list.
    write("b-work.ics", crlf("BEGIN:VCALENDAR\nVERSION:2.0\nX-WR-CALNAME:Work\nEND:VCALENDAR\n"));
    write("a-home.ics", calendarText(""));
    write("notes.txt", calendarText(""));
    write("broken.ics", "BEGIN:VCALENDAR\r\n");
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    const auto calendars = store.eventCalendars();
    ASSERT_EQ(calendars.size(), 3);
    // The identifier is the file name with its extension. The title is X-WR-CALNAME where the file
    // has one, as in the next line, and otherwise the file name without the extension.
    EXPECT_EQ(calendars[0], (EventStore::Calendar{"a-home.ics", "a-home", true}));
    EXPECT_EQ(calendars[1], (EventStore::Calendar{"b-work.ics", "Work", true}));
    // Listed, so that choosing it fails loudly and it is marked where it is chosen, but
    // never written.
    EventStore::Calendar broken = calendars[2];
    EXPECT_TRUE(broken.readError.contains(QString::fromUtf8("“broken.ics” could not be read")))
        << broken.readError.toStdString();
    // Cleared after its own check, so that one comparison covers the remaining fields.
    broken.readError.clear();
    EXPECT_EQ(broken, (EventStore::Calendar{"broken.ics", "broken", false}));
    EXPECT_EQ(store.defaultCalendarForNewEvents()->identifier, "a-home.ics");
}

TEST_F(ICalendarEventStoreTest, AnEmptyFolderOffersANewCalendarCreatedByTheFirstSave)
{
    folder = dir.path() + "/not-yet";   // not even the folder exists
    ICalendarEventStore store(folder);
    // No file exists yet, but a calendar is offered all the same. Its identifier is the name of
    // the file that saving will create.
    const auto fresh = store.defaultCalendarForNewEvents();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->identifier, ICalendarEventStore::newCalendarFileName);
    EXPECT_TRUE(fresh->allowsContentModifications);

    QString error;
    // This save has to create both the folder and the file.
    ASSERT_TRUE(store.save(
        {fresh->identifier, "Meet with Ana", utc("2026-07-10T09:00:00Z"), utc("2026-07-10T09:30:00Z"), "wendlow:c:1.0"},
        &error))
        << error.toStdString();
    const auto events = read(store, {fresh->identifier}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].title, "Meet with Ana");
    // In QFile's flags the group bits are 0x0070 and the bits for others 0x0007, so the mask
    // covers both and leaves out the owner's.
    EXPECT_EQ(QFile::permissions(folder + "/Personal.ics") & 0x0077, 0);   // no group or other bits
}

TEST_F(ICalendarEventStoreTest, ASymlinkedCalendarIsReadButNeverWritten)
{
    // Lies beside the store's folder, so the link is the only way to it from inside.
    const QString target = dir.path() + "/elsewhere.ics";
    {
        // The inner scope closes the file, so its content is on disk before the store reads it
        // through the link.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(calendarText(""));
    }
    ASSERT_TRUE(QFile::link(target, folder + "/linked.ics"));
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    // With no other calendar to choose, the linked one is still offered as the default. A result
    // here therefore does not mean that it can be written; callers have to look at
    // allowsContentModifications.
    const auto calendar = store.defaultCalendarForNewEvents();
    ASSERT_TRUE(calendar);
    EXPECT_FALSE(calendar->allowsContentModifications);
    QString error;
    // Time points count seconds, so 0 and 60 give a one-minute event. The times are irrelevant,
    // because the calendar itself is refused.
    EXPECT_FALSE(store.save({"linked.ics", "x", 0, 60, "n"}, &error));
    EXPECT_EQ(error, "This calendar cannot be changed.");
}

TEST_F(ICalendarEventStoreTest, AccessIsTheConsentKeptInTheUserDefaults)
{
    // Undoes the grant made in SetUp, so the test begins as a user who has not been asked yet.
    QSettings("Wendlow", "Tavrune").remove(ICalendarEventStore::consentKey);
    write("home.ics", calendarText(""));
    ICalendarEventStore store(folder);
    EXPECT_EQ(store.authorizationStatus(), Authorization::NotDetermined);
    // The folder does hold a calendar, but nothing is listed before consent.
    EXPECT_TRUE(store.eventCalendars().isEmpty());

    bool promptAnswer = false;
    int prompts = 0;
    // The prompt answers within its own call, the quickest a user interface could. The store must
    // still put off its own answer, which the helper below checks.
    store.setConsentPrompt([&](std::function<void(bool)> answer) {
        ++prompts;
        answer(promptAnswer);
    });
    std::vector<EventStore::AccessAnswer::Kind> answers;
    // Makes one request and checks that its answer arrives in the next round of event processing,
    // exactly once. Callers may therefore rely on their callback not running while they are still
    // inside requestFullAccess.
    auto request = [&] {
        const size_t before = answers.size();
        store.requestFullAccess([&](const EventStore::AccessAnswer &a) { answers.push_back(a.kind); });
        EXPECT_EQ(answers.size(), before);   // the answer comes later, never within the call
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.size(), before + 1);
    };
    request();
    EXPECT_EQ(answers.back(), EventStore::AccessAnswer::Kind::Refused);
    // A second store sees the refusal, so it was written to the settings and not just remembered
    // by the first object.
    EXPECT_EQ(ICalendarEventStore(folder).authorizationStatus(), Authorization::Denied);

    promptAnswer = true;   // asked again on the next request
    request();
    EXPECT_EQ(answers.back(), EventStore::AccessAnswer::Kind::Granted);
    EXPECT_EQ(ICalendarEventStore(folder).authorizationStatus(), Authorization::FullAccess);
    EXPECT_EQ(prompts, 2);
    request();   // already granted: no prompt
    EXPECT_EQ(prompts, 2);
    // Three requests were answered with only two prompts; the third answer came from the stored
    // consent.
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(ICalendarEventStoreTest, AnUnreadableFolderReadsAsDenied)
{
    // A plain file stands in for the folder. Unlike a directory with its permission bits removed,
    // it cannot be listed even when the tests run as root.
    const QString notAFolder = dir.path() + "/file";
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ICalendarEventStore store(notAFolder);
    // The consent from SetUp is still in place, so this status comes from the folder alone.
    EXPECT_EQ(store.authorizationStatus(), Authorization::Denied);
    std::optional<EventStore::AccessAnswer> answer;
    store.requestFullAccess([&](const EventStore::AccessAnswer &a) { answer = a; });
    QCoreApplication::processEvents();
    ASSERT_TRUE(answer);
    // Failed, not Refused: the user did not say no, and the description tells what went wrong.
    EXPECT_EQ(answer->kind, EventStore::AccessAnswer::Kind::Failed);
    EXPECT_EQ(answer->errorDescription, "The calendars folder could not be read.");
}

// ---- saving and bad files

TEST_F(ICalendarEventStoreTest, SavingKeepsEveryExistingComponentAndParsesWithLibical)
{
    // Besides the series the file holds a property no standard defines, a to-do and a zone.
    // Parsing the file and writing it out again could lose or reorder these, so they show whether
    // a save really leaves earlier text alone.
    const QByteArray original = calendarText(eastern + event(R"(UID:weekly-1
DTSTART;TZID=Test Eastern:20260105T100000
DTEND;TZID=Test Eastern:20260105T110000
RRULE:FREQ=WEEKLY
X-CUSTOM-THING;X-PARAM=1:kept as written
SUMMARY:Standup
)") + "BEGIN:VTODO\nUID:todo-1\nSUMMARY:Buy milk\nEND:VTODO\n" + event("UID:single\nDTSTART:20260110T100000Z\nDTEND:20260110T110000Z\n"));
    write("home.ics", original);
    // Group read is set on purpose. A file the store creates itself has no group bits, so keeping
    // this one shows that the old permissions are carried over.
    QFile::setPermissions(folder + "/home.ics", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    QString error;
    // The second save, one hour later, has to work on the file the first one produced. The comma,
    // semicolon and quotes in the title must survive being escaped and read back.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(store.save({"home.ics", "Meet with Ana, Bo; \"C\"", utc("2026-07-10T09:00:00Z") + i * 3600,
                                utc("2026-07-10T09:30:00Z") + i * 3600, "wendlow:chat-1:1783674000.0"}, &error))
            << error.toStdString();

    const QByteArray saved = read("home.ics");
    // Everything before the closing line has to stay as it was; new events go between that point
    // and the new closing line.
    const qsizetype end = original.lastIndexOf("END:VCALENDAR");
    EXPECT_TRUE(saved.startsWith(original.left(end)));   // the earlier text, byte for byte
    EXPECT_TRUE(saved.endsWith("END:VCALENDAR\r\n"));
    const QFile::Permissions groupAndOther = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(folder + "/home.ics") & groupAndOther, QFile::ReadGroup);   // as it was

    // Parsed by libical directly, so the saved file is judged by more than the store's own reading
    // of it. The caller owns the returned component and has to free it.
    icalcomponent *root = icalparser_parse_string(saved.constData());
    ASSERT_NE(root, nullptr);
    // libical keeps going after a bad line and records the problem in the component tree, so a
    // non-null root alone would not prove the text well formed.
    EXPECT_EQ(icalcomponent_count_errors(root), 0);
    // The series and the single event from before, plus the two saved ones.
    EXPECT_EQ(icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT), 4);
    EXPECT_EQ(icalcomponent_count_components(root, ICAL_VTODO_COMPONENT), 1);
    EXPECT_EQ(icalcomponent_count_components(root, ICAL_VTIMEZONE_COMPONENT), 1);
    icalcomponent_free(root);

    // 10 July 2026 is a Friday and the series falls on Mondays, so this day holds just the two
    // saved meetings. The series is looked for on Monday the 13th further down.
    const auto events = read(store, {"home.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].title, "Meet with Ana, Bo; \"C\"");
    EXPECT_EQ(events[0].notes, std::optional<QString>("wendlow:chat-1:1783674000.0"));
    EXPECT_EQ(spans(events)[1], (Span{utc("2026-07-10T10:00:00Z"), utc("2026-07-10T10:30:00Z")}));
    // The series is still there too.
    EXPECT_EQ(read(store, {"home.ics"}, utc("2026-07-13T00:00:00Z"), utc("2026-07-14T00:00:00Z")).size(), 1);
    // Read again from disk, the file says the same.
    ICalendarEventStore fresh(folder);
    // The first store may answer from what it holds in memory; a new one has only the file.
    EXPECT_EQ(spans(read(fresh, {"home.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"))),
              spans(events));
}

TEST_F(ICalendarEventStoreTest, AMalformedFileFailsItsReadsByNameAndIsNeverWritten)
{
    // The NUL case passes its length of 6, since a plain string literal would end at the NUL. In
    // the last case the long text is folded: each half stays below the line limit, but unfolding
    // joins them with the DESCRIPTION name and passes it, so the limit applies to the joined line.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"not iCalendar", "hello world\n"},
        {"truncated", crlf("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:a\nDTSTART:20260710T090000Z\n")},
        {"unreadable time", calendarText(event("UID:a\nDTSTART:tomorrow\n"))},
        {"mismatched end", crlf("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20260710T090000Z\nEND:VTODO\nEND:VCALENDAR\n")},
        {"nul byte", calendarText(event("UID:a\nDTSTART:20260710T090000Z\n")).replace("UID:a", QByteArray("UID:\0a", 6))},
        {"too large", calendarText(event("UID:a\nDTSTART:20260710T090000Z\nDESCRIPTION:"
                                         + QByteArray(ICalendarEventStore::maxFileBytes, 'x') + "\n"))},
        {"too long a line", calendarText(event("UID:a\nDTSTART:20260710T090000Z\nDESCRIPTION:"
                                         + QByteArray(ICalendarEventStore::maxLineBytes / 2, 'x') + "\n "
                                         + QByteArray(ICalendarEventStore::maxLineBytes / 2, 'x') + "\n"))},
    };
    // Written once and kept through the loop, collecting one more event with each pass.
    write("good.ics", calendarText(event("UID:g\nDTSTART:20260710T120000Z\nDTEND:20260710T130000Z\n")));
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        write("bad.ics", bytes);
        ICalendarEventStore store(folder);
        ASSERT_TRUE(store.waitUntilRead(5000));
        const QString sentence = QString::fromUtf8("The calendar file “bad.ics” could not be read, so free times "
                                                   "cannot be checked. Fix the file, or turn that calendar off in "
                                                   "Settings.");
        // Listed with the sentence its reads fail with; the good one beside it is not marked.
        const auto calendars = store.eventCalendars();
        ASSERT_EQ(calendars.size(), 2);
        // The damaged file comes first by name but is not writable, so the default below falls to
        // the next one.
        EXPECT_EQ(calendars[0], (EventStore::Calendar{"bad.ics", "bad", false, sentence}));
        EXPECT_EQ(calendars[1], (EventStore::Calendar{"good.ics", "good", true, {}}));
        EXPECT_EQ(store.defaultCalendarForNewEvents()->identifier, "good.ics");
        // One unreadable calendar fails the whole request, and the event from the good file is
        // withheld too. A partial list would make busy time look free.
        const auto both =
            store.events({"good.ics", "bad.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"));
        EXPECT_FALSE(both.ok());
        EXPECT_TRUE(both.events.isEmpty());
        EXPECT_EQ(both.error, sentence);
        EXPECT_EQ(read(store, {"good.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z")).size(), 1);

        QString error;
        // Saved on the 11th, while the reads above ask about the 10th, so their count stays at 1
        // in later passes.
        EXPECT_TRUE(
            store.save({"good.ics", "x", utc("2026-07-11T09:00:00Z"), utc("2026-07-11T10:00:00Z"), "n"}, &error));
        EXPECT_FALSE(
            store.save({"bad.ics", "x", utc("2026-07-11T09:00:00Z"), utc("2026-07-11T10:00:00Z"), "n"}, &error));
        // Saving has its own sentence, which says that nothing was added. The comparison after it
        // confirms that the bytes on disk are untouched.
        EXPECT_EQ(error, QString::fromUtf8("The calendar file “bad.ics” could not be read, so nothing was added."));
        EXPECT_EQ(read("bad.ics"), bytes);
    }
}

TEST_F(ICalendarEventStoreTest, AFileSpoiledAfterListingIsNotWritten)
{
    write("home.ics", calendarText(event("UID:g\nDTSTART:20260710T120000Z\nDTEND:20260710T130000Z\n")));
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    // By now the store has read the file in good condition and offers it for writing, so what it
    // remembers would allow the save below. The refusal has to come from the file's present
    // content.
    ASSERT_TRUE(store.defaultCalendarForNewEvents());
    const QByteArray spoiled = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n";
    write("home.ics", spoiled);
    QString error;
    EXPECT_FALSE(store.save({"home.ics", "x", 0, 60, "n"}, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("“home.ics”"))) << error.toStdString();
    EXPECT_EQ(read("home.ics"), spoiled);
}

TEST_F(ICalendarEventStoreTest, AFileChangedOnDiskIsReadAgainAndAnnounced)
{
    write("home.ics", calendarText(event("UID:a\nDTSTART:20260710T090000Z\nDTEND:20260710T100000Z\n")));
    ICalendarEventStore store(folder);
    const TimePoint from = utc("2026-07-10T00:00:00Z");
    const TimePoint to = utc("2026-07-11T00:00:00Z");
    ASSERT_EQ(spans(read(store, {"home.ics"}, from, to)),
              (std::vector<Span>{{utc("2026-07-10T09:00:00Z"), utc("2026-07-10T10:00:00Z")}}));

    // Another program replaces the file the way editors do: a new file renamed over it.
    QSignalSpy changed(&store, &EventStore::changed);
    {
        // QSaveFile writes to a temporary file, and commit renames it over the old one. The path
        // then leads to a different file, which a watch tied to the old file would miss.
        QSaveFile f(folder + "/home.ics");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            calendarText(event("UID:b\nDTSTART:20260710T140000Z\nDTEND:20260710T150000Z\n") + "X-WR-CALNAME:Home\r\n"));
        ASSERT_TRUE(f.commit());
    }
    // Waiting runs the event loop, which the folder watch needs to deliver its notice.
    ASSERT_TRUE(changed.wait(5000)) << "the folder is watched";
    const auto calendars = store.eventCalendars();
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_EQ(calendars[0].title, "Home");
    EXPECT_EQ(spans(read(store, {"home.ics"}, from, to)),
              (std::vector<Span>{{utc("2026-07-10T14:00:00Z"), utc("2026-07-10T15:00:00Z")}}));

    // Removed: asking for it fails by name.
    QFile::remove(folder + "/home.ics");
    // Asked straight after the removal, without waiting for another change signal, so the old
    // events must not be returned from memory.
    const auto gone = store.events({"home.ics"}, from, to);
    EXPECT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error.contains(QString::fromUtf8("“home.ics”"))) << gone.error.toStdString();
}

TEST_F(ICalendarEventStoreTest, AFileStillBeingReadIsNotWaitedForBeyondAFrame)
{
    // Large enough that reading it takes far longer than a frame.
    QByteArray events;
    // An event takes about 140 bytes, so 6 MB hold roughly 45,000 of them, well over the 10,000
    // expected at the end.
    for (int i = 0; events.size() < 6 * 1024 * 1024; ++i)
        events += event("UID:e" + QByteArray::number(i)
                        + "\nDTSTART:20260710T090000Z\nDTEND:20260710T100000Z\n"
                          "SUMMARY:Busy with something long enough to fill the file\n");
    write("big.ics", calendarText(events));
    ICalendarEventStore store(folder);
    // Listing does not wait for the content, so the calendar appears at once.
    const auto listed = store.eventCalendars();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].readError.isEmpty()) << "not known to be damaged while it is read";
    // This error differs from the one for a damaged file, because trying again later will succeed.
    const auto early = store.events({"big.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"));
    EXPECT_FALSE(early.ok());
    EXPECT_EQ(early.error,
              QString::fromUtf8("The calendar file “big.ics” is still being read. Try again in a moment."));
    QString error;
    // Saving gives up in the same way instead of blocking until the file is read.
    EXPECT_FALSE(store.save({"big.ics", "x", 0, 60, "n"}, &error));
    EXPECT_TRUE(error.contains("still being read")) << error.toStdString();
    // Allows a minute instead of the usual five seconds because of the file's size. The wait
    // inside the read helper then has nothing left to wait for.
    ASSERT_TRUE(store.waitUntilRead(60000));
    EXPECT_GT(read(store, {"big.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z")).size(), 10000);
}

TEST_F(ICalendarEventStoreTest, ASaveThatWouldPassTheSizeBoundFailsAndKeepsTheFile)
{
    QByteArray nearlyFull = calendarText(event("UID:g\nDTSTART:20260710T120000Z\nDTEND:20260710T130000Z\n"));
    // The padding is split over many lines, so the file nears the size limit without meeting the
    // limit on line length.
    const QByteArray pad = "X-PAD:" + QByteArray(1000, 'p') + "\r\n";
    const qsizetype at = nearlyFull.indexOf("END:VEVENT");
    QByteArray padding;
    // Adds whole lines of 1008 bytes for as long as the total stays below the target, which is 50
    // bytes under the limit.
    while (nearlyFull.size() + padding.size() + pad.size() < ICalendarEventStore::maxFileBytes - 50)
        padding += pad;
    // Fills the remaining gap exactly. The 8 bytes taken off are the property name with its colon
    // (6) and the line end (2), so a gap of 500 gets 492 letters.
    padding += "X-PAD:" + QByteArray(ICalendarEventStore::maxFileBytes - 50 - nearlyFull.size() - padding.size() - 8, 'p') + "\r\n";
    nearlyFull.insert(at, padding);
    // Fifty bytes cannot hold another event: its BEGIN and END lines with a UTC DTSTART already
    // take 14 + 12 + 26 = 52. The file itself is still within the limit and readable.
    ASSERT_EQ(nearlyFull.size(), ICalendarEventStore::maxFileBytes - 50);
    write("home.ics", nearlyFull);
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(60000));
    ASSERT_EQ(store.eventCalendars().size(), 1);
    QString error;
    EXPECT_FALSE(store.save({"home.ics", "x", utc("2026-07-11T09:00:00Z"), utc("2026-07-11T10:00:00Z"), "n"}, &error));
    EXPECT_EQ(error, "The calendar file is too large to add an event.");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both huge arrays on a mismatch.
    EXPECT_TRUE(read("home.ics") == nearlyFull);
    EXPECT_EQ(read(store, {"home.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z")).size(), 1);
}

TEST_F(ICalendarEventStoreTest, OnlyListedCalendarsCanBeReadOrWritten)
{
    write("home.ics", calendarText(""));
    {
        // A sound calendar with an event on the day asked for, so a refusal can only be due to
        // where it lies.
        QFile f(dir.path() + "/outside.ics");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(calendarText(event("UID:o\nDTSTART:20260710T120000Z\nDTEND:20260710T130000Z\n")));
    }
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    // Joined to the folder path, this identifier would lead to the existing file outside.
    // Identifiers have to match a listed calendar and are not used as paths unchecked.
    const auto outside = store.events({"../outside.ics"}, utc("2026-07-10T00:00:00Z"), utc("2026-07-11T00:00:00Z"));
    EXPECT_FALSE(outside.ok());
    EXPECT_TRUE(outside.events.isEmpty());
    QString error;
    EXPECT_FALSE(store.save({"../outside.ics", "x", 0, 60, "n"}, &error));
    EXPECT_EQ(error, "The calendar could not be found.");
}

} // namespace
