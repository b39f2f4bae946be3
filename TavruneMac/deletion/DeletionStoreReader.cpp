/*
 * Looks up one chat through the batch read, so an id left out of its answer gives no value.
 */
#include "deletion/DeletionStoreReader.h"

DeletionStoreReader::~DeletionStoreReader() = default;

std::optional<DeletionStoreIdentity> DeletionStoreReader::storeIdentity(const QString &chatID)
{
    const auto identities = storeIdentities({chatID});
    const auto it = identities.constFind(chatID);
    if (it == identities.constEnd())
        return std::nullopt;
    return *it;
}
