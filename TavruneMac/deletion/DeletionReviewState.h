#pragma once

#include "core/Conversation.h"
#include "core/ReferenceTime.h"
#include "deletion/DeletionCandidate.h"
#include "deletion/DeletionPlan.h"
#include "deletion/DeletionReceipt.h"

#include <QList>
#include <QString>
#include <optional>

// Everything the deletion review sheet shows, decided from the controller's state, the
// sheet's own three values and the time. Pure: the widget only draws what this says.
struct DeletionReviewState {
    // What the sheet reads to decide.
    struct Input {
        QList<DeletionCandidate> candidates;
        std::optional<DeletionPlan> plan;
        std::optional<DeletionReceipt> receipt;
        bool busy = false;
        std::optional<QString> error;
        bool demo = false;
        QList<Conversation> conversations;   // the current snapshot, for previews
        TimePoint now = 0;
        bool checkingTarget = false;
        std::optional<QString> connectionStatus;
        // This computer has a Messages application to delete from; without one the
        // sheet offers no step towards a deletion.
        bool messagesHere = true;
    };

    enum class Tone { muted, clay };

    struct PlanRow {
        QString id;
        QString name;
        std::optional<QString> preview;          // only for a conversation of the snapshot
        std::optional<QString> automatedReason;
        QString participants;
        std::optional<QString> note;             // skip reason or message count
        Tone noteTone = Tone::muted;
        bool operator==(const PlanRow &) const = default;
    };

    // The part of the plan section that follows the clock.
    struct Expiry {
        bool expired = false;
        bool deleteEnabled = false;
        bool operator==(const Expiry &) const = default;
    };

    struct PlanSection {
        QString title;
        bool needsAccessibility = false;
        QList<PlanRow> rows;
        QString deleteLabel;
        Expiry expiry;
    };

    struct ResultRow {
        QString id;
        QString name;
        QString symbol;
        QString detail;
        Tone detailTone = Tone::muted;
        bool operator==(const ResultRow &) const = default;
    };

    struct ResultsSection {
        QString title;
        bool active = false;
        int processed = 0;
        int total = 0;
        QString progressLabel;   // shown only while active
        QList<ResultRow> rows;
    };

    // At the top, only where nothing can be deleted.
    std::optional<QString> unavailableNotice;
    // Row 2, and whether rows 4 and 5 (Messages in front, Accessibility) are offered.
    QString intro;
    bool offersMessagesSteps = true;
    // Row 7: the one-conversation check.
    std::optional<DeletionCandidate> target;
    QString targetLabel;
    bool targetEnabled = false;
    // Row 8.
    std::optional<QString> connectionStatus;
    // Row 9: "Why the batch stopped".
    std::optional<QString> stopReason;
    // Row 10.
    bool showSelectionButton = false;
    QString selectionLabel;
    bool selectionEnabled = false;
    // Rows 11 and 12.
    bool showBusy = false;
    std::optional<QString> error;
    // Rows 13 to 15.
    std::optional<PlanSection> plan;
    std::optional<ResultsSection> results;
    bool showEmptyNote = false;
    // The confirmation dialog's action.
    QString dialogActionLabel;

    static DeletionReviewState from(const Input &input);

    // The first candidate with one participant that Messages lists under that handle.
    static std::optional<DeletionCandidate> firstCheckableCandidate(const QList<DeletionCandidate> &candidates);
    // Whether `plan` is the review of exactly these candidates and not yet committed.
    static bool planShown(const QList<DeletionCandidate> &candidates, const std::optional<DeletionPlan> &plan,
                          const std::optional<DeletionReceipt> &receipt);
    static Expiry expiry(const DeletionPlan &plan, TimePoint now, bool demo, bool busy, bool batchActive);
    static QString dialogAction(const std::optional<DeletionPlan> &plan);
    static QString symbolFor(DeletionItemState state);

    // The sheet's fixed texts.
    static const QString sheetTitle;
    static const QString heading;
    static const QString introText;
    static const QString unavailableText;
    static const QString localIntroText;
    static const QString recoverLinkText;
    static const QString frontmostText;
    static const QString enableAccessibilityLabel;
    static const QString checkConnectionLabel;
    static const QString checkTargetLabel;
    static const QString checkingTargetLabel;
    static const QString stopCardTitle;
    static const QString stopCardFooter;
    static const QString checkSelectionLabel;
    static const QString checkAgainLabel;
    static const QString busyLabel;
    static const QString needsAccessibilityText;
    static const QString noReadableMessage;
    static const QString expiredText;
    static const QString stopRemainingLabel;
    static const QString checkStatusLabel;
    static const QString emptyText;
    static const QString dialogTitle;
    static const QString dialogMessage;
    static const QString connectionReadyText;
    static const QString targetVerifiedText;
    // Where "Recover conversations in Apple Messages" leads; empty: the link is not shown.
    static const QString recoveryHelpAddress;
};
