#pragma once

#include "deletion/DeletionPlan.h"
#include "deletion/DeletionReceipt.h"

// The answer to one command; a refusal carries its sentence in `error`.
struct DeletionResponse {
    std::optional<DeletionPlan> plan;
    std::optional<DeletionReceipt> receipt;
    std::optional<QString> error;
    bool notFound = false;   // the engine holds no receipt under the id asked for

    DeletionResponse() = default;
    DeletionResponse(std::optional<DeletionPlan> plan, std::optional<DeletionReceipt> receipt = std::nullopt,
                     std::optional<QString> error = std::nullopt, bool notFound = false);

    static DeletionResponse failure(QString error, bool notFound = false);
    static DeletionResponse answer(DeletionReceipt receipt);

    QJsonObject toJson() const;
    static std::optional<DeletionResponse> fromJson(const QJsonValue &value, QString *error = nullptr);
};
