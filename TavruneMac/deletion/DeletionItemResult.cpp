/*
 * Carries the outcome of one item through JSON, with its state written as a name instead of a
 * number. Both directions go through DeletionItemStates, so the names are defined in one place.
 */
#include "deletion/DeletionItemResult.h"

#include "deletion/DeletionJsonRead.h"

DeletionItemResult::DeletionItemResult(QString id, QString name, DeletionItemState state, QString detail)
    : id(std::move(id)), name(std::move(name)), state(state), detail(std::move(detail))
{
}

QJsonObject DeletionItemResult::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("state"), DeletionItemStates::name(state)},
                       {QStringLiteral("detail"), detail}};
}

std::optional<DeletionItemResult> DeletionItemResult::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "item result", error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("item result"));
    DeletionItemResult item;
    item.id = r.string("id");
    item.name = r.string("name");
    const QString state = r.string("state");
    item.detail = r.string("detail");
    // The state is looked up once the four reads have succeeded, so a missing field keeps its own
    // error instead of being reported as an unknown state. An unknown name fails the whole item
    // and does not fall back to a default.
    if (r.ok()) {
        if (auto s = DeletionItemStates::fromName(state))
            item.state = *s;
        else
            r.fail(QStringLiteral("unknown state \"%1\"").arg(state));
    }
    return r.result(std::move(item), error);
}
