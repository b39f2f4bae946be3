#pragma once

#include "core/ReferenceTime.h"
#include "deletion/DeletionPlanItem.h"

#include <QList>

// A checked proposal that the user confirms or lets lapse.
struct DeletionPlan {
    QString id;                  // upper-case UUID; also the id of its receipt after commit
    TimePoint expiresAt = 0;     // committable only while this lies in the future
    QList<DeletionPlanItem> items;
    bool accessibilityGranted = false;

    DeletionPlan() = default;
    // An empty id makes a new random one.
    DeletionPlan(QString id, TimePoint expiresAt, QList<DeletionPlanItem> items, bool accessibilityGranted);

    int eligibleCount() const;

    QJsonObject toJson() const;
    static std::optional<DeletionPlan> fromJson(const QJsonValue &value, QString *error = nullptr);
};
