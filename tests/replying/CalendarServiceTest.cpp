/*
 * Drives the calendar service over a fake store and a virtual clock, so access, events, save
 * failures and the current time are set by the tests. The service loads its selection and
 * preferences from one JSON record in QSettings when it is built, so a test must prepare that
 * record and the store's access status before constructing it. Building a second service on the
 * same store stands for a restart, and shows what was really saved. Searching, verifying and
 * adding all rest on the same busy times, and report trouble as a failure holding a sentence and,
 * for the service's own cases, an error code.
 */
#include "replying/CalendarService.h"

#include "core/StrictJson.h"
#include "replying/Scheduler.h"
#include "support/FakeEventStore.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

using Error = CalendarService::CalendarError;
using Kind = EventStore::AccessAnswer::Kind;

// Time points are counted in seconds, so these constants can be added to them directly.
constexpr double hour = 3600;
constexpr double day = 86400;

// Reads the raw bytes past the service, so a test can check what was written rather than what the
// service remembers.
QByteArray storedRecord()
{
    return QSettings("Wendlow", "Tavrune").value(CalendarService::settingsKey).toByteArray();
}

// Takes effect for services built afterwards, since the record is read at construction.
void storeRecord(const QByteArray &bytes)
{
    QSettings("Wendlow", "Tavrune").setValue(CalendarService::settingsKey, bytes);
}

QSet<QString> ids(std::initializer_list<const char *> list)
{
    QSet<QString> s;
    for (const char *id : list)
        s.insert(QString::fromUtf8(id));
    return s;
}

class CalendarServiceTest : public ::testing::Test {
protected:
    // Removing the record makes each test begin as a first start, unless it stores one itself. The
    // `false` makes "holidays" a calendar that cannot be written to; it can still be selected and
    // checked for busy times.
    void SetUp() override
    {
        QSettings("Wendlow", "Tavrune").remove(CalendarService::settingsKey);
        store.addCalendar("home");
        store.addCalendar("work");
        store.addCalendar("holidays", false);
        store.defaultCalendarID = "home";
    }

    // A service that already has full access with every calendar selected.
    std::unique_ptr<CalendarService> connected()
    {
        // The status has to be set before construction: a service built without access does not
        // know the calendars, even if access is granted later.
        store.status = EventStore::Authorization::FullAccess;
        return std::make_unique<CalendarService>(store, clock);
    }

    // Delivers queued events, so an answer that comes back through the event loop has arrived
    // before the expectations run.
    static void settle() { QCoreApplication::processEvents(); }

    // The store and the clock live in the fixture because services keep using them after
    // construction: later changes to either show up in the next call.
    FakeEventStore store;
    VirtualClock clock;
};

// ---- start-up and the stored record

TEST_F(CalendarServiceTest, FirstStartWithAccessSelectsEveryCalendarAndStoresTheChoice)
{
    auto service = connected();
    EXPECT_TRUE(service->authorized());
    EXPECT_EQ(service->calendars().size(), 3);
    EXPECT_EQ(service->selectedIDs(), ids({"home", "work", "holidays"}));
    EXPECT_TRUE(service->hasSelection());

    // The choice must be written at once, not just held in memory, or the next start would again
    // count as the first. The preferences go into the same record with their defaults, such as 9
    // for the start hour.
    const auto record = StrictJson::parseObject(storedRecord());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("hasSelection"), QJsonValue(true));
    EXPECT_EQ(record->value("selectedIDs").toArray().size(), 3);
    EXPECT_EQ(record->value("preferences").toObject().value("startHour"), QJsonValue(9));
}

TEST_F(CalendarServiceTest, StoredSelectionAndPreferencesSurviveLaterStarts)
{
    storeRecord(R"({"selectedIDs":["home","work"],"hasSelection":true,)"
                R"("preferences":{"startHour":8,"endHour":20,"durationMinutes":45,"bufferMinutes":0,"weekdays":[1,7]}})");
    // The second round reads whatever the first start left behind, so it catches a start that
    // overwrites or resets the record while loading it.
    for (int start = 0; start < 2; ++start) {
        auto service = connected();
        EXPECT_EQ(service->selectedIDs(), ids({"home", "work"}));
        EXPECT_EQ(service->preferences().startHour, 8);
        EXPECT_EQ(service->preferences().durationMinutes, 45);
        EXPECT_EQ(service->preferences().weekdays, (QSet<qint64>{1, 7}));
    }
    const auto record = StrictJson::parseObject(storedRecord());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("hasSelection"), QJsonValue(true));
}

