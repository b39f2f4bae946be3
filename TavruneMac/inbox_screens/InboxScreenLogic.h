#pragma once

#include "core/AppModel.h"
#include "inbox_screens/InboxLists.h"
#include "inbox_screens/InboxSelection.h"
#include "inbox_screens/InboxViewState.h"

#include <QObject>
#include <QStringList>

// What the inbox screen decides: its own state, the actions of its buttons, chips and
// menus, and what its lists and sheets receive. The widgets only show this and forward
// input. Every change of the screen state emits stateChanged.
class InboxScreenLogic final : public QObject {
    Q_OBJECT
public:
    explicit InboxScreenLogic(AppModel &model, QObject *parent = nullptr);

    AppModel &model() const { return m_model; }
    const InboxViewState &state() const { return m_state; }

    InboxLists lists() const;
    QList<Conversation> visibleConversations() const { return lists().visibleConversations(); }
    std::optional<Conversation> featuredConversation() const { return lists().featuredConversation(); }
    QList<Conversation> remainingConversations() const { return lists().remainingConversations(); }
    // The featured card shows and the rest of the list is empty: the list section is left out.
    bool listSectionShown() const;
    bool searchFieldShown() const;
    // The count the background draws; none while the inbox holds no conversations.
    std::optional<int> atmosphereCount() const;

    // Tabs and sections ---------------------------------------------------------------
    void selectTab(const QString &tab);
    // Today's tiles: Replies, Plans, Waiting (by position).
    void summaryTilePressed(int index);
    void setReplyFilter(std::optional<AttentionState> filter);
    void setOpenPrayersOnly(bool value);
    void selectTopic(const std::optional<QString> &topic);

    // Top bar, banners, empty state, footer --------------------------------------------
    void openSettings(const QString &section);
    void openSettingsFromTopBar();
    void toggleSearch();
    void clearSearch();
    void connectYours();
    void exploreSample();
    void refreshNow();

    // List chips and selection mode -----------------------------------------------------
    void chooseConversations();
    void chooseLikelyAutomated();
    void toggleSelectMode();
    void toggleSelection(const QString &conversationID);
    void selectListed(std::optional<int> limit);
    void clearSelection();
    void reviewPrimary();   // the review button: replies, or deletion on the automated list
    void requestBatch();
    void requestDeletion();
    void dismissBatch();
    void dismissDeletion();

    InboxSelection::BatchContents batchContents() const;
    QList<Conversation> deletionCandidates() const;

    // The identity of a conversation's screen: its id and the reply target (empty when none).
    QStringList destinationIdentity(const Conversation &conversation) const;

signals:
    void stateChanged();

private:
    void changed() { emit stateChanged(); }

    AppModel &m_model;
    InboxViewState m_state;
};
