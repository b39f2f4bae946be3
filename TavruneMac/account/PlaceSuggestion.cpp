/*
 * Decodes a city search reply as a whole: the caller gets the suggestions in reply order, or
 * nullopt with a reason as soon as one entry is bad. An empty array is a success with an empty
 * list.
 */
#include "account/PlaceSuggestion.h"

#include "core/StrictJson.h"

std::optional<QList<PlaceSuggestion>> PlaceSuggestion::listFromJson(const QByteArray &bytes, QString *error)
{
    const auto array = StrictJson::parseArray(bytes, error);
    if (!array)
        return std::nullopt;
    QList<PlaceSuggestion> list;
    list.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue value = array->at(i);
        // Lets the error name the entry: a number in third position gives "places[2]: not an
        // object".
        const QString path = QStringLiteral("places[%1]").arg(i);
        if (!value.isObject()) {
            if (error)
                *error = path + QStringLiteral(": not an object");
            return std::nullopt;
        }
        StrictJsonReader r(value.toObject(), path);
        PlaceSuggestion s{r.string("id"), r.string("label")};
        if (!r.ok()) {
            if (error)
                *error = r.error();
            return std::nullopt;
        }
        list.append(std::move(s));
    }
    return list;
}
