#pragma once

#include "deletion/DeletionStoreReader.h"

// The engine's reads through the Messages database reader, always at its database path;
// a read error becomes a DeletionError carrying the reader's sentence for the user.
class MessagesStoreReader final : public DeletionStoreReader {
public:
    QList<Conversation> readConversations() override;
    QHash<QString, DeletionStoreIdentity> storeIdentities(const QStringList &chatIDs) override;
    std::optional<DeletionStoreIdentity> storeIdentity(const QString &chatID) override;
};
