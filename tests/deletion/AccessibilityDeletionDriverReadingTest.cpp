/*
 * Checks how the driver reads the Messages window before it touches anything: whether it is ready,
 * which screens make it refuse, and how it finds the conversation list. Each test shapes the
 * simulated window, asks the real driver for readiness or a probe, and compares the answer with
 * the expected text, often along with the virtual time spent. An empty answer means the driver may
 * go ahead; a text is the reason it will not.
 */
#include "AccessibilityDriverFixture.h"

using namespace DriverText;
using Node = SimulatedMessagesApp;

class AccessibilityReadingTest : public AccessibilityDriverFixture {
protected:
    void SetUp() override { conversation(QStringLiteral("+15550000001")); }
};

TEST_F(AccessibilityReadingTest, ReadinessAnswersAtOnceWithoutWaiting)
{
    struct Case {
        const char *name;
        std::function<void(SimulatedMessagesApp &)> arrange;
        Answer expected;
    };
    // Readiness looks at the window once and does not retry as a reveal does, so a single missing
    // read is enough to fail. It does not need Messages to be in front.
    const Case cases[] = {
        {"ready", [](SimulatedMessagesApp &) {}, std::nullopt},
        {"not trusted", [](SimulatedMessagesApp &m) { m.trusted = false; },
         QStringLiteral("Enable Accessibility for this Tavrune Mac app, then quit and reopen it.")},
        {"not running", [](SimulatedMessagesApp &m) { m.running = false; },
         QStringLiteral("Open Messages on your computer, then check again.")},
        {"no Messages on this computer, nor trust",
         [](SimulatedMessagesApp &m) {
             // Both faults are set to show which one wins: the missing app is reported, not the
             // missing trust.
             m.installed = false;
             m.trusted = false;
         },
         QStringLiteral("This computer has no Messages app to connect to, so nothing can be deleted here.")},
        {"no window", [](SimulatedMessagesApp &m) { m.windowless = true; }, sidebarTransition},
        {"window about to come back", [](SimulatedMessagesApp &m) { m.windowMissingReads = 1; }, sidebarTransition},
        {"behind another application", [](SimulatedMessagesApp &m) { m.frontmost = Node::otherPid; }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for every case keeps one row's flags out of the next, and the driver is
        // rebuilt because it holds the app it was given.
        messages = std::make_shared<SimulatedMessagesApp>(store);
        messages->addConversation(QStringLiteral("+15550000001"));
        driver = std::make_unique<AccessibilityDeletionDriver>(messages, &clock);
        c.arrange(*messages);
        EXPECT_EQ(readiness(), c.expected);
        EXPECT_EQ(elapsedMs, 0);
        EXPECT_TRUE(messages->performed.isEmpty());
        EXPECT_TRUE(messages->openedUrls.isEmpty());
    }
    EXPECT_EQ(messages->messagingTimeout, 1.0);
}

TEST_F(AccessibilityReadingTest, RefusesWhenAWholeTextIsARefusalWord)
{
    struct Case {
        QString role;
        QString attribute;
        QString text;
        bool refuses;
    };
    // The text has to match as a whole, after trimming and without regard to case, so a sentence
    // that merely contains "recover" passes. Menu items and identifiers do not count, and a plain
    // Delete button is allowed.
    const Case cases[] = {
        {"AXStaticText", "AXTitle", "Recently Deleted", true},
        {"AXRow", "AXDescription", "  recently deleted\n", true},
        {"AXButton", "AXTitle", "RECOVER", true},
        {"AXButton", "AXTitle", "Recover All", true},
        {"AXButton", "AXValue", "delete all", true},
        {"AXButton", "AXDescription", "Delete Permanently", true},
        {"AXMenuItem", "AXTitle", "Recently Deleted", false},
        {"AXStaticText", "AXValue", "I will recover the photos", false},
        {"AXButton", "AXTitle", "Delete", false},
        {"AXStaticText", "AXIdentifier", "recover", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.role + " " + c.attribute + " '" + c.text + "'").toStdString());
        messages->window()->children = {Node::node(c.role, {{c.attribute, c.text}})};
        EXPECT_EQ(readiness(), c.refuses ? Answer(refused) : std::nullopt);
    }
}

