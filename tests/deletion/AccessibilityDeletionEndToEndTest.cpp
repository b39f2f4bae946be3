/*
 * Runs whole batches through the deletion engine while the real driver works the simulated
 * Messages window. A test prepares a plan, commits it, lets the batch finish and reads the
 * receipt. Window and engine share one store, so a confirmed deletion moves messages in the very
 * database the engine reads. The driver's answer alone does not settle an item: if it reports no
 * error but the chat is still there, the item ends as unverified.
 */
#include "DeletionEngineFixture.h"

#include "deletion/AccessibilityDeletionDriver.h"
#include "support/SimulatedMessagesApp.h"

namespace {
const QString moved = QStringLiteral("Moved to Recently Deleted in Apple Messages");
// %1 takes the failure text of the item that stopped the batch.
const QString stoppedAfter = QStringLiteral("Batch stopped: %1 No deletion attempted for this item.");
// Receipts are compared as whole strings, so this copy and lostFocus must equal the driver's
// wording to the letter.
const QString notFound =
    QStringLiteral("The exact conversation was not found in the Messages sidebar. No deletion was attempted.");
const QString lostFocus = QStringLiteral("Messages lost focus. Deletion stopped so your other work is not affected.");
}

// Whole batches through the engine with the real driver working the simulated Messages
// window, whose confirmed deletions change the engine's database.
class AccessibilityDeletionEndToEndTest : public DeletionEngineFixture {
public:
    // Shared with the driver inside the engine; tests keep it to change the window and to read
    // what was done.
    std::shared_ptr<SimulatedMessagesApp> messages;

    void addMessage(const QString &chatID, const QString &text) { store->addMessage(chatID, text); }

    void SetUp() override { build(); }

    // A fresh database, journal, Messages window and engine.
    void build()
    {
        // The engine goes first, because it works on the store and the journal that are replaced
        // next. Tests call build() again on a used fixture, so nothing may carry over.
        engine.reset();
        store = std::make_shared<InMemoryMessagesStore>(&clock);
        journal = std::make_shared<InMemoryJournalStore>();
        addStandardChats();
        store->addChat(QStringLiteral("chat-c"), {QStringLiteral("cy@example.com")});
        messages = std::make_shared<SimulatedMessagesApp>(*store);
        messages->addConversation(QStringLiteral("cy@example.com"));
        messages->addConversation(QStringLiteral("Cy, Di"), QStringLiteral("Cy & Di, group"));
        messages->addConversation(QStringLiteral("bea@example.com"));
        for (int i = 0; i < 6; ++i)
            messages->addConversation(QStringLiteral("+1555999%1").arg(1000 + i));
        messages->addConversation(QStringLiteral("+15550000001"), QStringLiteral("+1 (555) 000-0001, message 3"));
        messages->pageSize = 4;
        // Ten rows at four to a page, starting at row 4, show rows 4 to 7. The three conversations
        // to delete sit in rows 0, 2 and 9, so none of them is in view at the start.
        messages->topRow = 4;
        start(std::make_unique<AccessibilityDeletionDriver>(messages, &clock));
    }
};

TEST_F(AccessibilityDeletionEndToEndTest, BatchDeletesEachConversationThroughMessages)
{
    const DeletionPlan plan = prepared({"chat-a", "chat-b", "chat-c"});
    ASSERT_EQ(plan.eligibleCount(), 3);
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{DeletionItemState::deleted, moved},
                       {DeletionItemState::deleted, moved},
                       {DeletionItemState::deleted, moved}}));
    for (const char *id : {"chat-a", "chat-b", "chat-c"}) {
        EXPECT_TRUE(store->chat(id).active.isEmpty()) << id;
        // The three messages are moved and not lost: they leave the active list and count as
        // recoverable.
        EXPECT_EQ(store->chat(id).recoverable, 3) << id;
    }
    EXPECT_EQ(store->chat("chat-g").active.size(), 3);
    EXPECT_EQ(messages->openedUrls,
              (QStringList{"sms:+15550000001", "sms:bea@example.com", "sms:cy@example.com"}));
    // Each conversation was reached by page scrolls, and each got exactly one row action and one press.
    EXPECT_EQ(messages->performed.count("AXPress"), 3);
    EXPECT_GT(messages->performed.count("AXScrollUpByPage") + messages->performed.count("AXScrollDownByPage"), 0);
}

