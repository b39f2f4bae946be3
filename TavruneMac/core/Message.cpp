/*
 * Builds messages, converts them to and from JSON and defines their order. fromJson reads the same
 * six keys that toJson writes, so the two must change together.
 */
#include "core/Message.h"

#include "core/StrictJson.h"
#include "core/TextOrder.h"

Message::Message(QString id_, QString text_, TimePoint date_, bool isFromMe_, bool isRead_, QString sender_)
    : id(std::move(id_)), text(std::move(text_)), date(date_), isFromMe(isFromMe_), isRead(isRead_),
      sender(std::move(sender_))
{
}

QJsonObject Message::toJson() const
{
    return QJsonObject{{"id", id},         {"text", text},     {"date", date},
                       {"isFromMe", isFromMe}, {"isRead", isRead}, {"sender", sender}};
}

std::optional<Message> Message::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("message is not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("message"));
    Message m;
    m.id = r.string("id");
    m.text = r.string("text");
    m.date = r.number("date");
    m.isFromMe = r.boolean("isFromMe");
    m.isRead = r.boolean("isRead");
    m.sender = r.string("sender");
    return r.result(std::move(m), error);
}

bool Message::replyOrderLess(const Message &a, const Message &b)
{
    // Only exactly equal dates fall through to the id. Two messages with date 5 and ids "a" and
    // "b" sort as a, b whatever order they arrived in.
    if (a.date != b.date)
        return a.date < b.date;
    return TextOrder::scalarLess(a.id, b.id);
}
