#pragma once

#include <QJsonObject>
#include <QSet>
#include <optional>

// The user's rules for proposing meeting times.
struct SchedulingPreferences {
    qint64 startHour = 9;
    qint64 endHour = 18;
    qint64 durationMinutes = 30;
    qint64 bufferMinutes = 15;
    // Calendar weekday numbers, 1 = Sunday ... 7 = Saturday; Monday to Friday by default.
    QSet<qint64> weekdays{2, 3, 4, 5, 6};

    QJsonObject toJson() const;
    static std::optional<SchedulingPreferences> fromJson(const QJsonValue &value, QString *error = nullptr);
};
