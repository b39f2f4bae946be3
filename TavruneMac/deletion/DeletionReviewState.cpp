/*
 * Computes everything the review sheet shows from one Input, without keeping state or starting any
 * work. from() fills the sections in turn: notices and checks, the selection button, the plan
 * under review, then the results of a batch. The plan section appears only while the plan matches
 * the present selection and has not become a receipt. The enabled flags set here are what the
 * controls go by, and DeletionReviewActions consults the plan's flag again before it opens the
 * confirmation.
 */
#include "deletion/DeletionReviewState.h"

#include "core/InboxEngine.h"
#include "deletion/DeletionSafety.h"

#include <QHash>

const QString DeletionReviewState::sheetTitle = QStringLiteral("Delete from Messages");
const QString DeletionReviewState::heading = QStringLiteral("Clear a little space.");
const QString DeletionReviewState::introText = QStringLiteral(
    "Deletes the entire selected conversations in Apple Messages, including older messages outside Tavrune’s inbox "
    "window. With Messages in iCloud, deletion also syncs to your other devices. Recovery is through Apple Messages’ "
    "Recently Deleted, not Tavrune.");
// Shown as a notice when the computer has no Messages; localIntroText then also replaces
// introText.
const QString DeletionReviewState::unavailableText =
    QStringLiteral("Deleting from Messages is not available on this computer. Nothing will be deleted.");
const QString DeletionReviewState::localIntroText = QStringLiteral(
    "Tavrune only reads the Messages database on this computer and never changes it. To remove a conversation, "
    "delete it in Messages on your phone or another device that has Messages.");
const QString DeletionReviewState::recoverLinkText = QStringLiteral("Recover conversations in Apple Messages");
const QString DeletionReviewState::frontmostText = QStringLiteral(
    "Keep your computer unlocked and let Messages stay in front during deletion. This first version supports "
    "one-to-one conversations displayed as an exact phone number or email; saved contact names and group chats are "
    "skipped.");
const QString DeletionReviewState::enableAccessibilityLabel = QStringLiteral("Enable Accessibility for Tavrune Mac");
const QString DeletionReviewState::checkConnectionLabel = QStringLiteral("Check Messages connection");
// This label and the next one swap on the same control, depending on whether the one-conversation
// check is running.
const QString DeletionReviewState::checkTargetLabel = QStringLiteral("Check first conversation without deleting");
const QString DeletionReviewState::checkingTargetLabel = QStringLiteral("Checking conversation…");
const QString DeletionReviewState::stopCardTitle = QStringLiteral("Why the batch stopped");
const QString DeletionReviewState::stopCardFooter =
    QStringLiteral("Remaining conversations were left untouched. Fix the issue, then check the selection again.");
// Used until a plan exists; after that checkAgainLabel takes its place, even if the plan no longer
// matches the selection.
const QString DeletionReviewState::checkSelectionLabel =
    QStringLiteral("Check selected conversations on this computer");
const QString DeletionReviewState::checkAgainLabel = QStringLiteral("Check selection again");
const QString DeletionReviewState::busyLabel = QStringLiteral("Checking on this computer…");
const QString DeletionReviewState::needsAccessibilityText =
    QStringLiteral("This computer needs Accessibility access. Enable it, then check the selection again.");
// Stands in for the preview when a conversation is known but has no latest message.
const QString DeletionReviewState::noReadableMessage = QStringLiteral("No readable message");
const QString DeletionReviewState::expiredText = QStringLiteral("This review expired. Check the selection again.");
const QString DeletionReviewState::stopRemainingLabel = QStringLiteral("Stop remaining");
const QString DeletionReviewState::checkStatusLabel = QStringLiteral("Check status");
const QString DeletionReviewState::emptyText = QStringLiteral(
    "No deletion requests yet. Use Select conversations in the inbox to choose 25, 50, or all conversations in the "
    "current view.");
const QString DeletionReviewState::dialogTitle = QStringLiteral("Delete these conversations from Apple Messages?");
const QString DeletionReviewState::dialogMessage = QStringLiteral(
    "This applies to the eligible conversations listed above, including their full history. It may remove them from "
    "all devices using Messages in iCloud. Changed or ambiguous conversations are skipped. Keep this computer unlocked "
    "and do not use Messages until the batch finishes.");
// This text and the next are the success outcomes of the two checks; DeletionReviewActions stores
// them as the connection status where a failure would put its own sentence.
const QString DeletionReviewState::connectionReadyText =
    QStringLiteral("Messages conversation list is accessible. You can review a deletion batch.");
