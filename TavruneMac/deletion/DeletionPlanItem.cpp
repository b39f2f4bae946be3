/*
 * Carries one checked candidate through JSON, where a missing identity or reason is expressed by
 * leaving its key out rather than by writing null.
 */
#include "deletion/DeletionPlanItem.h"

#include "deletion/DeletionJsonRead.h"

DeletionPlanItem::DeletionPlanItem(DeletionCandidate candidate, std::optional<DeletionStoreIdentity> identity,
                                   std::optional<QString> unavailableReason)
    : candidate(std::move(candidate)), identity(std::move(identity)), unavailableReason(std::move(unavailableReason))
{
}

QJsonObject DeletionPlanItem::toJson() const
{
    QJsonObject o{{QStringLiteral("candidate"), candidate.toJson()}};
    // Eligibility depends on which optionals are set, so their absence has to survive the round
    // trip: an identity without a reason reads back as eligible.
    if (identity)
        o.insert(QStringLiteral("identity"), identity->toJson());
    if (unavailableReason)
        o.insert(QStringLiteral("unavailableReason"), *unavailableReason);
    return o;
}

std::optional<DeletionPlanItem> DeletionPlanItem::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "plan item", error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("plan item"));
    DeletionPlanItem item;
    const QJsonObject candidate = r.object("candidate");
    const auto identity = r.optionalObject("identity");
    item.unavailableReason = r.optionalString("unavailableReason");
    QString why;
    // The nested objects are parsed only after the item's own keys were read without error. The
    // candidate goes first, and a failure there also keeps the identity from being parsed, so
    // `why` carries one cause.
    if (r.ok()) {
        if (auto c = DeletionCandidate::fromJson(candidate, &why))
            item.candidate = std::move(*c);
        else
            r.fail(why);
    }
    if (r.ok() && identity) {
        if (auto i = DeletionStoreIdentity::fromJson(*identity, &why))
            item.identity = std::move(*i);
        else
            r.fail(why);
    }
    return r.result(std::move(item), error);
}
