#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The clear-text opening of each side's first handshake message (NearbyHandshake): a
// magic tag naming the protocol, the ephemeral X25519 public key and the peer's display
// name (at most 63 bytes of UTF-8).
struct NearbyHello {
    static inline const QByteArray magic = QByteArrayLiteral("WNDLINK2");
    static constexpr int fixedSize = 8 + 32 + 1;
    static constexpr int maxSize = 8 + 32 + 1 + 63;

    QByteArray publicKey;
    QString displayName;

    enum class Parse { needMore, done, invalid };

    // Names longer than the limit are cut at a character boundary.
    QByteArray encode() const;
    // Reads one hello from the start of the buffer; on done, `consumed` is its length.
    static Parse parse(const QByteArray &buffer, NearbyHello &out, qsizetype &consumed);
};
