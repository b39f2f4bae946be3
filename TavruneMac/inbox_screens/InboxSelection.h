#pragma once

#include "core/Conversation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

// Selection rules of batch selection mode and what the two review sheets receive.
namespace InboxSelection {

void toggle(QSet<QString> &selected, const QString &conversationID);

// The ids of the first `limit` listed conversations (all without a limit); replaces,
// never extends, the previous selection.
QSet<QString> listed(const QList<Conversation> &visible, std::optional<int> limit);

struct BatchContents {
    QList<Conversation> conversations;
    QHash<QString, QString> targetMessageIDs;   // conversation id -> message id
};

// The listed conversations that are selected, in list order, with their reply targets.
// A selected conversation the list does not show is left out.
BatchContents batch(const QList<Conversation> &visible, const QSet<QString> &selected,
                    const std::function<std::optional<QString>(const Conversation &)> &targetOf);

// Every selected conversation of the snapshot, in snapshot order, listed or not.
QList<Conversation> deletion(const QList<Conversation> &snapshot, const QSet<QString> &selected);

} // namespace InboxSelection
