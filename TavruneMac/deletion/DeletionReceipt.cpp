/*
 * Follows a batch from committed plan to finished result. A receipt starts with one entry per plan
 * item, in plan order, and counts as active while an entry is queued or deleting. The explanation
 * of a stopped batch is not stored but worked out from the states and the order of the entries, so
 * that order must be kept.
 */
#include "deletion/DeletionReceipt.h"

#include "deletion/DeletionJsonRead.h"
#include "deletion/DeletionPlan.h"

const QString DeletionReceipt::interruptedDetail =
    QStringLiteral("Interrupted during deletion. Check Messages; this item will not be retried automatically.");

namespace {
const QString waiting = QStringLiteral("Waiting");
}

DeletionReceipt::DeletionReceipt(QString id, TimePoint updatedAt, QList<DeletionItemResult> items)
    : id(std::move(id)), updatedAt(updatedAt), items(std::move(items))
{
}

// Takes over the plan's id, which is how the review sheet recognises that its plan has been
// committed. A plan with no eligible items gives a receipt that is finished from the start.
DeletionReceipt::DeletionReceipt(const DeletionPlan &plan, TimePoint updatedAt) : id(plan.id), updatedAt(updatedAt)
{
    items.reserve(plan.items.size());
    for (const DeletionPlanItem &item : plan.items) {
        if (item.isEligible())
            items.append({item.candidate.id, item.candidate.name, DeletionItemState::queued, waiting});
        else
            items.append({item.candidate.id, item.candidate.name, DeletionItemState::skipped,
                          item.unavailableReason.value_or(waiting)});
    }
}

bool DeletionReceipt::isActive() const
{
    for (const DeletionItemResult &item : items)
        if (!DeletionItemStates::isFinished(item.state))
            return true;
    return false;
}

// An unverified item is named first, since its outcome is unknown. Otherwise the search goes back
// from the first stopped item to the nearest skipped one: for deleted, skipped, stopped, stopped
// it starts at index 2 and answers with item 1's name and detail. Skipped items with no stopped
// item after them give no reason.
std::optional<QString> DeletionReceipt::stopReason() const
{
    if (isActive())
        return std::nullopt;
    const auto said = [](const DeletionItemResult &item) { return item.name + QStringLiteral(": ") + item.detail; };
    for (const DeletionItemResult &item : items)
        if (item.state == DeletionItemState::unverified)
            return said(item);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].state != DeletionItemState::stopped)
            continue;
        for (qsizetype j = i - 1; j >= 0; --j)
            if (items[j].state == DeletionItemState::skipped)
                return said(items[j]);
        // Later stopped items are not tried: the first one marks where the batch ended.
        return std::nullopt;
    }
    return std::nullopt;
}

// Afterwards isActive() is false, because both active states have been replaced. The time is set
// even when no item changed, which also moves the receipt forward in the journal's order.
void DeletionReceipt::closeInterrupted(const QString &detail, TimePoint at)
{
    for (DeletionItemResult &item : items) {
        if (item.state == DeletionItemState::queued) {
            item.state = DeletionItemState::stopped;
            item.detail = detail;
        } else if (item.state == DeletionItemState::deleting) {
            item.state = DeletionItemState::unverified;
            item.detail = interruptedDetail;
        }
    }
    updatedAt = at;
}

QJsonObject DeletionReceipt::toJson() const
{
    QJsonArray array;
    for (const DeletionItemResult &item : items)
        array.append(item.toJson());
    return QJsonObject{{QStringLiteral("id"), id.toUpper()},
                       {QStringLiteral("updatedAt"), updatedAt},
                       {QStringLiteral("items"), array}};
}

std::optional<DeletionReceipt> DeletionReceipt::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "receipt", error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("receipt"));
    DeletionReceipt receipt;
    receipt.id = DeletionJsonRead::uuid(r, "id");
    receipt.updatedAt = r.number("updatedAt");
    const QJsonArray items = r.array("items");
    for (const QJsonValue &v : items) {
        if (!r.ok())
            break;
        QString why;
        if (auto item = DeletionItemResult::fromJson(v, &why))
            receipt.items.append(std::move(*item));
        else
            r.fail(why);
    }
    return r.result(std::move(receipt), error);
}
