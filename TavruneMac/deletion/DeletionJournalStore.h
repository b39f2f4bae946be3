#pragma once

#include <QByteArray>
#include <optional>

// Where the engine keeps its journal (the JSON of DeletionJournal, sealed by the store).
// Failures throw an exception whose what() describes them.
class DeletionJournalStore {
public:
    virtual ~DeletionJournalStore();
    // The journal's JSON, or nothing when no journal was ever written.
    virtual std::optional<QByteArray> load() = 0;
    virtual void save(const QByteArray &json) = 0;
};
