/*
 * Holds one state the user chose for a conversation, with its JSON form. InboxEngine::assess()
 * applies it while revision equals the conversation's current one, but reads updatedAt of a
 * Handled one whatever the revision.
 */
#pragma once

#include "core/AttentionState.h"
#include "core/ReferenceTime.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The state the user set by hand on a conversation, honoured while its revision holds.
struct Disposition {
    QString conversationID;
    QString revision;
    AttentionState state = AttentionState::Informational;
    // A Snoozed state without this value, or past it, leaves the decision to the rules in
    // InboxEngine::assess().
    std::optional<TimePoint> until;   // end of a snooze
    TimePoint updatedAt = 0;

    Disposition() = default;
    Disposition(QString conversationID, QString revision, AttentionState state, std::optional<TimePoint> until,
                TimePoint updatedAt)
        : conversationID(std::move(conversationID)), revision(std::move(revision)), state(state), until(until),
          updatedAt(updatedAt)
    {
    }

    bool operator==(const Disposition &other) const = default;

    QJsonObject toJson() const;
    static std::optional<Disposition> fromJson(const QJsonValue &value, QString *error = nullptr);

    static QJsonArray listToJson(const QList<Disposition> &list);
    static std::optional<QList<Disposition>> listFromJson(const QJsonValue &value, QString *error = nullptr);
};
