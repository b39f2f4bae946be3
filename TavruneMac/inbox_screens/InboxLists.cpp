/*
 * Derives the inbox lists from one set of inputs and the view state. visibleConversations picks
 * the source list and filters it; the featured conversation is its first entry, and the remaining
 * rows are that same list without the featured one.
 */
#include "inbox_screens/InboxLists.h"

#include "core/InboxEngine.h"
#include "replying/ReplyContext.h"

#include <algorithm>

InboxLists::InboxLists(Input input, const InboxViewState &state) : m_in(std::move(input)), m_state(state) {}

bool InboxLists::automatedOrder(const Conversation &a, const Conversation &b)
{
    return a.latestDate() > b.latestDate();
}

QList<Conversation> InboxLists::automatedConversations(const QList<Conversation> &snapshot)
{
    QList<Conversation> result;
    for (const Conversation &c : snapshot)
        if (InboxEngine::automatedReason(c))
            result.append(c);
    // Conversations with equal dates compare as equivalent, so the stable sort leaves them in
    // snapshot order instead of letting them swap places between reads.
    std::stable_sort(result.begin(), result.end(), &InboxLists::automatedOrder);
    return result;
}

QList<Conversation> InboxLists::visibleConversations() const
{
    QList<Conversation> list = m_state.automatedOnly ? automatedConversations(m_in.snapshot) : m_in.modelVisible;

    const bool prayerTopic = m_in.selectedTab == QLatin1String("Topics") && m_in.selectedTopic
                             && *m_in.selectedTopic == InboxEngine::prayerRequestsTopic;
    // The assessment function is called only by this filter and the reply filter below, and must
    // be set when either applies: calling an empty std::function throws.
    if (prayerTopic && m_state.openPrayersOnly)
        list.removeIf([&](const Conversation &c) { return !m_in.assessment(c).hasOpenPrayerRequest; });

    if (!m_state.automatedOnly && m_in.selectedTab == QLatin1String("Replies") && m_state.replyFilter) {
        const AttentionState wanted = *m_state.replyFilter;
        list.removeIf([&](const Conversation &c) {
            const AttentionState state = m_in.assessment(c).state;
            if (state == wanted)
                return false;
            // A Reply filter also keeps conversations in another state when a reply can be drafted
            // for them; other filters need an exact match.
            return !(wanted == AttentionState::Reply && ReplyContext::canDraft(c, state));
        });
    }
    return list;
}

std::optional<Conversation> InboxLists::featuredConversation() const
{
    if (m_in.selectedTab != QLatin1String("Today") || !m_in.search.isEmpty() || m_in.unreadOnly
        || m_in.batchSelectionMode)
        return std::nullopt;
    const QList<Conversation> visible = visibleConversations();
    if (visible.isEmpty())
        return std::nullopt;
    return visible.first();
}

QList<Conversation> InboxLists::remainingConversations() const
{
    QList<Conversation> list = visibleConversations();
    // Without a featured conversation nothing is removed, so the rows are the whole visible list.
    if (const std::optional<Conversation> featured = featuredConversation())
        list.removeIf([&](const Conversation &c) { return c.id == featured->id; });
    return list;
}
