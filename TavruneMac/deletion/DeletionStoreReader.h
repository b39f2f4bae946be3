#pragma once

#include "core/Conversation.h"
#include "deletion/DeletionStoreIdentity.h"

#include <QHash>
#include <QList>

// The engine's reads of the Messages database. Every call blocks and runs off the main
// thread; a failed read throws an exception whose what() is the user-facing text.
class DeletionStoreReader {
public:
    virtual ~DeletionStoreReader();
    virtual QList<Conversation> readConversations() = 0;
    // One identity per requested chat id that names exactly one chat.
    virtual QHash<QString, DeletionStoreIdentity> storeIdentities(const QStringList &chatIDs) = 0;
    virtual std::optional<DeletionStoreIdentity> storeIdentity(const QString &chatID);
};
