/*
 * Holds one conversation's attention state with the reason, topics and evidence behind it, as a
 * plain value that can be copied and compared. A default-constructed one is Informational, with no
 * evidence and nothing open.
 */
#pragma once

#include "core/AttentionState.h"

#include <QStringList>
#include <optional>

// The attention engine's verdict on one conversation; in memory only.
struct Assessment {
    AttentionState state = AttentionState::Informational;
    QString reason;
    QStringList topics;
    std::optional<QString> evidenceID;
    bool uncertain = false;
    std::optional<QString> prayerRequestID;
    bool hasOpenPrayerRequest = false;

    // Has to be spelled out, because the constructor below suppresses the implicit one.
    Assessment() = default;
    Assessment(AttentionState state, QString reason, QStringList topics, std::optional<QString> evidenceID,
               bool uncertain, std::optional<QString> prayerRequestID, bool hasOpenPrayerRequest)
        : state(state), reason(std::move(reason)), topics(std::move(topics)), evidenceID(std::move(evidenceID)),
          uncertain(uncertain), prayerRequestID(std::move(prayerRequestID)),
          hasOpenPrayerRequest(hasOpenPrayerRequest)
    {
    }

    // Compares member by member, so two verdicts with the same state but different reason text are
    // unequal.
    bool operator==(const Assessment &other) const = default;
    bool needsAttention() const { return AttentionStates::needsAttention(state); }
};
