/*
 * Holds the screen's own state next to the shared AppModel and turns button presses into changes
 * of one or both. Nothing derived is kept: lists() gathers the model's current values and m_state
 * afresh on each call, and the visible, featured and batch results come from it. Actions that
 * touch m_state finish through changed(), so listeners read the state again; actions that only
 * concern the model leave announcing to the model. Selected ids live in m_state, while the batch
 * selection mode and the tab live in the model, so several actions have to update both sides.
 */
#include "inbox_screens/InboxScreenLogic.h"

#include "inbox_screens/InboxTexts.h"
#include "inbox_screens/ReduceMotion.h"

InboxScreenLogic::InboxScreenLogic(AppModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    m_state.reduceMotion = ReduceMotion::enabled();
}

InboxLists InboxScreenLogic::lists() const
{
    InboxLists::Input in;
    in.modelVisible = m_model.visibleConversations();
    in.snapshot = m_model.snapshot().conversations;
    // The callback captures this, so it must not be called after this object is gone.
    in.assessment = [this](const Conversation &c) { return m_model.assessment(c); };
    in.selectedTab = m_model.selectedTab();
    in.selectedTopic = m_model.selectedTopic();
    in.search = m_model.search();
    in.unreadOnly = m_model.unreadOnly();
    in.batchSelectionMode = m_model.batchSelectionMode();
    return InboxLists(std::move(in), m_state);
}

bool InboxScreenLogic::listSectionShown() const
{
    // One lists() result answers both questions, so they can't disagree. Without a featured
    // conversation the section stays, even when nothing is listed.
    const InboxLists l = lists();
    return !(l.featuredConversation() && l.remainingConversations().isEmpty());
}

// Search text keeps the field visible even when toggleSearch() has turned showSearch off, so an
// active search can't be hidden.
bool InboxScreenLogic::searchFieldShown() const { return m_state.showSearch || !m_model.search().isEmpty(); }

std::optional<int> InboxScreenLogic::atmosphereCount() const
{
    // Nullopt is distinct from 0, which means conversations exist but none is outstanding.
    if (m_model.snapshot().conversations.isEmpty())
        return std::nullopt;
    return m_model.outstandingCount();
}

void InboxScreenLogic::selectTab(const QString &tab)
{
    // Filters and ticked ids belong to the tab being left. openPrayersOnly is not reset here and
    // carries over.
    m_state.automatedOnly = false;
    m_state.selectedReplies.clear();
    m_state.replyFilter.reset();
    m_model.setSelectedTab(tab);
    m_model.setSelectedTopic(std::nullopt);
    m_model.setUnreadOnly(false);
    // Emitted last, so a listener calling lists() finds the new tab with its topic and unread
    // filters already cleared.
    changed();
}

void InboxScreenLogic::summaryTilePressed(int index)
{
    const QList<InboxTexts::SummaryTile> &tiles = InboxTexts::summaryTiles();
    if (index < 0 || index >= tiles.size())
        return;
    const QString title = tiles[index].title;
    if (title == QLatin1String("Waiting")) {
        selectTab(QStringLiteral("Replies"));
        // Waiting is a filter on Replies, not a tab. The filter must follow selectTab(), which
        // resets it; stateChanged fires twice on this path.
        setReplyFilter(AttentionState::Waiting);
    } else {
        selectTab(title);
    }
}

void InboxScreenLogic::setReplyFilter(std::optional<AttentionState> filter)
{
    m_state.replyFilter = filter;
    changed();
}

void InboxScreenLogic::setOpenPrayersOnly(bool value)
{
    m_state.openPrayersOnly = value;
    changed();
}

void InboxScreenLogic::selectTopic(const std::optional<QString> &topic)
{
    m_model.setSelectedTopic(topic);
    changed();
}

void InboxScreenLogic::openSettings(const QString &section)
{
    // The section is stored and announced before the settings are asked to show, so it is in place
    // when they open.
    m_state.settingsSection = section;
    changed();
    m_model.setShowSettings(true);
}

void InboxScreenLogic::openSettingsFromTopBar()
{
    // Drops a section left by an earlier openSettings() call, which would otherwise be reused.
    m_state.settingsSection.reset();
    changed();
    m_model.setShowSettings(true);
}

void InboxScreenLogic::toggleSearch()
{
    m_state.showSearch = !m_state.showSearch;
    changed();
}

void InboxScreenLogic::clearSearch() { m_model.setSearch(QString()); }

void InboxScreenLogic::connectYours()
{
    // With onboarding still to do, leaving the sample hands the window to the onboarding,
    // which leads to the connection setup itself. A settings flag raised here would have no
    // inbox to show it and would open the settings unasked on the next one.
    const bool onboardingNext = m_model.showOnboarding();
    m_model.exitDemo();
    if (onboardingNext)
        return;
    openSettings(QStringLiteral("devices"));
}

void InboxScreenLogic::exploreSample() { m_model.enterDemo(); }

void InboxScreenLogic::refreshNow() { m_model.refresh(); }

void InboxScreenLogic::chooseConversations()
{
    m_state.automatedOnly = false;
    m_state.selectedReplies.clear();
    changed();
}

void InboxScreenLogic::chooseLikelyAutomated()
{
    m_state.automatedOnly = true;
    // Ids ticked on the other list must not carry over into a deletion.
    m_state.selectedReplies.clear();
    changed();
    m_model.setBatchSelectionMode(true);
}

void InboxScreenLogic::toggleSelectMode()
{
    // Cleared on entering and on leaving, so each round of selecting starts empty.
    m_state.selectedReplies.clear();
    changed();
    m_model.setBatchSelectionMode(!m_model.batchSelectionMode());
}

void InboxScreenLogic::toggleSelection(const QString &conversationID)
{
    InboxSelection::toggle(m_state.selectedReplies, conversationID);
    changed();
}

void InboxScreenLogic::selectListed(std::optional<int> limit)
{
    m_state.selectedReplies = InboxSelection::listed(visibleConversations(), limit);
    changed();
}

void InboxScreenLogic::clearSelection()
{
    m_state.selectedReplies.clear();
    changed();
}

void InboxScreenLogic::reviewPrimary()
{
    if (m_state.automatedOnly)
        requestDeletion();
    else
        requestBatch();
}

void InboxScreenLogic::requestBatch()
{
    if (m_state.selectedReplies.isEmpty())
        return;
    m_state.showBatch = true;
    changed();
}

void InboxScreenLogic::requestDeletion()
{
    // An empty selection never raises the sheet flag.
    if (m_state.selectedReplies.isEmpty())
        return;
    m_state.showDeletion = true;
    changed();
}

void InboxScreenLogic::dismissBatch()
{
    m_state.showBatch = false;
    changed();
}

void InboxScreenLogic::dismissDeletion()
{
    m_state.showDeletion = false;
    changed();
}

InboxSelection::BatchContents InboxScreenLogic::batchContents() const
{
    return InboxSelection::batch(visibleConversations(), m_state.selectedReplies,
                                 [this](const Conversation &c) { return m_model.prayerRequestID(c); });
}

QList<Conversation> InboxScreenLogic::deletionCandidates() const
{
    // Reads the snapshot, so narrowing the list after ticking a conversation doesn't drop it from
    // the deletion, whereas batchContents() would lose it.
    return InboxSelection::deletion(m_model.snapshot().conversations, m_state.selectedReplies);
}

QStringList InboxScreenLogic::destinationIdentity(const Conversation &conversation) const
{
    // The list compares unequal once the reply target changes, even for the same conversation.
    return {conversation.id, m_model.prayerRequestID(conversation).value_or(QString())};
}
