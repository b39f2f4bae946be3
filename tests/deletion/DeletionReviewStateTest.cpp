// What the deletion review sheet shows for each controller state, decided without a display.
#include "deletion/DeletionReviewState.h"

#include <gtest/gtest.h>

using S = DeletionReviewState;
using State = DeletionItemState;

namespace {
// The fixed "now" of these tests, in seconds. Plans expire 120 seconds later unless a test says
// otherwise.
const TimePoint t0 = 800000000;
const QString planID = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

// The revision comes from the id, so building the same candidate twice gives equal values, which
// the comparison of plan and selection relies on.
DeletionCandidate candidate(const QString &id, const QString &name, QStringList participants)
{
    return DeletionCandidate(id, name, participants, QStringLiteral("rev-") + id);
}

// The four differ in how the shown name relates to the handle: the same number with punctuation,
// the same address in another case, a saved name that is no handle, and a handle shown for a
// conversation with two people.
const DeletionCandidate phone = candidate("chat-a", "+1 (555) 000-0001", {"+15550000001"});
const DeletionCandidate mail = candidate("chat-b", "bea@example.com", {"Bea@Example.com"});
const DeletionCandidate contact = candidate("chat-c", "Cora Lind", {"+15550000009"});
const DeletionCandidate group = candidate("chat-g", "+15550000002", {"+15550000002", "+15550000003"});

// Just the message count varies; the fingerprint is 64 equal letters because these tests need some
// value there and do not look at it.
DeletionStoreIdentity identity(const DeletionCandidate &c, qint64 count)
{
    return DeletionStoreIdentity(c.id, c.participants, count, 0, QString(64, QLatin1Char('a')), 1);
}

// A plan where every candidate is eligible except those given a reason.
DeletionPlan planFor(const QList<DeletionCandidate> &cs, QHash<QString, QString> reasons = {}, bool granted = true,
                     TimePoint expires = t0 + 120)
{
    // Eligible items get a count of 40 plus their position in the plan, skipped ones included, so
    // the first shows 40 and the third 42. A row that took its count from the wrong item would
    // stand out.
    QList<DeletionPlanItem> items;
    for (const DeletionCandidate &c : cs) {
        if (reasons.contains(c.id))
            items.append(DeletionPlanItem(c, std::nullopt, reasons.value(c.id)));
        else
            items.append(DeletionPlanItem(c, identity(c, 40 + items.size())));
    }
    return DeletionPlan(planID, expires, items, granted);
}

// Items are named by position and use their state's name as detail: the second one, if skipped, is
// "Chat 1" with the text "skipped". Tests can therefore predict the stop reason.
DeletionReceipt receiptOf(const QString &id, std::initializer_list<State> states)
{
    QList<DeletionItemResult> items;
    for (State s : states) {
        const QString n = QString::number(items.size());
        items.append({QStringLiteral("chat-") + n, QStringLiteral("Chat ") + n, s, DeletionItemStates::name(s)});
    }
    return DeletionReceipt(id, t0, items);
}

// The remaining inputs keep their defaults: no receipt, nothing busy, no demo, and Messages
// present. A test sets just what it is about.
S::Input inputWith(QList<DeletionCandidate> cs, std::optional<DeletionPlan> plan = std::nullopt)
{
    S::Input in;
    in.candidates = std::move(cs);
    in.plan = std::move(plan);
    in.now = t0;
    return in;
}
} // namespace

