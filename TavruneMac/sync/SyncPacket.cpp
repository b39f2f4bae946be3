/*
 * Turns packets into sealed bytes and back. On the way out, toJsonBytes builds compact JSON from
 * toJson and seal encrypts it. On the way in, openReceived runs the reverse path, from size checks
 * through decryption and decoding to the version and date tests, and gives none at the first step
 * that fails. The functions are stateless, so key and current time come from the caller.
 */
#include "sync/SyncPacket.h"

#include "core/StrictJson.h"
#include "core/UuidText.h"

#include <cmath>

QJsonObject SyncPacket::toJson() const
{
    QJsonObject o;
    // QJsonObject holds no qint64 constructor ambiguity this way: the integer goes in as a plain
    // JSON number.
    o.insert(QStringLiteral("version"), double(version));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("date"), date);
    // Optional parts are written only when set, so an absent key, not a null, marks a part the
    // packet does not carry.
    if (snapshot)
        o.insert(QStringLiteral("snapshot"), snapshot->toJson());
    if (changes)
        o.insert(QStringLiteral("changes"), Disposition::listToJson(*changes));
    if (deletionCommand)
        o.insert(QStringLiteral("deletionCommand"), deletionCommand->toJson());
    if (deletionResponse)
        o.insert(QStringLiteral("deletionResponse"), deletionResponse->toJson());
    if (deletionProtocol)
        o.insert(QStringLiteral("deletionProtocol"), double(*deletionProtocol));
    if (inboxUpdate)
        o.insert(QStringLiteral("inboxUpdate"), *inboxUpdate);
    return o;
}

QByteArray SyncPacket::toJsonBytes() const
{
    return StrictJson::compact(toJson());
}

std::optional<SyncPacket> SyncPacket::fromJson(const QJsonObject &object, QString *error)
{
    StrictJsonReader r(object, QStringLiteral("packet"));
    SyncPacket p;
    p.version = r.integer("version");
    const QString id = r.string("id");
    p.date = r.number("date");
    const auto snapshot = object.value(QLatin1String("snapshot"));
    const auto changes = object.value(QLatin1String("changes"));
    const auto command = object.value(QLatin1String("deletionCommand"));
    const auto response = object.value(QLatin1String("deletionResponse"));
    p.deletionProtocol = r.optionalInteger("deletionProtocol");
    p.inboxUpdate = r.optionalBoolean("inboxUpdate");
    // The id is rewritten in canonical form, so spellings of one UUID that differ only in letter
    // case compare equal afterwards.
    if (r.ok()) {
        if (const auto canonical = UuidText::canonical(id))
            p.id = *canonical;
        else
            r.fail(QStringLiteral("key \"id\" is not a UUID"));
    }
    QString nested;
    auto present = [](const QJsonValue &v) { return !v.isUndefined() && !v.isNull(); };
    // Each nested check starts with r.ok(), so decoding stops at the first failure and its message
    // is the one reported. The assignment inside the condition stores the record and tests it at
    // once.
    if (r.ok() && present(snapshot) && !(p.snapshot = InboxSnapshot::fromJson(snapshot, &nested)))
        r.fail(QStringLiteral("snapshot: ") + nested);
    if (r.ok() && present(changes) && !(p.changes = Disposition::listFromJson(changes, &nested)))
        r.fail(QStringLiteral("changes: ") + nested);
    if (r.ok() && present(command) && !(p.deletionCommand = DeletionCommand::fromJson(command, &nested)))
        r.fail(QStringLiteral("deletionCommand: ") + nested);
    if (r.ok() && present(response) && !(p.deletionResponse = DeletionResponse::fromJson(response, &nested)))
        r.fail(QStringLiteral("deletionResponse: ") + nested);
    return r.result(std::move(p), error);
}

std::optional<SyncPacket> SyncPacket::fromJsonBytes(const QByteArray &bytes, QString *error)
{
    const auto object = StrictJson::parseObject(bytes, error);
    if (!object)
        return std::nullopt;
    return fromJson(*object, error);
}

std::optional<QByteArray> SyncPacket::seal(const QByteArray &json, const QByteArray &key)
{
    auto sealed = SecureStore::seal(key, json);
    if (!sealed)
        return std::nullopt;
    return sealed.value();
}

std::optional<SyncPacket> SyncPacket::openReceived(const QByteArray &data, const QByteArray &key, TimePoint now)
{
    // These cheap tests come before any decryption. Exactly 30,000,000 bytes is already refused,
    // while a message of just the seal overhead passes here.
    if (data.size() >= sizeLimit || data.size() < sealOverhead || key.size() != SecureStore::keySize)
        return std::nullopt;
    const auto opened = SecureStore::open(key, data);
    if (!opened)
        return std::nullopt;
    auto packet = fromJsonBytes(opened.value());
    if (!packet || packet->version != currentVersion)
        return std::nullopt;
    // The distance counts in both directions: 59.9 seconds early or late passes, 60 does not. The
    // negated form also refuses a NaN date, for which every comparison is false.
    if (!(std::fabs(packet->date - now) < dateWindowSeconds))
        return std::nullopt;
    return packet;
}
