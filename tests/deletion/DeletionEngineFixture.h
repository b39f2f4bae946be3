#pragma once

#include "deletion/DeletionCandidate.h"
#include "deletion/MacDeletionEngine.h"
#include "support/InMemoryJournalStore.h"
#include "support/InMemoryMessagesStore.h"
#include "support/ManualExecutor.h"
#include "support/SimulatedMessagesDriver.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// An engine over an in-memory Messages database, journal and the simulated Messages
// application, all on a virtual clock; background reads run when the test settles.
class DeletionEngineFixture : public ::testing::Test {
protected:
    VirtualClock clock;
    ManualExecutor executor;
    std::shared_ptr<InMemoryMessagesStore> store = std::make_shared<InMemoryMessagesStore>(&clock);
    std::shared_ptr<InMemoryJournalStore> journal = std::make_shared<InMemoryJournalStore>();
    SimulatedMessagesDriver *driver = nullptr;   // owned by the engine
    std::unique_ptr<MacDeletionEngine> engine;

    // With the simulated Messages application, unless another driver is given.
    void start(std::unique_ptr<MacDeletionDriver> other = nullptr)
    {
        std::unique_ptr<MacDeletionDriver> owned = std::move(other);
        if (!owned) {
            auto simulated = std::make_unique<SimulatedMessagesDriver>(*store, clock);
            driver = simulated.get();
            owned = std::move(simulated);
        }
        engine = std::make_unique<MacDeletionEngine>(
            MacDeletionEngine::Dependencies{store, journal, std::move(owned), &clock, executor.poster()});
    }

    // Runs background jobs and queued main-thread work until nothing is left at this instant.
    void settle()
    {
        for (int idle = 0; idle < 4;) {
            const int ran = executor.runAll();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            idle = ran ? 0 : idle + 1;
        }
    }

    // Lets virtual time pass in 1 ms steps, settling at each.
    void advance(qint64 ms)
    {
        settle();
        for (qint64 i = 0; i < ms; ++i) {
            clock.advance(1);
            settle();
        }
    }

    // Lets the running batch finish; fails the test if it does not within `limitMs`.
    void finishBatch(qint64 limitMs = 60000)
    {
        settle();
        for (qint64 i = 0; engine->activePlan() && i < limitMs; ++i) {
            clock.advance(1);
            settle();
        }
        ASSERT_FALSE(engine->activePlan()) << "the batch did not end";
    }

    // Sends a command and settles; the reply must have come.
    DeletionResponse send(const DeletionCommand &command)
    {
        std::optional<DeletionResponse> answer;
        engine->handle(command, [&answer](DeletionResponse r) { answer = std::move(r); });
        if (!answer)
            settle();
        EXPECT_TRUE(answer.has_value()) << "no reply";
        return answer.value_or(DeletionResponse{});
    }

    // Sends without settling, for commands that meet work under way.
    std::shared_ptr<std::optional<DeletionResponse>> sendLater(const DeletionCommand &command)
    {
        auto answer = std::make_shared<std::optional<DeletionResponse>>();
        engine->handle(command, [answer](DeletionResponse r) { *answer = std::move(r); });
        return answer;
    }

    DeletionCandidate candidate(const QString &chatID) const { return DeletionCandidate(store->conversation(chatID)); }

    QList<DeletionCandidate> candidates(const QStringList &chatIDs) const
    {
        QList<DeletionCandidate> out;
        for (const QString &id : chatIDs)
            out.append(candidate(id));
        return out;
    }

    DeletionPlan prepared(const QStringList &chatIDs)
    {
        const DeletionResponse r = send(DeletionCommand::prepare(candidates(chatIDs)));
        EXPECT_FALSE(r.error) << r.error.value_or(QString()).toStdString();
        return r.plan.value_or(DeletionPlan{});
    }

    // Prepares and commits; answers the commit's receipt.
    DeletionReceipt committed(const QStringList &chatIDs)
    {
        const DeletionPlan plan = prepared(chatIDs);
        const DeletionResponse r = send(DeletionCommand::commit(plan.id));
        EXPECT_FALSE(r.error) << r.error.value_or(QString()).toStdString();
        return r.receipt.value_or(DeletionReceipt{});
    }

    DeletionReceipt receiptOf(const QString &planID)
    {
        return send(DeletionCommand::status(planID)).receipt.value_or(DeletionReceipt{});
    }

    // The three kinds of conversation: two one-to-one chats shown under their handle, one group.
    void addStandardChats()
    {
        store->addChat(QStringLiteral("chat-a"), {QStringLiteral("+15550000001")});
        store->addChat(QStringLiteral("chat-b"), {QStringLiteral("bea@example.com")});
        store->addChat(QStringLiteral("chat-g"), {QStringLiteral("+15550000002"), QStringLiteral("+15550000003")});
    }
};

// States and details of a receipt's items, for compact comparisons.
using Outcome = std::vector<std::pair<DeletionItemState, QString>>;

inline Outcome outcome(const DeletionReceipt &receipt)
{
    std::vector<std::pair<DeletionItemState, QString>> out;
    for (const DeletionItemResult &item : receipt.items)
        out.emplace_back(item.state, item.detail);
    return out;
}

inline void PrintTo(DeletionItemState state, std::ostream *os) { *os << DeletionItemStates::name(state).toStdString(); }
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
