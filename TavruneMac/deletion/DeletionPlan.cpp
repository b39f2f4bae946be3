/*
 * Builds a plan, counts what it may delete and carries it through JSON, leaving each item's own
 * form to DeletionPlanItem.
 */
#include "deletion/DeletionPlan.h"

#include "core/UuidText.h"
#include "deletion/DeletionJsonRead.h"

#include <algorithm>

// Inside the initializers `id` means the parameter, so the emptiness test runs on the argument
// before it is moved into the member.
DeletionPlan::DeletionPlan(QString id, TimePoint expiresAt, QList<DeletionPlanItem> items, bool accessibilityGranted)
    : id(id.isEmpty() ? UuidText::make() : std::move(id)), expiresAt(expiresAt), items(std::move(items)),
      accessibilityGranted(accessibilityGranted)
{
}

int DeletionPlan::eligibleCount() const
{
    return int(std::count_if(items.begin(), items.end(), [](const DeletionPlanItem &i) { return i.isEligible(); }));
}

QJsonObject DeletionPlan::toJson() const
{
    QJsonArray array;
    for (const DeletionPlanItem &item : items)
        array.append(item.toJson());
    // The id is written in upper case, the same form the reader answers, so it compares equal
    // after a round trip.
    return QJsonObject{{QStringLiteral("id"), id.toUpper()},
                       {QStringLiteral("expiresAt"), expiresAt},
                       {QStringLiteral("items"), array},
                       {QStringLiteral("accessibilityGranted"), accessibilityGranted}};
}

std::optional<DeletionPlan> DeletionPlan::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "plan", error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("plan"));
    DeletionPlan plan;
    plan.id = DeletionJsonRead::uuid(r, "id");
    plan.expiresAt = r.number("expiresAt");
    const QJsonArray items = r.array("items");
    plan.accessibilityGranted = r.boolean("accessibilityGranted");
    // An item's error goes into the plan's reader, and the check at the top of the loop then stops
    // before the next element. If a field above already failed, no item is parsed at all.
    for (const QJsonValue &v : items) {
        if (!r.ok())
            break;
        QString why;
        if (auto item = DeletionPlanItem::fromJson(v, &why))
            plan.items.append(std::move(*item));
        else
            r.fail(why);
    }
    return r.result(std::move(plan), error);
}
