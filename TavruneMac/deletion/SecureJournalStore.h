#pragma once

#include "deletion/DeletionJournalStore.h"

// The journal as the sealed file "deletion-journal.enc" of the secure store.
class SecureJournalStore final : public DeletionJournalStore {
public:
    std::optional<QByteArray> load() override;
    void save(const QByteArray &json) override;
};
