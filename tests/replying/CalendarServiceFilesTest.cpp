// The calendar service over real .ics files.
#include "platform/ICalendarEventStore.h"
#include "replying/CalendarService.h"
#include "support/VirtualClock.h"

#include <libical/ical.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Error = CalendarService::CalendarError;

// The trailing Z in the texts passed here makes Qt read them as UTC, so results do not depend on
// the machine's time zone.
TimePoint utc(const char *iso)
{
    return ReferenceTime::fromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

// Adds the VERSION and PRODID lines that iCalendar requires, with CRLF line ends. Empty `events`
// gives a valid calendar that blocks nothing.
QByteArray calendar(const QByteArray &events)
{
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n") + events + "END:VCALENDAR\r\n";
}

// `extra` is pasted directly before END:VEVENT, so it must consist of whole property lines ending
// in CRLF; without the line end, the last property would fuse with END:VEVENT and spoil the file.
QByteArray vevent(const char *uid, const char *start, const char *end, const char *extra = "")
{
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTART:" + start + "\r\nDTEND:" + end + "\r\n" + extra
           + "END:VEVENT\r\n";
}

// Tests write their files into a fresh temporary folder, build the store, wait until it has read
// them, and then build the service, whose first selection depends on the calendars found by then.
class CalendarServiceFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QSettings outlives a single test, so a selection stored by an earlier one would
        // otherwise decide which calendars are checked here.
        QSettings defaults("Wendlow", "Tavrune");
        defaults.remove(CalendarService::settingsKey);
        // Consent must be stored before a test builds its store: the tests go straight to
        // searching and booking without calling connect().
        defaults.setValue(ICalendarEventStore::consentKey, "authorized");
        folder = dir.path();
        // The slots that tests verify or book lie after this instant; with a later clock they
        // would be refused as stale and the calendars would not be what is tested.
        clock.setNow(utc("2026-07-06T08:00:00Z"));
    }
    void TearDown() override { QSettings("Wendlow", "Tavrune").remove(ICalendarEventStore::consentKey); }

    // Replaces the whole file, and QFile's destructor flushes it before the call returns. A failed
    // ASSERT ends this helper, not the calling test.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads the same as an empty one, so a comparison with known
    // non-empty bytes also proves that the file exists.
    QByteArray read(const QString &name)
    {
        QFile f(folder + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString folder;
    VirtualClock clock;
};

TEST_F(CalendarServiceFilesTest, TransparentAndCancelledEventsBlockNothing)
{
    write("a.ics", calendar(vevent("free", "20260707T100000Z", "20260707T110000Z", "TRANSP:TRANSPARENT\r\n")
                            + vevent("off", "20260707T120000Z", "20260707T130000Z", "STATUS:CANCELLED\r\n")
                            + vevent("maybe", "20260707T140000Z", "20260707T150000Z", "STATUS:TENTATIVE\r\n")));
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(60000));
    CalendarService service(store, clock);
    const auto busy = service.busyIntervals(utc("2026-07-07T00:00:00Z"), utc("2026-07-08T00:00:00Z"));
    ASSERT_TRUE(busy.ok());
    EXPECT_EQ(busy.timeSlots, (QList<TimeSlot>{{utc("2026-07-07T14:00:00Z"), utc("2026-07-07T15:00:00Z")}}));
    // An empty result means the slot may be used: 10:00 to 10:30 lies wholly inside the
    // transparent event.
    EXPECT_FALSE(service.verify({{utc("2026-07-07T10:00:00Z"), utc("2026-07-07T10:30:00Z")}}));
}