TEST_F(CalendarServiceTest, AnEmptySelectionOnceMadeStaysEmpty)
{
    // `hasSelection` is what tells a deliberately empty selection from a first start. Without it
    // the empty list would be filled with all the calendars again.
    storeRecord(R"({"selectedIDs":[],"hasSelection":true,)"
                R"("preferences":{"startHour":9,"endHour":18,"durationMinutes":30,"bufferMinutes":15,"weekdays":[2]}})");
    auto service = connected();
    EXPECT_TRUE(service->selectedIDs().isEmpty());
    // An empty selection is a failure and not an empty list of busy times, which a caller would
    // take to mean that the whole day is free.
    const auto busy = service->busyIntervals(clock.now(), clock.now() + day);
    ASSERT_TRUE(busy.failure);
    EXPECT_TRUE(*busy.failure == Error::noCalendars);
}

TEST_F(CalendarServiceTest, AFlawedRecordIsIgnoredAsAWhole)
{
    // Start hour 7 and "home" alone both differ from the defaults, so accepting any part of a
    // flawed record would show up below as a 7 or as a single calendar.
    const char *prefs = R"("preferences":{"startHour":7,"endHour":18,"durationMinutes":30,"bufferMinutes":15,"weekdays":[2]})";
    // The flaws without a note are a missing bufferMinutes in the fourth record and a fractional
    // start hour, 7.5, in the fifth. A sound selection is dropped along with flawed preferences.
    const QList<QByteArray> records = {
        QByteArray(R"({"selectedIDs":["home"],)") + prefs + "}",                               // no hasSelection
        QByteArray(R"({"selectedIDs":["home"],"hasSelection":"yes",)") + prefs + "}",          // wrong type
        QByteArray(R"({"selectedIDs":["home",3],"hasSelection":true,)") + prefs + "}",         // non-text id
        R"({"selectedIDs":["home"],"hasSelection":true,"preferences":{"startHour":7,"endHour":18,"durationMinutes":30,"weekdays":[2]}})",
        R"({"selectedIDs":["home"],"hasSelection":true,"preferences":{"startHour":7.5,"endHour":18,"durationMinutes":30,"bufferMinutes":15,"weekdays":[2]}})",
        "not json",
    };
    for (const QByteArray &record : records) {
        SCOPED_TRACE(record.toStdString());
        storeRecord(record);
        auto service = connected();
        EXPECT_EQ(service->selectedIDs(), ids({"home", "work", "holidays"}));
        EXPECT_EQ(service->preferences().startHour, 9);
    }
}

TEST_F(CalendarServiceTest, SettingSelectionOrPreferencesSavesThem)
{
    {
        // This service is destroyed at the end of the block, so the values checked afterwards can
        // have come only from the settings. 24 is a valid end hour, meaning up to the end of the
        // day.
        auto service = connected();
        service->setSelectedIDs(ids({"work"}));
        SchedulingPreferences p;
        p.endHour = 24;
        service->setPreferences(p);
    }
    auto again = connected();
    EXPECT_EQ(again->selectedIDs(), ids({"work"}));
    EXPECT_EQ(again->preferences().endHour, 24);
}

// ---- connecting

TEST_F(CalendarServiceTest, TwoQuickConnectCallsMakeOneRequest)
{
    CalendarService service(store, clock);
    // The store holds its answer back, which keeps the first request open while the second
    // connect() arrives; that call must join the wait instead of asking again.
    store.holdAnswers = true;
    service.connect();
    service.connect();
    EXPECT_EQ(store.accessRequests, 1);
    EXPECT_TRUE(service.connecting());

    // Once the answer is in, the service loads the calendars and, with no stored choice, selects
    // all three of them.
    store.releaseAnswers();
    EXPECT_FALSE(service.connecting());
    EXPECT_TRUE(service.authorized());
    EXPECT_EQ(service.calendars().size(), 3);
    EXPECT_EQ(service.selectedIDs().size(), 3);
    EXPECT_FALSE(service.error());

    service.connect();   // a new request once the first has ended
    EXPECT_EQ(store.accessRequests, 2);
}

