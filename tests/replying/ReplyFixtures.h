#pragma once

#include "core/Conversation.h"

// Small conversations for the replying tests. Times are seconds from a fixed base.
namespace ReplyFixtures {

inline constexpr TimePoint base = 788918400.0; // 2026-01-01 00:00 UTC
inline const QString them = QStringLiteral("+15551230001");

inline Message incoming(const QString &id, const QString &text, TimePoint date, const QString &sender = them)
{
    return Message(id, text, date, false, true, sender);
}

inline Message mine(const QString &id, const QString &text, TimePoint date)
{
    return Message(id, text, date, true, true, QString());
}

inline Conversation chat(const QList<Message> &messages, const QStringList &participants = {them},
                         const QString &id = QStringLiteral("chat-1"))
{
    return Conversation(id, QStringLiteral("Sam"), participants, messages);
}

// One incoming message, `ageSeconds` before `base`.
inline Conversation single(const QString &text, double ageSeconds = 60)
{
    return chat({incoming(QStringLiteral("m1"), text, base - ageSeconds)});
}

} // namespace ReplyFixtures
