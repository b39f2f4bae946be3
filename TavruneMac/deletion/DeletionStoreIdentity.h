#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// What the Messages database says about one chat at the moment it is read.
struct DeletionStoreIdentity {
    QString chatID;              // the chat GUID it was read for
    QStringList participants;    // handles as stored, in ascending text order
    qint64 activeCount = 0;      // messages joined to the chat
    qint64 recoverableCount = 0; // its recently deleted, recoverable messages
    QString fingerprint;         // SHA-256 of the 20 newest messages, 64 lowercase hex digits
    qint64 matchingActiveChats = 0; // one-to-one chats with messages whose handle matches; 0 for groups

    DeletionStoreIdentity() = default;
    DeletionStoreIdentity(QString chatID, QStringList participants, qint64 activeCount, qint64 recoverableCount,
                          QString fingerprint, qint64 matchingActiveChats);

    bool operator==(const DeletionStoreIdentity &other) const = default;

    QJsonObject toJson() const;
    static std::optional<DeletionStoreIdentity> fromJson(const QJsonValue &value, QString *error = nullptr);
};