const QString DeletionReviewState::targetVerifiedText =
    QStringLiteral("Verified the selected conversation and its Delete control. No messages were deleted.");
// This platform has no Messages application and so no vendor page on recovering its
// conversations; a port that has one sets its address here.
const QString DeletionReviewState::recoveryHelpAddress;

namespace {
// Only 1 is singular, so zero reads "0 eligible conversations".
QString conversationsWord(int count)
{
    return count == 1 ? QStringLiteral("conversation") : QStringLiteral("conversations");
}

// Joins a plan item with its conversation from the inbox. The map holds plain pointers, so the
// conversations must stay in place while rows are built.
DeletionReviewState::PlanRow planRow(const DeletionPlanItem &item, const QHash<QString, const Conversation *> &byID)
{
    DeletionReviewState::PlanRow row;
    row.id = item.id();
    row.name = item.candidate.name;
    // A candidate missing from the inbox gives a null pointer here, and its row keeps an empty
    // preview and no automated reason.
    if (const Conversation *conversation = byID.value(item.candidate.id)) {
        const std::optional<Message> latest = conversation->latestMessage();
        row.preview = latest ? latest->text : DeletionReviewState::noReadableMessage;
        row.automatedReason = InboxEngine::automatedReason(*conversation);
    }
    row.participants = item.candidate.participants.join(QStringLiteral(", "));
    // The skip reason wins over the message count, so an item that was identified but may not be
    // deleted shows why instead of how large it is.
    if (item.unavailableReason) {
        row.note = QStringLiteral("Will skip: ") + *item.unavailableReason;
        row.noteTone = DeletionReviewState::Tone::clay;
    } else if (item.identity) {
        row.note = QString::number(item.identity->activeCount) + QStringLiteral(" messages in the full conversation");
    }
    return row;
}
} // namespace

// Requires a single participant, as checkTarget() does, and a name that DeletionSafety accepts as
// a row title for that participant. The order of the selection decides which candidate is taken.
std::optional<DeletionCandidate> DeletionReviewState::firstCheckableCandidate(const QList<DeletionCandidate> &candidates)
{
    for (const DeletionCandidate &c : candidates)
        if (c.participants.size() == 1 && DeletionSafety::rowTitle(c.name, c.participants.first()))
            return c;
    return std::nullopt;
}

bool DeletionReviewState::planShown(const QList<DeletionCandidate> &candidates, const std::optional<DeletionPlan> &plan,
                                    const std::optional<DeletionReceipt> &receipt)
{
    // The sizes are compared before the loop, which keeps the index into the plan's items within
    // range.
    if (candidates.isEmpty() || !plan || plan->items.size() != candidates.size())
        return false;
    // The comparison goes by position, so a plan made for A, B is not shown for a selection of B,
    // A, nor after any candidate's data has changed.
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (!(plan->items[i].candidate == candidates[i]))
            return false;
    // Once committed, the receipt of the same id takes the plan's place.
    return !receipt || receipt->id != plan->id;
}

// The expiry moment itself counts as expired: with expiresAt 100, a plan is open at 99 and expired
// at 100. Deleting also needs Accessibility access, at least one eligible item, an idle
// controller, no active batch and an inbox that is not the sample.
DeletionReviewState::Expiry DeletionReviewState::expiry(const DeletionPlan &plan, TimePoint now, bool demo, bool busy,
                                                        bool batchActive)
{
    Expiry e;
    e.expired = now >= plan.expiresAt;
    // While a batch runs (also one the phone started) the controller refuses a commit.
    e.deleteEnabled =
        !e.expired && !demo && plan.accessibilityGranted && plan.eligibleCount() >= 1 && !busy && !batchActive;
    return e;
}

// Counts the eligible items rather than the whole plan: five items of which two will be skipped
// give 3. Without a plan the number is 0.
QString DeletionReviewState::dialogAction(const std::optional<DeletionPlan> &plan)
{
    return QStringLiteral("Delete %1 reviewed conversations").arg(plan ? plan->eligibleCount() : 0);
}

QString DeletionReviewState::symbolFor(DeletionItemState state)
{
    switch (state) {
    case DeletionItemState::deleted: return QStringLiteral("checkmark.circle");
    case DeletionItemState::unverified: return QStringLiteral("exclamationmark.circle");
    // Queued, deleting, skipped and stopped items share the plain circle; the detail text beside
    // it tells them apart.
    default: return QStringLiteral("circle");
    }
}

