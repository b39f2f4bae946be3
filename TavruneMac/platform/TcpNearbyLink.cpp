#include "platform/TcpNearbyLink.h"

#include "platform/AvahiNearbyDiscovery.h"

#include <QMetaObject>
#include <algorithm>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sodium.h>

namespace {
constexpr qint64 readChunk = 64 * 1024;
constexpr qint64 socketBuffer = 256 * 1024;
}

TcpNearbyLink::TcpNearbyLink(const QString &displayName, std::unique_ptr<NearbyDiscovery> discovery,
                             QHostAddress listenAddress)
    : m_discovery(std::move(discovery)), m_listenAddress(std::move(listenAddress))
{
    m_local = NearbyPeerId(displayName, newToken());
    NearbyDiscovery::Events events;
    events.found = [this](const NearbyDiscovery::Service &service) {
        auto known = m_foundByName.find(service.name);
        NearbyPeerId peer = known != m_foundByName.end() ? known->second : NearbyPeerId(service.name, newToken());
        m_foundByName[service.name] = peer;
        m_found[peer.token()] = service;
        if (m_events.foundPeer)
            m_events.foundPeer(peer, service.info);
    };
    events.lost = [this](const QString &name) {
        auto known = m_foundByName.find(name);
        if (known == m_foundByName.end())
            return;
        const NearbyPeerId peer = known->second;
        m_foundByName.erase(known);
        m_found.erase(peer.token());
        if (m_events.lostPeer)
            m_events.lostPeer(peer);
    };
    events.advertisingFailed = [this] {
        if (m_events.advertisingFailed)
            m_events.advertisingFailed();
    };
    events.browsingFailed = [this] {
        if (m_events.browsingFailed)
            m_events.browsingFailed();
    };
    m_discovery->setEvents(std::move(events));
}

TcpNearbyLink::~TcpNearbyLink()
{
    for (auto &[token, connection] : m_connections) {
        connection->socket->disconnect(this);
        connection->socket->abort();
        delete connection->socket;
    }
    m_connections.clear();
    m_discovery.reset();
}

NearbyLink::Factory TcpNearbyLink::system()
{
    return [](const QString &displayName) -> std::unique_ptr<NearbyLink> {
        return std::make_unique<TcpNearbyLink>(displayName, std::make_unique<AvahiNearbyDiscovery>());
    };
}

QString TcpNearbyLink::dnsServiceType(const QString &serviceType)
{
    return QLatin1Char('_') + serviceType + QStringLiteral("._tcp");
}

quint64 TcpNearbyLink::newToken()
{
    quint64 token = 0;
    while (token == 0 || m_connections.count(token) || m_found.count(token))
        randombytes_buf(&token, sizeof token);
    return token;
}

void TcpNearbyLink::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void TcpNearbyLink::emitState(const NearbyPeerId &peer, PeerState state)
{
    post([this, peer, state] {
        if (m_events.stateChanged)
            m_events.stateChanged(peer, state);
    });
}

QList<NearbyPeerId> TcpNearbyLink::connectedPeers() const
{
    std::vector<const Connection *> connected;
    for (const auto &[token, c] : m_connections)
        if (c->connected)
            connected.push_back(c.get());
    std::sort(connected.begin(), connected.end(), [](auto *a, auto *b) { return a->order < b->order; });
    QList<NearbyPeerId> peers;
    for (const Connection *c : connected)
        peers.append(c->peer);
    return peers;
}

int TcpNearbyLink::handshakes() const
{
    int count = 0;
    for (const auto &[token, c] : m_connections)
        count += c->connected ? 0 : 1;
    return count;
}

bool TcpNearbyLink::send(const QByteArray &message, const QList<NearbyPeerId> &peers)
{
    if (peers.isEmpty() || message.size() >= messageLimit)
        return false;
    std::vector<Connection *> targets;
    for (const NearbyPeerId &peer : peers) {
        auto it = m_connections.find(peer.token());
        if (it == m_connections.end() || !it->second->connected)
            return false;
        targets.push_back(it->second.get());
    }
    for (Connection *c : targets) {
        c->socket->write(c->cipher->sealFrame(message));
        if (c->socket->bytesToWrite() > maxUnsentBytes) {
            const quint64 token = c->peer.token();
            post([this, token] { drop(token); });
        }
    }
    return true;
}

void TcpNearbyLink::disconnect()
{
    std::vector<quint64> tokens;
    for (const auto &[token, c] : m_connections)
        tokens.push_back(token);
    for (quint64 token : tokens)
        drop(token, false);
}

void TcpNearbyLink::startAdvertising(const QString &serviceType, const DiscoveryInfo &info)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(maxHandshakes);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { acceptIncoming(); });
    }
    if (!m_server->isListening() && !m_server->listen(m_listenAddress, 0)) {
        post([this] {
            if (m_events.advertisingFailed)
                m_events.advertisingFailed();
        });
        return;
    }
    m_discovery->advertise(dnsServiceType(serviceType), m_local.displayName(), m_server->serverPort(), info);
}

void TcpNearbyLink::stopAdvertising()
{
    m_discovery->stopAdvertising();
    if (m_server)
        m_server->close();   // accepted connections stay
}

