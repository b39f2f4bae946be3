// The calendar service over one 5 MB .ics file: the first read (on the thread pool),
// then what the screens do on the main thread once it is read: a free-time search, the
// re-check of a proposal, and adding an event.
#include "platform/ICalendarEventStore.h"
#include "replying/CalendarService.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const TimePoint kNow = 805017600.0;   // 2026-07-06 00:00 UTC, a Monday
QTemporaryDir *gHome = nullptr;

// Formats a time as an iCalendar UTC date-time; the cast drops any fraction of a second.
QByteArray stamp(TimePoint t)
{
    return QDateTime::fromSecsSinceEpoch(qint64(ReferenceTime::toUnix(t)), QTimeZone::utc())
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
        .toLatin1();
}

// About five years of a busy person's calendar: one-off events with notes, some free
// or cancelled, weekly and daily series with exceptions, and moved occurrences.
QByteArray busyCalendar(qsizetype targetBytes)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Everything\r\n";
    // Series start three days apart, from 1,095 to 198 days before kNow. Every third one repeats
    // without end, as DAILY with an interval of 7; the others stop after 200 weekly occurrences.
    // EXDATE removes the second occurrence of each.
    for (int i = 0; i < 300; ++i) {
        const TimePoint start = kNow - 3 * 365 * 86400.0 + i * 86400.0 * 3 + 9 * 3600;
        text += "BEGIN:VEVENT\r\nUID:series-" + QByteArray::number(i) + "\r\nDTSTART:" + stamp(start)
            + "\r\nDTEND:" + stamp(start + 1800) + "\r\nSUMMARY:Weekly " + QByteArray::number(i)
            + (i % 3 == 0 ? "\r\nRRULE:FREQ=DAILY;INTERVAL=7\r\n" : "\r\nRRULE:FREQ=WEEKLY;COUNT=200\r\n")
            + "EXDATE:" + stamp(start + 7 * 86400.0) + "\r\nEND:VEVENT\r\n";
        // The shared UID ties this event to its series, and RECURRENCE-ID names the occurrence it
        // replaces: the one two weeks after the start, moved an hour later with its half-hour
        // length kept.
        text += "BEGIN:VEVENT\r\nUID:series-" + QByteArray::number(i)
            + "\r\nRECURRENCE-ID:" + stamp(start + 14 * 86400.0) + "\r\nDTSTART:" + stamp(start + 14 * 86400.0 + 3600)
            + "\r\nDTEND:" + stamp(start + 14 * 86400.0 + 5400) + "\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n";
    }
    // One-off events fill the text up to the target, which is a minimum, since the last event and
    // the closing line can go past it. Starts are 4,700 seconds apart and events last 2,700,
    // leaving gaps of 2,000 seconds. Event 0 and every 143rd after it are both transparent and
    // cancelled.
    for (int i = 0; text.size() < targetBytes; ++i) {
        const TimePoint start = kNow - 3 * 365 * 86400.0 + i * 4700.0;
        text += "BEGIN:VEVENT\r\nUID:single-" + QByteArray::number(i)
            + "@bench\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start + 2700)
            + "\r\nSUMMARY:Meeting about item " + QByteArray::number(i)
            + "\r\nDESCRIPTION:Agenda: review the notes\\, decide the next steps and share them with the team.\r\n"
            + (i % 11 == 0 ? "TRANSP:TRANSPARENT\r\n" : "") + (i % 13 == 0 ? "STATUS:CANCELLED\r\n" : "")
            + "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// A freshly written calendar folder with a store and service over it. The service is declared last
// and so destroyed first, before the store and clock it was built with.
struct Fixture {
    QString folder;
    std::unique_ptr<ICalendarEventStore> store;
    VirtualClock clock{kNow};
    std::unique_ptr<CalendarService> service;

    explicit Fixture(const char *name)
    {
        // Each benchmark has its own folder, emptied first because the library may call a
        // benchmark function several times while it settles the iteration count. Events added in
        // one call therefore do not reach the next.
        folder = gHome->path() + "/" + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile f(folder + "/everything.ics");
        f.open(QIODevice::WriteOnly);
        f.write(busyCalendar(5 * 1024 * 1024));
        f.close();
        // Settings outlive a fixture, so the service's saved value is cleared before a new service
        // is made.
        QSettings().remove(CalendarService::settingsKey);
        store = std::make_unique<ICalendarEventStore>(folder);
        // Waiting here keeps the first read out of the loops that measure the service.
        store->waitUntilRead(60000);
        service = std::make_unique<CalendarService>(*store, clock);
    }
};

void BM_FirstRead5MB(benchmark::State &state)
{
    Fixture fixture("first-read");
    for (auto _ : state) {
        // Only the fixture's file is used here. A new store per iteration forces a new read, and
        // its destruction is timed too.
        ICalendarEventStore store(fixture.folder);
        if (!store.waitUntilRead(60000))
            state.SkipWithError("not read");
    }
}
BENCHMARK(BM_FirstRead5MB)->Unit(benchmark::kMillisecond);

void BM_FreeTimeSearch5MB(benchmark::State &state)
{
    Fixture fixture("search");
    qsizetype found = 0;
    for (auto _ : state) {
        const auto result = fixture.service->findFreeTimes();
        if (!result.ok())
            state.SkipWithError(qPrintable(result.failure->description));
        found = result.timeSlots.size();
    }
    // Reports the slot count of the last search, so a time can be judged against how much was
    // found.
    state.counters["slots"] = double(found);
}
BENCHMARK(BM_FreeTimeSearch5MB)->Unit(benchmark::kMillisecond);

void BM_Recheck5MB(benchmark::State &state)
{
    Fixture fixture("recheck");
    // The proposal is computed once, outside the timed loop, so only the re-check is measured.
    const auto proposed = fixture.service->findFreeTimes().timeSlots;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.service->verify(proposed));
}
BENCHMARK(BM_Recheck5MB)->Unit(benchmark::kMillisecond);

void BM_AddEvent5MB(benchmark::State &state)
{
    Fixture fixture("add");
    // Moves each event to the next day: the first lands 400 days after kNow, the second 401, so
    // the added events never overlap one another.
    int i = 0;
    for (auto _ : state) {
        // Night-time slots a year ahead, clear of every generated event.
        const TimePoint start = kNow + 400 * 86400.0 + (i++) * 86400.0 + 2 * 3600;
        if (const auto failure = fixture.service->addEvent({start, start + 1800}, "Meet with Ana", "chat-1"))
            state.SkipWithError(qPrintable(failure->description));
    }
}
BENCHMARK(BM_AddEvent5MB)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Fixtures build their folders under this directory, so it must outlive every benchmark run.
    gHome = &home;
    // Never the real user's defaults.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrune"));
    // Written before any store exists, under the same organisation and application names as set
    // above, so that a default QSettings object opens the same settings.
    QSettings("Wendlow", "Tavrune").setValue(ICalendarEventStore::consentKey, "authorized");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