TEST(DeletionReviewStateTest, TargetIsTheFirstOneToOneConversationShownUnderItsHandle)
{
    struct Case {
        const char *what;
        // Names are compared with handles loosely: "+1 (555) 000-0001" matches +15550000001, and
        // letter case is ignored for addresses. Among the matches the order of the selection
        // decides, so the second case picks chat-b, which stands before chat-a.
        QList<DeletionCandidate> candidates;
        std::optional<QString> target;
    } cases[] = {
        {"formatted number", {contact, group, phone, mail}, QStringLiteral("chat-a")},
        {"e-mail in another case", {contact, mail, phone}, QStringLiteral("chat-b")},
        {"only a saved contact name", {contact}, std::nullopt},
        {"only a group named by a handle", {group}, std::nullopt},
        {"no candidates", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        const S s = S::from(inputWith(c.candidates));
        // The target's id is compared as an optional, so "no target" and "wrong target" both fail
        // with the case's name.
        EXPECT_EQ(s.target ? std::optional(s.target->id) : std::nullopt, c.target) << c.what;
    }
}

TEST(DeletionReviewStateTest, TargetButtonFollowsTheRunningCheckAndTheBatch)
{
    struct Case {
        bool checking;
        // Any batch with a queued or deleting item blocks the button, even though its id is not
        // this sheet's. A finished batch does not, whatever its outcome. The label follows the
        // check alone and does not change for a batch.
        std::optional<DeletionReceipt> receipt;
        QString label;
        bool enabled;
    } cases[] = {
        {false, std::nullopt, S::checkTargetLabel, true},
        {true, std::nullopt, S::checkingTargetLabel, false},
        {false, receiptOf("other", {State::deleted, State::queued}), S::checkTargetLabel, false},
        {false, receiptOf("other", {State::deleted, State::stopped}), S::checkTargetLabel, true},
    };
    for (const Case &c : cases) {
        S::Input in = inputWith({phone});
        in.checkingTarget = c.checking;
        in.receipt = c.receipt;
        const S s = S::from(in);
        EXPECT_EQ(s.targetLabel, c.label);
        EXPECT_EQ(s.targetEnabled, c.enabled) << c.label.toStdString() << " checking " << c.checking;
    }
}

TEST(DeletionReviewStateTest, PlanIsShownOnlyForExactlyTheseCandidatesBeforeCommit)
{
    // The plan must list exactly the sheet's candidates, in the same order and equal in every
    // field, so the user confirms what was really reviewed. It also disappears once a receipt has
    // its id, since it has then been committed.
    const QList<DeletionCandidate> cs{phone, mail};
    // Same id, name and participants as mail; the revision alone differs, which means the
    // conversation changed after the review.
    DeletionCandidate edited = mail;
    edited.revision = QStringLiteral("newer");
    struct Case {
        const char *what;
        QList<DeletionCandidate> sheet;
        std::optional<DeletionPlan> plan;
        std::optional<DeletionReceipt> receipt;
        bool shown;
    } cases[] = {
        {"same selection", cs, planFor(cs), std::nullopt, true},
        {"receipt of an older batch", cs, planFor(cs), receiptOf("older", {State::deleted}), true},
        {"committed: the receipt has the plan's id", cs, planFor(cs), receiptOf(planID, {State::queued}), false},
        {"other order", {mail, phone}, planFor(cs), std::nullopt, false},
        {"fewer candidates", {phone}, planFor(cs), std::nullopt, false},
        {"a field differs", {phone, edited}, planFor(cs), std::nullopt, false},
        {"no plan", cs, std::nullopt, std::nullopt, false},
        {"no candidates (opened from settings)", {}, planFor(cs), std::nullopt, false},
    };
    for (const Case &c : cases) {
        S::Input in = inputWith(c.sheet, c.plan);
        in.receipt = c.receipt;
        // Hidden means the plan part is absent, and the delete button goes with it since it
        // belongs to that part.
        EXPECT_EQ(S::from(in).plan.has_value(), c.shown) << c.what;
    }
}

TEST(DeletionReviewStateTest, SelectionButtonLabelAndEnabling)
{
    const QList<DeletionCandidate> cs{phone};
    struct Case {
        const char *what;
        // The label asks whether the controller has a plan at all, not whether it fits this sheet.
        // A plan for another selection is not shown, yet the button already says to check again.
        std::optional<DeletionPlan> plan;
        bool demo, busy;
        std::optional<DeletionReceipt> receipt;
        QString label;
        bool enabled;
    } cases[] = {
        {"first check", std::nullopt, false, false, std::nullopt, S::checkSelectionLabel, true},
        {"plan ready", planFor(cs), false, false, std::nullopt, S::checkAgainLabel, true},
        {"plan of another selection", planFor({mail}), false, false, std::nullopt, S::checkAgainLabel, true},
        {"sample inbox", std::nullopt, true, false, std::nullopt, S::checkSelectionLabel, false},
        {"busy", std::nullopt, false, true, std::nullopt, S::checkSelectionLabel, false},
        {"batch running", std::nullopt, false, false, receiptOf("x", {State::deleting}), S::checkSelectionLabel, false},
    };
    for (const Case &c : cases) {
        S::Input in = inputWith(cs, c.plan);
        in.demo = c.demo;
        in.busy = c.busy;
        in.receipt = c.receipt;
        const S s = S::from(in);
        EXPECT_TRUE(s.showSelectionButton) << c.what;
        EXPECT_EQ(s.selectionLabel, c.label) << c.what;
        // Demo, busy and a running batch each disable the button on their own; it stays visible in
        // all three cases.
        EXPECT_EQ(s.selectionEnabled, c.enabled) << c.what;
        EXPECT_EQ(s.showBusy, c.busy) << c.what;
    }
    // With no candidates there is nothing to check, so the button is absent and not merely
    // disabled.
    EXPECT_FALSE(S::from(inputWith({})).showSelectionButton);
}

TEST(DeletionReviewStateTest, DeleteButtonIsEnabledOnlyForALiveCommittablePlan)
{
    const QList<DeletionCandidate> cs{phone, mail};
    struct Case {
        const char *what;
        DeletionPlan plan;
        // The boundary is inclusive: with expiry at t0 + 120 the plan is alive at t0 + 119.9 and
        // expired at t0 + 120 exactly.
        TimePoint now;
        bool demo, busy, batchRunning;   // the running batch is another one, e.g. the phone's
        // These are two separate facts. Expired depends on the time alone, while enabled also
        // needs permission, an eligible item and nothing else going on, so a plan can be unexpired
        // and still disabled.
        bool expired, enabled;
    } cases[] = {
        {"ready", planFor(cs), t0, false, false, false, false, true},
        {"a moment before expiry", planFor(cs), t0 + 119.9, false, false, false, false, true},
        {"at expiry", planFor(cs), t0 + 120, false, false, false, true, false},
        {"after expiry", planFor(cs), t0 + 500, false, false, false, true, false},
        {"sample inbox", planFor(cs), t0, true, false, false, false, false},
        {"busy", planFor(cs), t0, false, true, false, false, false},
        {"another batch running", planFor(cs), t0, false, false, true, false, false},
        {"no Accessibility", planFor(cs, {}, false), t0, false, false, false, false, false},
        {"nothing eligible", planFor(cs, {{"chat-a", "a"}, {"chat-b", "b"}}), t0, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        S::Input in = inputWith(cs, c.plan);
        in.now = c.now;
        in.demo = c.demo;
        in.busy = c.busy;
        // The running batch needs an id other than the plan's. With the same id the plan would
        // count as committed and be hidden, and the assertion below would fail before the button
        // was looked at.
        if (c.batchRunning)
            in.receipt = DeletionReceipt(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), t0,
                                         {{QStringLiteral("chat-x"), QStringLiteral("X"), DeletionItemState::queued,
                                           QStringLiteral("Waiting")}});
        const S s = S::from(in);
        ASSERT_TRUE(s.plan) << c.what;
        EXPECT_EQ(s.plan->expiry, (S::Expiry{c.expired, c.enabled})) << c.what;
    }
}

TEST(DeletionReviewStateTest, CountsInTitleButtonAndDialog)
{
    struct Case {
        QList<DeletionCandidate> cs;
        QHash<QString, QString> reasons;
        // The counts are of eligible items, not of rows: in the second case three conversations
        // were chosen, the group is skipped, and the texts say 2.
        QString title, button, dialog;
    } cases[] = {
        {{phone}, {}, "Review 1 eligible conversation", "Delete 1 conversation…", "Delete 1 reviewed conversations"},
        {{phone, mail, group},
         {{"chat-g", "Group conversations are skipped."}},
         "Review 2 eligible conversations",
         "Delete 2 conversations…",
         "Delete 2 reviewed conversations"},
        {{group}, {{"chat-g", "x"}}, "Review 0 eligible conversations", "Delete 0 conversations…",
         "Delete 0 reviewed conversations"},
    };
    for (const Case &c : cases) {
        const S s = S::from(inputWith(c.cs, planFor(c.cs, c.reasons)));
        ASSERT_TRUE(s.plan);
        EXPECT_EQ(s.plan->title, c.title);
        EXPECT_EQ(s.plan->deleteLabel, c.button);
        EXPECT_EQ(s.dialogActionLabel, c.dialog);
    }
    // The dialog may outlive the plan.
    EXPECT_EQ(S::from(inputWith({phone})).dialogActionLabel, "Delete 0 reviewed conversations");
}

TEST(DeletionReviewStateTest, PlanRowsShowPreviewReasonAndWhatWillHappen)
{
    // A fourth conversation whose one message looks machine-written, to trigger the automated-text
    // hint.
    const DeletionCandidate code = candidate("chat-v", "+15550000004", {"+15550000004"});
    const QList<DeletionCandidate> cs{phone, mail, code, group};
    // The group gets a reason and permission is missing, so skip notes and the request for
    // Accessibility are seen in one plan. The rows are still shown without permission.
    S::Input in = inputWith(cs, planFor(cs, {{"chat-g", "Group conversations are skipped."}}, false));
    // The snapshot supplies previews and hints, separately from the plan. The group is left out on
    // purpose, and chat-b is present but has no messages, because the two must look different.
    in.conversations = {
        Conversation("chat-a", phone.name, phone.participants,
                     {Message("m1", "See you soon", 10, false, false, "+15550000001"),
                      Message("m2", "Sure, see you at 6", 20, true, false, "")}),
        Conversation("chat-b", mail.name, mail.participants, {}),
        Conversation("chat-v", code.name, code.participants,
                     {Message("m3", "Your verification code is 123456", 30, false, false, "+15550000004")}),
    };
    const S s = S::from(in);
    ASSERT_TRUE(s.plan);
    EXPECT_TRUE(s.plan->needsAccessibility);
    ASSERT_EQ(s.plan->rows.size(), 4);

    const S::PlanRow &a = s.plan->rows[0];
    // The preview is the last message of the conversation, whoever wrote it.
    EXPECT_EQ(a.preview, "Sure, see you at 6");
    EXPECT_EQ(a.automatedReason, std::nullopt);
    // The count comes from the plan's identity, 40, and not from the two messages in the snapshot,
    // which may hold just part of the conversation.
    EXPECT_EQ(a.note, "40 messages in the full conversation");
    EXPECT_EQ(a.noteTone, S::Tone::muted);

    // A conversation that is in the snapshot without messages gets a placeholder text, unlike a
    // missing one, which gets no preview at all.
    EXPECT_EQ(s.plan->rows[1].preview, S::noReadableMessage);
    EXPECT_EQ(s.plan->rows[1].participants, "Bea@Example.com");

    ASSERT_TRUE(s.plan->rows[2].automatedReason);
    // The start of the text is enough here; the rest is left free to change.
    EXPECT_TRUE(s.plan->rows[2].automatedReason->startsWith("Likely automated text"));

    // Not in the snapshot: no preview and no reason; skipped with its reason in clay.
    const S::PlanRow &g = s.plan->rows[3];
    // No preview means the row cannot say anything about the content, which differs from saying
    // that there is no readable message.
    EXPECT_EQ(g.preview, std::nullopt);
    EXPECT_EQ(g.automatedReason, std::nullopt);
    EXPECT_EQ(g.participants, "+15550000002, +15550000003");
    EXPECT_EQ(g.note, "Will skip: Group conversations are skipped.");
    EXPECT_EQ(g.noteTone, S::Tone::clay);
}

TEST(DeletionReviewStateTest, ResultsSymbolsProgressAndStopReason)
{
    S::Input in = inputWith({});
    // One item in each of the six states, in a fixed order that the lists below follow by index.
    in.receipt = receiptOf("x", {State::deleted, State::deleting, State::queued, State::skipped, State::stopped,
                                 State::unverified});
    S s = S::from(in);
    ASSERT_TRUE(s.results);
    EXPECT_TRUE(s.results->active);
    EXPECT_EQ(s.results->title, "Deletion in progress");
    // Processed means neither queued nor deleting. Of the six, deleted, skipped, stopped and
    // unverified count, which gives 4.
    EXPECT_EQ(s.results->progressLabel, "4 of 6 processed");
    // Deleted and unverified have their own symbols; the other four share the plain circle.
    const QStringList symbols = {"checkmark.circle", "circle", "circle", "circle", "circle", "exclamationmark.circle"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.results->rows[i].symbol, symbols[i]) << i;
        // Index 5 is the unverified item, the one outcome the user has to look into, so its detail
        // alone is set in clay.
        EXPECT_EQ(s.results->rows[i].detailTone, i == 5 ? S::Tone::clay : S::Tone::muted) << i;
    }
    EXPECT_EQ(s.stopReason, std::nullopt) << "a running batch has not stopped";
    // A receipt is something to show, so the note for an empty sheet stays away even without
    // candidates.
    EXPECT_FALSE(s.showEmptyNote);

    // With nothing queued or deleting the batch is finished: the title changes and the stop reason
    // appears. It names the skipped item just before the stopped one.
    in.receipt = receiptOf("x", {State::deleted, State::skipped, State::stopped});
    s = S::from(in);
    EXPECT_EQ(s.results->title, "Deletion results");
    EXPECT_FALSE(s.results->active);
    EXPECT_EQ(s.stopReason, "Chat 1: skipped");
}