quint16 TcpNearbyLink::listeningPort() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

void TcpNearbyLink::startBrowsing(const QString &serviceType)
{
    m_foundByName.clear();
    m_found.clear();
    m_discovery->browse(dnsServiceType(serviceType));
}

void TcpNearbyLink::stopBrowsing()
{
    m_discovery->stopBrowsing();
}

TcpNearbyLink::Connection &TcpNearbyLink::addConnection(NearbyPeerId peer, QTcpSocket *socket, bool outbound,
                                                        int timeoutMs)
{
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->socket = socket;
    connection->outbound = outbound;
    connection->order = m_nextOrder++;
    socket->setParent(nullptr);
    socket->setReadBufferSize(socketBuffer);
    const quint64 token = peer.token();
    connection->timer = new QTimer(socket);
    connection->timer->setSingleShot(true);
    QObject::connect(connection->timer, &QTimer::timeout, this, [this, token] { drop(token); });
    connection->timer->start(timeoutMs);
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, token] { readFrom(token); });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, token] { post([this, token] { drop(token); }); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                     [this, token](QAbstractSocket::SocketError) { post([this, token] { drop(token); }); });
    Connection &ref = *connection;
    m_connections[token] = std::move(connection);
    return ref;
}

void TcpNearbyLink::acceptIncoming()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (handshakes() >= maxHandshakes) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        addConnection(NearbyPeerId(QString(), newToken()), socket, false, handshakeTimeoutMs);
    }
}

void TcpNearbyLink::invite(const NearbyPeerId &peer, int timeoutMs)
{
    auto found = m_found.find(peer.token());
    if (found == m_found.end() || m_connections.count(peer.token()))
        return;
    const NearbyDiscovery::Service service = found->second;
    auto *socket = new QTcpSocket;
    Connection &c = addConnection(peer, socket, true, timeoutMs);
    c.announced = true;
    emitState(peer, PeerState::connecting);
    const quint64 token = peer.token();
    QObject::connect(socket, &QTcpSocket::connected, this, [this, token] {
        auto it = m_connections.find(token);
        if (it == m_connections.end())
            return;
        it->second->socket->write(NearbyHello{it->second->keys.publicKey, m_local.displayName()}.encode());
    });
    socket->connectToHost(QHostAddress(service.address), service.port);
}

void TcpNearbyLink::readFrom(quint64 token)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    if (!c.cipher && !readHello(c))
        return;
    if (c.cipher)
        readFrames(c);
}

// True when the hello is complete and accepted; false while waiting or after a drop.
bool TcpNearbyLink::readHello(Connection &c)
{
    const quint64 token = c.peer.token();
    c.hello += c.socket->read(NearbyHello::maxSize - c.hello.size());
    NearbyHello hello;
    qsizetype consumed = 0;
    switch (NearbyHello::parse(c.hello, hello, consumed)) {
    case NearbyHello::Parse::needMore:
        if (c.hello.size() >= NearbyHello::maxSize)
            break;
        return false;
    case NearbyHello::Parse::invalid:
        break;
    case NearbyHello::Parse::done: {
        const QByteArray rest = c.hello.mid(consumed);
        c.hello.clear();
        if (c.outbound) {
            c.cipher = NearbyCipher::forClient(c.keys, hello.publicKey);
        } else {
            c.peer = NearbyPeerId(hello.displayName, token);
            const bool room = int(connectedPeers().size()) < maxPeers;
            if (!room || !m_events.invitation || !m_events.invitation(c.peer))
                break;
            c.cipher = NearbyCipher::forServer(c.keys, hello.publicKey);
            if (c.cipher)
                c.socket->write(NearbyHello{c.keys.publicKey, m_local.displayName()}.encode());
        }
        if (!c.cipher)
            break;
        c.keys.secretKey.fill('\0');
        c.timer->stop();
        c.connected = true;
        if (!c.announced)
            emitState(c.peer, PeerState::connecting);
        c.announced = true;
        emitState(c.peer, PeerState::connected);
        if (!rest.isEmpty() && !c.reader.append(rest))
            break;
        return true;
    }
    }
    post([this, token] { drop(token); });
    c.socket->abort();
    return false;
}

void TcpNearbyLink::readFrames(Connection &c)
{
    const quint64 token = c.peer.token();
    while (c.socket->bytesAvailable() > 0 && !c.reader.failed())
        c.reader.append(c.socket->read(readChunk));
    bool forged = false;
    while (auto body = c.reader.takeFrame()) {
        auto message = c.cipher->openFrame(*body);
        if (!message) {
            forged = true;
            break;
        }
        const NearbyPeerId peer = c.peer;
        post([this, token, peer, message = std::move(*message)] {
            if (m_connections.count(token) && m_events.received)
                m_events.received(message, peer);
        });
    }
    if (forged || c.reader.failed()) {
        c.socket->abort();
        post([this, token] { drop(token); });
    }
}

void TcpNearbyLink::drop(quint64 token, bool announce)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    if (announce && c->announced)
        emitState(c->peer, PeerState::notConnected);
}
