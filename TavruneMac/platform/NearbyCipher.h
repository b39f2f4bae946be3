#pragma once

#include <QByteArray>
#include <optional>

// The per-connection encryption of the nearby link: one ChaCha20-Poly1305 key per
// direction, made by the handshake (NearbyHandshake), and a frame counter as the nonce,
// so frames cannot be replayed, dropped or reordered without the next one failing. A
// frame is the 4-byte length header, then ciphertext and 16-byte tag; the header is
// authenticated too.
class NearbyCipher {
public:
    static constexpr int keySize = 32;
    static constexpr int tagSize = 16;

    // None unless both keys have keySize bytes.
    static std::optional<NearbyCipher> fromKeys(const QByteArray &receiveKey, const QByteArray &sendKey);

    NearbyCipher(const NearbyCipher &) = default;
    NearbyCipher(NearbyCipher &&other) noexcept;
    NearbyCipher &operator=(const NearbyCipher &) = default;
    NearbyCipher &operator=(NearbyCipher &&other) noexcept;
    ~NearbyCipher();

    // The whole frame for the wire, header included.
    QByteArray sealFrame(const QByteArray &message);
    // The message of a received frame body (without its header); none when it does not
    // authenticate, after which the connection must be dropped.
    std::optional<QByteArray> openFrame(const QByteArray &body);

private:
    NearbyCipher(QByteArray rx, QByteArray tx) : m_rx(std::move(rx)), m_tx(std::move(tx)) {}

    QByteArray m_rx;
    QByteArray m_tx;
    quint64 m_sent = 0;
    quint64 m_received = 0;
};
