/*
 * Drives whole deletions through the simulated Messages window and checks the guards on the way. A
 * deletion opens the conversation by URL, finds its row by scrolling if needed, asks the
 * checkpoint, performs the row's delete action, waits for the confirmation, asks the checkpoint
 * again and only then presses the button. A probe stops after checking the row and its delete
 * action, and performs nothing but scrolls. The tests compare the driver's answer with the actions
 * performed, the checkpoint calls, the virtual time and the messages left in the store.
 */
#include "AccessibilityDriverFixture.h"

#include "platform/LinuxAccessibility.h"

using namespace DriverText;
using Node = SimulatedMessagesApp;

namespace {
const QString ann = QStringLiteral("+15550000001");
const QString bea = QStringLiteral("bea@example.com");
const QString deleteAction = QStringLiteral("Name:Delete\u2026\nTarget:0x0\nSelector:(null)");
const QString scrollUp = QStringLiteral("AXScrollUpByPage");
const QString scrollDown = QStringLiteral("AXScrollDownByPage");
}

class AccessibilityDeletionDriverTest : public AccessibilityDriverFixture {};

TEST_F(AccessibilityDeletionDriverTest, DeletesThroughTheVerifiedConfirmation)
{
    conversation(ann, QStringLiteral("+1 (555) 000-0001, See you at 6"));
    conversation(bea);
    EXPECT_EQ(remove(bea), std::nullopt);
    EXPECT_EQ(messages->openedUrls, QStringList{"sms:bea@example.com"});
    EXPECT_EQ(messages->performed, (QStringList{deleteAction, "AXPress"}));
    // One call comes before the row action and one before the press.
    EXPECT_EQ(checkpointCalls, 2);
    EXPECT_EQ(active(bea), 0);
    EXPECT_EQ(active(ann), 3);
    // The window is first read after 650 ms, and the confirmation is found at the first 200 ms
    // poll, which makes 850 ms.
    EXPECT_EQ(elapsedMs, 650 + 200);

    // A phone number matches its formatted row.
    EXPECT_EQ(remove(ann), std::nullopt);
    EXPECT_EQ(active(ann), 0);
}

