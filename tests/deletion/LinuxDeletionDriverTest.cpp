/*
 * The Linux driver answers each request with one fixed failure, and an engine built on it ends a
 * batch at its first item with the store unchanged.
 */
#include "DeletionEngineFixture.h"

#include "deletion/LinuxDeletionDriver.h"

namespace {
const QString notRunning = QStringLiteral("Open Messages on your Mac, then check again.");
}

class LinuxDeletionDriverTest : public DeletionEngineFixture {};

TEST_F(LinuxDeletionDriverTest, FindsMessagesNotRunningAndNeverReachesTheCheckpoint)
{
    LinuxDeletionDriver onLinux;
    std::vector<std::optional<QString>> answers;
    const auto record = [&](std::optional<QString> failure) { answers.push_back(failure); };
    bool checkpointCalled = false;
    onLinux.checkReadiness(record);
    onLinux.probe("+15552000001", record);
    onLinux.deleteConversation("+15552000001", [&](MacDeletionDriver::Done) { checkpointCalled = true; }, record);
    // Three calls give three answers with no event loop run in between, so each call must report
    // once and before it returns.
    EXPECT_EQ(answers, (std::vector<std::optional<QString>>(3, notRunning)));
    EXPECT_FALSE(checkpointCalled);
}

TEST_F(LinuxDeletionDriverTest, BatchOnLinuxTouchesNothingAndStopsAfterTheFirstItem)
{
    addStandardChats();
    start(std::make_unique<LinuxDeletionDriver>());
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    // The first item carries the driver's text as its reason. The second is stopped without an
    // attempt and repeats that text inside its own.
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{DeletionItemState::skipped, notRunning},
                       {DeletionItemState::stopped, "Batch stopped: " + notRunning + " No deletion attempted for this item."}}));
    EXPECT_EQ(store->chat("chat-a").active.size(), 3);
}
