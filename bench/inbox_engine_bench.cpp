// One assessment pass over a full inbox: 300 conversations holding 5,000 messages.
#include "core/InboxEngine.h"
#include "core/InboxSnapshot.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// A fixed present, used for the generated dates and for the assessment, so results do not depend
// on the day of the run.
constexpr TimePoint kNow = 788918400.0;

// Mixes requests, small talk, automated notices and non-ASCII text. The index range comes from the
// array's size, so lines can be added freely, though that changes the generated inbox.
const char *const kIncoming[] = {
    "Are you free for coffee on Friday?",
    "Could you send me the slides from the client meeting when you get a chance?",
    "Thanks so much for yesterday, the kids loved it",
    "Running about ten minutes late, traffic on the bridge is awful",
    "Did you see the game last night? Unbelievable ending",
    "Please pray for my dad, he has surgery on Tuesday",
    "Your verification code is 482913. Do not share this code.",
    "Reply STOP to opt out. Msg & data rates may apply.",
    "Lunch next week? I can do Wednesday or Thursday",
    "ok",
    "Can you pick up milk on the way home",
    "The flight lands at 6:40, meet you at the airport arrivals",
    "Happy birthday!! Hope you have a wonderful day \U0001F382",
    "Let me know what you think about the proposal draft",
    "Caf\u00e9 on Rue Cler was lovely, merci encore pour le d\u00eener",
    "Just checking in \u2014 how did the interview go?",
    "Would you mind watering the plants while we are away on the trip?",
    "We should get together soon, it has been ages",
    "The deadline moved to Monday, so no rush on the report",
    "Sounds good",
};
const char *const kMine[] = {
    "Thanks!",
    "I\u2019ll send it tonight",
    "Sure, see you then",
    "How can I pray for you this week?",
    "Sent it! Let me know if anything is missing",
    "Want to grab dinner this weekend?",
    "I'll check my calendar and get back to you",
    "Haha yes, that was wild",
    "On my way",
    "Done \u2014 booked the hotel for the 12th",
};

// Builds the inbox from a fixed seed, so repeated runs of one build measure the same data. All
// draws share one generator: adding, removing or reordering one changes everything generated after
// it.
InboxSnapshot makeInbox()
{
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> incoming(0, int(std::size(kIncoming)) - 1);
    std::uniform_int_distribution<int> mine(0, int(std::size(kMine)) - 1);
    std::bernoulli_distribution fromMe(0.4), read(0.85), group(0.1), disposed(0.15);

    InboxSnapshot snapshot;
    snapshot.capturedAt = kNow;
    const int conversations = 300;
    const int totalMessages = 5000;
    // Uneven sizes, as real inboxes have: every seventh thread is long (40), the rest short.
    std::vector<int> sizes(conversations, 0);
    // The 43 long threads and 257 short ones take 1,720 + 3,084 = 4,804 messages, which leaves 196
    // to hand out.
    int left = totalMessages;
    for (int c = 0; c < conversations; ++c) {
        sizes[size_t(c)] = c % 7 == 0 ? 40 : 12;
        left -= sizes[size_t(c)];
    }
    // Spreads the difference one message at a time, so the total is exactly 5,000. Here the first
    // 196 conversations gain one each, becoming 41 or 13 long. A negative remainder would be taken
    // away in the same manner.
    for (int c = 0; left != 0; c = (c + 1) % conversations) {
        const int step = left > 0 ? 1 : -1;
        sizes[size_t(c)] += step;
        left -= step;
    }
    for (int c = 0; c < conversations; ++c) {
        const int size = sizes[size_t(c)];
        QStringList participants = {QStringLiteral("+1555%1").arg(1000000 + c)};
        if (group(rng))
            participants.append(QStringLiteral("+1555%1").arg(2000000 + c));
        QList<Message> messages;
        // Threads start about 180 days back, each 1,000 seconds after the one before. Message gaps
        // run from 600 to 36,599 seconds, so dates rise within a thread, and even 41 of the
        // longest gaps, about 17 days, end well before kNow.
        TimePoint date = kNow - 86400.0 * 180 + c * 1000.0;
        for (int m = 0; m < size; ++m) {
            date += 600.0 + double(rng() % 36000);
            const bool me = fromMe(rng);
            // Own messages count as read without a draw and have no sender. Incoming ones name the
            // first participant, in groups as well.
            messages.append(Message(QStringLiteral("%1-%2").arg(c).arg(m),
                                    QString::fromUtf8(me ? kMine[mine(rng)] : kIncoming[incoming(rng)]), date, me,
                                    me || read(rng), me ? QString() : participants.first()));
        }
        Conversation conversation(QStringLiteral("chat-%1").arg(c), QStringLiteral("Person %1").arg(c), participants,
                                  std::move(messages));
        // About 15% of conversations get a disposition, handled for odd numbers and snoozed for
        // even ones. It carries the revision of the finished conversation, so this must come
        // before the conversation is moved into the snapshot.
        if (disposed(rng))
            snapshot.dispositions.append(Disposition(conversation.id, conversation.revision(),
                                                     c % 2 ? AttentionState::Handled : AttentionState::Snoozed,
                                                     kNow + 3600, kNow - 7200));
        snapshot.conversations.append(std::move(conversation));
    }
    return snapshot;
}

void BM_AssessInbox(benchmark::State &state)
{
    const InboxSnapshot inbox = makeInbox();
    qsizetype messageCount = 0;
    for (const Conversation &c : inbox.conversations)
        messageCount += c.messages.size();
    // Indexed by conversation before timing starts, so the loop pays for one lookup per
    // conversation rather than a search through the list.
    QHash<QString, Disposition> dispositions;
    for (const Disposition &d : inbox.dispositions)
        dispositions.insert(d.conversationID, d);

    for (auto _ : state) {
        // Building and destroying the result table is part of the measured pass; reserving the
        // space keeps it from growing step by step.
        QHash<QString, Assessment> result;
        result.reserve(inbox.conversations.size());
        for (const Conversation &c : inbox.conversations) {
            const auto found = dispositions.constFind(c.id);
            // Conversations without a disposition, the larger share, are assessed with none.
            result.insert(
                c.id,
                InboxEngine::assess(c, found == dispositions.cend() ? std::nullopt : std::optional(*found), kNow));
        }
        benchmark::DoNotOptimize(result);
    }
    // The sizes are counted from the generated inbox, not from the constants, so the report shows
    // what was really assessed.
    state.counters["conversations"] = double(inbox.conversations.size());
    state.counters["messages"] = double(messageCount);
}
BENCHMARK(BM_AssessInbox)->Unit(benchmark::kMillisecond);

// Reading the same inbox back from its JSON, as "inbox.enc" is read at start-up.
void BM_DecodeInboxJson(benchmark::State &state)
{
    // Encoding happens once, outside the loop. The timed part starts from plain JSON bytes, so it
    // covers parsing and building the records, and freeing them, but no decryption.
    const QByteArray json = makeInbox().toJsonBytes();
    for (auto _ : state) {
        auto decoded = InboxSnapshot::fromJsonBytes(json);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = double(json.size());
}
BENCHMARK(BM_DecodeInboxJson)->Unit(benchmark::kMillisecond);

}   // namespace

// The stock main creates no Qt application object, so a benchmark added here that needs an event
// loop or application settings would need a main of its own.
BENCHMARK_MAIN();
