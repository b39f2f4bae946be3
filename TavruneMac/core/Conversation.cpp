/*
 * Builds, compares and stores one chat. The constructor puts the messages in date order, while
 * fromJson() keeps the order it reads. revisionOf() condenses the tail of the list into a text
 * that InboxEngine::assess() compares with a stored disposition's revision, so it relies on the
 * newest messages standing last. latestMessage() scans the dates instead of relying on that order,
 * and latestDate() builds on it.
 */
#include "core/Conversation.h"

#include "core/ContactHandle.h"
#include "core/StrictJson.h"

#include <QJsonArray>
#include <algorithm>

Conversation::Conversation(QString id_, QString name_, QStringList participants_, QList<Message> messages_)
    : id(std::move(id_)), name(std::move(name_)), participants(std::move(participants_)), messages(std::move(messages_))
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message &a, const Message &b) { return a.date < b.date; });
}

QString Conversation::revisionOf(const QList<Message> &messages)
{
    // With 25 messages this starts at index 5; with 8 the subtraction gives -12 and qMax makes it
    // 0, so a short chat is covered whole.
    const qsizetype first = qMax<qsizetype>(0, messages.size() - revisionWindow);
    QString out;
    for (qsizetype i = first; i < messages.size(); ++i) {
        const Message &m = messages[i];
        if (i > first)
            out += QLatin1Char('\n');
        // Sender and read state stay out of the token, so marking a message read does not end a
        // disposition. Changing this line format would end the ones already stored.
        out += m.id;
        out += QLatin1Char('|');
        out += m.text;
        out += m.isFromMe ? QLatin1String("|true") : QLatin1String("|false");
    }
    return out;
}

std::optional<Message> Conversation::latestMessage() const
{
    if (messages.isEmpty())
        return std::nullopt;
    const Message *candidate = &messages.first();
    for (const Message &m : messages)
        if (m.date > candidate->date)
            candidate = &m;
    return *candidate;
}

TimePoint Conversation::latestDate() const
{
    const std::optional<Message> latest = latestMessage();
    return latest ? latest->date : ReferenceTime::distantPast;
}

bool Conversation::hasConsistentSenders() const
{
    if (id.isEmpty())
        return false;
    if (participants.size() != 1)
        return true;
    const QString &participant = participants.first();
    const QString participantKey = ContactHandle::normalize(participant);
    for (const Message &m : messages) {
        if (m.isFromMe || m.sender.isEmpty() || m.sender == participant)
            continue;
        // An empty key identifies nobody. Without this test two different handles that both
        // normalise to nothing would pass as equal.
        if (participantKey.isEmpty())
            return false;
        if (ContactHandle::normalize(m.sender) != participantKey)
            return false;
    }
    return true;
}

QJsonObject Conversation::toJson() const
{
    QJsonArray list;
    for (const Message &m : messages)
        list.append(m.toJson());
    return QJsonObject{{"id", id}, {"name", name}, {"participants", QJsonArray::fromStringList(participants)},
                       {"messages", list}};
}

std::optional<Conversation> Conversation::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("conversation is not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("conversation"));
    Conversation c;
    c.id = r.string("id");
    c.name = r.string("name");
    c.participants = r.strings("participants");
    const QJsonArray messages = r.array("messages");
    // The messages are decoded once the outer fields are accepted; a failure inside them is handed
    // to the reader, so one exit serves both kinds.
    if (r.ok()) {
        QString why;
        if (auto list = StrictJson::decodeArray<Message>(messages, QStringLiteral("messages"), &why, &Message::fromJson))
            c.messages = std::move(*list);
        else
            r.fail(why);
    }
    return r.result(std::move(c), error);
}
