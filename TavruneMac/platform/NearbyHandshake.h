#pragma once

#include "platform/NearbyCipher.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One side of the nearby link's handshake, apart from sockets: an ephemeral X25519
// exchange bound to the pairing key, with key confirmation both ways. The messages and
// the key schedule are described at the top of TcpNearbyLink.h. Bytes go in as they
// arrive; the handshake takes only its own and leaves the frames that follow.
class NearbyHandshake {
public:
    enum class Role { client, server };   // the client is the side that connects
    enum class Status { waiting, done, failed };

    static constexpr int confirmSize = 32;
    // The most bytes a peer sends in its handshake messages.
    static constexpr int maxInput = 8 + 32 + 1 + 63 + confirmSize;

    // A pairing key of any size but 32 bytes fails at once.
    NearbyHandshake(Role role, const QByteArray &pairingKey, const QString &displayName);
    ~NearbyHandshake();
    NearbyHandshake(const NearbyHandshake &) = delete;
    NearbyHandshake &operator=(const NearbyHandshake &) = delete;

    // Bytes for the other side, in order (the client's hello is there from the start).
    QByteArray takeOutput() { return std::exchange(m_output, {}); }
    // Reads what belongs to the handshake from the start of the bytes and returns its
    // length; the rest are frames. Reads nothing once done or failed.
    qsizetype feed(const char *data, qsizetype size);
    qsizetype feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    Status status() const { return m_status; }
    // The name from the peer's hello, once it was read.
    QString peerName() const { return m_peerName; }
    // The link's cipher, once done (given out once).
    std::optional<NearbyCipher> takeCipher() { return std::exchange(m_cipher, std::nullopt); }

private:
    enum class Stage { clientHello, serverHello, clientConfirm, finished };

    qsizetype wanted() const;
    void step();
    bool deriveKeys(const QByteArray &peerPublicKey, const QByteArray &serverHello);
    QByteArray confirmation(const char *role) const;
    void fail();

    Role m_role;
    Stage m_stage;
    Status m_status = Status::waiting;
    QByteArray m_linkKey;
    QByteArray m_ownHello;
    QByteArray m_publicKey;
    QByteArray m_secretKey;
    QByteArray m_clientHello;
    QByteArray m_transcript;
    QByteArray m_confirmKey;
    QByteArray m_c2s;
    QByteArray m_s2c;
    QByteArray m_buffer;
    QByteArray m_output;
    QString m_peerName;
    std::optional<NearbyCipher> m_cipher;
};