DeletionReviewState DeletionReviewState::from(const Input &in)
{
    DeletionReviewState s;
    // Worked out once and used for the check, the selection button, the plan's expiry and the
    // results, so these parts agree on whether a batch is running.
    const bool active = in.receipt && in.receipt->isActive();

    // Without Messages the sheet keeps only what is true here: the connection check, and
    // the results of a batch the phone asked for.
    if (!in.messagesHere)
        s.unavailableNotice = unavailableText;
    s.intro = in.messagesHere ? introText : localIntroText;
    s.offersMessagesSteps = in.messagesHere;

    // Without Messages the target stays empty, which also turns targetEnabled off below.
    if (in.messagesHere)
        s.target = firstCheckableCandidate(in.candidates);
    s.targetLabel = in.checkingTarget ? checkingTargetLabel : checkTargetLabel;
    // Follows the same conditions under which checkTarget() refuses, so an enabled button leads to
    // a real check.
    s.targetEnabled = s.target && !in.checkingTarget && !active;
    s.connectionStatus = in.connectionStatus;
    // stopReason() is empty while the batch is active, so an explanation appears only after it has
    // ended.
    if (in.receipt)
        s.stopReason = in.receipt->stopReason();

    s.showSelectionButton = in.messagesHere && !in.candidates.isEmpty();
    s.selectionLabel = in.plan ? checkAgainLabel : checkSelectionLabel;
    // Visible and enabled are kept apart: in the sample inbox, while busy or during a batch the
    // button stays in place but cannot be used.
    s.selectionEnabled = s.showSelectionButton && !in.demo && !in.busy && !active;
    s.showBusy = in.busy;
    s.error = in.error;

    if (in.messagesHere && planShown(in.candidates, in.plan, in.receipt)) {
        const DeletionPlan &plan = *in.plan;
        // Title and delete button take their number from this one count, so they agree: three
        // eligible items of five give "Review 3 eligible conversations" and "Delete 3
        // conversations…".
        const int eligible = plan.eligibleCount();
        PlanSection p;
        p.title = QStringLiteral("Review %1 eligible %2").arg(eligible).arg(conversationsWord(eligible));
        p.needsAccessibility = !plan.accessibilityGranted;
        // Indexing the inbox once spares a search through all conversations for each row. The
        // pointers lead into the Input and are dropped with this block.
        QHash<QString, const Conversation *> byID;
        byID.reserve(in.conversations.size());
        for (const Conversation &c : in.conversations)
            if (!byID.contains(c.id))   // the first of a repeated id, as a search in order finds it
                byID.insert(c.id, &c);
        p.rows.reserve(plan.items.size());
        // Every plan item gets a row, including those that will be skipped, so the list can be
        // longer than the count in the title.
        for (const DeletionPlanItem &item : plan.items)
            p.rows.append(planRow(item, byID));
        p.deleteLabel = QStringLiteral("Delete %1 %2…").arg(eligible).arg(conversationsWord(eligible));
        p.expiry = expiry(plan, in.now, in.demo, in.busy, active);
        s.plan = std::move(p);
    }

    // Does not depend on messagesHere or on the current selection, so any receipt at hand is
    // listed.
    if (in.receipt) {
        const DeletionReceipt &receipt = *in.receipt;
        ResultsSection r;
        r.active = active;
        r.title = active ? QStringLiteral("Deletion in progress") : QStringLiteral("Deletion results");
        r.total = int(receipt.items.size());
        for (const DeletionItemResult &item : receipt.items) {
            // Processed means finished in any way, not deleted: two deleted, one skipped, one
            // deleting and one queued give "3 of 5 processed".
            if (DeletionItemStates::isFinished(item.state))
                ++r.processed;
            // Only an unverified item gets the clay tone, since its outcome is the one the user
            // has to look up.
            r.rows.append({item.id, item.name, symbolFor(item.state), item.detail,
                           item.state == DeletionItemState::unverified ? Tone::clay : Tone::muted});
        }
        r.progressLabel = QStringLiteral("%1 of %2 processed").arg(r.processed).arg(r.total);
        s.results = std::move(r);
    }

    // The note needs both an empty selection and no receipt, so it never stands beside results.
    s.showEmptyNote = in.messagesHere && in.candidates.isEmpty() && !in.receipt;
    // Built from the plan even when its section is hidden; the dialog itself can open only through
    // requestDeletion(), which requires the section.
    s.dialogActionLabel = dialogAction(in.plan);
    return s;
}
