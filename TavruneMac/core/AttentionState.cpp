/*
 * Maps attention states to their titles and back, and picks out those that call for action.
 * title() holds the only table of texts, and fromTitle() searches through it, so the two
 * directions cannot disagree. Changing a title also changes which stored text is recognised.
 */
#include "core/AttentionState.h"

namespace AttentionStates {

QString title(AttentionState state)
{
    switch (state) {
    case AttentionState::Reply: return QStringLiteral("Needs a reply");
    case AttentionState::Scheduling: return QStringLiteral("Make a plan");
    case AttentionState::Promised: return QStringLiteral("Your commitment");
    case AttentionState::Waiting: return QStringLiteral("Waiting on them");
    case AttentionState::Informational: return QStringLiteral("For your awareness");
    case AttentionState::Handled: return QStringLiteral("Handled");
    case AttentionState::Snoozed: return QStringLiteral("Snoozed");
    }
    // Reached only by a value outside the enumeration, such as a bad cast; it yields a null
    // string.
    return {};
}

std::optional<AttentionState> fromTitle(const QString &text)
{
    for (AttentionState state : allCases)
        if (title(state) == text)
            return state;
    return std::nullopt;
}

bool needsAttention(AttentionState state)
{
    return state == AttentionState::Reply || state == AttentionState::Scheduling || state == AttentionState::Promised;
}

} // namespace AttentionStates
