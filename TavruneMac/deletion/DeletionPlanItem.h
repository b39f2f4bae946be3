#pragma once

#include "deletion/DeletionCandidate.h"
#include "deletion/DeletionStoreIdentity.h"

// One candidate as the engine found it when preparing a plan; identified by its candidate's id.
struct DeletionPlanItem {
    DeletionCandidate candidate;
    std::optional<DeletionStoreIdentity> identity;   // absent when the chat could not be identified
    std::optional<QString> unavailableReason;        // why it will not be deleted; absent when it may be

    DeletionPlanItem() = default;
    explicit DeletionPlanItem(DeletionCandidate candidate, std::optional<DeletionStoreIdentity> identity = std::nullopt,
                              std::optional<QString> unavailableReason = std::nullopt);

    const QString &id() const { return candidate.id; }
    bool isEligible() const { return identity.has_value() && !unavailableReason.has_value(); }

    QJsonObject toJson() const;
    static std::optional<DeletionPlanItem> fromJson(const QJsonValue &value, QString *error = nullptr);
};
