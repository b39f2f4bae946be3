/*
 * Maps item states to fixed lower-case words and back; both directions search one table, so they
 * cannot disagree.
 */
#include "deletion/DeletionItemState.h"

#include <array>
#include <utility>

namespace DeletionItemStates {

namespace {
// A new state needs a row here and a larger array size, or name() answers a null string for it.
constexpr std::array<std::pair<DeletionItemState, const char *>, 6> names{{
    {DeletionItemState::queued, "queued"},
    {DeletionItemState::deleting, "deleting"},
    {DeletionItemState::deleted, "deleted"},
    {DeletionItemState::skipped, "skipped"},
    {DeletionItemState::stopped, "stopped"},
    {DeletionItemState::unverified, "unverified"},
}};
}

QString name(DeletionItemState state)
{
    for (const auto &[s, n] : names)
        if (s == state)
            return QLatin1String(n);
    return {};
}

std::optional<DeletionItemState> fromName(const QString &text)
{
    for (const auto &[s, n] : names)
        if (text == QLatin1String(n))
            return s;
    return std::nullopt;
}

} // namespace DeletionItemStates
