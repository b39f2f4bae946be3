#pragma once

#include "deletion/DeletionCandidate.h"

#include <QList>

// One request to the deletion engine: a selection to review, or a plan id to commit,
// ask about or cancel.
struct DeletionCommand {
    enum class Kind { prepare, commit, status, cancel };

    static const QString invalidKeysError;   // the decoding error for zero or several cases

    Kind kind = Kind::status;
    QList<DeletionCandidate> candidates;     // prepare
    QString id;                              // commit, status, cancel: upper-case UUID

    static DeletionCommand prepare(QList<DeletionCandidate> candidates);
    static DeletionCommand commit(QString id);
    static DeletionCommand status(QString id);
    static DeletionCommand cancel(QString id);

    bool operator==(const DeletionCommand &other) const = default;

    // {"<case>": {"_0": <payload>}}
    QJsonObject toJson() const;
    static std::optional<DeletionCommand> fromJson(const QJsonValue &value, QString *error = nullptr);
};
