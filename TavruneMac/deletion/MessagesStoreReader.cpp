/*
 * Forwards the three reads to MessagesReader, each through one wrapper that gives them a common
 * error type.
 */
#include "deletion/MessagesStoreReader.h"

#include "core/MessagesReader.h"
#include "deletion/DeletionError.h"

namespace {
// The return type is deduced from the call, so a list, hash or optional passes through as it is.
// Only MessagesReadError is translated; any other exception leaves unchanged.
template <typename F>
auto described(F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const MessagesReadError &e) {
        throw DeletionError(e.description());
    }
}
}

QList<Conversation> MessagesStoreReader::readConversations()
{
    return described([] { return MessagesReader::readConversations(); });
}

QHash<QString, DeletionStoreIdentity> MessagesStoreReader::storeIdentities(const QStringList &chatIDs)
{
    return described([&] { return MessagesReader::storeIdentities(chatIDs, MessagesReader::databasePath()); });
}

std::optional<DeletionStoreIdentity> MessagesStoreReader::storeIdentity(const QString &chatID)
{
    return described([&] { return MessagesReader::storeIdentity(chatID, MessagesReader::databasePath()); });
}
