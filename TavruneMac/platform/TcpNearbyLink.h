#pragma once

#include "platform/NearbyCipher.h"
#include "platform/NearbyDiscovery.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHello.h"
#include "platform/NearbyLink.h"

#include <QHostAddress>
#include <QObject>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The nearby link over TCP on the local network. The inviting side connects to the
// advertised port; both sides send a hello with an ephemeral X25519 key, and every
// frame after it is sealed with the derived per-direction keys. A connection that does
// not finish its hello in time, sends a malformed hello, announces a frame over the
// message limit or sends a frame that does not authenticate is dropped.
class TcpNearbyLink final : public QObject, public NearbyLink {
public:
    // Connections still in their hello at one time; more are refused at once.
    static constexpr int maxHandshakes = 8;
    static constexpr int handshakeTimeoutMs = 15000;
    // A peer that lets this much unsent data pile up is dropped.
    static constexpr qint64 maxUnsentBytes = 2 * messageLimit;

    TcpNearbyLink(const QString &displayName, std::unique_ptr<NearbyDiscovery> discovery,
                  QHostAddress listenAddress = QHostAddress::Any);
    ~TcpNearbyLink() override;

    // The desktop's link: Avahi discovery, listening on every interface.
    static Factory system();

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
    static QString dnsServiceType(const QString &serviceType);

private:
    struct Connection {
        NearbyPeerId peer;
        QTcpSocket *socket = nullptr;
        QTimer *timer = nullptr;
        bool outbound = false;
        bool announced = false;   // the owner was told of this peer (connecting or connected)
        bool connected = false;
        NearbyCipher::KeyPair keys = NearbyCipher::KeyPair::generate();
        QByteArray hello;
        std::optional<NearbyCipher> cipher;
        NearbyFrameReader reader{NearbyCipher::tagSize, messageLimit - 1 + NearbyCipher::tagSize};
        qint64 order = 0;
    };

    void acceptIncoming();
    Connection &addConnection(NearbyPeerId peer, QTcpSocket *socket, bool outbound, int timeoutMs);
    void readFrom(quint64 token);
    bool readHello(Connection &c);
    void readFrames(Connection &c);
    void drop(quint64 token, bool announce = true);
    void post(std::function<void()> fn);
    void emitState(const NearbyPeerId &peer, PeerState state);
    quint64 newToken();
    int handshakes() const;

    NearbyPeerId m_local;
    std::unique_ptr<NearbyDiscovery> m_discovery;
    QHostAddress m_listenAddress;
    QTcpServer *m_server = nullptr;
    Events m_events;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    std::map<QString, NearbyPeerId> m_foundByName;
    std::map<quint64, NearbyDiscovery::Service> m_found;
    qint64 m_nextOrder = 0;
};
