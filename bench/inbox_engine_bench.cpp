// One assessment pass over a full inbox: 300 conversations holding 5,000 messages.
#include "core/InboxEngine.h"
#include "core/InboxSnapshot.h"
#include "support/LargeInbox.h"

#include <benchmark/benchmark.h>

namespace {

constexpr TimePoint kNow = LargeInbox::now;

void BM_AssessInbox(benchmark::State &state)
{
    const InboxSnapshot inbox = LargeInbox::make();
    qsizetype messageCount = 0;
    for (const Conversation &c : inbox.conversations)
        messageCount += c.messages.size();
    QHash<QString, Disposition> dispositions;
    for (const Disposition &d : inbox.dispositions)
        dispositions.insert(d.conversationID, d);

    for (auto _ : state) {
        QHash<QString, Assessment> result;
        result.reserve(inbox.conversations.size());
        for (const Conversation &c : inbox.conversations) {
            const auto found = dispositions.constFind(c.id);
            result.insert(
                c.id,
                InboxEngine::assess(c, found == dispositions.cend() ? std::nullopt : std::optional(*found), kNow));
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["conversations"] = double(inbox.conversations.size());
    state.counters["messages"] = double(messageCount);
}
BENCHMARK(BM_AssessInbox)->Unit(benchmark::kMillisecond);

// Reading the same inbox back from its JSON, as "inbox.enc" is read at start-up.
void BM_DecodeInboxJson(benchmark::State &state)
{
    const QByteArray json = LargeInbox::make().toJsonBytes();
    for (auto _ : state) {
        auto decoded = InboxSnapshot::fromJsonBytes(json);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = double(json.size());
}
BENCHMARK(BM_DecodeInboxJson)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
