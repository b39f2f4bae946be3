#pragma once

#include "deletion/DeletionJournalStore.h"
#include "deletion/DeletionReceipt.h"

#include <QList>
#include <functional>

// The journal file held in memory, with failing reads and writes on request.
class InMemoryJournalStore final : public DeletionJournalStore {
public:
    std::optional<QByteArray> load() override;
    void save(const QByteArray &json) override;

    // The receipts of the last save (or of the seeded bytes), in file order.
    QList<DeletionReceipt> receipts() const;

    std::optional<QByteArray> bytes;                  // the file; nothing: never written
    bool loadFails = false;
    std::function<bool(int saveNumber)> failSave;     // numbered from 1; true fails that save
    int saves = 0;                                    // attempts, failed ones included
};
