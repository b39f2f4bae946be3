#pragma once

#include <QString>
#include <optional>

// The state of one item of a receipt; queued and deleting are the active states.
enum class DeletionItemState { queued, deleting, deleted, skipped, stopped, unverified };

namespace DeletionItemStates {
QString name(DeletionItemState state);
std::optional<DeletionItemState> fromName(const QString &name);
inline bool isFinished(DeletionItemState state)
{
    return state != DeletionItemState::queued && state != DeletionItemState::deleting;
}
}
