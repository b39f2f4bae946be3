#pragma once

#include "core/Message.h"

#include <QList>
#include <QStringList>

// One chat of the inbox.
struct Conversation {
    // The number of newest messages a revision covers; never shorten a conversation below it.
    static constexpr int revisionWindow = 20;

    QString id;                 // the chat's GUID
    QString name;               // shown name (display name, participants, or "Unknown conversation")
    QStringList participants;   // handles; more than one makes a group
    QList<Message> messages;    // oldest first when built here; decoded ones keep their stored order

    Conversation() = default;
    // Sorts messages by date with a stable sort: equal dates keep the given order.
    Conversation(QString id, QString name, QStringList participants, QList<Message> messages);

    bool operator==(const Conversation &other) const = default;

    // The change token: the newest 20 messages as "id|text|true/false" lines.
    QString revision() const { return revisionOf(messages); }
    static QString revisionOf(const QList<Message> &messages);

    bool isGroup() const { return participants.size() > 1; }
    // The first message in list order among those with the greatest date.
    std::optional<Message> latestMessage() const;
    // The latest message's time; the distant past without a message.
    TimePoint latestDate() const;
    bool hasConsistentSenders() const;

    QJsonObject toJson() const;
    static std::optional<Conversation> fromJson(const QJsonValue &value, QString *error = nullptr);
};
