#pragma once

#include "deletion/DeletionItemState.h"

#include <QJsonObject>

// One item of a receipt, identified by the candidate's id.
struct DeletionItemResult {
    QString id;
    QString name;
    DeletionItemState state = DeletionItemState::queued;
    QString detail;   // the sentence shown for this state

    DeletionItemResult() = default;
    DeletionItemResult(QString id, QString name, DeletionItemState state, QString detail);

    bool operator==(const DeletionItemResult &other) const = default;

    QJsonObject toJson() const;
    static std::optional<DeletionItemResult> fromJson(const QJsonValue &value, QString *error = nullptr);
};
