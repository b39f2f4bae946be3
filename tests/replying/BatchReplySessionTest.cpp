/*
 * Drives a batch reply session through its public calls and checks the records, statuses and saved
 * drafts that result. A test opens a session over the fixture's inbox, changes it by editing,
 * skipping, submitting, preparing or adding proposals, and reads the effect back from the session
 * or the model. The inbox, model, calendar events, queued writer answers and save counts are
 * shared with the fixture, so a change made after opening reaches a session that was built from
 * the earlier state. Row numbers follow the order of the selection, while drafts, statuses and
 * slots are looked up by conversation ID.
 */
#include "replying/BatchReplySession.h"

#include "BatchReplyFixture.h"
#include "replying/Drafts.h"
#include "replying/Scheduler.h"

#include <QSignalSpy>

namespace {

class BatchReplySessionTest : public BatchReplyFixture {
protected:
    // An empty selection stands for the whole current snapshot. A test that wants a session
    // without records therefore has to pass a conversation that yields none, such as "d".
    std::unique_ptr<BatchReplySession> open(QList<Conversation> selection = {}, QHash<QString, QString> targets = {})
    {
        if (selection.isEmpty())
            selection = model->snapshot().conversations;
        return std::make_unique<BatchReplySession>(*model, selection, std::move(targets));
    }

    // Keeps the order of the records, so comparing the result checks order and duplicates as well
    // as membership.
    static QStringList ids(const QList<BatchReplyDraft> &records)
    {
        QStringList list;
        for (const auto &r : records)
            list << r.conversationID;
        return list;
    }

    // Asks the model rather than the session, so an empty result means that no draft was found for
    // the conversation as it stands now.
    std::optional<PreparedDraft> stored(const QString &id) const { return model->preparedDraft(conversation(id), {}); }

    void writerAvailable()
    {
        env.model->setAvailable(true);
    }

