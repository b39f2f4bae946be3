/*
 * Loads and saves the journal bytes through SecureStore, turning an error it returns into a thrown
 * DeletionError.
 */
#include "deletion/SecureJournalStore.h"

#include "core/SecureStore.h"
#include "deletion/DeletionError.h"
#include "deletion/DeletionJournal.h"

std::optional<QByteArray> SecureJournalStore::load()
{
    const auto loaded = SecureStore::loadBytes(QString::fromLatin1(DeletionJournal::fileName));
    if (!loaded)
        throw DeletionError(loaded.error().description);
    return loaded.value();
}

void SecureJournalStore::save(const QByteArray &json)
{
    // saveBytes returns a value only on failure, so an empty result means success.
    if (const auto failed = SecureStore::saveBytes(json, QString::fromLatin1(DeletionJournal::fileName)))
        throw DeletionError(failed->description);
}