TEST_F(CalendarServiceTest, RefusedOrFailedRequestsSetTheirSentenceAndKeepTheCalendars)
{
    struct Case {
        const char *name;
        EventStore::AccessAnswer answer;
        bool authorizedAfter;
        QString error;
    };
    // A refusal withdraws access and shows the service's own sentence. A failure says nothing
    // about access, so the earlier authorization stays and the store's sentence is passed on.
    const Case cases[] = {
        {"refused", {Kind::Refused, {}}, false, CalendarService::refusedSentence},
        {"failed", {Kind::Failed, "The calendars folder could not be read."}, true, "The calendars folder could not be read."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings("Wendlow", "Tavrune").remove(CalendarService::settingsKey);
        auto service = connected();
        // Choosing one of the three calendars makes it visible if an unsuccessful request resets
        // the selection to all of them.
        service->setSelectedIDs(ids({"work"}));
        store.nextAnswer = c.answer;
        service->connect();
        settle();
        EXPECT_EQ(service->authorized(), c.authorizedAfter);
        EXPECT_EQ(service->error(), std::optional<QString>(c.error));
        EXPECT_FALSE(service->connecting());
        EXPECT_EQ(service->calendars().size(), 3);
        EXPECT_EQ(service->selectedIDs(), ids({"work"}));
        store.status = EventStore::Authorization::FullAccess;
    }
}

TEST_F(CalendarServiceTest, AGrantedConnectionClearsTheErrorAndKeepsAnEarlierSelection)
{
    // The service starts without access, so the stored choice has to survive both the refusal and
    // the later grant, where a first connection would select every calendar.
    storeRecord(R"({"selectedIDs":["work"],"hasSelection":true,)"
                R"("preferences":{"startHour":9,"endHour":18,"durationMinutes":30,"bufferMinutes":15,"weekdays":[2]}})");
    CalendarService service(store, clock);
    store.nextAnswer = {Kind::Refused, {}};
    service.connect();
    settle();
    ASSERT_TRUE(service.error());

    store.nextAnswer = {Kind::Granted, {}};
    service.connect();
    settle();
    EXPECT_TRUE(service.authorized());
    EXPECT_FALSE(service.error());
    EXPECT_EQ(service.selectedIDs(), ids({"work"}));
}

// ---- busy times

TEST_F(CalendarServiceTest, BusyTimesNeedAccessAndKnownSelectedCalendars)
{
    CalendarService service(store, clock);   // no access at start-up
    auto busy = service.busyIntervals(0, day);
    ASSERT_TRUE(busy.failure);
    EXPECT_TRUE(*busy.failure == Error::access);
    EXPECT_EQ(busy.failure->description, "Connect Calendar before proposing times.");

    // Access granted elsewhere after start-up: the calendars are not known yet.
    store.status = EventStore::Authorization::FullAccess;
    // Access is read afresh on each call, but the list of calendars is still the empty one from
    // start-up, so the error moves from access to noCalendars.
    busy = service.busyIntervals(0, day);
    ASSERT_TRUE(busy.failure);
    EXPECT_TRUE(*busy.failure == Error::noCalendars);

    // Access withdrawn after a connection.
    auto connectedService = connected();
    store.status = EventStore::Authorization::Denied;
    // This service knows its calendars, so the failure comes from the current status alone, and
    // authorized() follows it without another connect().
    busy = connectedService->busyIntervals(0, day);
    ASSERT_TRUE(busy.failure);
    EXPECT_TRUE(*busy.failure == Error::access);
    EXPECT_FALSE(connectedService->authorized());
}

TEST_F(CalendarServiceTest, FreeAndCancelledEventsNeverBlockButTentativeOnesDo)
{
    const TimePoint t = clock.now();
    // addEvent() returns a reference to the stored event, so the title and the flags are changed
    // in place.
    store.addEvent("home", t + hour, t + 2 * hour).title = "opaque";
    store.addEvent("home", t + 3 * hour, t + 4 * hour).availabilityFree = true;
    store.addEvent("work", t + 5 * hour, t + 6 * hour).cancelled = true;
    store.addEvent("work", t + 7 * hour, t + 8 * hour).title = "tentative";
    store.addEvent("holidays", t + 9 * hour, t + 10 * hour);   // not selected below
    auto service = connected();
    // An id that matches no calendar is passed over: the known ones are still checked and the call
    // succeeds.
    service->setSelectedIDs(ids({"home", "work", "unknown"}));
    // Moving the clock five seconds past the start of the range shows that lastChecked() holds the
    // moment of the check and not the beginning of the interval asked about.
    clock.setNow(t + 5);

    const auto busy = service->busyIntervals(t, t + day);
    ASSERT_TRUE(busy.ok());
    EXPECT_EQ(busy.timeSlots, (QList<TimeSlot>{{t + hour, t + 2 * hour}, {t + 7 * hour, t + 8 * hour}}));
    EXPECT_EQ(service->lastChecked(), std::optional<TimePoint>(t + 5));
}

TEST_F(CalendarServiceTest, FreeTimesAvoidBusyAndReservedTimes)
{
    auto service = connected();
    // Opening all hours and all seven weekdays and dropping the buffer leaves events as the only
    // limit, so the result does not hang on the weekday or hour at which the clock stands.
    SchedulingPreferences everyDay;
    everyDay.startHour = 0;
    everyDay.endHour = 24;
    everyDay.weekdays = {1, 2, 3, 4, 5, 6, 7};
    everyDay.bufferMinutes = 0;
    service->setPreferences(everyDay);

    const TimePoint now = clock.now();
    const auto open = service->findFreeTimes();
    ASSERT_TRUE(open.ok());
    ASSERT_EQ(open.timeSlots.size(), 3);

    // An event that began a day ago and lasts three days leaves only day 3 onwards.
    store.addEvent("work", now - day + 60, now + 2 * day);
    const auto blocked = service->findFreeTimes();
    ASSERT_TRUE(blocked.ok());
    ASSERT_FALSE(blocked.timeSlots.isEmpty());
    EXPECT_GE(blocked.timeSlots.first().start, now + 2 * day);

    const TimeSlot reserved = blocked.timeSlots.first();
    // Reserved times are in no calendar; the caller passes them in so that times already offered
    // elsewhere are not proposed again.
    const auto withReserved = service->findFreeTimes({reserved});
    ASSERT_TRUE(withReserved.ok());
    for (const TimeSlot &s : withReserved.timeSlots)
        EXPECT_TRUE(Scheduler::isFree(s, {reserved}, 0));

    service->setSelectedIDs({});
    const auto none = service->findFreeTimes();
    ASSERT_TRUE(none.failure);
    EXPECT_TRUE(*none.failure == Error::noCalendars);
}

// ---- re-checks

TEST_F(CalendarServiceTest, VerifyRejectsPastAndTakenTimes)
{
    const TimePoint now = clock.now();
    store.addEvent("work", now + 2 * hour, now + 3 * hour);
    auto service = connected();   // buffer 15 minutes
    struct Case {
        const char *name;
        QList<TimeSlot> proposed;
        std::optional<Error> expected;
    };
    // The start must be strictly after now. The event runs from 7200 to 10800 seconds after now,
    // and the 900-second buffer widens it to 6300 to 11700: a slot starting at 11400 conflicts,
    // and one starting at exactly 11700 passes. The last case ends at 7200, just as the event
    // begins, so it conflicts because the buffer also applies before an event. A single taken slot
    // fails the whole proposal.
    const Case cases[] = {
        {"empty", {}, Error::stale},
        {"one second ago", {{now - 1, now + 1800}}, Error::stale},
        {"starting now", {{now, now + 1800}}, Error::stale},
        {"in ten minutes and free", {{now + 600, now + 2400}}, std::nullopt},
        {"over the event", {{now + 2 * hour, now + 2.5 * hour}}, Error::conflict},
        {"inside the buffer", {{now + 3 * hour + 600, now + 4 * hour}}, Error::conflict},
        {"just past the buffer", {{now + 3 * hour + 900, now + 4 * hour}}, std::nullopt},
        {"one of two taken", {{now + 600, now + 2400}, {now + 1.5 * hour, now + 2 * hour}}, Error::conflict},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = service->verify(c.proposed);
        // An accepted proposal gives no failure at all, which is mapped to nullopt so that one
        // comparison serves both outcomes.
        EXPECT_EQ(failure ? failure->error : std::nullopt, c.expected);
    }
}

// ---- adding events

TEST_F(CalendarServiceTest, AddEventWritesTitleAndMarkerToTheDefaultCalendar)
{
    auto service = connected();
    // A fixed start makes the marker's number predictable, and the clock is set a day earlier so
    // that the slot is not refused as stale.
    const TimePoint start = ReferenceTime::fromUnix(1900000000.0);
    clock.setNow(start - day);
    ASSERT_FALSE(service->addEvent({start, start + 1800}, "Meet with Ana", "chat-1"));
    ASSERT_EQ(store.saved.size(), 1);
    const EventStore::NewEvent &e = store.saved.first();
    EXPECT_EQ(e.calendarIdentifier, "home");
    EXPECT_EQ(e.title, "Meet with Ana");
    EXPECT_EQ(e.notes, "wendlow:chat-1:1900000000.0");
    EXPECT_EQ(e.start, start);
    EXPECT_EQ(e.end, start + 1800);
}

TEST_F(CalendarServiceTest, AddingTheSameTimeTwiceIsAConflictOrADuplicate)
{
    struct Case {
        const char *name;
        QSet<QString> selected;
        Error second;
    };
    // The availability check covers selected calendars only, while the search for an existing
    // marker looks at the default calendar. So the same repeated call ends in a conflict when
    // "home" is selected, and in a duplicate when it is not.
    const Case cases[] = {
        {"default calendar selected", ids({"home", "work"}), Error::conflict},
        {"default calendar not selected", ids({"work"}), Error::duplicate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by the cases and the clock stands still, so an event left from the
        // first case would make the first booking of the second one fail.
        store.stored.clear();
        store.saved.clear();
        auto service = connected();
        service->setSelectedIDs(c.selected);
        const TimeSlot slot(clock.now() + day, clock.now() + day + 1800);
        ASSERT_FALSE(service->addEvent(slot, "Meet with Ana", "chat-1"));
        const auto second = service->addEvent(slot, "Meet with Ana", "chat-1");
        ASSERT_TRUE(second);
        EXPECT_TRUE(*second == c.second);
        EXPECT_EQ(store.saved.size(), 1);
    }
    // The same slot for another conversation is not a duplicate.
    auto service = connected();
    // The event for chat-1 is still in "home" at this very time. With only "work" selected it
    // causes no conflict, and its marker names another conversation.
    service->setSelectedIDs(ids({"work"}));
    const TimeSlot slot(clock.now() + day, clock.now() + day + 1800);
    EXPECT_FALSE(service->addEvent(slot, "Meet with Bo", "chat-2"));
}

TEST_F(CalendarServiceTest, NoWritableDefaultCalendarCreatesNothing)
{
    // A default calendar that is read-only and a missing default are treated alike: the service
    // does not fall back to another writable calendar, although "home" and "work" are both
    // available.
    for (const QString defaultID : {QString("holidays"), QString()}) {
        SCOPED_TRACE(defaultID.toStdString());
        store.defaultCalendarID = defaultID;
        auto service = connected();
        const auto failure = service->addEvent({clock.now() + day, clock.now() + day + 1800}, "Meet", "chat-1");
        ASSERT_TRUE(failure);
        EXPECT_TRUE(*failure == Error::readOnly);
        EXPECT_EQ(failure->description, "No writable default calendar is available.");
        EXPECT_TRUE(store.saved.isEmpty());
    }
}

TEST_F(CalendarServiceTest, AStoreSaveFailureIsPassedOnWithItsSentence)
{
    store.saveError = "The calendar file could not be saved.";
    auto service = connected();
    const auto failure = service->addEvent({clock.now() + day, clock.now() + day + 1800}, "Meet", "chat-1");
    ASSERT_TRUE(failure);
    // The empty error code tells callers that this is none of the service's own cases, so they
    // must use the description.
    EXPECT_FALSE(failure->error);
    EXPECT_EQ(failure->description, "The calendar file could not be saved.");
}

TEST(CalendarServiceText, ErrorSentences)
{
    const std::pair<Error, const char *> cases[] = {
        {Error::access, "Connect Calendar before proposing times."},
        {Error::noCalendars, "Select at least one calendar to check availability."},
        {Error::stale, "These options are in the past. Find fresh times."},
        {Error::conflict, "Your calendar changed. Find fresh times before using this proposal."},
        {Error::readOnly, "No writable default calendar is available."},
        {Error::duplicate, "This plan is already on your calendar."},
    };
    for (const auto &[error, sentence] : cases)
        EXPECT_EQ(CalendarService::description(error), sentence);
}

TEST(CalendarServiceText, MarkerWritesTheStartAsTheShortestDecimalWithAFraction)
{
    // The text is the shortest one that reads back as the same double, with ".0" added to whole
    // numbers. 0.1 + 0.2 needs all 17 digits because it is not the double nearest to 0.3. The form
    // must stay stable, since a repeated booking is recognised by its marker.
    const std::pair<double, const char *> cases[] = {
        {1700000000.0, "1700000000.0"},
        {1700000000.5, "1700000000.5"},
        {1700000000.123, "1700000000.123"},
        {0.0, "0.0"},
        {-86400.0, "-86400.0"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(CalendarService::decimalText(value), text);
    // The conversation id goes into the marker unchanged, even with a semicolon in it.
    EXPECT_EQ(CalendarService::eventMarker("chat;1", ReferenceTime::fromUnix(1700000000.0)),
              "wendlow:chat;1:1700000000.0");
}

} // namespace