TEST(DeletionReviewStateTest, OpenedFromSettingsWithNothingStoredShowsOnlyTheNote)
{
    S::Input in = inputWith({});
    // An empty selection matches no plan, so the stored plan is ignored and the sheet counts as
    // empty.
    in.plan = planFor({phone});   // a review made elsewhere is not this sheet's
    const S s = S::from(in);
    EXPECT_TRUE(s.showEmptyNote);
    EXPECT_FALSE(s.showSelectionButton);
    EXPECT_FALSE(s.target);
    EXPECT_FALSE(s.plan);
    EXPECT_FALSE(s.results);
    EXPECT_FALSE(s.stopReason);
    EXPECT_FALSE(s.connectionStatus);
}

TEST(DeletionReviewStateTest, WithoutMessagesOnlyTheNoticeTheConnectionCheckAndPastResultsRemain)
{
    // The wording is spelled out here instead of taken from a constant, so changing the text the
    // user reads makes this test fail.
    const QString notice =
        QStringLiteral("Deleting from Messages is not available on this computer. Nothing will be deleted.");
    // Each case offers something the sheet would otherwise show, such as a fitting plan or a
    // possible target, to prove that the missing Messages overrides it.
    struct Case {
        const char *what;
        QList<DeletionCandidate> candidates;
        std::optional<DeletionPlan> plan;
        std::optional<DeletionReceipt> receipt;
    } cases[] = {
        {"a selection with its plan", {phone, mail, group}, planFor({phone, mail, group}), std::nullopt},
        {"a selection, before any plan", {phone}, std::nullopt, std::nullopt},
        {"from settings, nothing stored", {}, std::nullopt, std::nullopt},
        {"from settings, a batch the phone asked for",
         {},
         std::nullopt,
         receiptOf("x", {State::skipped, State::stopped})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        S::Input in = inputWith(c.candidates, c.plan);
        in.receipt = c.receipt;
        // This single input switches the whole sheet; the candidates, plan and receipt are passed
        // in as usual.
        in.messagesHere = false;
        const S s = S::from(in);
        EXPECT_EQ(s.unavailableNotice, notice);
        EXPECT_FALSE(s.intro.contains("iCloud") || s.intro.contains("Apple Messages")) << s.intro.toStdString();
        EXPECT_FALSE(s.offersMessagesSteps) << "Messages in front, Accessibility";
        EXPECT_FALSE(s.target);
        EXPECT_FALSE(s.showSelectionButton);
        EXPECT_FALSE(s.plan) << "no review, so no delete button and no dialog";
        EXPECT_FALSE(s.showEmptyNote) << "it would send the user to select conversations for deletion";
        // Past results are the exception: they depend on the receipt alone, because reading them
        // needs no Messages.
        EXPECT_EQ(s.results.has_value(), c.receipt.has_value()) << "what was done stays readable";
    }

    // Where Messages is, the sheet is as it always was.
    const S here = S::from(inputWith({phone}, planFor({phone})));
    // The same kind of input with messagesHere left at its default brings back the target, the
    // plan and the button, so their absence above is due to that flag.
    EXPECT_FALSE(here.unavailableNotice);
    EXPECT_EQ(here.intro, S::introText);
    EXPECT_TRUE(here.offersMessagesSteps);
    EXPECT_TRUE(here.target && here.plan && here.showSelectionButton);
}