    // Runs the event loop until preparation ends and returns false after 5 seconds. It also
    // returns true at once when no run was started, which is why some tests check preparing()
    // first.
    bool settle(BatchReplySession &s) { return QTest::qWaitFor([&] { return !s.preparing(); }, 5000); }
};

// ---- creation

TEST_F(BatchReplySessionTest, OneRecordPerAnswerableConversationWithItsTemplateOrStoredDraft)
{
    // The draft has to be stored before the session opens, because its text is expected in the
    // freshly built record. The last argument is a list that is present but empty, which differs
    // from giving no list.
    storeDraft("c", "Yes, 12 Elm Street.", true, QList<TimeSlot>{});
    const Conversation a = conversation("a");
    // The order c, a, d, a differs from the inbox order, so the expected c, a shows that records
    // follow the selection and that the first mention of a duplicate sets its place.
    const QList<Conversation> selection = {conversation("c"), a, conversation("d"), a};
    auto s = open(selection);

    // Dee's latest message is the user's own; Ana given twice counts once.
    EXPECT_EQ(ids(s->items()), (QStringList{"c", "a"}));
    EXPECT_EQ(s->items()[0].text, "Yes, 12 Elm Street.");
    EXPECT_EQ(s->items()[1].text, model->draftText(a, std::nullopt));
    EXPECT_FALSE(s->items()[1].text.isEmpty());
    // The draft was stored with the manually edited flag set, so its record starts as edited
    // without any setText call. Ana's starter text does not count as an edit.
    EXPECT_EQ(s->edited(), QSet<QString>{"c"});
    // An empty list of proposals carried by the stored draft still counts as carried.
    ASSERT_TRUE(s->proposedSlots().contains("c"));
    EXPECT_TRUE(s->proposedSlots()["c"].isEmpty());
    EXPECT_TRUE(s->statuses().isEmpty());
    EXPECT_FALSE(s->notice());
    EXPECT_FALSE(s->preparing());
}

TEST_F(BatchReplySessionTest, AnExplicitTargetAnswersThatMessage)
{
    QList<Conversation> next = model->snapshot().conversations;
    // Message a0 is 90 minutes old and a1 only 10, so the target named below is not the latest
    // message. A session that ignored the target map and took the latest would fail here.
    next[0] = Conversation("a", "Ana", {handle("a")},
                           {Message("a0", "Please pray for my sister's surgery", now() - 90 * minute, false, true, handle("a")),
                            Message("a1", "Can you send me the notes from Tuesday?", now() - 10 * minute, false, true,
                                    handle("a"))});
    show(next);
    auto s = open({conversation("a")}, {{"a", "a0"}});
    ASSERT_EQ(s->items().size(), 1);
    EXPECT_EQ(s->items()[0].targetMessageID, "a0");
    EXPECT_TRUE(s->items()[0].explicitlyTargeted);
    EXPECT_EQ(s->items()[0].targetText, "Please pray for my sister's surgery");
    EXPECT_EQ(s->explicitTarget("a"), "a0");
}

// ---- readiness, editing, skipping and saving

TEST_F(BatchReplySessionTest, ReadyRecordsLeaveOutSubmittedSkippedBlankAndChanged)
{
    // One change to a fresh session, with the IDs that should still be ready afterwards, in record
    // order.
    struct Case {
        const char *name;
        std::function<void(BatchReplySession &)> act;
        QStringList ready;
    };
    // With the whole inbox open, rows 0, 1 and 2 are a, b and c. So toggleSkip(1) acts on Ben and
    // setText(2, ...) on Cy.
    const std::vector<Case> cases = {
        {"as built", [](BatchReplySession &) {}, {"a", "b", "c"}},
        {"skipped", [](BatchReplySession &s) { s.toggleSkip(1); }, {"a", "c"}},
        {"skipped and included again", [](BatchReplySession &s) { s.toggleSkip(1); s.toggleSkip(1); }, {"a", "b", "c"}},
        {"submitted", [](BatchReplySession &s) { s.markSubmitted("a"); }, {"b", "c"}},
        {"only spaces and line breaks", [](BatchReplySession &s) { s.setText(2, " \n\t\n "); }, {"a", "b"}},
        {"conversation changed", [this](BatchReplySession &) { arrive("b"); }, {"a", "c"}},
    };
    for (const Case &c : cases) {
        // Puts the original inbox back before each case. The case that calls arrive changes the
        // model and not just its session, so its message would otherwise reach any case placed
        // after it.
        show(inbox);
        auto s = open();
        // The last case changes the model behind the open session, so readyItems has to notice a
        // conversation that moved on after its record was built.
        c.act(*s);
        EXPECT_EQ(ids(s->readyItems()), c.ready) << c.name;
    }
}

TEST_F(BatchReplySessionTest, EditsMarkTheRecordAndAreSavedOnlyWhenUnsubmitted)
{
    auto s = open();
    QSignalSpy changed(s.get(), &BatchReplySession::changed);
    s->setText(0, s->items()[0].text);   // an unchanged write still counts
    s->setText(1, "Thursday could work");
    s->setText(2, "Saturday, 12 Elm Street");
    s->toggleSkip(1);                      // skipped records are still saved
    s->markSubmitted("c");
    EXPECT_EQ(s->edited(), (QSet<QString>{"a", "b", "c"}));
    EXPECT_FALSE(stored("b")) << "nothing is saved while editing";

    // Read after the edits, so the difference measures finish alone. Records a and b are written
    // once each and the submitted c is left out, which gives 2.
    const int savesBefore = env.saves.value("drafts.enc");
    s->finish();
    EXPECT_EQ(env.saves.value("drafts.enc"), savesBefore + 2);
    ASSERT_TRUE(stored("b"));
    EXPECT_EQ(stored("b")->text, "Thursday could work");
    EXPECT_EQ(stored("b")->manuallyEdited, true);
    // No proposals were added, so the stored draft carries no list at all, unlike a draft that
    // carries an empty one.
    EXPECT_FALSE(stored("b")->proposedSlots);
    EXPECT_TRUE(stored("a"));
    EXPECT_FALSE(stored("c")) << "a submitted record is not saved afterwards";
    // Three setText calls, one skip and one submission make five changes. The bound is a minimum
    // because finish may signal as well.
    EXPECT_GE(changed.count(), 5);
}

TEST_F(BatchReplySessionTest, TheLayoutLinesFollowTheState)
{
    auto s = open();
    EXPECT_EQ(s->countsLine(), "0 submitted \u00B7 3 ready \u00B7 0 skipped");
    EXPECT_EQ(s->startLabel(), "Start sending queue (3)");
    EXPECT_TRUE(s->columnActionsEnabled());
    s->toggleSkip(0);
    s->markSubmitted("b");
    // Of three records a is skipped and b submitted, so one is ready. The start button counts the
    // ready records, not all of them.
    EXPECT_EQ(s->countsLine(), "1 submitted \u00B7 1 ready \u00B7 1 skipped");
    EXPECT_EQ(s->startLabel(), "Start sending queue (1)");

    auto empty = open({conversation("d")});
    EXPECT_TRUE(empty->items().isEmpty());
    EXPECT_EQ(empty->countsLine(), "0 submitted \u00B7 0 ready \u00B7 0 skipped");
    EXPECT_EQ(empty->startLabel(), "Start sending queue (0)");
    EXPECT_FALSE(empty->columnActionsEnabled());
}

TEST_F(BatchReplySessionTest, TheProposalsButtonBelongsToUnsubmittedPlansWithoutAnExplicitTarget)
{
    // Guards the setup: the button expectations below mean something only if Ben's conversation is
    // assessed as a plan.
    ASSERT_EQ(model->assessment(conversation("b")).state, AttentionState::Scheduling);
    auto s = open();
    EXPECT_EQ((QList<bool>{s->showsProposalsButton(0), s->showsProposalsButton(1), s->showsProposalsButton(2)}),
              (QList<bool>{false, true, false}));
    EXPECT_EQ(s->proposalsLabel(1), "Add calendar proposals");
    s->addProposals("b");
    EXPECT_EQ(s->proposalsLabel(1), "Refresh calendar proposals");
    s->markSubmitted("b");
    EXPECT_FALSE(s->showsProposalsButton(1));

    // This is the same conversation that showed the button above, so the explicit target alone
    // accounts for its absence.
    auto targeted = open({conversation("b")}, {{"b", "b1"}});
    EXPECT_FALSE(targeted->showsProposalsButton(0));
}

// ---- preparation

TEST_F(BatchReplySessionTest, WithoutTheWriterPreparationOnlySaysTheStartersAreReady)
{
    auto s = open();
    const QList<BatchReplyDraft> before = s->items();
    s->prepareMissingReplies();
    EXPECT_EQ(s->notice(), BatchReplySession::startersReady);
    // Checked without running the event loop, so the call itself must have given up on a run and
    // left the notice.
    EXPECT_FALSE(s->preparing());
    EXPECT_EQ(s->items(), before);
}

TEST_F(BatchReplySessionTest, PreparationWritesUneditedRecordsAndAdoptsPreparedDrafts)
{
    auto s = open();
    s->setText(0, "My own words");   // edited: never replaced
    // Cy's prepared draft appears after the sheet was built: it is adopted, not rewritten.
    storeDraft("c", "Stored reply for Cy", false);
    writerAvailable();
    // One answer is enough: a is edited and c has a stored draft, which leaves b as the only
    // record that needs the writer.
    env.model->enqueueAnswer("Happy to grab coffee next week.");
    s->prepareMissingReplies();
    EXPECT_TRUE(s->preparing());
    ASSERT_TRUE(settle(*s));

    EXPECT_EQ(s->items()[0].text, "My own words");
    EXPECT_EQ(s->items()[1].text, "Happy to grab coffee next week.");
    EXPECT_EQ(s->statuses().value("b"), BatchReplySession::suggested);
    EXPECT_EQ(s->items()[2].text, "Stored reply for Cy");
    // An adopted draft gets no "suggested" status, since that marks text written during this run.
    EXPECT_FALSE(s->statuses().contains("c"));
    EXPECT_FALSE(s->statuses().contains("a"));
    EXPECT_EQ(env.model->requests().size(), 1) << "one model call, for Ben only";
    ASSERT_TRUE(stored("b"));
    EXPECT_EQ(stored("b")->text, "Happy to grab coffee next week.");
    // The writer's text is saved during the run, without finish, and is not flagged as the user's
    // own.
    EXPECT_EQ(stored("b")->manuallyEdited, false);
}

TEST_F(BatchReplySessionTest, AnEditWhileTheWriterWorksKeepsTheUsersText)
{
    auto s = open({conversation("b")});
    writerAvailable();
    env.model->enqueueAnswer("Happy to grab coffee next week.");
    s->prepareMissingReplies();
    QCoreApplication::processEvents();   // the run starts and awaits the writer
    // The edit lands between the request and its answer. The session must check for edits again
    // when the answer arrives, or it would overwrite the user's text and store the wrong draft.
    s->setText(0, "Let me check my week");
    ASSERT_TRUE(settle(*s));
    EXPECT_EQ(s->items()[0].text, "Let me check my week");
    EXPECT_FALSE(s->statuses().contains("b"));
    EXPECT_FALSE(stored("b"));
}

TEST_F(BatchReplySessionTest, DoneDuringARunDropsTheNextTextAndEndsTheRun)
{
    auto s = open();
    writerAvailable();
    // Two answers are queued so that a run which failed to stop would have text for the next
    // record too.
    env.model->enqueueAnswer("First answer");
    env.model->enqueueAnswer("Second answer");
    const QList<BatchReplyDraft> before = s->items();
    s->prepareMissingReplies();
    QCoreApplication::processEvents();
    s->finish();
    // That nothing arrives can only be shown by waiting, so this gives a late answer time to come
    // in before the records are compared.
    QTest::qWait(200);
    EXPECT_EQ(s->items(), before);
    EXPECT_TRUE(s->statuses().isEmpty());
    // The run may or may not have reached its first request when finish ended it, but it must not
    // go on to a second.
    EXPECT_LE(env.model->requests().size(), 1);
    EXPECT_FALSE(stored("a"));
    EXPECT_FALSE(s->preparing()) << "ending the run releases the sheet at once";

    // A sheet shown again can prepare afresh; the ended run's late answer changes nothing.
    env.model->enqueueAnswer("Fresh answer");
    s->prepareMissingReplies();
    EXPECT_TRUE(s->preparing());
    ASSERT_TRUE(settle(*s));
    for (const BatchReplyDraft &record : s->items())
        EXPECT_NE(record.text, "First answer") << record.conversationID.toStdString();
    EXPECT_EQ(s->statuses().value("a"), BatchReplySession::suggested);
}

TEST_F(BatchReplySessionTest, TheSampleInboxPreparesAndSavesNothing)
{
    model->enterDemo();
    auto s = open();
    ASSERT_FALSE(s->items().isEmpty());
    // The writer is made available so that the missing run is due to the sample inbox and not to
    // the lack of a writer. The notice also stays empty, unlike in the test without the writer.
    writerAvailable();
    s->prepareMissingReplies();
    EXPECT_FALSE(s->preparing());
    EXPECT_FALSE(s->notice());
    s->setText(0, "Edited in the sample");
    // Counted after the edit, so the comparison shows that finish, which saves edited records
    // elsewhere, writes nothing here.
    const int saves = env.saves.value("drafts.enc");
    s->finish();
    EXPECT_EQ(env.saves.value("drafts.enc"), saves);
    EXPECT_FALSE(s->columnActionsEnabled());
}

// ---- calendar proposals

class BatchReplyProposalsTest : public BatchReplySessionTest {
protected:
    // The base setup must run first because it provides the inbox and model used here. Cy's
    // message then becomes a second plan beside Ben's, which the reservation test needs. A failed
    // ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        BatchReplySessionTest::SetUp();
        inbox[2] = person("c", "Cy", "Are you free for dinner on Friday?");
        show(inbox);
        ASSERT_EQ(model->assessment(conversation("c")).state, AttentionState::Scheduling);
    }
    // Slots that merely touch do not overlap: for 10 to 11 and 11 to 12, the second comparison is
    // 11 < 11, which is false. An empty list also gives false, so check the sizes before relying
    // on the result.
    static bool overlaps(const QList<TimeSlot> &x, const QList<TimeSlot> &y)
    {
        for (const TimeSlot &a : x)
            for (const TimeSlot &b : y)
                if (a.start < b.end && b.start < a.end)
                    return true;
        return false;
    }
};

