#pragma once

#include "core/ReferenceTime.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One row of the Messages database.
struct Message {
    QString id;        // the message's GUID
    QString text;      // the body as shown to the user
    TimePoint date = 0;
    bool isFromMe = false;
    bool isRead = false;
    QString sender;    // the sender's handle; empty when the row names none

    Message() = default;
    Message(QString id, QString text, TimePoint date, bool isFromMe, bool isRead, QString sender);

    bool operator==(const Message &other) const = default;

    QJsonObject toJson() const;
    static std::optional<Message> fromJson(const QJsonValue &value, QString *error = nullptr);

    // Reply order: earlier date first, then smaller id by Unicode scalar values.
    static bool replyOrderLess(const Message &a, const Message &b);
};
