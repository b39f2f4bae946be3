#pragma once

#include "core/Clock.h"
#include "platform/NearbyCipher.h"
#include "platform/NearbyDiscovery.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHandshake.h"
#include "platform/NearbyLink.h"

#include <QHostAddress>
#include <QObject>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

// The nearby link over TCP on the local network. The inviting side (client, C) connects
// to the port the other side (server, S) advertises; each connection runs this
// handshake, bound to the 32-byte pairing key P, so that neither side accepts a peer
// that does not hold P and a relay in the middle cannot read or change the stream.
//
// Messages ("|" is concatenation, n is one byte, the name at most 63 bytes of UTF-8):
//   1. C -> S  hello_C   = "WNDLINK2" | e_C (32) | n | name_C
//   2. S -> C  hello_S   = "WNDLINK2" | e_S (32) | n | name_S, then confirm_S (32)
//   3. C -> S  confirm_C (32)
//   4. S -> C  welcome   = the first frame S sends: an empty message (length field 16)
// e_C and e_S are fresh X25519 public keys (crypto_kx_keypair) per connection.
//
// Keys (H_k is keyed BLAKE2b-256, crypto_generichash with key k; H unkeyed; labels are
// their ASCII bytes without a terminator):
//   x_c2s, x_s2c = on C, the tx and rx of crypto_kx_client_session_keys(e_C, s_C, e_S);
//                  on S, the rx and tx of crypto_kx_server_session_keys(e_S, s_S, e_C)
//   L         = H_P("WNDLINK2 link key")              a key of its own, derived from P
//   T         = H(hello_C | hello_S)                  both hellos whole, without confirm_S
//   k_c2s     = H_L("c2s" | x_c2s | T)                frames from C to S
//   k_s2c     = H_L("s2c" | x_s2c | T)                frames from S to C
//   k_confirm = H_L("confirm" | x_c2s | x_s2c | T)
//   confirm_S = HMAC-SHA-512-256(k_confirm, "server" | T)   (crypto_auth_hmacsha512256)
//   confirm_C = HMAC-SHA-512-256(k_confirm, "client" | T)
// Each side checks the other's confirmation with crypto_auth_hmacsha512256_verify
// (constant time). C closes at once when confirm_S is wrong; S closes at once when
// confirm_C is wrong, before the owner is asked about the peer, so a peer without P never
// takes a session slot. With confirm_C right, S asks the owner (at most maxPeers
// connected) and sends the welcome, or closes; C counts as connected on the welcome.
//
// Frames, both ways after the handshake: a 4-byte big-endian length (message + 16), then
// the ChaCha20-Poly1305-IETF ciphertext and tag of the message under the direction's key,
// with the 4 length bytes as additional data and the nonce 4 zero bytes followed by a
// 64-bit little-endian counter that starts at 0 per direction (the welcome is S's frame
// 0). A length under 16 or over messageLimit - 1 + 16 closes the connection before any
// buffer is made for it, and so does a frame that does not open.
//
// Time and room: at most maxPendingHellos accepted connections are in their handshake at
// once; a newcomer beyond that closes the oldest one of the address that holds the most,
// so hello-less connections never lock out a new peer. A handshake must finish within
// helloTimeoutMs (an invitation within its own time-out), a frame must arrive whole
// within frameTimeoutMs plus the time its length takes at minFrameBytesPerSecond, and an
// accepted peer that sends no frame for idleTimeoutMs is closed.
class TcpNearbyLink final : public QObject, public NearbyLink {
public:
    struct Limits {
        int maxPendingHellos = 8;
        qint64 helloTimeoutMs = 5000;
        qint64 frameTimeoutMs = 10000;
        qint64 minFrameBytesPerSecond = 128 * 1024;
        qint64 idleTimeoutMs = 120000;
    };
    // A peer that lets this much unsent data pile up is dropped.
    static constexpr qint64 maxUnsentBytes = 2 * messageLimit;

    TcpNearbyLink(const QString &displayName, std::unique_ptr<NearbyDiscovery> discovery,
                  QHostAddress listenAddress = QHostAddress::Any, Clock &clock = Clock::system());
    TcpNearbyLink(const QString &displayName, std::unique_ptr<NearbyDiscovery> discovery, QHostAddress listenAddress,
                  Clock &clock, Limits limits);
    ~TcpNearbyLink() override;

    // The desktop's link: Avahi discovery, listening on every interface.
    static Factory system(Clock &clock);

    NearbyPeerId localPeer() const override { return m_local; }
    void setEvents(Events events) override { m_events = std::move(events); }
    QList<NearbyPeerId> connectedPeers() const override;
    bool send(const QByteArray &message, const QList<NearbyPeerId> &peers) override;
    void disconnect() override;
    void startAdvertising(const QString &serviceType, const DiscoveryInfo &info) override;
    void stopAdvertising() override;
    void startBrowsing(const QString &serviceType) override;
    void stopBrowsing() override;
    void invite(const NearbyPeerId &peer, int timeoutMs) override;

    // The port being listened on while advertising (0 otherwise).
    quint16 listeningPort() const;
    // Accepted connections still in their handshake.
    int pendingHellos() const;
    static QString dnsServiceType(const QString &serviceType);

private:
    struct Connection {
        NearbyPeerId peer;
        QTcpSocket *socket = nullptr;
        QHostAddress address;
        bool outbound = false;
        bool announced = false;   // the owner was told of this peer (connecting or connected)
        bool connected = false;
        std::unique_ptr<NearbyHandshake> handshake;
        std::optional<NearbyCipher> cipher;   // once the handshake is done
        NearbyFrameReader reader{NearbyCipher::tagSize, messageLimit - 1 + NearbyCipher::tagSize};
        qint64 order = 0;
        qint64 handshakeDueMs = 0;
        qint64 frameStartedMs = -1;
        qint64 dueMs = -1;
        Clock::TimerId timer = 0;
    };

    void acceptIncoming();
    void makeRoomForHello();
    Connection &addConnection(NearbyPeerId peer, QTcpSocket *socket, bool outbound, qint64 timeoutMs,
                              const QByteArray &key);
    void readFrom(quint64 token);
    bool finishHandshake(Connection &c);
    bool readFrames(Connection &c);
    void rearm(Connection &c);
    void drop(quint64 token, bool announce = true);
    void post(std::function<void()> fn);
    void emitState(const NearbyPeerId &peer, PeerState state);
    quint64 newToken();

    NearbyPeerId m_local;
    std::unique_ptr<NearbyDiscovery> m_discovery;
    QHostAddress m_listenAddress;
    Clock &m_clock;
    Limits m_limits;
    QTcpServer *m_server = nullptr;
    Events m_events;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    std::map<QString, NearbyPeerId> m_foundByName;
    std::map<quint64, NearbyDiscovery::Service> m_found;
    qint64 m_nextOrder = 0;
};