TEST_F(BatchReplyProposalsTest, TheProposalSentenceReplacesTheStarterOrFollowsTheText)
{
    struct Case {
        const char *name;
        QString text;
        bool replaced;
    };
    // Only text equal to the starter is replaced. Other text is kept and the proposal follows
    // after a blank line; for empty text the expected result therefore begins with the two line
    // breaks.
    const std::vector<Case> cases = {
        {"starter sentence", Drafts::starter(AttentionState::Scheduling), true},
        {"own text", "Good to hear from you!", false},
        {"empty text", "", false},
    };
    for (const Case &c : cases) {
        auto s = open();
        s->setText(1, c.text);
        s->addProposals("b");
        const QList<TimeSlot> used = s->proposedSlots().value("b");
        ASSERT_EQ(used.size(), 2) << c.name;
        // The sentence is rebuilt from the slots the session reports, so the test depends neither
        // on its wording nor on the current date.
        const QString proposal = Scheduler::proposalText(used);
        EXPECT_EQ(s->items()[1].text, c.replaced ? proposal : c.text + "\n\n" + proposal) << c.name;
        EXPECT_EQ(s->statuses().value("b"), BatchReplySession::calendarChecked) << c.name;
        EXPECT_TRUE(s->edited().contains("b"));
    }
}

