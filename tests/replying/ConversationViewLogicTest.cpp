// The conversation screen's decisions without a display: loading, writing with its
// request guards, changes underneath, leaving, review / copy / booking, scheduling and
// status actions, and the values the screen derives when it draws.
#include "ConversationViewFixture.h"

#include "replying/ConversationPresentation.h"
#include "replying/Drafts.h"
#include "replying/Scheduler.h"

using namespace ReplyFixtures;
using Error = LocalWriter::DraftError;
namespace P = ConversationPresentation;

namespace {

// Wraps the fixture's single() with a default question. The age is in seconds before the fixture's
// base time, so the default 60 means the message is one minute old; the delay cases further down
// pass values such as 8 * day.
Conversation asking(const QString &text = QStringLiteral("Can you send the report?"), double age = 60)
{
    return single(text, age);
}

// The latest incoming message plus an earlier one that a prayer-request screen targets.
Conversation twoIncoming()
{
    // p1 arrives two hours before base and p2 one minute before it. A screen targeting p1 is
    // therefore not targeting the latest message, so a test can tell an explicit target from a
    // fallback to the newest one.
    return chat({incoming("p1", "Please pray for my exam tomorrow.", base - 2 * 3600),
                 incoming("p2", "Also, are we still on for Friday?", base - 60)});
}

} // namespace

// ---------------------------------------------------------------------------------------
// Loading

