#pragma once

#include "core/InboxSnapshot.h"
#include "core/SecureStore.h"
#include "deletion/DeletionCommand.h"
#include "deletion/DeletionResponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// One message of the nearby link: a small record as JSON, sealed with ChaCha20-Poly1305
// under the pairing key (nonce, ciphertext, tag; no header, no associated data).
struct SyncPacket {
    static constexpr qint64 currentVersion = 1;
    static constexpr qint64 deletionProtocolVersion = 1;
    // Every sealed packet is smaller than this.
    static constexpr qsizetype sizeLimit = 30'000'000;
    static constexpr qsizetype sealOverhead = SecureStore::overhead;
    // Received dates must lie this close to the receiver's clock (strictly).
    static constexpr double dateWindowSeconds = 60;

    qint64 version = currentVersion;
    QString id;                 // upper-case UUID
    TimePoint date = 0;
    std::optional<InboxSnapshot> snapshot;
    std::optional<QList<Disposition>> changes;
    std::optional<DeletionCommand> deletionCommand;
    std::optional<DeletionResponse> deletionResponse;
    std::optional<qint64> deletionProtocol;
    std::optional<bool> inboxUpdate;

    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // Fails when version, id or date is missing or of the wrong type, or a nested
    // record does not decode; unknown keys are ignored, null counts as absent.
    static std::optional<SyncPacket> fromJson(const QJsonObject &object, QString *error = nullptr);
    static std::optional<SyncPacket> fromJsonBytes(const QByteArray &bytes, QString *error = nullptr);

    // The sealed form; none when the key is unusable.
    static std::optional<QByteArray> seal(const QByteArray &json, const QByteArray &key);
    // A received message: within the size limit, opening under the key, decoding, of the
    // current version and dated within the window around `now`. Anything else is none.
    static std::optional<SyncPacket> openReceived(const QByteArray &data, const QByteArray &key, TimePoint now);
};
