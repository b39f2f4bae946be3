#pragma once

#include "core/Conversation.h"
#include "core/Disposition.h"

#include <QByteArray>

// The whole inbox at one moment: the content of "inbox.enc" and of sync packets.
struct InboxSnapshot {
    static inline const QString defaultSource = QStringLiteral("Mac Messages");

    QList<Conversation> conversations;
    QList<Disposition> dispositions;
    TimePoint capturedAt = ReferenceTime::distantPast;
    QString source = defaultSource;

    InboxSnapshot() = default;
    InboxSnapshot(QList<Conversation> conversations, QList<Disposition> dispositions, TimePoint capturedAt,
                  QString source = defaultSource)
        : conversations(std::move(conversations)), dispositions(std::move(dispositions)), capturedAt(capturedAt),
          source(std::move(source))
    {
    }

    // Drops every copy of a duplicated id and every conversation with doubtful senders.
    InboxSnapshot validated() const;

    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    static std::optional<InboxSnapshot> fromJson(const QJsonValue &value, QString *error = nullptr);
    static std::optional<InboxSnapshot> fromJsonBytes(const QByteArray &bytes, QString *error = nullptr);
};
