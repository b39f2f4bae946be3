#pragma once

#include "core/TimeSlot.h"

#include <QHash>
#include <QStringList>
#include <optional>

// One stored reply draft, kept in "drafts.enc" under its draft key.
struct PreparedDraft {
    static constexpr qint64 currentContextVersion = 7;

    QString revision;
    QString text;
    bool personalized = false;
    std::optional<qint64> contextVersion;
    std::optional<QString> conversationID;
    std::optional<QString> messageID;
    std::optional<QString> targetText;
    std::optional<QStringList> recipients;
    std::optional<bool> manuallyEdited;
    std::optional<QList<TimeSlot>> proposedSlots;

    bool operator==(const PreparedDraft &other) const = default;

    QJsonObject toJson() const;
    static std::optional<PreparedDraft> fromJson(const QJsonValue &value, QString *error = nullptr);

    // The whole map as one object: member name = draft key.
    static QByteArray mapToJsonBytes(const QHash<QString, PreparedDraft> &map);
    static std::optional<QHash<QString, PreparedDraft>> mapFromJsonBytes(const QByteArray &bytes,
                                                                         QString *error = nullptr);
};