TEST_F(AccessibilityDeletionDriverTest, RevealRefusalsBeforeAnythingIsRead)
{
    conversation(ann);
    struct Case {
        const char *name;
        QString handle;
        std::function<void(SimulatedMessagesApp &)> arrange;
        QString expected;
        bool opened;
    };
    const QString unsupported = QStringLiteral("Unsupported recipient identifier.");
    // The handle becomes part of the URL, so an unsupported one is turned away before any URL is
    // opened. In the last three cases the URL has already been requested, so opened is true even
    // where the request itself fails.
    const Case cases[] = {
        {"not trusted", ann, [](SimulatedMessagesApp &m) { m.trusted = false; },
         "Enable Accessibility for Tavrune Mac before deleting.", false},
        {"empty handle", "", [](SimulatedMessagesApp &) {}, unsupported, false},
        {"space", "+1 5550000001", [](SimulatedMessagesApp &) {}, unsupported, false},
        {"outside the alphabet", QStringLiteral("b\u00e9a@example.com"), [](SimulatedMessagesApp &) {}, unsupported, false},
        {"query characters", "a@b.c?body=x", [](SimulatedMessagesApp &) {}, unsupported, false},
        {"255 characters", QString(255, QLatin1Char('1')), [](SimulatedMessagesApp &) {}, unsupported, false},
        {"workspace refuses", ann, [](SimulatedMessagesApp &m) { m.openFails = true; }, "Messages could not be opened.", true},
        {"not running", ann, [](SimulatedMessagesApp &m) { m.running = false; }, "Messages is not running.", true},
        {"stays behind", ann, [](SimulatedMessagesApp &m) {
             m.openBringsForward = false;
             m.frontmost = Node::otherPid;
         }, lostFocus, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one app, so the flags an earlier case may have changed are put back
        // first. Only the last case touches frontmost, which therefore needs no reset.
        messages->openedUrls.clear();
        messages->trusted = true;
        messages->openFails = false;
        messages->running = true;
        messages->openBringsForward = true;
        c.arrange(*messages);
        EXPECT_EQ(remove(c.handle), c.expected);
        EXPECT_EQ(messages->openedUrls.isEmpty(), !c.opened);
        EXPECT_TRUE(messages->performed.isEmpty());
        EXPECT_EQ(checkpointCalls, 0);
    }
    EXPECT_EQ(active(ann), 3);
}

TEST_F(AccessibilityDeletionDriverTest, RowRulesStopBeforeAnyScroll)
{
    struct Case {
        const char *name;
        std::function<void(AccessibilityDeletionDriverTest &)> arrange;
        QString expected;
    };
    const Case cases[] = {
        {"two rows name the handle",
         [](AccessibilityDeletionDriverTest &t) {
             // The plain handle and its formatted form read as the same number, so two rows match
             // and the driver does not choose between them.
             t.conversation(ann);
             t.messages->addConversation(ann, QStringLiteral("+1 (555) 000-0001"));
         },
         noExactMatch},
        {"the row is not selected",
         [](AccessibilityDeletionDriverTest &t) {
             t.conversation(ann);
             t.messages->openSelects = false;
         },
         selectionChanged},
        {"another row is selected as well",
         [](AccessibilityDeletionDriverTest &t) {
             t.conversation(ann);
             t.conversation(bea);
             // Makes this row claim to be selected whatever the app has selected. It is not enough
             // that the target row is selected; it must be the only one.
             t.messages->row(bea)->computed = [](const QString &name) -> AXValue {
                 return name == QStringLiteral("AXSelected") ? AXValue(true) : AXValue();
             };
         },
         selectionChanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages = std::make_shared<SimulatedMessagesApp>(store);
        driver = std::make_unique<AccessibilityDeletionDriver>(messages, &clock);
        // The app works on this same store object, so assigning over it also empties what the app
        // sees. The conversations have to be added afterwards, which arrange does.
        store = InMemoryMessagesStore(&clock);
        c.arrange(*this);
        EXPECT_EQ(remove(ann), c.expected);
        EXPECT_TRUE(messages->performed.isEmpty());
        EXPECT_EQ(checkpointCalls, 0);
    }
}

TEST_F(AccessibilityDeletionDriverTest, ScrollsUpThenDownToRevealTheRow)
{
    for (int i = 0; i < 10; ++i)
        conversation(QStringLiteral("+1555000%1").arg(1000 + i));
    messages->pageSize = 3;
    struct Case {
        int target;
        int topRow;
        QStringList scrolls;
    };
    // Up is tried before down, and a page with top row 3 shows rows 3 to 5. From top 6, two
    // scrolls up show rows 0 to 2 and so row 1. From top 3, row 8 takes one scroll up to 0, one
    // that changes nothing, then two down to top 6, which shows rows 6 to 8.
    const Case cases[] = {
        {4, 3, {}},
        {1, 6, {scrollUp, scrollUp}},
        // Up meets the top at once: one unchanged page ends that direction.
        {9, 0, {scrollUp, scrollDown, scrollDown, scrollDown}},
        {8, 3, {scrollUp, scrollUp, scrollDown, scrollDown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        messages->topRow = c.topRow;
        messages->performed.clear();
        EXPECT_EQ(probe(QStringLiteral("+1555000%1").arg(1000 + c.target)), std::nullopt);
        EXPECT_EQ(messages->performed, c.scrolls);
        // A scroll that moves nothing costs its 150 ms as well: four scrolls give 650 + 600 = 1250
        // ms.
        EXPECT_EQ(elapsedMs, 650 + 150 * c.scrolls.size());
    }
}

TEST_F(AccessibilityDeletionDriverTest, ConversationUnderASavedNameIsNotFound)
{
    // The row shows the saved name and not the number, so there is nothing to match the handle
    // against. One unchanged page each way then ends the search.
    conversation(ann, QStringLiteral("Ann Smith, See you at 6"));
    conversation(bea);
    EXPECT_EQ(remove(ann), notFound);
    EXPECT_EQ(messages->performed, (QStringList{scrollUp, scrollDown}));
    EXPECT_EQ(active(ann), 3);
}

TEST_F(AccessibilityDeletionDriverTest, RowsAfterTheLastDownwardScrollAreNotExamined)
{
    messages->pageSize = 1;
    // Row 201 keeps the list going below row 200, so the search for row 200 ends at the scroll
    // limit and not at the bottom of the list.
    for (int i = 0; i <= 201; ++i)
        conversation(QStringLiteral("+1555%1").arg(100000 + i));
    // With one row to a page, row 199 shows after 199 scrolls down and is checked. Row 200 shows
    // after the 200th, which is the last one allowed, and no look follows it, so the answer is not
    // found although the row is on screen.
    for (const auto &[target, expected] : {std::pair{199, Answer()}, std::pair{200, Answer(notFound)}}) {
        SCOPED_TRACE(target);
        messages->topRow = 0;
        messages->performed.clear();
        EXPECT_EQ(probe(QStringLiteral("+1555%1").arg(100000 + target)), expected);
        EXPECT_EQ(messages->performed.count(scrollDown), target);
    }
}

TEST_F(AccessibilityDeletionDriverTest, ScrollControlMustBeOneAcceptedAction)
{
    conversation(ann);
    for (int i = 0; i < 5; ++i)
        conversation(QStringLiteral("+1555000%1").arg(2000 + i));
    messages->pageSize = 2;
    struct Case {
        const char *name;
        QList<Node::Action> actions;
        QSet<QString> failing;
        Answer expected;
    };
    const Node::Action described{"AXCustomUp", "Scroll Up", {}};
    const Node::Action named{"scroll up", "", {}};
    // Here notFound marks a control that was accepted but did not bring the row into view, while
    // noScrollControl marks one that is absent or ambiguous. The last case offers no downward
    // control either, yet the refused upward scroll is what gets reported, because it is tried
    // first.
    const Case cases[] = {
        {"no upward control", {{scrollDown, "", {}}}, {}, noScrollControl},
        {"two upward controls", {{scrollUp, "", {}}, described, {scrollDown, "", {}}}, {}, noScrollControl},
        {"described control", {described, {scrollDown, "", {}}}, {}, notFound},
        {"named control", {named, {scrollDown, "", {}}}, {}, notFound},
        {"control refused", {{scrollUp, "", {}}}, {scrollUp}, controlRefused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The page starts at row 2, so ann in row 0 can only be reached by scrolling up.
        messages->topRow = 2;
        messages->sidebar()->actions = c.actions;
        messages->failingActions = c.failing;
        EXPECT_EQ(probe(ann), c.expected);
    }
}

TEST_F(AccessibilityDeletionDriverTest, RowMustOfferExactlyOneDeleteAction)
{
    conversation(ann);
    struct Case {
        const char *name;
        QList<Node::Action> actions;
        Answer expected;
    };
    // An action counts when its name or its description is "delete" in any letter case followed by
    // an ellipsis, written as one character or as three dots. Two such actions are refused just
    // like none, since the driver does not pick one.
    const Case cases[] = {
        {"none", {{"AXPress", "press", {}}}, noDeleteAction},
        {"two described", {{"A", "Delete\u2026", {}}, {"B", "delete\u2026", {}}}, noDeleteAction},
        {"named with three dots", {{"Delete...", "", {}}}, std::nullopt},
        {"described with three dots", {{"AXShowMenu", "DELETE...", {}}}, std::nullopt},
        {"Delete without an ellipsis", {{"AXDelete", "Delete", {}}}, noDeleteAction},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages->row(ann)->actions = c.actions;
        // Probe and remove have to agree on each case, so that a probe tells beforehand whether
        // the row would be accepted.
        EXPECT_EQ(probe(ann), c.expected);
        EXPECT_EQ(remove(ann), c.expected ? c.expected : Answer(std::nullopt));
    }
    EXPECT_TRUE(messages->performed.contains("Delete...") || messages->performed.contains("AXShowMenu"));
}

TEST_F(AccessibilityDeletionDriverTest, ConfirmationIsVerifiedBeforeItIsPressed)
{
    const QString unverified = QStringLiteral(
        "The deletion dialog could not be verified. It was left for your review; no confirmation was clicked.");
    const QString noButton = QStringLiteral("The expected single-conversation Delete button was not found.");
    struct Case {
        const char *name;
        std::function<void(SimulatedMessagesApp &)> arrange;
        Answer expected;
        bool deleted;
        bool sheetLeftOpen;
    };
    // An empty answer does not prove that the chat is gone: it is also given when no confirmation
    // ever appears and nothing is deleted. When the text or the buttons do not fit, nothing is
    // pressed and the sheet stays open for the user.
    const Case cases[] = {
        {"Delete Conversation button",
         [](SimulatedMessagesApp &m) { m.confirmationButtons = {"Cancel", "Delete Conversation"}; }, std::nullopt, true,
         false},
        {"no confirmation asked for", [](SimulatedMessagesApp &m) { m.deletesWithoutConfirmation = true; },
         std::nullopt, true, false},
        {"confirmation never appears", [](SimulatedMessagesApp &m) { m.confirmationNeverAppears = true; },
         std::nullopt, false, false},
        {"permanent", [](SimulatedMessagesApp &m) { m.confirmationText = "Delete this conversation permanently?"; },
         unverified, false, true},
        {"cannot be undone",
         [](SimulatedMessagesApp &m) { m.confirmationText = "Delete this conversation? This cannot be undone."; },
         unverified, false, true},
        {"several conversations", [](SimulatedMessagesApp &m) { m.confirmationText = "Delete 3 conversations?"; },
         unverified, false, true},
        {"delete all", [](SimulatedMessagesApp &m) { m.confirmationText = "Delete all of this conversation?"; },
         unverified, false, true},
        {"not about a conversation", [](SimulatedMessagesApp &m) { m.confirmationText = "Delete this message?"; },
         unverified, false, true},
        {"two delete buttons", [](SimulatedMessagesApp &m) { m.confirmationButtons = {"Delete", "Delete Conversation"}; },
         noButton, false, true},
        {"no delete button", [](SimulatedMessagesApp &m) { m.confirmationButtons = {"Remove", "Cancel"}; }, noButton,
         false, true},
        {"press refused", [](SimulatedMessagesApp &m) { m.failingActions = {"AXPress"}; }, controlRefused, false, true},
        {"row action refused", [](SimulatedMessagesApp &m) { m.failingActions = {deleteAction}; }, controlRefused,
         false, false},
        {"second dialog",
         [](SimulatedMessagesApp &m) {
             // Runs when an action is performed, so the extra dialog turns up while the driver is
             // waiting for the confirmation. The callback is stored in the same app it refers to,
             // which keeps the reference valid.
             m.onAction = [&m](const QString &) {
                 m.window()->children = {Node::node("AXWindow", {{"AXSubrole", QStringLiteral("AXDialog")}})};
             };
         },
         QStringLiteral("An unexpected dialog appeared. Check Messages before continuing."), false, true},
        {"focus lost after the row action",
         [](SimulatedMessagesApp &m) { m.onAction = [&m](const QString &) { m.frontmost = Node::otherPid; }; },
         lostFocus, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = InMemoryMessagesStore(&clock);
        messages = std::make_shared<SimulatedMessagesApp>(store);
        driver = std::make_unique<AccessibilityDeletionDriver>(messages, &clock);
        conversation(ann);
        c.arrange(*messages);
        EXPECT_EQ(remove(ann), c.expected);
        EXPECT_EQ(active(ann) == 0, c.deleted);
        // sheetHandle has a value while the confirmation is open, which tells a sheet left for the
        // user from one that was answered or never came.
        EXPECT_EQ(messages->sheetHandle.has_value(), c.sheetLeftOpen);
    }
}

TEST_F(AccessibilityDeletionDriverTest, WaitsTwelvePollsForAConfirmation)
{
    conversation(ann);
    messages->confirmationNeverAppears = true;
    EXPECT_EQ(remove(ann), std::nullopt);
    // The row action comes at 650 ms and twelve empty polls follow, 3050 ms in all. The second
    // checkpoint belongs to the press, so it is not asked here.
    EXPECT_EQ(elapsedMs, 650 + 12 * 200);
    EXPECT_EQ(checkpointCalls, 1);

    // A confirmation that opens just before the last poll is still handled.
    QObject context;
    messages->onAction = [&](const QString &action) {
        if (action != deleteAction)
            return;
        // 11 * 200 + 100 = 2300 ms after the row action lies between the eleventh poll at 2200 ms
        // and the twelfth at 2400 ms. confirmationNeverAppears is still set, so the sheet opens
        // only through this callback.
        clock.schedule(11 * 200 + 100, &context, [&] {
            messages->sheetHandle = ann;
            messages->openSheet(messages->confirmationText, messages->confirmationButtons);
        });
    };
    checkpointCalls = 0;
    EXPECT_EQ(remove(ann), std::nullopt);
    EXPECT_EQ(active(ann), 0);
    EXPECT_EQ(checkpointCalls, 2);
}

TEST_F(AccessibilityDeletionDriverTest, NothingIsPressedWhenTheStateChangedAfterTheReveal)
{
    const QString rowChanged = QStringLiteral("Messages changed its conversation row. Please review again.");
    const QString dialogOpen =
        QStringLiteral("Close the existing Messages dialog before deleting. No deletion was attempted.");
    const QString stopped = QStringLiteral("Deletion stopped.");
    struct Case {
        const char *name;
        std::function<void(AccessibilityDeletionDriverTest &)> duringCheckpoint;
        QString expected;
    };
    // Each change happens during the first checkpoint, after the row was verified. The driver has
    // to check everything again when it continues, or it would act on a row, selection or window
    // that is no longer the one it approved.
    const Case cases[] = {
        {"checkpoint refuses", [stopped](AccessibilityDeletionDriverTest &t) { t.checkpointAnswers = {Answer(stopped)}; }, stopped},
        {"row rebuilt", [](AccessibilityDeletionDriverTest &t) { t.messages->renewRow(ann); }, rowChanged},
        {"selection moved", [](AccessibilityDeletionDriverTest &t) { t.messages->selected = bea; }, selectionChanged},
        {"dialog already open",
         [](AccessibilityDeletionDriverTest &t) { t.messages->openSheet("Leave this group?", {"Leave"}); }, dialogOpen},
        {"focus lost", [](AccessibilityDeletionDriverTest &t) { t.messages->frontmost = Node::otherPid; }, lostFocus},
        {"Recently Deleted opened",
         [](AccessibilityDeletionDriverTest &t) {
             t.messages->window()->children = {Node::node("AXRow", {{"AXTitle", QStringLiteral("Recently Deleted")}})};
         },
         refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = InMemoryMessagesStore(&clock);
        messages = std::make_shared<SimulatedMessagesApp>(store);
        driver = std::make_unique<AccessibilityDeletionDriver>(messages, &clock);
        conversation(ann);
        conversation(bea);
        checkpointCalls = 0;
        checkpointAnswers.clear();
        const auto arrange = c.duringCheckpoint;
        const Answer answer = run([&](MacDeletionDriver::Done done) {
            // remove() cannot be used here, because the fixture's checkpoint has no place to make
            // the change.
            driver->deleteConversation(
                ann,
                [&](MacDeletionDriver::Done go) {
                    ++checkpointCalls;
                    // The change has to come before the answer is taken: the first case puts its
                    // refusal into checkpointAnswers here, and go() lets the driver move on.
                    arrange(*this);
                    go(checkpointAnswers.isEmpty() ? std::nullopt : checkpointAnswers.takeFirst());
                },
                done);
        });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(checkpointCalls, 1);
        EXPECT_TRUE(messages->performed.isEmpty());
        EXPECT_EQ(active(ann), 3);
    }
}

TEST_F(AccessibilityDeletionDriverTest, SecondCheckpointRefusalLeavesTheDialogOpen)
{
    conversation(ann);
    // The first answer lets the row action through and the second stops the press. By then the
    // dialog is open, and the driver does not cancel it.
    checkpointAnswers = {std::nullopt, QStringLiteral("New messages arrived.")};
    EXPECT_EQ(remove(ann), QStringLiteral("New messages arrived."));
    EXPECT_EQ(messages->performed, QStringList{deleteAction});
    EXPECT_TRUE(messages->sheetHandle.has_value());
    EXPECT_EQ(active(ann), 3);
}

TEST_F(AccessibilityDeletionDriverTest, OperationsRunOneAtATime)
{
    conversation(ann);
    conversation(bea);
    QStringList order;
    bool first = false;
    bool second = false;
    // Both operations are started without run(), which would finish the first before the second
    // could begin.
    driver->deleteConversation(ann, checkpoint(), [&](Answer a) {
        first = true;
        order.append("ann:" + a.value_or("ok"));
    });
    driver->probe(bea, [&](Answer a) {
        second = true;
        order.append("bea:" + a.value_or("ok"));
    });
    // The second conversation must not be opened yet, since that would move the selection away
    // from the row being deleted.
    EXPECT_EQ(messages->openedUrls, QStringList{"sms:+15550000001"});
    for (int i = 0; i < 1000 && !second; ++i)
        clock.advance(10);
    EXPECT_EQ(order, (QStringList{"ann:ok", "bea:ok"}));
    EXPECT_EQ(messages->openedUrls, (QStringList{"sms:+15550000001", "sms:bea@example.com"}));
}

TEST_F(AccessibilityDeletionDriverTest, DroppedDriverNeverAnswers)
{
    conversation(ann);
    bool answered = false;
    driver->deleteConversation(ann, checkpoint(), [&](Answer) { answered = true; });
    // The driver goes away while its first wait is pending. The ten virtual seconds that follow
    // outlast all the waits of this deletion, so a callback left behind would show up.
    driver.reset();
    clock.advance(10000);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(messages->performed.isEmpty());
}

TEST_F(AccessibilityDeletionDriverTest, AccessRequestPromptsAndOpensTheSettingsPane)
{
    driver->requestAccess();
    EXPECT_EQ(messages->trustPrompts, 1);
    EXPECT_EQ(messages->openedUrls,
              QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

TEST_F(AccessibilityDeletionDriverTest, OnLinuxMessagesIsNeverFoundAndNothingIsReached)
{
    // Trust counts as given here, so the refusals come from the absent app and not from a missing
    // permission. Opening the conversation fails first, which is why the checkpoint is never
    // asked.
    driver = std::make_unique<AccessibilityDeletionDriver>(std::make_shared<LinuxAccessibility>(), &clock);
    EXPECT_TRUE(driver->isTrusted());
    EXPECT_FALSE(driver->hasMessages());
    EXPECT_EQ(readiness(),
              QStringLiteral("This computer has no Messages app to connect to, so nothing can be deleted here."));
    EXPECT_EQ(probe(ann), QStringLiteral("Messages could not be opened."));
    EXPECT_EQ(remove(ann), QStringLiteral("Messages could not be opened."));
    EXPECT_EQ(checkpointCalls, 0);
}
