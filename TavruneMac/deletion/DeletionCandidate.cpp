/*
 * Builds a candidate from a conversation and carries it through JSON under the same four keys in
 * both directions, so a key changed in toJson() must change in fromJson() too.
 */
#include "deletion/DeletionCandidate.h"

#include "core/Conversation.h"
#include "deletion/DeletionJsonRead.h"

DeletionCandidate::DeletionCandidate(QString id, QString name, QStringList participants, QString revision)
    : id(std::move(id)), name(std::move(name)), participants(std::move(participants)), revision(std::move(revision))
{
}

// The revision is worked out once here and kept as text, so a later change to the conversation
// leaves the candidate at what the user saw.
DeletionCandidate::DeletionCandidate(const Conversation &conversation)
    : id(conversation.id), name(conversation.name), participants(conversation.participants),
      revision(conversation.revision())
{
}

QJsonObject DeletionCandidate::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("participants"), QJsonArray::fromStringList(participants)},
                       {QStringLiteral("revision"), revision}};
}

std::optional<DeletionCandidate> DeletionCandidate::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "candidate", error);
    if (!object)
        return std::nullopt;
    // The four reads share one reader, whose result() settles at the end whether the candidate or
    // a failure comes back.
    StrictJsonReader r(*object, QStringLiteral("candidate"));
    DeletionCandidate c;
    c.id = r.string("id");
    c.name = r.string("name");
    c.participants = r.strings("participants");
    c.revision = r.string("revision");
    return r.result(std::move(c), error);
}