// The list search skips the transcript but the refusal check does not, so a message that reads
// just "Recover" blocks the driver too.
TEST_F(AccessibilityReadingTest, MessageWhoseWholeTextIsRecoverRefusesEvenInTheTranscript)
{
    const auto transcript = Node::node("AXGroup", {{"AXIdentifier", QStringLiteral("TranscriptCollectionView")}});
    transcript->children = {Node::node("AXStaticText", {{"AXValue", QStringLiteral("Recover")}})};
    messages->window()->children = {transcript};
    EXPECT_EQ(readiness(), refused);
}

TEST_F(AccessibilityReadingTest, SidebarSearchFindsExactlyOneList)
{
    // Lists inside the transcript or the entry field are never looked at.
    const auto transcript = Node::node("AXGroup", {{"AXIdentifier", QStringLiteral("TranscriptCollectionView")}});
    transcript->children = {Node::node("AXTable", {{"AXIdentifier", QStringLiteral("ConversationList")}})};
    const auto entry = Node::node("AXGroup", {{"AXIdentifier", QStringLiteral("MessageEntryView")}});
    entry->children = {Node::node("AXTable", {{"AXIdentifier", QStringLiteral("ConversationList")}})};
    // The same sidebar reached a second way counts once.
    const auto alias = Node::node("AXGroup");
    alias->children = {messages->sidebar()};
    messages->window()->children = {transcript, entry, alias};
    EXPECT_EQ(readiness(), std::nullopt);
    EXPECT_TRUE(messages->isSameElement(driver->conversationList(messages->applicationElement(Node::messagesPid)),
                                        messages->sidebar()));

    messages->addSecondWindowWithList();
    EXPECT_EQ(readiness(), severalLists);
}

TEST_F(AccessibilityReadingTest, SidebarBeyondTheNodeLimitIsNotFound)
{
    // The window and its three fixed children come first; fillers take the remaining room.
    for (const auto &[fillers, expected] : {std::pair{1595, Answer()}, std::pair{1596, Answer(sidebarTransition)}}) {
        SCOPED_TRACE(fillers);
        messages->window()->children.clear();
        for (int i = 0; i < fillers; ++i)
            messages->window()->children.append(Node::node("AXStaticText"));
        EXPECT_EQ(readiness(), expected);
    }
}

TEST_F(AccessibilityReadingTest, SidebarWaitMakesSixteenAttempts)
{
    // Reveal reads the windows once per attempt and once more to verify the row.
    for (const auto &[missing, expected] : {std::pair{15, Answer()}, std::pair{16, Answer(sidebarTransition)}}) {
        SCOPED_TRACE(missing);
        messages->windowMissingReads = missing;
        EXPECT_EQ(probe(QStringLiteral("+15550000001")), expected);
        EXPECT_EQ(elapsedMs, 650 + 15 * 200);
    }
}

TEST_F(AccessibilityReadingTest, SidebarWaitStopsAtOnceWhenMessagesLosesFocus)
{
    messages->windowMissingReads = 100;
    QObject context;
    // The attempts at 650, 850 and 1050 ms use up three reads. Focus goes at 1150 ms, and the
    // attempt at 1250 ms notices that before it reads the window, so the count stays at 97.
    clock.schedule(650 + 2 * 200 + 100, &context, [this] { messages->frontmost = Node::otherPid; });
    EXPECT_EQ(probe(QStringLiteral("+15550000001")), lostFocus);
    EXPECT_EQ(elapsedMs, 650 + 3 * 200);
    EXPECT_EQ(messages->windowMissingReads, 100 - 3);
}

TEST_F(AccessibilityReadingTest, RefusalDuringTheWaitIsNotRetried)
{
    // The refusal is answered at the first attempt, with none of the 200 ms waits added.
    messages->window()->children = {Node::node("AXButton", {{"AXTitle", QStringLiteral("Recover")}})};
    EXPECT_EQ(probe(QStringLiteral("+15550000001")), refused);
    EXPECT_EQ(elapsedMs, 650);
}
