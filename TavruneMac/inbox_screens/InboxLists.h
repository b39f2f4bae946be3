#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"
#include "inbox_screens/InboxViewState.h"

#include <QList>
#include <functional>
#include <optional>

// The three lists of the inbox screen: what is listed, what is featured on Today and the
// rows below it. Computed from plain inputs each time they are read; nothing is cached.
class InboxLists {
public:
    using AssessmentOf = std::function<Assessment(const Conversation &)>;

    struct Input {
        QList<Conversation> modelVisible;   // the model's filtered, ordered list
        QList<Conversation> snapshot;       // every conversation, in snapshot order
        AssessmentOf assessment;
        QString selectedTab;
        std::optional<QString> selectedTopic;
        QString search;
        bool unreadOnly = false;
        bool batchSelectionMode = false;
    };

    InboxLists(Input input, const InboxViewState &state);

    QList<Conversation> visibleConversations() const;
    std::optional<Conversation> featuredConversation() const;
    QList<Conversation> remainingConversations() const;

    // Newest latest message first; no messages counts as the distant past.
    static bool automatedOrder(const Conversation &a, const Conversation &b);
    // The likely-automated conversations of a snapshot, newest first, stable.
    static QList<Conversation> automatedConversations(const QList<Conversation> &snapshot);

private:
    Input m_in;
    InboxViewState m_state;
};
