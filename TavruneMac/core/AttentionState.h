#pragma once

#include <QString>
#include <array>
#include <optional>

// What a conversation needs from the user. Stored, synced and shown as its title.
enum class AttentionState {
    Reply,
    Scheduling,
    Promised,
    Waiting,
    Informational,
    Handled,
    Snoozed,
};

namespace AttentionStates {
// The seven states in their declared order.
inline constexpr std::array<AttentionState, 7> allCases = {
    AttentionState::Reply,   AttentionState::Scheduling,    AttentionState::Promised, AttentionState::Waiting,
    AttentionState::Informational, AttentionState::Handled, AttentionState::Snoozed,
};
// The title: the raw value, JSON form and on-screen text.
QString title(AttentionState state);
// The state for a title, exact and case-sensitive; none for any other text.
std::optional<AttentionState> fromTitle(const QString &title);
// Reply, scheduling and promised need the user's attention.
bool needsAttention(AttentionState state);
}
