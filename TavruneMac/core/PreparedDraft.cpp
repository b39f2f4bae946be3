/*
 * Converts reply drafts to JSON and back, singly or as a whole map of drafts by key. The map
 * functions handle one enclosing object and pass each member to the single-draft functions, so
 * both share one format. Reading a map is all or nothing: the first draft that fails ends it, and
 * no partial map is returned.
 */
#include "core/PreparedDraft.h"

#include "core/StrictJson.h"

#include <QJsonArray>

QJsonObject PreparedDraft::toJson() const
{
    QJsonObject o{{"revision", revision}, {"text", text}, {"personalized", personalized}};
    if (contextVersion)
        o.insert("contextVersion", *contextVersion);
    if (conversationID)
        o.insert("conversationID", *conversationID);
    if (messageID)
        o.insert("messageID", *messageID);
    if (targetText)
        o.insert("targetText", *targetText);
    if (recipients)
        o.insert("recipients", QJsonArray::fromStringList(*recipients));
    // Tests that a value is present, not that it is true: a stored false is still written, while
    // an unset field leaves no member.
    if (manuallyEdited)
        o.insert("manuallyEdited", *manuallyEdited);
    if (proposedSlots)
        o.insert("proposedSlots", TimeSlot::listToJson(*proposedSlots));
    return o;
}

std::optional<PreparedDraft> PreparedDraft::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("draft is not an object");
        return std::nullopt;
    }
    // The reads below are not checked one by one; r.result at the end decides between the draft
    // and an error.
    StrictJsonReader r(value.toObject(), QStringLiteral("draft"));
    PreparedDraft d;
    d.revision = r.string("revision");
    d.text = r.string("text");
    d.personalized = r.boolean("personalized");
    d.contextVersion = r.optionalInteger("contextVersion");
    d.conversationID = r.optionalString("conversationID");
    d.messageID = r.optionalString("messageID");
    d.targetText = r.optionalString("targetText");
    d.recipients = r.optionalStrings("recipients");
    d.manuallyEdited = r.optionalBoolean("manuallyEdited");
    if (auto slotsValue = r.optionalArray("proposedSlots")) {
        QString why;
        // A slot list that does not parse is reported to r with its reason, not silently dropped.
        if (auto list = TimeSlot::listFromJson(*slotsValue, &why))
            d.proposedSlots = *list;
        else
            r.fail(why);
    }
    return r.result(std::move(d), error);
}

QByteArray PreparedDraft::mapToJsonBytes(const QHash<QString, PreparedDraft> &map)
{
    QJsonObject o;
    // The hash iterates in no fixed order, but QJsonObject keeps its keys sorted, so that order
    // does not show in the bytes.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        o.insert(it.key(), it.value().toJson());
    return StrictJson::compact(o);
}

std::optional<QHash<QString, PreparedDraft>> PreparedDraft::mapFromJsonBytes(const QByteArray &bytes, QString *error)
{
    const auto object = StrictJson::parseObject(bytes, error);
    if (!object)
        return std::nullopt;
    QHash<QString, PreparedDraft> map;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        auto d = fromJson(it.value(), error);
        if (!d)
            return std::nullopt;
        map.insert(it.key(), std::move(*d));
    }
    return map;
}
