/*
 * Packs the answer to a command as a plan, a receipt or an error sentence, and carries it through
 * JSON with the unused parts left out.
 */
#include "deletion/DeletionResponse.h"

#include "deletion/DeletionJsonRead.h"

DeletionResponse::DeletionResponse(std::optional<DeletionPlan> plan, std::optional<DeletionReceipt> receipt,
                                   std::optional<QString> error, bool notFound)
    : plan(std::move(plan)), receipt(std::move(receipt)), error(std::move(error)), notFound(notFound)
{
}

DeletionResponse DeletionResponse::failure(QString error, bool notFound)
{
    return DeletionResponse(std::nullopt, std::nullopt, std::move(error), notFound);
}

// Leaves the plan and the error empty and notFound false.
DeletionResponse DeletionResponse::answer(DeletionReceipt receipt)
{
    return DeletionResponse(std::nullopt, std::move(receipt));
}

QJsonObject DeletionResponse::toJson() const
{
    // notFound is written even when false, because fromJson reads it as a required key while the
    // other three are optional.
    QJsonObject o{{QStringLiteral("notFound"), notFound}};
    if (plan)
        o.insert(QStringLiteral("plan"), plan->toJson());
    if (receipt)
        o.insert(QStringLiteral("receipt"), receipt->toJson());
    if (error)
        o.insert(QStringLiteral("error"), *error);
    return o;
}

// Two errors meet here: response.error is the sentence carried in the JSON, while the `error`
// parameter receives the reason why the JSON itself could not be read.
std::optional<DeletionResponse> DeletionResponse::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "response", error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("response"));
    DeletionResponse response;
    const auto plan = r.optionalObject("plan");
    const auto receipt = r.optionalObject("receipt");
    response.error = r.optionalString("error");
    response.notFound = r.boolean("notFound");
    QString why;
    // The plan is parsed before the receipt, and a bad plan keeps the receipt from being parsed.
    // An absent key is no failure and leaves its optional empty.
    if (r.ok() && plan) {
        if (auto p = DeletionPlan::fromJson(*plan, &why))
            response.plan = std::move(*p);
        else
            r.fail(why);
    }
    if (r.ok() && receipt) {
        if (auto p = DeletionReceipt::fromJson(*receipt, &why))
            response.receipt = std::move(*p);
        else
            r.fail(why);
    }
    return r.result(std::move(response), error);
}
