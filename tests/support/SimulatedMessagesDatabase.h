#pragma once

#include <QString>

// The part of a Messages database that the simulated Messages application changes.
class SimulatedMessagesDatabase {
public:
    virtual ~SimulatedMessagesDatabase() = default;
    // Moves every message of the one-handle chat of `handle` into Recently Deleted
    // (chat_recoverable_message_join); false when there is no such chat.
    virtual bool moveToRecentlyDeleted(const QString &handle) = 0;
};