TEST_F(AccessibilityDeletionEndToEndTest, FaultStopsTheBatchAtTheFirstItem)
{
    struct Case {
        const char *name;
        std::function<void(AccessibilityDeletionEndToEndTest &)> arrange;
        DeletionItemState firstState;
        bool dialogLeftOpen;
    };
    // A driver answer with an error text gives skipped in these cases. Without a confirmation the
    // driver reports no error, yet the chat is unchanged, so the item is unverified; so is one
    // whose chat gains a message after the row action.
    const Case cases[] = {
        {"row missing",
         [](AccessibilityDeletionEndToEndTest &t) {
             t.messages->row("+15550000001")->attributes.insert("AXDescription", QStringLiteral("Ann Smith, message 3"));
         },
         DeletionItemState::skipped, false},
        {"confirmation never appears",
         [](AccessibilityDeletionEndToEndTest &t) { t.messages->confirmationNeverAppears = true; },
         DeletionItemState::unverified, false},
        {"confirmation refused", [](AccessibilityDeletionEndToEndTest &t) { t.messages->failingActions = {"AXPress"}; },
         DeletionItemState::skipped, true},
        {"Messages not frontmost",
         [](AccessibilityDeletionEndToEndTest &t) {
             t.messages->onAction = [&t](const QString &action) {
                 // Reaching this row takes page scrolls, which are actions as well. The filter
                 // keeps the focus until the delete action, so the sheet is already open when it
                 // is lost.
                 if (action.startsWith("Name:Delete"))
                     t.messages->frontmost = SimulatedMessagesApp::otherPid;
             };
         },
         DeletionItemState::skipped, true},
        {"new message before the confirmation",
         [](AccessibilityDeletionEndToEndTest &t) {
             t.messages->onAction = [&t](const QString &action) {
                 if (action.startsWith("Name:Delete"))
                     t.addMessage("chat-a", "are you there?");
             };
         },
         DeletionItemState::unverified, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.arrange(*this);
        const DeletionPlan plan = prepared({"chat-a", "chat-b"});
        send(DeletionCommand::commit(plan.id));
        finishBatch();
        const DeletionReceipt receipt = receiptOf(plan.id);
        ASSERT_EQ(receipt.items.size(), 2);
        EXPECT_EQ(receipt.items[0].state, c.firstState) << receipt.items[0].detail.toStdString();
        EXPECT_EQ(receipt.items[1].state, DeletionItemState::stopped);
        EXPECT_EQ(store->chat("chat-a").recoverable, 0);
        EXPECT_EQ(store->chat("chat-b").active.size(), 3);
        EXPECT_EQ(messages->sheetHandle.has_value(), c.dialogLeftOpen);
        // The second item is stopped before its conversation is opened, so its URL does not
        // appear.
        EXPECT_EQ(messages->openedUrls, QStringList{"sms:+15550000001"});
    }
}

TEST_F(AccessibilityDeletionEndToEndTest, FailureTextsReachTheReceipt)
{
    messages->row("+15550000001")->attributes.insert("AXDescription", QStringLiteral("Ann Smith, message 3"));
    const DeletionPlan plan = prepared({"chat-a", "chat-b"});
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    // The failed item carries the driver's text unchanged, and the item after it carries the same
    // text inside the batch message.
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{DeletionItemState::skipped, notFound},
                       {DeletionItemState::stopped, stoppedAfter.arg(notFound)}}));

    build();
    // There is no filter here, so the first action of any name takes the focus away. With a single
    // item in the plan, no stopped entry follows.
    messages->onAction = [this](const QString &) { messages->frontmost = SimulatedMessagesApp::otherPid; };
    const DeletionPlan second = prepared({"chat-b"});
    send(DeletionCommand::commit(second.id));
    finishBatch();
    EXPECT_EQ(outcome(receiptOf(second.id)), (Outcome{{DeletionItemState::skipped, lostFocus}}));
}
