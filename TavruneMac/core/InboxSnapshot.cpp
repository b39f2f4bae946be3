/*
 * Turns a whole inbox into JSON and back, and filters out conversations that cannot be relied on.
 * Decoding goes from bytes to an object to a snapshot, and one strict reader carries the failure
 * through, so a caller gets a complete snapshot or nullopt. Filtering is a separate step: decoding
 * does not run validated(), so a caller that needs it must ask for it.
 */
#include "core/InboxSnapshot.h"

#include "core/StrictJson.h"

#include <QHash>
#include <QJsonArray>

InboxSnapshot InboxSnapshot::validated() const
{
    // Counting needs a full pass first, because the first copy of an id looks unique until the
    // second turns up. Ids a, b, a count as a = 2 and b = 1, so only b can stay.
    QHash<QString, int> counts;
    for (const Conversation &c : conversations)
        ++counts[c.id];
    InboxSnapshot out = *this;
    // Only the conversations are rebuilt; dispositions are kept even when their conversation is
    // dropped.
    out.conversations.clear();
    for (const Conversation &c : conversations)
        if (counts.value(c.id) == 1 && c.hasConsistentSenders())
            out.conversations.append(c);
    return out;
}

QJsonObject InboxSnapshot::toJson() const
{
    QJsonArray list;
    for (const Conversation &c : conversations)
        list.append(c.toJson());
    return QJsonObject{{"conversations", list},
                       {"dispositions", Disposition::listToJson(dispositions)},
                       {"capturedAt", capturedAt},
                       {"source", source}};
}

QByteArray InboxSnapshot::toJsonBytes() const { return StrictJson::compact(toJson()); }

std::optional<InboxSnapshot> InboxSnapshot::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("snapshot is not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("snapshot"));
    InboxSnapshot s;
    const QJsonArray conversations = r.array("conversations");
    const QJsonArray dispositions = r.array("dispositions");
    s.capturedAt = r.number("capturedAt");
    s.source = r.string("source");
    if (r.ok()) {
        QString why;
        if (auto list = StrictJson::decodeArray<Conversation>(conversations, QStringLiteral("conversations"), &why,
                                                              &Conversation::fromJson))
            s.conversations = std::move(*list);
        else
            r.fail(why);
    }
    // Checked again because a failure in the conversations above makes decoding the dispositions
    // pointless.
    if (r.ok()) {
        QString why;
        if (auto list = Disposition::listFromJson(dispositions, &why))
            s.dispositions = std::move(*list);
        else
            r.fail(why);
    }
    return r.result(std::move(s), error);
}

std::optional<InboxSnapshot> InboxSnapshot::fromJsonBytes(const QByteArray &bytes, QString *error)
{
    const auto object = StrictJson::parseObject(bytes, error);
    if (!object)
        return std::nullopt;
    return fromJson(*object, error);
}
