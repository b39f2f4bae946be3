#pragma once

#include "core/AppModel.h"
#include "deletion/AccessibilityDeletionDriver.h"
#include "deletion/DeletionController.h"
#include "deletion/DeletionReviewActions.h"
#include "deletion/MacDeletionEngine.h"
#include "support/FakeAppEnvironment.h"
#include "support/InMemoryJournalStore.h"
#include "support/InMemoryMessagesStore.h"
#include "support/ManualExecutor.h"
#include "support/SecureStoreSandbox.h"
#include "support/SimulatedMessagesDriver.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// An application model whose deletion controller drives a real engine over an in-memory
// Messages database and the simulated Messages application (or this platform's own
// driver), on the virtual clock. The sheet's own checks get fresh simulated drivers over
// the same database.
class DeletionReviewFixture : public ::testing::Test {
protected:
    SecureStoreSandbox sandbox;   // "deletion-receipt.enc" lives here
    FakeAppEnvironment env;
    ManualExecutor executor;
    std::shared_ptr<InMemoryMessagesStore> store = std::make_shared<InMemoryMessagesStore>(&env.clock);
    SimulatedMessagesDriver *engineDriver = nullptr;   // owned by the engine
    std::unique_ptr<AppModel> model;

    // The engine drives this platform's Messages (on Linux: none) instead of the simulated one.
    bool platformEngine = false;
    // How the sheet's drivers find Messages.
    bool sheetTrusted = true;
    bool sheetRunning = true;
    int sheetDrivers = 0;

    void makeModel()
    {
        AppModelEnvironment e = env.make();
        e.makeDeletionEngine = [this] {
            std::unique_ptr<MacDeletionDriver> driver;
            if (platformEngine) {
                driver = std::make_unique<AccessibilityDeletionDriver>(nullptr, &env.clock);
            } else {
                auto simulated = std::make_unique<SimulatedMessagesDriver>(*store, env.clock);
                engineDriver = simulated.get();
                driver = std::move(simulated);
            }
            return std::make_unique<MacDeletionEngine>(MacDeletionEngine::Dependencies{
                store, std::make_shared<InMemoryJournalStore>(), std::move(driver), &env.clock, executor.poster()});
        };
        model = std::make_unique<AppModel>(std::move(e));
    }

    DeletionReviewActions::DriverFactory drivers()
    {
        return [this]() -> std::unique_ptr<MacDeletionDriver> {
            ++sheetDrivers;
            auto driver = std::make_unique<SimulatedMessagesDriver>(*store, env.clock);
            driver->trusted = sheetTrusted;
            driver->running = sheetRunning;
            return driver;
        };
    }

    DeletionController &deletion() const { return *model->deletion(); }

    QList<DeletionCandidate> candidates(const QStringList &chatIDs) const
    {
        QList<DeletionCandidate> out;
        for (const QString &id : chatIDs)
            out.append(DeletionCandidate(store->conversation(id)));
        return out;
    }

    // Runs background reads and queued main-thread work until nothing is left at this instant.
    void settle()
    {
        for (int idle = 0; idle < 4;) {
            const int ran = executor.runAll();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            idle = ran ? 0 : idle + 1;
        }
    }

    // Lets virtual time pass in 1 ms steps, settling at each, until `until` holds or the limit.
    bool advanceUntil(const std::function<bool()> &until, qint64 limitMs = 60000)
    {
        settle();
        for (qint64 i = 0; !until() && i < limitMs; ++i) {
            env.clock.advance(1);
            settle();
        }
        return until();
    }
};
