/*
 * Carries one chat's database state from the review to the later checks, as a value that can be
 * compared and stored as JSON. toJson and fromJson use the same six keys, so a change to one needs
 * the same change in the other.
 */
#include "deletion/DeletionStoreIdentity.h"

#include "deletion/DeletionJsonRead.h"

DeletionStoreIdentity::DeletionStoreIdentity(QString chatID, QStringList participants, qint64 activeCount,
                                             qint64 recoverableCount, QString fingerprint, qint64 matchingActiveChats)
    : chatID(std::move(chatID)), participants(std::move(participants)), activeCount(activeCount),
      recoverableCount(recoverableCount), fingerprint(std::move(fingerprint)), matchingActiveChats(matchingActiveChats)
{
}

bool DeletionStoreIdentity::stillMatches(const DeletionStoreIdentity &current) const
{
    // Participants are compared in list order, so both sides must be sorted the same way. The
    // match count is taken from current alone: a second chat that appeared since the review makes
    // this false even if all else is equal.
    return chatID == current.chatID && participants == current.participants && activeCount == current.activeCount
        && fingerprint == current.fingerprint && current.matchingActiveChats == 1;
}

QJsonObject DeletionStoreIdentity::toJson() const
{
    // JSON numbers are doubles, which hold whole counts exactly up to 2^53.
    return QJsonObject{{QStringLiteral("chatID"), chatID},
                       {QStringLiteral("participants"), QJsonArray::fromStringList(participants)},
                       {QStringLiteral("activeCount"), double(activeCount)},
                       {QStringLiteral("recoverableCount"), double(recoverableCount)},
                       {QStringLiteral("fingerprint"), fingerprint},
                       {QStringLiteral("matchingActiveChats"), double(matchingActiveChats)}};
}

std::optional<DeletionStoreIdentity> DeletionStoreIdentity::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "identity", error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("identity"));
    DeletionStoreIdentity i;
    i.chatID = r.string("chatID");
    i.participants = r.strings("participants");
    i.activeCount = r.integer("activeCount");
    i.recoverableCount = r.integer("recoverableCount");
    i.fingerprint = r.string("fingerprint");
    i.matchingActiveChats = r.integer("matchingActiveChats");
    // The reads above are not checked one by one; result() settles whether the caller gets the
    // identity.
    return r.result(std::move(i), error);
}
