/*
 * Converts time slots to and from JSON objects holding "start" and "end"; the list forms apply the
 * single-slot forms to the elements.
 */
#include "core/TimeSlot.h"

#include "core/StrictJson.h"

#include <QJsonArray>

QJsonObject TimeSlot::toJson() const { return QJsonObject{{"start", start}, {"end", end}}; }

std::optional<TimeSlot> TimeSlot::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        // The error pointer may be null, so it is tested before the text is written.
        if (error)
            *error = QStringLiteral("time slot is not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("time slot"));
    TimeSlot s(r.number("start"), r.number("end"));
    // Both numbers have been read by now; the reader decides here whether the slot or an error
    // comes back.
    return r.result(std::move(s), error);
}

QJsonArray TimeSlot::listToJson(const QList<TimeSlot> &list)
{
    QJsonArray out;
    for (const TimeSlot &s : list)
        out.append(s.toJson());
    return out;
}

std::optional<QList<TimeSlot>> TimeSlot::listFromJson(const QJsonValue &value, QString *error)
{
    return StrictJson::decodeArray<TimeSlot>(value, QStringLiteral("time slots"), error, &TimeSlot::fromJson);
}