TEST_F(BatchReplyProposalsTest, RefreshingReplacesTheOldSentenceOnlyWhereItIsUnchanged)
{
    auto s = open();
    s->setText(1, "Hi Ben.");
    s->addProposals("b");
    const QList<TimeSlot> first = s->proposedSlots().value("b");
    // Taking the first day makes the refresh find other times.
    env.events->addEvent("home", first[0].start - 3600, first[0].end + 3600);
    s->addProposals("b");
    const QList<TimeSlot> second = s->proposedSlots().value("b");
    ASSERT_NE(second, first);
    // Exact equality shows that the first sentence was removed and not left standing before the
    // new one.
    EXPECT_EQ(s->items()[1].text, "Hi Ben.\n\n" + Scheduler::proposalText(second));

    // This text no longer holds the sentence that was inserted, so there is nothing to swap. The
    // refresh still updates the slots and status but leaves the words alone, and the two may then
    // differ.
    s->setText(1, "Hi Ben. How about Monday?");
    env.events->addEvent("home", second[0].start - 3600, second[0].end + 3600);
    s->addProposals("b");
    EXPECT_NE(s->proposedSlots().value("b"), second);
    EXPECT_EQ(s->items()[1].text, "Hi Ben. How about Monday?");
    EXPECT_EQ(s->statuses().value("b"), BatchReplySession::calendarChecked);
}