TEST_F(ConversationFixture, LoadingWritesAutomaticallyOnlyForATargetWithTheModelAndNoSavedDraft)
{
    struct Case {
        const char *name;
        bool target;
        bool available;
        bool demo;
        bool savedFirst;
        bool writes;
    };
    const Case cases[] = {
        {"no target never writes", false, true, false, false, false},
        {"target with the model writes", true, true, false, false, true},
        {"model unavailable", true, false, false, false, false},
        {"sample inbox", true, true, true, false, false},
        {"a saved draft is kept", true, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env.model->setAvailable(c.available);
        // The recorded requests outlive a case, and the checks below use the size of this list and
        // index 0, so it has to be empty before the screen opens.
        writer.calls.clear();
        start({twoIncoming()});
        QString id = QStringLiteral("chat-1");
        std::optional<QString> target;
        // The sample inbox replaces the conversation started above, so it needs its own ids. It
        // still gets a target while the model is available, which leaves the sample mode as the
        // one reason not to write.
        if (c.demo) {
            model->enterDemo();
            id = QStringLiteral("prayer-demo");
            target = QStringLiteral("prayer-reply");
        } else if (c.target) {
            target = QStringLiteral("p1");
        }
        // This has to come before open(), because loading decides at that moment whether a saved
        // draft exists. Saved later, the draft would arrive as a change underneath instead.
        if (c.savedFirst)
            model->saveDraft(*BatchReplyDraft::from(shown(), "Saved words", target), true, std::nullopt);
        ConversationController &screen = open(id, target);
        EXPECT_EQ(writer.calls.size(), c.writes ? 1u : 0u);
        EXPECT_EQ(screen.writing(), c.writes);
        // Without a saved draft the screen shows the model's draftText. That also holds while an
        // automatic write is running: the loaded text stays in place until the answer arrives.
        if (c.savedFirst)
            EXPECT_EQ(screen.draft(), "Saved words");
        else
            EXPECT_EQ(screen.draft(), model->draftText(shown(id), target));
        // Loading sets both texts to the same value. The gap between them is what later counts as
        // an edit, so a freshly opened screen has nothing to save or protect.
        EXPECT_EQ(screen.originalText(), screen.draft());
        if (c.writes) {
            // An absent existing draft marks a request for fresh words; a restyle passes the
            // current text here. The target must travel with the request too, or the answer could
            // address p2 instead of p1.
            EXPECT_FALSE(writer.calls[0].call.existingDraft.has_value());
            EXPECT_EQ(writer.calls[0].call.targetMessageID, target);
            writer.answer(0, "Written for you.");
            EXPECT_EQ(screen.draft(), "Written for you.");
            EXPECT_FALSE(screen.notice()) << "an automatic write shows no notice";
        }
        controller.reset();
    }
}

// The saved slot list is optional, and its presence is the signal, not its length. An empty list
// still means the draft is a proposal, while nullopt means an ordinary draft.
TEST_F(ConversationFixture, ASavedProposalEvenWithoutSlotsMarksTheDraftAsCarryingTimes)
{
    start({asking()});
    const TimeSlot slot(base + day, base + day + 1800);
    // The first pass saves an engaged but empty list, the second a list with one half-hour slot. A
    // check on isEmpty() instead of has_value() would fail the first pass.
    for (const QList<TimeSlot> &proposed : {QList<TimeSlot>{}, QList<TimeSlot>{slot}}) {
        const QString text = "Hello! " + Scheduler::proposalText(proposed);
        model->saveDraft(*BatchReplyDraft::from(shown(), text), true, proposed);
        ConversationController &screen = open();
        EXPECT_EQ(screen.proposalDraft(), text);
        EXPECT_EQ(screen.timeSlots(), proposed);
    }
}

TEST_F(ConversationFixture, AMissingConversationLeavesEverythingEmpty)
{
    start({asking()});
    ConversationController &screen = open("elsewhere");
    EXPECT_FALSE(screen.conversation());
    EXPECT_TRUE(screen.draft().isEmpty());
    // Both actions need a conversation to work on. With none they have to return before reaching
    // the writer or the model, so no request is made and no disposition is recorded under an
    // unknown id.
    screen.newDraft();
    screen.setStatus(ConversationController::StatusAction::MarkHandled);
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_TRUE(model->snapshot().dispositions.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(ConversationFixture, ANewDraftIsSavedAndAnnouncedARestyleIsNot)
{
    start({asking()});
    ConversationController &screen = open();
    // Kept so the end of this step can show that the answer really replaced the loaded text, and
    // did not just happen to equal it.
    const QString loaded = screen.draft();

    screen.newDraft();
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_TRUE(screen.writing());
    EXPECT_EQ(writer.calls[0].call.tone, "Natural");
    writer.answer(0, "Here is the report.");
    EXPECT_FALSE(screen.writing());
    EXPECT_EQ(screen.draft(), "Here is the report.");
    // A new draft moves the original text along with the draft. It is then unedited, which fits
    // the stored copy being marked as not manually edited.
    EXPECT_EQ(screen.originalText(), "Here is the report.");
    EXPECT_EQ(screen.notice(), ConversationController::draftReady);
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->text, "Here is the report.");
    EXPECT_EQ(saved()->manuallyEdited, false);
    EXPECT_NE(loaded, screen.draft());

    // A restyle sends the current draft for rewording, and its answer changes only the draft, not
    // the original text. The difference makes it an edit, so it is stored by saveEditsOnLeave()
    // and not when the answer arrives.
    screen.applyTone("Warm");
    ASSERT_EQ(writer.calls.size(), 2u);
    EXPECT_EQ(writer.calls[1].call.existingDraft, "Here is the report.");
    writer.answer(1, "Here is the report, with love.");
    EXPECT_EQ(screen.tone(), "Warm");
    EXPECT_EQ(screen.notice(), "Warm tone applied.");
    EXPECT_EQ(screen.originalText(), "Here is the report.") << "a restyle counts as an edit";
    EXPECT_EQ(saved()->text, "Here is the report.") << "a restyle is saved only on leaving";

    // The model returns the words it was given. The tone still switches to Brief, but the notice
    // says the wording was kept, since announcing an applied tone would suggest a visible change.
    screen.applyTone("Brief");
    writer.answer(2, "Here is the report, with love.");
    EXPECT_EQ(screen.notice(), ConversationController::wordingKept);
    EXPECT_EQ(screen.tone(), "Brief");

    // The next new draft uses the tone last applied.
    screen.newDraft();
    // Index 3 is the fourth request: the first new draft, Warm, Brief, then this one. The first
    // used Natural, so the tone is remembered between requests and not reset by a new draft.
    EXPECT_EQ(writer.calls[3].call.tone, "Brief");
}

// An explicit request for a new draft outranks earlier edits. The edited text is already saved
// here and matches what the screen loaded, so it is replaced both on screen and in the store.
TEST_F(ConversationFixture, ANewDraftReplacesADraftTheUserEdited)
{
    start({asking()});
    model->saveDraft(*BatchReplyDraft::from(shown(), "My own words"), true, std::nullopt);
    ConversationController &screen = open();
    ASSERT_EQ(screen.draft(), "My own words");

    screen.newDraft();
    writer.answer(0, "Here is the report.");
    EXPECT_EQ(screen.notice(), ConversationController::draftReady);
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->text, "Here is the report.") << "the draft the user asked for is the one stored";
    EXPECT_EQ(saved()->manuallyEdited, false);

    // Leaving must not write the old words back over the new draft. The second open() builds the
    // screen again from the store, so it shows what was really kept.
    screen.saveEditsOnLeave();
    EXPECT_EQ(open().draft(), "Here is the report.") << "reopening brings the new draft back";
}

// While a write is running, further requests are dropped without a notice or an error. A refusal
// ends the write, shows the writer's own description and leaves both the loaded draft and the
// store as they were.
TEST_F(ConversationFixture, OneWriteAtATimeAndARefusalIsShown)
{
    start({asking()});
    ConversationController &screen = open();
    const QString loaded = screen.draft();
    screen.newDraft();
    screen.newDraft();
    screen.applyTone("Warm");
    EXPECT_EQ(writer.calls.size(), 1u) << "a second request is ignored, not queued";
    EXPECT_FALSE(screen.notice());
    EXPECT_FALSE(screen.error());

    writer.refuse(0, Error::AlreadyAnswered);
    EXPECT_FALSE(screen.writing());
    EXPECT_EQ(screen.error(), LocalWriter::description(Error::AlreadyAnswered));
    EXPECT_EQ(screen.draft(), loaded);
    EXPECT_FALSE(saved());
}

TEST_F(ConversationFixture, TypingDuringAWriteKeepsTheTypedText)
{
    start({asking()});
    ConversationController &screen = open();
    screen.newDraft();
    // Typing is allowed during a write. Appending one character is enough to make the draft differ
    // from what it was when the request began, and from then on the answer may not replace it.
    screen.setDraft(screen.draft() + "!");
    const QString typed = screen.draft();
    writer.answer(0, "Model words.");
    EXPECT_EQ(screen.draft(), typed);
    EXPECT_EQ(screen.notice(), ConversationController::editedWhileWriting);
    EXPECT_FALSE(screen.writing());
    EXPECT_FALSE(saved()) << "the written text is lost and not saved";
}

// A write can be abandoned by leaving the screen or by a new message changing the revision. Its
// answer may still arrive later, so a result must be matched to its own request and not just to
// the fact that some write is running.
TEST_F(ConversationFixture, AnAbandonedWriteNeverTouchesTheNewerOne)
{
    for (const bool byLeaving : {true, false}) {
        SCOPED_TRACE(byLeaving ? "left" : "revision changed");
        writer.calls.clear();
        start({asking()});
        ConversationController &screen = open();
        screen.newDraft();
        if (byLeaving) {
            screen.saveEditsOnLeave();
            // Loading again on the same controller stands for coming back to the screen. The first
            // request is still unanswered at this point, which sets up the late answer below.
            screen.loadDraft();
        } else {
            publish({chat({incoming("m1", "Can you send the report?", base - 60),
                           incoming("m2", "Any news?", base - 30)})});
        }
        EXPECT_FALSE(screen.writing());
        const QString before = screen.draft();
        screen.newDraft();
        // Index 0 is now the abandoned request and index 1 the live one. The count of 2 also shows
        // that the abandoned write no longer blocks a new one.
        ASSERT_EQ(writer.calls.size(), 2u);
        writer.answer(0, "Late words.");
        EXPECT_TRUE(screen.writing()) << "writing belongs to the newer request";
        EXPECT_EQ(screen.draft(), before);
        EXPECT_FALSE(screen.notice());
        // The live request is still answerable after the late one was ignored. If the late answer
        // had cleared the pending state, this refusal would have nothing left to end.
        writer.refuse(0 + 1, Error::AlreadyAnswered);
        EXPECT_FALSE(screen.writing());
        controller.reset();
    }
}

// The answer belongs to a conversation state that no longer exists, so it is neither shown nor
// saved, and no notice mentions it. The typed words survive in both cases.
TEST_F(ConversationFixture, AResultForAChangedOrVanishedConversationIsDroppedSilently)
{
    for (const bool vanishes : {false, true}) {
        SCOPED_TRACE(vanishes ? "vanished" : "new message");
        writer.calls.clear();
        start({asking()});
        ConversationController &screen = open();
        screen.setDraft("My own words");   // edited, so a revision change keeps them
        screen.newDraft();
        if (vanishes)
            publish({});
        else
            publish({chat({incoming("m1", "Can you send the report?", base - 60), incoming("m2", "Hello?", base - 10)})});
        writer.answer(0, "Stale words.");
        EXPECT_EQ(screen.draft(), "My own words");
        EXPECT_FALSE(screen.notice());
        EXPECT_FALSE(screen.writing());
        // The error comes from the revision change, not from the dropped answer. A vanished
        // conversation has no newer version to warn about, so that case expects no error at all.
        EXPECT_EQ(screen.error(), vanishes ? std::nullopt : std::optional<QString>(ConversationController::changedWithEdits));
        EXPECT_FALSE(saved());
        controller.reset();
    }
}

// A restyle would only reword text that answers an older message, so it is refused before the
// writer is called. A new draft has no such tie to the old words and stays available.
TEST_F(ConversationFixture, RestyleRefusesAStaleDraft)
{
    start({asking()});
    ConversationController &screen = open();
    screen.setDraft("Edited");
    publish({chat({incoming("m1", "Can you send the report?", base - 60), incoming("m2", "Hello?", base - 10)})});
    screen.applyTone("Warm");
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_EQ(screen.error(), ConversationController::changedBeforeRestyle);
    // A new draft is allowed and brings the draft up to date.
    screen.newDraft();
    writer.answer(0, "Fresh words.");
    // The draft now carries the revision of the two-message conversation. Had it kept the old one,
    // useDraft() would refuse these fresh words as stale.
    EXPECT_EQ(screen.draftRevision(), shown().revision());
    EXPECT_FALSE(screen.error());
}

// ---------------------------------------------------------------------------------------
// Changes underneath

TEST_F(ConversationFixture, ARevisionChangeReloadsAnUntouchedDraftAndGuardsAnEditedOne)
{
    grantCalendars();
    struct Case {
        const char *name;
        bool edit;
        bool proposal;
        bool keepsText;
    };
    const Case cases[] = {
        {"untouched", false, false, false},
        {"edited", true, false, true},
        {"carrying a proposal", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start({asking("Are you free for lunch next week?")});
        if (c.proposal)   // loaded with its proposal: the text itself is untouched
            model->saveDraft(*BatchReplyDraft::from(shown(), "Would 9 work?"), true,
                             QList<TimeSlot>{TimeSlot(base + day, base + day + 1800)});
        ConversationController &screen = open();
        if (c.edit)
            screen.setDraft("Mine");
        // Guards the purpose of this row: the text equals the original, so the edit check alone
        // would reload it. What protects it is the proposal marker.
        if (c.proposal)
            ASSERT_EQ(screen.draft(), screen.originalText());
        const QString text = screen.draft();
        const QString oldRevision = screen.draftRevision();
        publish({chat({incoming("m1", "Are you free for lunch next week?", base - 60),
                       incoming("m2", "Thanks", base - 5)})});
        // Slots and the proposal marker are cleared in every row, even where the text is kept,
        // because they were made for the earlier revision.
        EXPECT_TRUE(screen.timeSlots().isEmpty());
        EXPECT_TRUE(screen.proposalDraft().isEmpty());
        if (c.keepsText) {
            EXPECT_EQ(screen.draft(), text);
            // The kept text deliberately stays tied to the old revision. That mismatch is what
            // lets applyTone(), useDraft() and saveEditsOnLeave() recognise it as stale later on.
            EXPECT_EQ(screen.draftRevision(), oldRevision);
            EXPECT_EQ(screen.error(), ConversationController::changedWithEdits);
        } else {
            EXPECT_EQ(screen.draft(), model->draftText(shown(), std::nullopt));
            EXPECT_EQ(screen.draftRevision(), shown().revision());
            EXPECT_FALSE(screen.error());
        }
        controller.reset();
    }
}

// A draft stored elsewhere replaces the screen's text only if nothing would be lost: no edit, no
// running write and no proposal. Each of the last three rows sets exactly one of these blockers.
TEST_F(ConversationFixture, ASavedDraftIsAdoptedOnlyByAnUntouchedIdleScreen)
{
    grantCalendars();
    struct Case {
        const char *name;
        int blocker;   // 0 none, 1 edited, 2 writing, 3 proposal
    };
    const Case cases[] = {{"untouched", 0}, {"edited", 1}, {"writing", 2}, {"proposal", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writer.calls.clear();
        start({asking("Are you free for lunch next week?")});
        if (c.blocker == 3)
            model->saveDraft(*BatchReplyDraft::from(shown(), "Would 9 work?"), true,
                             QList<TimeSlot>{TimeSlot(base + day, base + day + 1800)});
        ConversationController &screen = open();
        if (c.blocker == 1)
            screen.setDraft("Mine");
        if (c.blocker == 2)
            screen.newDraft();
        // Taken after the blocker is applied and before the other save, so it holds the text that
        // must survive. In the writing row this is still the loaded draft, as no answer has
        // arrived.
        const QString before = screen.draft();
        // Another part of the app stores a draft for this conversation.
        model->saveDraft(*BatchReplyDraft::from(shown(), "Prepared elsewhere"), true, std::nullopt);
        // Confirms that the store did change. Otherwise the blocked rows would pass simply because
        // there was nothing to adopt.
        ASSERT_EQ(saved()->text, "Prepared elsewhere");
        if (c.blocker == 0) {
            EXPECT_EQ(screen.draft(), "Prepared elsewhere");
            EXPECT_EQ(screen.originalText(), "Prepared elsewhere");
            EXPECT_FALSE(screen.notice());
        } else {
            EXPECT_EQ(screen.draft(), before);
        }
        controller.reset();
    }
}

// Leaving stores a draft only if it differs from the original, is not empty and matches the
// current revision. The empty and stale rows are both edits, so they show that an edit alone is
// not enough.
TEST_F(ConversationFixture, LeavingSavesOnlyAnEditedCurrentDraft)
{
    grantCalendars();
    struct Case {
        const char *name;
        int change;   // 0 unchanged, 1 emptied, 2 stale, 3 edited, 4 proposal
        bool saves;
        bool withSlots;
    };
    const Case cases[] = {
        {"unchanged", 0, false, false}, {"empty", 1, false, false},         {"stale", 2, false, false},
        {"edited", 3, true, false},     {"with a proposal", 4, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start({asking("Are you free for lunch next week?")});
        ConversationController &screen = open();
        if (c.change == 1)
            screen.setDraft(QString());
        if (c.change == 2) {
            screen.setDraft("Mine");
            publish({chat({incoming("m1", "Are you free for lunch next week?", base - 60),
                           incoming("m2", "Thanks", base - 5)})});
        }
        if (c.change == 3)
            screen.setDraft("My own words");
        // The proposal text is put in by the screen and not typed, yet it counts as an edit when
        // leaving. Its slots must be saved with it, so that a reopened draft can still check its
        // times.
        if (c.change == 4) {
            screen.findFreeTimes();
            screen.addTimesToReply();
        }
        screen.newDraft();   // a write still running is abandoned by leaving
        screen.saveEditsOnLeave();
        EXPECT_FALSE(screen.writing());
        const auto stored = saved();
        EXPECT_EQ(stored.has_value(), c.saves);
        if (stored) {
            EXPECT_EQ(stored->text, screen.draft());
            EXPECT_EQ(stored->manuallyEdited, true);
            EXPECT_EQ(stored->proposedSlots.has_value(), c.withSlots);
            if (c.withSlots)
                EXPECT_EQ(*stored->proposedSlots, screen.timeSlots());
        }
        controller.reset();
        // The model goes as well as the screen, since this test judges what is stored. The next
        // case then starts with a new model and an empty list of requests.
        model.reset();
        writer.calls.clear();
    }
}

// ---------------------------------------------------------------------------------------
// Review, copy, booking

TEST_F(ConversationFixture, UseDraftRefusesWhatCannotBeSentOrCopied)
{
    grantCalendars();
    struct Case {
        const char *name;
        std::function<void(ConversationFixture &, ConversationController &)> arrange;
        std::optional<QString> target;
        QString error;
    };
    const std::vector<Case> cases = {
        {"only white space",
         [](ConversationFixture &, ConversationController &s) { s.setDraft(" \n\t "); }, std::nullopt,
         ConversationController::refreshDraft},
        {"stale",
         [](ConversationFixture &f, ConversationController &s) {
             s.setDraft("Mine");
             f.publish({chat({incoming("m1", "Lunch next week?", base - 60), incoming("m2", "Hi", base - 5)})});
         },
         std::nullopt, ConversationController::refreshDraft},
        {"targeted message gone",
         [](ConversationFixture &f, ConversationController &s) {
             // Reloaded against a conversation whose targeted message was replaced.
             f.publish({chat({incoming("m9", "Lunch next week?", base - 60)})});
             // Loading again gives the draft the current revision, so the stale check passes. Only
             // m1 is missing, as m9 took its place, and the refusal has to come from the target
             // check.
             s.loadDraft();
             s.setDraft("Words");
         },
         QStringLiteral("m1"), ConversationController::requestGone},
        {"proposed times taken",
         [](ConversationFixture &f, ConversationController &s) {
             s.findFreeTimes();
             s.addTimesToReply();
             const TimeSlot first = s.timeSlots().first();
             // The event covers exactly the first proposed slot. One taken slot is enough to
             // refuse the whole draft, even though the other proposed times are still free.
             f.env.events->addEvent("home", first.start, first.end);
         },
         std::nullopt, CalendarService::description(CalendarService::CalendarError::conflict)},
        {"proposed times passed",
         [](ConversationFixture &f, ConversationController &s) {
             s.findFreeTimes();
             s.addTimesToReply();
             // One minute past the start of the earliest slot. Nothing occupies that time, so the
             // expected answer is stale and not conflict.
             f.env.clock.setNow(s.timeSlots().first().start + 60);
         },
         std::nullopt, CalendarService::description(CalendarService::CalendarError::stale)},
    };
    for (const Case &c : cases) {
        for (const bool send : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (send ? " / send" : " / copy"));
            // The last row moves the clock forward and its second run needs it back at base.
            // Without this, its search would begin from the moved time.
            env.clock.setNow(base);
            start({chat({incoming("m1", "Lunch next week?", base - 60)})});
            ConversationController &screen = open("chat-1", c.target);
            c.arrange(*this, screen);
            screen.useDraft(shown(), send);
            EXPECT_EQ(screen.error(), c.error);
            EXPECT_FALSE(screen.composerPayload());
            EXPECT_TRUE(pasted.isEmpty());
            controller.reset();
        }
    }
}

// An error from an earlier action must not stay beside a success notice. Searching without
// calendar access is used to raise one, because it leaves the draft itself usable.
TEST_F(ConversationFixture, ASuccessfulCopyOrHandOffClearsAnEarlierError)
{
    const QString refused = CalendarService::description(CalendarService::CalendarError::access);
    for (const bool send : {false, true}) {
        SCOPED_TRACE(send ? "hand-off" : "copy");
        start({asking()});
        ConversationController &screen = open();
        screen.findFreeTimes();   // no calendar access
        ASSERT_EQ(screen.error(), refused);
        screen.useDraft(shown(), send);
        if (send) {
            ASSERT_TRUE(screen.composerPayload());
            // Sending only prepares the payload for the review sheet. The outcome comes back
            // through this call, so the hand-off is not announced as submitted before it.
            screen.reviewFinished(MessageReviewResult::submitted(), screen.draft());
            EXPECT_EQ(screen.notice(), ConversationController::submitted);
        } else {
            EXPECT_EQ(screen.notice(), ConversationController::copied);
        }
        EXPECT_FALSE(screen.error());
    }
}

// White space is ignored when deciding whether a draft is usable, but the text itself is passed on
// as typed. Here the two leading spaces and the final line break must reach both the pasteboard
// and the payload.
TEST_F(ConversationFixture, CopyAndSendUseTheUntrimmedDraft)
{
    start({asking()});
    ConversationController &screen = open();
    screen.setDraft("  Sure thing.\n");
    screen.useDraft(shown(), false);
    EXPECT_EQ(pasted, QStringList{"  Sure thing.\n"});
    EXPECT_EQ(screen.notice(), ConversationController::copied);

    QSignalSpy review(&screen, &ConversationController::reviewRequested);
    screen.useDraft(shown(), true);
    ASSERT_TRUE(screen.composerPayload());
    EXPECT_EQ(review.size(), 1);
    // A copy, not a reference: the next useDraft() replaces the payload, and the id of the first
    // sheet is needed again to test a late close.
    const auto payload = *screen.composerPayload();
    EXPECT_EQ(payload.text, "  Sure thing.\n");
    EXPECT_EQ(payload.recipients, QStringList{them});
    EXPECT_EQ(payload.name, "Sam");
    EXPECT_EQ(payload.revision, shown().revision());
    EXPECT_TRUE(screen.reviewIsCurrent());

    // Each opening is a new sheet.
    screen.useDraft(shown(), true);
    EXPECT_NE(screen.composerPayload()->id, payload.id);

    // A new message makes the open review refuse.
    publish({chat({incoming("m1", "Can you send the report?", base - 60), incoming("m2", "Hi", base - 5)})});
    // The open sheet is not closed by a new message. Its payload keeps the revision it was made
    // with, and reviewIsCurrent() compares that with the conversation as it is now.
    EXPECT_FALSE(screen.reviewIsCurrent());
    // Closing goes by id because the close of an earlier sheet may be reported after the next one
    // has opened. Clearing without comparing ids would take away the payload still in use.
    screen.reviewClosed(payload.id);
    EXPECT_TRUE(screen.composerPayload()) << "closing an older sheet leaves the current one";
    screen.reviewClosed(screen.composerPayload()->id);
    EXPECT_FALSE(screen.composerPayload());
}

TEST_F(ConversationFixture, SendingInTheSampleInboxDoesNothing)
{
    start({});
    model->enterDemo();
    ConversationController &screen = open("maya");
    // A draft with text rules out the refusal for empty words. The silence checked below, with no
    // payload, error or notice, then comes from the sample inbox itself.
    ASSERT_FALSE(screen.draft().isEmpty());
    screen.useDraft(*screen.conversation(), true);
    EXPECT_FALSE(screen.composerPayload());
    EXPECT_FALSE(screen.error());
    EXPECT_FALSE(screen.notice());
}

TEST_F(ConversationFixture, TheReviewOutcomeComesBackWithTheSheetsText)
{
    start({asking()});
    ConversationController &screen = open();
    // The text may have been edited in the sheet, so the screen takes it over whatever the
    // outcome. A failure sets the error, and the cancellation after it sets the notice without
    // clearing that error.
    screen.reviewFinished(MessageReviewResult::failed("Messages did not confirm sending: busy"), "Edited in sheet");
    screen.reviewFinished(MessageReviewResult::cancelled(), "Edited again");
    EXPECT_EQ(screen.draft(), "Edited again");
    EXPECT_EQ(screen.error(), "Messages did not confirm sending: busy");
    EXPECT_EQ(screen.notice(), ConversationController::notSent);
    screen.reviewFinished(MessageReviewResult::submitted(), "Edited again");
    EXPECT_EQ(screen.notice(), ConversationController::submitted);
}

// Booking takes two steps: startBooking() asks for confirmation and confirmBooking() checks the
// slot again and saves. The pending booking is cleared after success, conflict, dismissal and a
// vanished conversation alike.
TEST_F(ConversationFixture, BookingAddsOneEventAndRefusesTheSecond)
{
    grantCalendars();
    start({asking("Are you free for lunch next week?")});
    ConversationController &screen = open();
    screen.findFreeTimes();
    const TimeSlot slot = screen.timeSlots().first();

    QSignalSpy asked(&screen, &ConversationController::bookingRequested);
    screen.startBooking(slot);
    EXPECT_EQ(asked.size(), 1);
    screen.confirmBooking();
    EXPECT_FALSE(screen.booking());
    EXPECT_EQ(screen.notice(), ConversationController::booked);
    ASSERT_EQ(env.events->saved.size(), 1);
    EXPECT_EQ(env.events->saved[0].title, "Meet with Sam");

    // The slot is still in the list from the earlier search, but the event just saved now occupies
    // it. The check at confirmation finds that conflict, which keeps a repeated booking from
    // creating a second event.
    screen.startBooking(slot);
    screen.confirmBooking();
    EXPECT_FALSE(screen.booking());
    EXPECT_EQ(screen.error(), CalendarService::description(CalendarService::CalendarError::conflict));
    EXPECT_EQ(env.events->saved.size(), 1);

    // Dismissed: nothing booked.
    screen.startBooking(slot);
    screen.cancelBooking();
    EXPECT_FALSE(screen.booking());

    // The conversation left the snapshot: nothing booked, nothing said.
    screen.startBooking(screen.timeSlots().last());
    const auto before = screen.notice();
    publish({});
    screen.confirmBooking();
    EXPECT_FALSE(screen.booking());
    EXPECT_EQ(env.events->saved.size(), 1);
    EXPECT_EQ(screen.notice(), before);
}

// Access is granted and searching works, so permission is not what stops the booking.
// startBooking() has to stop before emitting its signal, and confirming afterwards finds nothing
// pending.
TEST_F(ConversationFixture, TheSampleInboxBooksNothingEvenWithCalendarAccess)
{
    grantCalendars();
    start({});
    model->enterDemo();
    ConversationController &screen = open("maya");
    screen.findFreeTimes();
    ASSERT_FALSE(screen.timeSlots().isEmpty()) << "searching still works";

    QSignalSpy asked(&screen, &ConversationController::bookingRequested);
    screen.startBooking(screen.timeSlots().first());
    screen.confirmBooking();
    EXPECT_EQ(asked.size(), 0);
    EXPECT_FALSE(screen.booking());
    EXPECT_TRUE(env.events->saved.isEmpty());
    EXPECT_FALSE(screen.notice());
    EXPECT_FALSE(screen.error());
}

// ---------------------------------------------------------------------------------------
// Scheduling and status

TEST_F(ConversationFixture, FindingTimesFillsOrExplainsAndNeedsAccess)
{
    start({asking("Are you free for lunch next week?")});
    ConversationController &screen = open();
    screen.findFreeTimes();
    EXPECT_EQ(screen.error(), CalendarService::description(CalendarService::CalendarError::access));
    EXPECT_TRUE(screen.timeSlots().isEmpty());

    // The screen is dropped before the model it works with, and access is granted before both are
    // built again. The second half then begins with a fresh conversation and no leftover error.
    controller.reset();
    model.reset();
    grantCalendars();
    start({asking("Are you free for lunch next week?")});
    ConversationController &granted = open();
    granted.findFreeTimes();
    EXPECT_EQ(granted.timeSlots().size(), 3);
    EXPECT_FALSE(granted.error());
    EXPECT_FALSE(granted.notice());

    // Everything busy for the next week and beyond.
    env.events->addEvent("home", base - day, base + 9 * day);
    // A repeated search replaces the earlier result instead of adding to it. The three slots found
    // before disappear, and an empty result is explained by a notice, not an error, since the
    // search itself worked.
    granted.findFreeTimes();
    EXPECT_TRUE(granted.timeSlots().isEmpty());
    EXPECT_EQ(granted.notice(), ConversationController::noTimes);
}

TEST_F(ConversationFixture, AddingTimesReplacesTheDraftWithTheProposal)
{
    grantCalendars();
    struct Case {
        const char *name;
        Conversation conversation;
        bool apology;
    };
    // The first two rows differ only in age and place the apology limit somewhere between 2 and 8
    // days. The third ends with the user's own message, where there is no late answer to apologise
    // for.
    const Case cases[] = {
        {"answered 8 days late", asking("Lunch sometime?", 8 * day), true},
        {"answered 2 days late", asking("Lunch sometime?", 2 * day), false},
        {"own latest message", chat({incoming("m1", "Lunch?", base - 3 * hour), mine("m2", "Let me check", base - hour)}),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start({c.conversation});
        ConversationController &screen = open();
        // Typed text does not protect the draft here. Adding times is an explicit request, so the
        // proposal replaces these words completely.
        screen.setDraft("Something I typed");
        screen.findFreeTimes();
        ASSERT_EQ(screen.timeSlots().size(), 3);
        screen.addTimesToReply();
        const QString proposal = Scheduler::proposalText(screen.timeSlots(), "America/New_York");
        if (c.apology) {
            // The apology comes first and the proposal last. Checking both ends, and that the
            // whole is not just the proposal, avoids fixing how the two are joined.
            EXPECT_TRUE(screen.draft().startsWith(Drafts::delayApology()));
            EXPECT_TRUE(screen.draft().endsWith(proposal));
            EXPECT_NE(screen.draft(), proposal);
        } else {
            EXPECT_EQ(screen.draft(), proposal);
        }
        // The marker holds the complete draft including any apology, not just the part listing the
        // times.
        EXPECT_EQ(screen.proposalDraft(), screen.draft());
        EXPECT_EQ(screen.draftRevision(), shown().revision());
        EXPECT_FALSE(saved() && saved()->text == screen.draft()) << "nothing is saved until leaving";
        controller.reset();
    }
}

// The screen keeps two lists: timeSlots() from the latest search and proposalSlots() from the
// text. Using the draft must check the second, because those are the times the other person will
// read.
TEST_F(ConversationFixture, UsingTheDraftChecksTheTimesItProposesNotTheLatestSearch)
{
    ConversationController &screen = proposeTimes(asking("Lunch sometime?"));
    const QList<TimeSlot> proposed = screen.timeSlots();
    ASSERT_EQ(proposed.size(), 3);
    EXPECT_EQ(screen.proposalSlots(), proposed);

    // A proposed time is taken; the next search offers other times that are free.
    env.events->addEvent("home", proposed.first().start, proposed.first().end);
    screen.findFreeTimes();
    ASSERT_FALSE(screen.timeSlots().isEmpty());
    // Makes sure the lists have really parted. If both held the same slots, the conflict below
    // would not show which of them was checked.
    ASSERT_NE(screen.timeSlots(), proposed);
    EXPECT_EQ(screen.proposalSlots(), proposed);
    for (const bool send : {false, true}) {
        screen.useDraft(shown(), send);
        EXPECT_EQ(screen.error(), CalendarService::description(CalendarService::CalendarError::conflict));
    }
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_FALSE(screen.composerPayload());
}

TEST_F(ConversationFixture, AnEmptySearchAfterAProposalLeavesItUsableAndSaved)
{
    ConversationController &screen = proposeTimes(asking("Lunch sometime?"));
    const QList<TimeSlot> proposed = screen.timeSlots();
    const QString proposal = screen.draft();

    SchedulingPreferences none = model->calendar()->preferences();
    // With no weekday allowed, a search finds nothing although the calendar is free. The proposed
    // times therefore stay valid, and only the list of offers becomes empty.
    none.weekdays.clear();
    model->calendar()->setPreferences(none);
    screen.findFreeTimes();
    ASSERT_TRUE(screen.timeSlots().isEmpty());
    EXPECT_EQ(screen.notice(), ConversationController::noTimes);

    screen.useDraft(shown(), false);
    EXPECT_FALSE(screen.error());
    EXPECT_EQ(pasted, QStringList{proposal});

    // Adding words after the proposal does not detach its times. They are saved with the edited
    // text although the latest search is empty, so the reopened screen can check them again.
    screen.setDraft(proposal + " Or name a day.");
    screen.saveEditsOnLeave();
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->proposedSlots, proposed) << "the times the draft proposes are saved with it";

    ConversationController &reopened = open();
    EXPECT_EQ(reopened.proposalSlots(), proposed);
    reopened.useDraft(shown(), false);
    EXPECT_FALSE(reopened.error());
    EXPECT_EQ(pasted.size(), 2);
}

TEST_F(ConversationFixture, AddingTakenTimesLeavesTheDraft)
{
    grantCalendars();
    start({asking("Lunch sometime?")});
    ConversationController &screen = open();
    screen.findFreeTimes();
    screen.setDraft("Mine");
    // The last offered slot is taken after the search, so the list on screen is out of date.
    // Adding times checks all of them first and changes nothing if one fails, instead of proposing
    // the remaining two.
    const TimeSlot last = screen.timeSlots().last();
    env.events->addEvent("home", last.start, last.end);
    screen.addTimesToReply();
    EXPECT_EQ(screen.error(), CalendarService::description(CalendarService::CalendarError::conflict));
    EXPECT_EQ(screen.draft(), "Mine");
    EXPECT_TRUE(screen.proposalDraft().isEmpty());
}

TEST_F(ConversationFixture, ConnectingCalendarsReportsARefusalAndAllowsSearchingAfterAGrant)
{
    using Kind = EventStore::AccessAnswer::Kind;
    env.events->addCalendar(QStringLiteral("home"));
    env.events->defaultCalendarID = QStringLiteral("home");
    // Holding the answer separates the request from its result. An answer given at once would hide
    // a screen that reports an error too early or misses a late reply.
    env.events->holdAnswers = true;   // the answer arrives after connect returns
    start({asking("Lunch sometime?")});
    ConversationController &screen = open();

    env.events->nextAnswer = {Kind::Refused, {}};
    screen.connectCalendar();
    EXPECT_FALSE(screen.error()) << "nothing is said before the answer";
    env.events->releaseAnswers();
    EXPECT_EQ(screen.error(), CalendarService::refusedSentence);

    env.events->nextAnswer = {Kind::Granted, {}};
    screen.connectCalendar();
    env.events->releaseAnswers();
    EXPECT_TRUE(model->calendar()->authorized());
    // Connecting reports only a refusal. The old sentence stays until the next successful action,
    // here the search below, which clears it.
    EXPECT_EQ(screen.error(), CalendarService::refusedSentence) << "a grant does not clear the screen's error";
    screen.findFreeTimes();
    EXPECT_EQ(screen.timeSlots().size(), 3);
    EXPECT_FALSE(screen.error());
}

// The check is on the number of access requests, so even an unanswered system prompt would fail
// it. The screen has to stop before asking the event store.
TEST_F(ConversationFixture, ConnectingIsOffInTheSampleInbox)
{
    start({});
    model->enterDemo();
    ConversationController &screen = open("maya");
    screen.connectCalendar();
    EXPECT_EQ(env.events->accessRequests, 0);
}

TEST_F(ConversationFixture, TheMeetingLengthStaysOnTheGridAndIsShared)
{
    start({asking()});
    ConversationController &screen = open();
    // Each pair is the asked and the kept value: results are multiples of 15 from 15 to 180. 50
    // becomes 45, which is both the next step down and the nearest one, and 195 is cut to 180. The
    // value lives in the calendar preferences, so it applies beyond this screen.
    const std::pair<int, int> cases[] = {{0, 15}, {15, 15}, {50, 45}, {180, 180}, {195, 180}, {90, 90}};
    for (const auto &[asked, kept] : cases) {
        screen.setMeetingMinutes(asked);
        EXPECT_EQ(model->calendar()->preferences().durationMinutes, kept) << asked;
    }
}

TEST_F(ConversationFixture, StatusActionsRecordTheStateAndCloseWhenItLeavesTheList)
{
    using A = ConversationController::StatusAction;
    struct Case {
        A action;
        AttentionState state;
        std::optional<double> until;
        bool closes;
    };
    // The until values are seconds added to the current time. Snoozing until tomorrow means 86400
    // seconds, a full 24 hours from the action and not the next morning.
    const Case cases[] = {
        {A::MarkHandled, AttentionState::Handled, std::nullopt, true},
        {A::SnoozeUntilTomorrow, AttentionState::Snoozed, 86400, true},
        {A::SnoozeForAWeek, AttentionState::Snoozed, 604800, true},
        {A::WaitingOnThem, AttentionState::Waiting, std::nullopt, true},
        {A::NeedsMyReply, AttentionState::Reply, std::nullopt, false},
        {A::MakeAPlan, AttentionState::Scheduling, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(AttentionStates::title(c.state).toStdString());
        start({asking()});
        // Set to 21 hours after base, so the expected time depends on the moment of the action.
        // The one-day snooze must end at base + 45 hours; counting from base or from a fixed hour
        // of the day would give another result.
        env.clock.setNow(base + 21 * hour);
        ConversationController &screen = open();
        QSignalSpy close(&screen, &ConversationController::closeRequested);
        screen.setStatus(c.action);
        ASSERT_EQ(model->snapshot().dispositions.size(), 1);
        const Disposition d = model->snapshot().dispositions.first();
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(d.revision, shown().revision());
        EXPECT_EQ(d.until, c.until ? std::optional<double>(base + 21 * hour + *c.until) : std::nullopt);
        // Handled, snoozed and waiting conversations no longer need the user, so the screen asks
        // to close. Reply and scheduling keep it open because the work goes on there.
        EXPECT_EQ(close.size(), c.closes ? 1 : 0);
        controller.reset();
        env.clock.setNow(base);
    }
}

// ---------------------------------------------------------------------------------------
// What the screen derives

TEST(ConversationPresentation, ControlsFollowWritingTextRevisionAndTarget)
{
    struct Case {
        const char *name;
        P::Inputs in;
        P::Controls expected;   // chips, new draft, copy, send
    };
    const P::Inputs ready{true, true, false, false, "Hi", "r1", "r1"};
    // Copies the ready state and changes one field, so each row shows the effect of a single input
    // and a failure points straight at it.
    auto with = [&](auto change) {
        P::Inputs in = ready;
        change(in);
        return in;
    };
    // These flags are looser than useDraft(). A single space or a stale draft leaves copy and send
    // enabled, and useDraft() then refuses with a message the user can read. Restyling is
    // different: a stale draft switches the chips off here.
    const Case cases[] = {
        {"ready", ready, {true, true, true, true}},
        {"writing", with([](P::Inputs &i) { i.writing = true; }), {false, false, false, false}},
        {"empty draft", with([](P::Inputs &i) { i.draft.clear(); }), {false, true, false, false}},
        {"single space counts", with([](P::Inputs &i) { i.draft = " "; }), {true, true, true, true}},
        {"stale draft", with([](P::Inputs &i) { i.revision = "r2"; }), {false, true, true, true}},
        {"no target", with([](P::Inputs &i) { i.hasTarget = false; }), {false, false, true, true}},
        {"sample inbox", with([](P::Inputs &i) { i.demo = true; }), {true, true, true, false}},
    };
    for (const Case &c : cases) {
        const P::Controls got = P::controls(c.in);
        EXPECT_EQ(got, c.expected) << c.name << ": chips " << got.toneChips << " new " << got.newDraft << " copy "
                                   << got.copy << " send " << got.reviewAndSend;
    }
}

TEST(ConversationPresentation, TrailingElementAndSchedulingSection)
{
    // A running write wins over the state, so progress is shown even where the times button would
    // be. The section itself appears for the scheduling state or whenever slots exist, as the last
    // line shows with a reply state.
    EXPECT_EQ(P::trailing(true, AttentionState::Scheduling), P::Trailing::Progress);
    EXPECT_EQ(P::trailing(false, AttentionState::Scheduling), P::Trailing::FindTimes);
    EXPECT_EQ(P::trailing(false, AttentionState::Reply), P::Trailing::Sparkles);
    EXPECT_TRUE(P::showsScheduling(AttentionState::Scheduling, {}));
    EXPECT_FALSE(P::showsScheduling(AttentionState::Reply, {}));
    EXPECT_TRUE(P::showsScheduling(AttentionState::Reply, {TimeSlot(1, 2)}));
}

TEST(ConversationPresentation, MessageWindowAndSenderLines)
{
    QList<Message> many;
    // Forty messages against a window of twelve: 40 - 12 = 28, so the window runs from m28 to m39
    // in the original order. A shorter conversation is returned whole, without padding.
    for (int i = 0; i < 40; ++i)
        many.append(incoming(QString("m%1").arg(i), "x", base + i));
    const QList<Message> window = P::messageWindow(chat(many));
    ASSERT_EQ(window.size(), 12);
    EXPECT_EQ(window.first().id, "m28");
    EXPECT_EQ(window.last().id, "m39");
    EXPECT_EQ(P::messageWindow(chat(many.mid(0, 3))).size(), 3);
    EXPECT_EQ(P::messageCountText(12), "12 messages");

    const Conversation oneToOne = chat({incoming("a", "hi", base, them)});
    // The second sender is empty on purpose. In a group the line shows the sender's address as it
    // is, so an empty one stays empty, while a one-to-one chat shows the contact's name.
    const Conversation group = chat({incoming("a", "hi", base, "+15550000002"), incoming("b", "yo", base + 1, "")},
                                    {them, "+15550000002"});
    EXPECT_EQ(P::senderLine(oneToOne, oneToOne.messages[0]), "Sam");
    EXPECT_EQ(P::senderLine(group, group.messages[0]), "+15550000002");
    EXPECT_EQ(P::senderLine(group, group.messages[1]), "") << "no contact name is looked up";
    EXPECT_EQ(P::senderLine(group, mine("c", "me", base)), "You");
}

TEST(ConversationPresentation, FixedTexts)
{
    // The shortening affects the chip's label only. Warm passes through unchanged, so a tone
    // without a shorter form needs no entry of its own.
    EXPECT_EQ(P::chipTitle("Politely decline"), "Decline");
    EXPECT_EQ(P::chipTitle("Warm"), "Warm");
    EXPECT_EQ(P::targetEyebrow(false), "Replying to their latest message");
    EXPECT_EQ(P::targetEyebrow(true), "Replying to this prayer request");
    EXPECT_EQ(P::disclaimer("Label"), "Label. Drafts are suggestions; review the details before sending.");
    EXPECT_EQ(P::sendingNote(true), "Sample draft \u00B7 sending is disabled");
}

TEST_F(ConversationFixture, SlotRowTextsInTheDevicesZone)
{
    // Tue 2026-01-06 14:00 to 14:45 in New York (19:00 UTC).
    const TimePoint start = base + 5 * day + 19 * hour;
    const TimeSlot slot(start, start + 45 * 60);
    EXPECT_EQ(P::slotLengthLine(slot, "America/New_York"), "45 min \u00B7 America/New_York");
    // These calls take no zone, unlike slotLengthLine(), so the expected values depend on the
    // local zone being New York. In UTC the time would read 7:00.
    EXPECT_EQ(P::weekdayBadge(start), "TUE");
    EXPECT_EQ(P::dayOfMonth(start), "6");
    // The character before PM is a narrow no-break space, not an ordinary one. An expected text
    // typed with a normal space looks the same but does not match.
    EXPECT_EQ(P::timeText(start), "2:00\u202FPM");
    EXPECT_EQ(P::dateTimeText(start), "Jan 6, 2026, 2:00\u202FPM");
}