TEST_F(CalendarServiceFilesTest, AddingTheSameSlotTwiceKeepsOneEventAndEveryEarlierOne)
{
    // The recurring event must come back as one VEVENT with its rule, not as three separate days,
    // or the count of UIDs below would change.
    const QByteArray earlier = calendar(vevent("e1", "20260701T090000Z", "20260701T100000Z")
                                        + vevent("e2", "20260720T090000Z", "20260720T100000Z", "RRULE:FREQ=DAILY;COUNT=3\r\n"));
    write("a-home.ics", earlier);
    write("b-work.ics", calendar(""));
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(60000));
    CalendarService service(store, clock);
    const TimeSlot slot(utc("2026-07-08T15:00:00Z"), utc("2026-07-08T15:30:00Z"));

    ASSERT_FALSE(service.addEvent(slot, "Meet with Ana", "chat-1"));
    // The first call put the event into a-home.ics, which is selected by default, so the slot now
    // counts as busy and the conflict is reported rather than the duplicate.
    const auto again = service.addEvent(slot, "Meet with Ana", "chat-1");
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == Error::conflict);   // the default calendar is selected
    // With only b-work.ics selected the slot looks free again, so the second booking can be
    // stopped only by finding the earlier event's marker in the calendar written to.
    service.setSelectedIDs({"b-work.ics"});
    const auto duplicate = service.addEvent(slot, "Meet with Ana", "chat-1");
    ASSERT_TRUE(duplicate);
    EXPECT_TRUE(*duplicate == Error::duplicate);

    const QByteArray saved = read("a-home.ics");
    icalcomponent *root = icalparser_parse_string(saved.constData());
    ASSERT_NE(root, nullptr);
    // libical can return a component tree even for partly bad text and records the problems inside
    // it, so a non-null root alone would not prove a well-formed file.
    EXPECT_EQ(icalcomponent_count_errors(root), 0);
    QStringList uids;
    QString notes;
    for (icalcomponent *e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        uids << QString::fromUtf8(icalcomponent_get_uid(e));
        // e1 and e2 were written without a description, so the text kept here is that of the added
        // event.
        if (icalcomponent_get_description(e))
            notes = QString::fromUtf8(icalcomponent_get_description(e));
    }
    // Freeing the root also frees the strings libical handed out; the QStrings above are copies
    // and stay valid.
    icalcomponent_free(root);
    ASSERT_EQ(uids.size(), 3);
    EXPECT_EQ(uids.mid(0, 2), (QStringList{"e1", "e2"}));
    // For this slot the marker is "wendlow:chat-1:1783522800.0".
    EXPECT_EQ(notes, "wendlow:chat-1:" + CalendarService::decimalText(ReferenceTime::toUnix(slot.start)));
    EXPECT_TRUE(notes.endsWith(".0"));
}

TEST_F(CalendarServiceFilesTest, AFailingSaveReportsTheStoreErrorAndLosesNoEvent)
{
    // One byte short of the size bound: there is no room for another event.
    QByteArray full = calendar(vevent("e1", "20260701T090000Z", "20260701T100000Z"));
    // One full padding line is 1008 bytes: 6 for "X-PAD:", 1000 for the filler and 2 for CRLF.
    const QByteArray line = "X-PAD:" + QByteArray(1000, 'p') + "\r\n";
    QByteArray padding;
    while (full.size() + padding.size() + line.size() < ICalendarEventStore::maxFileBytes)
        padding += line;
    // The last line fills the rest: the 8 is its own "X-PAD:" and CRLF, and the 1 leaves the file
    // one byte below the bound. With 500 bytes left it takes 491 fillers and is 499 bytes long.
    padding += "X-PAD:" + QByteArray(ICalendarEventStore::maxFileBytes - 1 - full.size() - padding.size() - 8, 'p') + "\r\n";
    full.insert(full.indexOf("END:VCALENDAR"), padding);
    ASSERT_EQ(full.size(), ICalendarEventStore::maxFileBytes - 1);
    write("home.ics", full);
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(60000));
    CalendarService service(store, clock);

    const auto failure = service.addEvent({utc("2026-07-08T15:00:00Z"), utc("2026-07-08T15:30:00Z")}, "Meet", "c");
    ASSERT_TRUE(failure);
    // No CalendarError is set when the sentence comes from the store; callers have just the
    // description to show.
    EXPECT_FALSE(failure->error);
    EXPECT_EQ(failure->description, "The calendar file is too large to add an event.");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two very large byte arrays.
    EXPECT_TRUE(read("home.ics") == full);
}

