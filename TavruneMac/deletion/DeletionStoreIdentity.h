#pragma once

#include <QJsonObject>
#include <QStringList>
#include <optional>

// What the Messages database says about one chat at the moment it is read.
struct DeletionStoreIdentity {
    QString chatID;
    QStringList participants;       // distinct handles, sorted by handle text
    qint64 activeCount = 0;         // messages joined to the chat
    qint64 recoverableCount = 0;    // the chat's messages in Recently Deleted
    QString fingerprint;            // SHA-256 of the 20 newest messages, 64 lowercase hex digits
    qint64 matchingActiveChats = 0; // active one-handle chats sharing this chat's handle key

    DeletionStoreIdentity() = default;
    DeletionStoreIdentity(QString chatID, QStringList participants, qint64 activeCount, qint64 recoverableCount,
                          QString fingerprint, qint64 matchingActiveChats);

    bool operator==(const DeletionStoreIdentity &other) const = default;

    // Whether `current` (read now) is still the chat this identity (kept in the plan)
    // describes. Recently Deleted may change; the chat must stay the only one of its handle.
    bool stillMatches(const DeletionStoreIdentity &current) const;

    QJsonObject toJson() const;
    static std::optional<DeletionStoreIdentity> fromJson(const QJsonValue &value, QString *error = nullptr);
};
