#pragma once

#include <QJsonObject>
#include <QStringList>
#include <optional>

struct Conversation;

// One conversation offered for deletion, as the user saw it.
struct DeletionCandidate {
    QString id;                 // the chat's GUID
    QString name;               // as shown
    QStringList participants;   // in the conversation's order
    QString revision;           // the conversation's revision when the candidate was made

    DeletionCandidate() = default;
    DeletionCandidate(QString id, QString name, QStringList participants, QString revision);
    explicit DeletionCandidate(const Conversation &conversation);

    bool operator==(const DeletionCandidate &other) const = default;

    QJsonObject toJson() const;
    static std::optional<DeletionCandidate> fromJson(const QJsonValue &value, QString *error = nullptr);
};
