#include "deletion/DeletionStoreIdentity.h"

#include "core/StrictJson.h"

#include <QJsonArray>

DeletionStoreIdentity::DeletionStoreIdentity(QString chatID_, QStringList participants_, qint64 activeCount_,
                                             qint64 recoverableCount_, QString fingerprint_,
                                             qint64 matchingActiveChats_)
    : chatID(std::move(chatID_)), participants(std::move(participants_)), activeCount(activeCount_),
      recoverableCount(recoverableCount_), fingerprint(std::move(fingerprint_)),
      matchingActiveChats(matchingActiveChats_)
{
}

QJsonObject DeletionStoreIdentity::toJson() const
{
    return QJsonObject{{"chatID", chatID},
                       {"participants", QJsonArray::fromStringList(participants)},
                       {"activeCount", activeCount},
                       {"recoverableCount", recoverableCount},
                       {"fingerprint", fingerprint},
                       {"matchingActiveChats", matchingActiveChats}};
}

std::optional<DeletionStoreIdentity> DeletionStoreIdentity::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("identity is not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("identity"));
    DeletionStoreIdentity id;
    id.chatID = r.string("chatID");
    const QJsonArray participants = r.array("participants");
    id.activeCount = r.integer("activeCount");
    id.recoverableCount = r.integer("recoverableCount");
    id.fingerprint = r.string("fingerprint");
    id.matchingActiveChats = r.integer("matchingActiveChats");
    for (const QJsonValue &p : participants) {
        if (!p.isString()) {
            r.fail(QStringLiteral("participant is not a string"));
            break;
        }
        id.participants.append(p.toString());
    }
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return id;
}
