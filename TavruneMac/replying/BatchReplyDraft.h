#pragma once

#include "core/Conversation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One conversation's reply as it goes through the batch review and the saving of
// drafts: what it answers and what it was made against. Only `text` changes.
struct BatchReplyDraft {
    QString conversationID;
    QString revision;
    QString name;
    QStringList recipients;
    QString targetMessageID;
    bool explicitlyTargeted = false;
    QString targetText;
    QString text;

    bool operator==(const BatchReplyDraft &other) const = default;
    const QString &identity() const { return conversationID; }

    // None when the conversation has no reply target or no participants.
    static std::optional<BatchReplyDraft> from(const Conversation &conversation, const QString &text,
                                               const std::optional<QString> &targetMessageID = std::nullopt);

    // Still answers the same unchanged message of the same unchanged conversation.
    bool isCurrent(const QList<Conversation> &conversations) const;

    // One record per distinct conversation that can be answered, in the given order.
    static QList<BatchReplyDraft> make(const QList<Conversation> &conversations, const QHash<QString, QString> &texts,
                                       const QHash<QString, QString> &targets);
};
