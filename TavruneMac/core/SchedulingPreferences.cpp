/*
 * Writes the preferences as a JSON object and reads them back through one StrictJsonReader, whose
 * result() at the end yields either the filled struct or the error.
 */
#include "core/SchedulingPreferences.h"

#include "core/StrictJson.h"

#include <QJsonArray>

QJsonObject SchedulingPreferences::toJson() const
{
    QJsonArray days;
    // QSet has no fixed order, so the same days can be written in a different order from run to
    // run.
    for (qint64 d : weekdays)
        days.append(d);
    return QJsonObject{{"startHour", startHour},
                       {"endHour", endHour},
                       {"durationMinutes", durationMinutes},
                       {"bufferMinutes", bufferMinutes},
                       {"weekdays", days}};
}

std::optional<SchedulingPreferences> SchedulingPreferences::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("scheduling preferences are not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("scheduling preferences"));
    SchedulingPreferences p;
    p.startHour = r.integer("startHour");
    p.endHour = r.integer("endHour");
    p.durationMinutes = r.integer("durationMinutes");
    p.bufferMinutes = r.integer("bufferMinutes");
    const QJsonArray days = r.array("weekdays");
    // The default set already holds 2 to 6: without clearing it, a stored [7] would come back as
    // six days.
    p.weekdays.clear();
    for (const QJsonValue &v : days) {
        qint64 day = 0;
        if (!StrictJsonReader::integerValue(v, day)) {
            r.fail(QStringLiteral("weekday is not an integer"));
            break;
        }
        p.weekdays.insert(day);
    }
    return r.result(std::move(p), error);
}
