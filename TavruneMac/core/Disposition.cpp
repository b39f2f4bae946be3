/*
 * Converts a state set by hand to JSON and back. toJson() stores the state by its title, and
 * fromJson() looks that title up after the strict reader has accepted the fields. The list
 * functions apply the same pair to arrays.
 */
#include "core/Disposition.h"

#include "core/StrictJson.h"

#include <QJsonArray>

QJsonObject Disposition::toJson() const
{
    QJsonObject o{{"conversationID", conversationID},
                  {"revision", revision},
                  {"state", AttentionStates::title(state)},
                  {"updatedAt", updatedAt}};
    // The key is left out when there is no end time; fromJson() reads it as optional.
    if (until)
        o.insert("until", *until);
    return o;
}

std::optional<Disposition> Disposition::fromJson(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("disposition is not an object");
        return std::nullopt;
    }
    StrictJsonReader r(value.toObject(), QStringLiteral("disposition"));
    Disposition d;
    d.conversationID = r.string("conversationID");
    d.revision = r.string("revision");
    const QString title = r.string("state");
    d.until = r.optionalNumber("until");
    d.updatedAt = r.number("updatedAt");
    // d.state still holds its default here, so an unknown title has to fail the record. Renaming a
    // title would make stored records unreadable.
    if (r.ok()) {
        if (const auto state = AttentionStates::fromTitle(title))
            d.state = *state;
        else
            r.fail(QStringLiteral("\"%1\" is not a state").arg(title));
    }
    return r.result(std::move(d), error);
}

QJsonArray Disposition::listToJson(const QList<Disposition> &list)
{
    QJsonArray out;
    for (const Disposition &d : list)
        out.append(d.toJson());
    return out;
}

std::optional<QList<Disposition>> Disposition::listFromJson(const QJsonValue &value, QString *error)
{
    return StrictJson::decodeArray<Disposition>(value, QStringLiteral("dispositions"), error, &Disposition::fromJson);
}
