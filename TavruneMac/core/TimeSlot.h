/*
 * Holds an interval as two time points, with JSON conversions for one slot and for a list.
 */
#pragma once

#include "core/ReferenceTime.h"

#include <QJsonObject>
#include <QList>
#include <optional>

// A proposed or busy interval, identified by its start.
struct TimeSlot {
    TimePoint start = 0;
    TimePoint end = 0;

    TimeSlot() = default;
    TimeSlot(TimePoint start, TimePoint end) : start(start), end(end) {}

    // Equality compares both ends while identity uses the start alone, so 10 to 20 and 10 to 30
    // differ but share an identity.
    bool operator==(const TimeSlot &other) const = default;
    TimePoint identity() const { return start; }

    QJsonObject toJson() const;
    static std::optional<TimeSlot> fromJson(const QJsonValue &value, QString *error = nullptr);
    static QJsonArray listToJson(const QList<TimeSlot> &list);
    static std::optional<QList<TimeSlot>> listFromJson(const QJsonValue &value, QString *error = nullptr);
};
