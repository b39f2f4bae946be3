// Sealing and opening a 1 MB record, and a whole save/load through the store with an
// in-memory keychain (the file system part included).
#include "core/SecureStore.h"
#include "support/SecureStoreSandbox.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Exactly 1,048,576 bytes: whole objects are appended until that size is reached, then the tail is
// cut. The benchmarks use it as plain bytes and never parse it.
const QByteArray &record()
{
    static const QByteArray bytes = [] {
        QByteArray made;
        made.reserve(1 << 20);
        while (made.size() < (1 << 20))
            made.append("{\"id\":\"message\",\"text\":\"Are we still on for Saturday?\"},");
        made.truncate(1 << 20);
        return made;
    }();
    return bytes;
}

void BM_Seal1MB(benchmark::State &state)
{
    const QByteArray key(32, 'k');
    for (auto _ : state)
        benchmark::DoNotOptimize(SecureStore::seal(key, record()));
    state.SetBytesProcessed(state.iterations() * record().size());
}
BENCHMARK(BM_Seal1MB);

void BM_Open1MB(benchmark::State &state)
{
    const QByteArray key(32, 'k');
    // Sealed once ahead of the loop, so that only opening is timed.
    const QByteArray sealed = SecureStore::seal(key, record()).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(SecureStore::open(key, sealed));
    state.SetBytesProcessed(state.iterations() * record().size());
}
BENCHMARK(BM_Open1MB);

void BM_SaveAndLoad1MB(benchmark::State &state)
{
    SecureStoreSandbox sandbox;
    for (auto _ : state) {
        // saveBytes gives a true value on failure. SkipWithError does not leave the current pass:
        // the load below still runs, and the loop ends after it.
        if (SecureStore::saveBytes(record(), "inbox.enc"))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(SecureStore::loadBytes("inbox.enc"));
    }
    // A pass counts the record once, though it is both saved and loaded.
    state.SetBytesProcessed(state.iterations() * record().size());
}
BENCHMARK(BM_SaveAndLoad1MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Lives until main returns, so the benchmarks run with an application object in place.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