TEST_F(BatchReplyProposalsTest, TheBulkActionReservesEarlierProposalsAndPassesOverEditedRecords)
{
    auto s = open();
    // Both plans are handled in one call, and the times found for one must be kept from the other,
    // or two people would be offered the same slot.
    s->addProposalsToUneditedPlans();
    const QList<TimeSlot> ben = s->proposedSlots().value("b"), cy = s->proposedSlots().value("c");
    ASSERT_EQ(ben.size(), 2);
    ASSERT_EQ(cy.size(), 2);
    EXPECT_FALSE(overlaps(ben, cy));
    EXPECT_FALSE(s->proposedSlots().contains("a")) << "Ana's conversation is no plan";

    // Skipped records reserve nothing; edited records are left to their row button.
    auto other = open();
    other->addProposals("b");
    other->toggleSkip(1);
    other->setText(0, "Sending them tonight");
    other->addProposals("c");
    // Equality is the proof that nothing was reserved: with Ben skipped, the search for Cy meets
    // the same calendar and finds the same times.
    EXPECT_EQ(other->proposedSlots().value("c"), other->proposedSlots().value("b"));

    auto edited = open();
    edited->setText(2, "Friday is tricky");
    edited->addProposalsToUneditedPlans();
    EXPECT_TRUE(edited->proposedSlots().contains("b"));
    EXPECT_FALSE(edited->proposedSlots().contains("c"));
}

TEST_F(BatchReplyProposalsTest, FailuresLeaveTheTextAndSayWhy)
{
    auto s = open();
    // Every working hour of the coming weeks is taken.
    env.events->addEvent("home", now() - 86400, now() + 70 * 86400);
    const QString before = s->items()[1].text;
    s->addProposals("b");
    EXPECT_EQ(s->statuses().value("b"), BatchReplySession::noFreeTimes);
    EXPECT_EQ(s->items()[1].text, before);
    EXPECT_FALSE(s->proposedSlots().contains("b"));
    // A failed search must not mark the record as edited, since preparation and the bulk action
    // pass over edited records.
    EXPECT_FALSE(s->edited().contains("b"));

    // With no calendar selected the status changes from "no free times" to the calendar service's
    // own description, so the newer failure replaces the older one.
    model->calendar()->setSelectedIDs({});
    s->addProposals("b");
    EXPECT_EQ(s->statuses().value("b"), CalendarService::description(CalendarService::CalendarError::noCalendars));
    EXPECT_EQ(s->items()[1].text, before);
}

TEST_F(BatchReplyProposalsTest, ProposalsAreOnlyForCurrentPlansWithoutAnExplicitTarget)
{
    auto targeted = open({conversation("b")}, {{"b", "b1"}});
    targeted->addProposals("b");
    auto notPlan = open();
    notPlan->addProposals("a");
    auto changed = open();
    // The message has to arrive after the session is opened, because it is the difference from the
    // built record that makes the call do nothing.
    arrive("b", "Or maybe lunch instead?");
    changed->addProposals("b");
    for (BatchReplySession *s : {targeted.get(), notPlan.get(), changed.get()}) {
        EXPECT_TRUE(s->proposedSlots().isEmpty());
        // These refusals are silent, whereas a calendar failure leaves a status on the record.
        EXPECT_TRUE(s->statuses().isEmpty());
    }
}
}
