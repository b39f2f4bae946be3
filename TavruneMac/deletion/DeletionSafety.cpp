/*
 * Judges plain values at each stage of a deletion, from the first selection to the proof that a
 * chat has left the inbox. The engine uses the checks in that order: isValidSelection before it
 * reads anything, candidateMatches, isExactHandle and rowTitle while it builds a plan, canCommit
 * before a batch starts, movedToRecentlyDeleted after the driver ends. canCommit runs the
 * selection rules again on the plan's own candidates.
 */
#include "deletion/DeletionSafety.h"

#include "core/ContactHandle.h"
#include "core/Conversation.h"
#include "deletion/DeletionPlan.h"

#include <QSet>
#include <algorithm>

namespace DeletionSafety {

namespace {
bool allIn(const QString &text, QLatin1String allowed)
{
    // Empty text passes, so both callers rule it out before they ask.
    for (const QChar c : text)
        if (c.unicode() > 0x7f || !QString(allowed).contains(c))
            return false;
    return true;
}

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}
}

bool isValidSelection(const QList<DeletionCandidate> &candidates)
{
    if (candidates.isEmpty() || candidates.size() > maxSelection)
        return false;
    QSet<QString> ids;
    ids.reserve(candidates.size());
    for (const DeletionCandidate &c : candidates) {
        if (c.id.isEmpty() || ids.contains(c.id))
            return false;
        ids.insert(c.id);
        if (c.revision.toUtf8().size() > maxRevisionBytes)
            return false;
    }
    return true;
}

bool candidateMatches(const DeletionCandidate &candidate, const Conversation &conversation)
{
    // Sorted copies make the order of participants irrelevant, but a repeated handle still counts:
    // [a, a] does not match [a].
    return candidate.id == conversation.id && candidate.revision == conversation.revision()
        && sorted(candidate.participants) == sorted(conversation.participants);
}

bool isExactHandle(const QString &handle)
{
    // Every allowed character is ASCII, so UTF-16 length is the character count here.
    return !handle.isEmpty() && handle.size() <= maxHandleLength
        && allIn(handle, QLatin1String("+0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@._-"));
}

bool rowTitle(const QString &title, const QString &handle)
{
    const QString piece = title.section(QLatin1Char(','), 0, 0).trimmed();
    if (piece.isEmpty())
        return false;
    if (handle.contains(QLatin1Char('@')))
        return piece.compare(handle, Qt::CaseInsensitive) == 0;
    if (!allIn(piece, QLatin1String("+0123456789 ()-.")))
        return false;
    // Text without digits keys as empty; two empty keys name nothing, so they never match.
    const QString key = ContactHandle::normalize(piece);
    return !key.isEmpty() && key == ContactHandle::normalize(handle);
}

bool isConversationDeleteDialog(const QString &text)
{
    const QString lower = text.toLower();
    const auto has = [&](const char *phrase) { return lower.contains(QLatin1String(phrase)); };
    // "conversations" also contains "conversation", so the plural needs its own refusal: "Delete
    // this conversation?" passes, "Delete 2 conversations?" does not.
    return has("delete") && has("conversation") && !has("permanent") && !has("cannot be undone")
        && !has("delete all") && !has("conversations");
}

bool canCommit(const DeletionPlan &plan, TimePoint now, bool accessibilityTrusted, bool alreadyCommitted,
               bool batchActive)
{
    QList<DeletionCandidate> candidates;
    candidates.reserve(plan.items.size());
    for (const DeletionPlanItem &item : plan.items)
        candidates.append(item.candidate);
    // A plan whose expiresAt equals now has already expired.
    return isValidSelection(candidates) && plan.eligibleCount() > 0 && accessibilityTrusted && plan.expiresAt > now
        && !alreadyCommitted && !batchActive;
}

bool movedToRecentlyDeleted(const DeletionStoreIdentity &before, const std::optional<DeletionStoreIdentity> &current)
{
    // With 12 active and 3 recoverable messages before, the chat must now have 0 active and at
    // least 15 recoverable.
    return current && current->chatID == before.chatID && current->activeCount == 0
        && current->recoverableCount >= before.recoverableCount + before.activeCount;
}

} // namespace DeletionSafety