TEST_F(CalendarServiceFilesTest, AChosenCalendarThatCannotBeReadFailsTheSearchAndTheRecheckByName)
{
    const QByteArray broken = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260708T150000Z\r\n";
    write("a-broken.ics", broken);
    write("b-home.ics", calendar(""));
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    CalendarService service(store, clock);
    ASSERT_EQ(service.calendars().size(), 2);
    // An unreadable file is still listed and selected by default, so it takes part in the checks
    // until the user turns it off.
    ASSERT_EQ(service.selectedIDs(), (QSet<QString>{"a-broken.ics", "b-home.ics"}));
    const QString sentence = QString::fromUtf8("The calendar file \u201Ca-broken.ics\u201D could not be read, so free "
                                               "times cannot be checked. Fix the file, or turn that calendar off in "
                                               "Settings.");
    const TimeSlot slot(utc("2026-07-08T15:00:00Z"), utc("2026-07-08T15:30:00Z"));
    // Marked in the list with the sentence the search refuses with; the good one is not.
    EXPECT_EQ(service.calendars()[0].readError, sentence);
    EXPECT_TRUE(service.calendars()[1].readError.isEmpty());

    const auto search = service.findFreeTimes();
    ASSERT_FALSE(search.ok());
    EXPECT_TRUE(search.timeSlots.isEmpty());
    EXPECT_EQ(search.failure->description, sentence);
    const auto recheck = service.verify({slot});
    ASSERT_TRUE(recheck);
    EXPECT_EQ(recheck->description, sentence);
    // The good calendar could take the event, but booking repeats the availability check over the
    // whole selection and stops there.
    const auto add = service.addEvent(slot, "Meet", "c");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->description, sentence);
    EXPECT_EQ(read("a-broken.ics"), broken);
    EXPECT_FALSE(read("b-home.ics").contains("wendlow:c:")) << "nothing is booked over times that could not be checked";

    // Turned off, it no longer counts, and it is never the calendar written to.
    service.setSelectedIDs({"b-home.ics"});
    EXPECT_TRUE(service.findFreeTimes().ok());
    ASSERT_FALSE(service.addEvent(slot, "Meet", "c"));
    EXPECT_EQ(read("a-broken.ics"), broken);
    EXPECT_TRUE(read("b-home.ics").contains("wendlow:c:"));
}

TEST_F(CalendarServiceFilesTest, ACalendarThatStopsParsingNoLongerPassesForFreeTime)
{
    write("home.ics", calendar(vevent("e1", "20260708T150000Z", "20260708T160000Z")));
    ICalendarEventStore store(folder);
    ASSERT_TRUE(store.waitUntilRead(5000));
    CalendarService service(store, clock);
    const TimeSlot busy(utc("2026-07-08T15:00:00Z"), utc("2026-07-08T15:30:00Z"));
    ASSERT_TRUE(service.verify({busy}));
    // Dereferencing is valid because the assertion above has shown that a failure is present.
    EXPECT_TRUE(*service.verify({busy}) == Error::conflict);
    ASSERT_EQ(service.calendars().size(), 1);
    EXPECT_TRUE(service.calendars()[0].readError.isEmpty());
    QSignalSpy listChanged(&service, &CalendarService::calendarsChanged);

    // The mismatched END line makes the file unparsable while its event lines stay intact, so the
    // busy time must not silently turn into free time.
    const QByteArray damaged =
        calendar(vevent("e1", "20260708T150000Z", "20260708T160000Z")).replace("END:VEVENT", "END:VTODO");
    // The spy must exist before the file is rewritten; wait() then runs the event loop until the
    // store announces the change.
    QSignalSpy changed(&store, &EventStore::changed);
    write("home.ics", damaged);
    ASSERT_TRUE(changed.wait(5000));
    const auto recheck = service.verify({busy});
    ASSERT_TRUE(recheck);
    EXPECT_FALSE(recheck->error) << "the store's own sentence";
    EXPECT_TRUE(recheck->description.contains(QString::fromUtf8("\u201Chome.ics\u201D")))
        << recheck->description.toStdString();
    // The list follows the file: the calendar is marked with the same sentence.
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(service.calendars()[0].readError, recheck->description);
    EXPECT_FALSE(service.findFreeTimes().ok());
    // The slot is on another day than e1, yet it is refused: with the file unreadable, no time can
    // be shown to be free.
    EXPECT_TRUE(service.addEvent({utc("2026-07-09T15:00:00Z"), utc("2026-07-09T15:30:00Z")}, "Meet", "c"));
    EXPECT_EQ(read("home.ics"), damaged);
}

}   // namespace
