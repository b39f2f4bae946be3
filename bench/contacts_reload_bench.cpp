// How long the main thread is held up while 3,000 vCards with a photo each are read: the
// folder watch set up at start; a reload (the call, then the result shown when it comes);
// and one card changed on disk (the watch's notice, the settle timer, the reload and the
// result). The time counted is the time the main thread spends in the call and in handling
// events, that is the time the window cannot respond; "longest_ms" is the longest single
// stretch of it and "busy_ms" the mean total per reload.
#include "core/ContactsService.h"
#include "platform/VCardContactStore.h"
#include "support/ThrowAwayHome.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kCards = 3000;
QTemporaryDir *gHome = nullptr;

// Counts the time spent delivering events on the main thread, outermost deliveries only.
class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    qint64 busyNs = 0;
    qint64 longestNs = 0;

    void resetCounts()
    {
        busyNs = 0;
        longestNs = 0;
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QCoreApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool result = QCoreApplication::notify(receiver, event);
        const qint64 spent = timer.nsecsElapsed();
        --m_depth;
        busyNs += spent;
        longestNs = std::max(longestNs, spent);
        return result;
    }

private:
    int m_depth = 0;
};

TimedApplication *timedApp() { return static_cast<TimedApplication *>(QCoreApplication::instance()); }

// A 96 x 96 JPEG thumbnail that differs from card to card, as address books hold them.
QByteArray photo(int i)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
    QPainter painter(&image);
    painter.setPen(QColor::fromHsv((i * 91) % 360, 200, 90));
    for (int y = 0; y < 96; y += 6)
        painter.drawLine(0, y, 96, (y * 7 + i) % 96);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QByteArray card(int i, int revision = 0)
{
    const QByteArray n = QByteArray::number(i);
    QByteArray base64 = photo(i).toBase64();
    QByteArray folded;
    for (qsizetype at = 0; at < base64.size(); at += 74)
        folded += (at ? "\r\n " : "") + base64.mid(at, 74);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + n + "\r\nFN:Person " + n + " r" + QByteArray::number(revision)
        + "\r\nN:" + n + ";Person;;;\r\nTEL;TYPE=CELL:+1 415 55" + QByteArray::number(10000 + i).right(5)
        + "\r\nEMAIL:person" + n + "@example.com\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + folded + "\r\nEND:VCARD\r\n";
}

void write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
}

const QString &folder()
{
    static const QString path = [] {
        const QString made = gHome->path() + "/cards";
        QDir().mkpath(made);
        for (int i = 0; i < kCards; ++i)
            write(made + "/" + QString::number(i) + ".vcf", card(i));
        return made;
    }();
    return path;
}

// Runs the event loop until the service has shown a result, or the deadline passes.
bool waitForResult(bool &shown, int deadlineMs = 30000)
{
    QElapsedTimer wall;
    wall.start();
    while (!shown && wall.elapsed() < deadlineMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return shown;
}

void report(benchmark::State &state, qint64 busyNs, qint64 longestNs, int runs)
{
    state.counters["longest_ms"] = benchmark::Counter(double(longestNs) / 1e6);
    state.counters["busy_ms"] = benchmark::Counter(double(busyNs) / 1e6 / std::max(runs, 1));
}

void BM_ContactsReload3000Photos(benchmark::State &state)
{
    VCardContactStore store(folder());
    ContactsService service(store);
    bool shown = false;
    QObject::connect(&service, &ContactsService::photosChanged, [&] { shown = true; });
    qint64 busy = 0;
    qint64 longest = 0;
    int runs = 0;
    for (auto _ : state) {
        QCoreApplication::processEvents();
        shown = false;
        timedApp()->resetCounts();
        QElapsedTimer call;
        call.start();
        service.reload();
        const qint64 callNs = call.nsecsElapsed();
        // Nothing to wait for when the reload did all its work inside the call.
        if (!shown && !waitForResult(shown))
            state.SkipWithError("no result");
        const qint64 spent = callNs + timedApp()->busyNs;
        state.SetIterationTime(double(spent) / 1e9);
        busy += spent;
        longest = std::max({longest, callNs, timedApp()->longestNs});
        ++runs;
    }
    report(state, busy, longest, runs);
}

void BM_ContactsChangeOnDisk3000Photos(benchmark::State &state)
{
    VCardContactStore store(folder());
    ContactsService service(store);
    bool shown = false;
    QObject::connect(&service, &ContactsService::photosChanged, [&] { shown = true; });
    service.reload();
    waitForResult(shown);
    qint64 busy = 0;
    qint64 longest = 0;
    int runs = 0;
    int revision = 1;
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        shown = false;
        write(folder() + "/17.vcf", card(17, revision++));
        state.ResumeTiming();
        timedApp()->resetCounts();
        if (!waitForResult(shown))
            state.SkipWithError("the change was not noticed");
        state.SetIterationTime(double(timedApp()->busyNs) / 1e9);
        busy += timedApp()->busyNs;
        longest = std::max(longest, timedApp()->longestNs);
        ++runs;
    }
    report(state, busy, longest, runs);
}

// What the main thread does before anything is read: setting up the folder watch.
void BM_ContactsWatchSetUp3000(benchmark::State &state)
{
    folder();
    for (auto _ : state) {
        auto store = std::make_unique<VCardContactStore>(folder());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

}   // namespace

BENCHMARK(BM_ContactsWatchSetUp3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsReload3000Photos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ContactsChangeOnDisk3000Photos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    gHome = &home;
    useThrowAwayHome(home);
    TimedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrune"));
    QSettings("Wendlow", "Tavrune").setValue(VCardContactStore::consentKey, "authorized");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
