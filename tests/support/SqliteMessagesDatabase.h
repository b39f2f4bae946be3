#pragma once

#include "support/SimulatedMessagesDatabase.h"

#include <QString>

// A Messages database file (made by MessagesDatabaseBuilder) changed the way Messages
// changes it when a conversation is deleted.
class SqliteMessagesDatabase final : public SimulatedMessagesDatabase {
public:
    explicit SqliteMessagesDatabase(QString path) : m_path(std::move(path)) {}

    // Every chat whose only handle is `handle` loses its messages to
    // chat_recoverable_message_join.
    bool moveToRecentlyDeleted(const QString &handle) override;
    int moves() const { return m_moves; }

private:
    QString m_path;
    int m_moves = 0;
};
