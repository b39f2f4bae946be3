#pragma once

#include "core/ReferenceTime.h"
#include "deletion/DeletionCandidate.h"
#include "deletion/DeletionStoreIdentity.h"

#include <QList>
#include <functional>

struct Conversation;
struct DeletionPlan;

// The strict, pure checks every deletion step rests on. None keeps state, reads a
// clock or fails: an input that does not meet a rule gives false.
namespace DeletionSafety {
inline constexpr int maxSelection = 5000;
inline constexpr int maxRevisionBytes = 999999;
inline constexpr int maxHandleLength = 254;

bool isValidSelection(const QList<DeletionCandidate> &candidates);
bool candidateMatches(const DeletionCandidate &candidate, const Conversation &conversation);
bool isExactHandle(const QString &handle);
bool rowTitle(const QString &title, const QString &handle);
bool isConversationDeleteDialog(const QString &text);
bool canCommit(const DeletionPlan &plan, TimePoint now, bool accessibilityTrusted, bool alreadyCommitted,
               bool batchActive);
bool movedToRecentlyDeleted(const DeletionStoreIdentity &before, const std::optional<DeletionStoreIdentity> &current);

// Breadth-first, never holding more than `limit` nodes and never asking for children once full.
template <typename Node>
QList<Node> boundedWalk(const QList<Node> &roots, int limit, const std::function<QList<Node>(const Node &)> &children)
{
    QList<Node> list;
    if (limit <= 0)
        return list;
    list = roots.mid(0, qMin<qsizetype>(limit, roots.size()));
    for (qsizetype i = 0; i < list.size() && i < limit; ++i) {
        if (list.size() >= limit)
            continue;
        const QList<Node> kids = children(list[i]);
        const qsizetype room = limit - list.size();
        list.append(kids.mid(0, qMin<qsizetype>(room, kids.size())));
    }
    return list;
}
}
