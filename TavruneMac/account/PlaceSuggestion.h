#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One city offered by the city-search function.
struct PlaceSuggestion {
    QString id;      // the place's identifier, also its identity in lists
    QString label;   // shown to the user

    bool operator==(const PlaceSuggestion &) const = default;

    // A JSON array of objects, each with a text "id" and a text "label" (other members
    // ignored); anything else fails as a whole with the reason in `error`.
    static std::optional<QList<PlaceSuggestion>> listFromJson(const QByteArray &bytes, QString *error = nullptr);
};
