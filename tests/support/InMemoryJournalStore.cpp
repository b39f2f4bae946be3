/*
 * Keeps the journal as one byte array that a successful save replaces whole, and throws
 * DeletionError when told to fail.
 */
#include "support/InMemoryJournalStore.h"

#include "deletion/DeletionError.h"
#include "deletion/DeletionJournal.h"

std::optional<QByteArray> InMemoryJournalStore::load()
{
    if (loadFails)
        throw DeletionError(QStringLiteral("The sealed file could not be opened."));
    return bytes;
}

void InMemoryJournalStore::save(const QByteArray &json)
{
    ++saves;
    // The attempt is already counted here, and a throw leaves the earlier bytes in place.
    if (failSave && failSave(saves))
        throw DeletionError(QStringLiteral("The disk is full."));
    bytes = json;
}

QList<DeletionReceipt> InMemoryJournalStore::receipts() const
{
    if (!bytes)
        return {};
    return DeletionJournal::decode(*bytes).value_or(QList<DeletionReceipt>{});
}
