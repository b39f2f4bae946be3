#pragma once

#include "core/ReferenceTime.h"
#include "deletion/DeletionItemResult.h"

#include <QList>

struct DeletionPlan;

// The outcome of one batch, item by item; identified by the plan's id.
struct DeletionReceipt {
    static const QString interruptedDetail;

    QString id;
    TimePoint updatedAt = 0;
    QList<DeletionItemResult> items;

    DeletionReceipt() = default;
    DeletionReceipt(QString id, TimePoint updatedAt, QList<DeletionItemResult> items);
    // The receipt a committed plan starts with: eligible items queued, the others skipped.
    DeletionReceipt(const DeletionPlan &plan, TimePoint updatedAt);

    bool operator==(const DeletionReceipt &other) const = default;

    bool isActive() const;
    // Why a finished batch did not delete everything, if it says.
    std::optional<QString> stopReason() const;
    // Ends a batch that cannot go on: queued items stop with `detail`, a deleting one
    // becomes unverified; finished items keep what they have.
    void closeInterrupted(const QString &detail, TimePoint at);

    QJsonObject toJson() const;
    static std::optional<DeletionReceipt> fromJson(const QJsonValue &value, QString *error = nullptr);
};
