/*
 * Carries messages between nearby peers over TCP, with one Connection per peer in m_connections,
 * keyed by a random token. Sockets enter through acceptIncoming or invite, and both go through
 * addConnection. From there readFrom feeds the handshake, finishHandshake takes over its cipher,
 * and readFrames opens the frames that follow. State changes and received messages reach the owner
 * through post, so they run later from the event loop and not in the middle of a read. Connections
 * leave through drop, which may be asked more than once for the same token, and rearm keeps their
 * single deadline up to date.
 */
#include "platform/TcpNearbyLink.h"

#include "platform/AvahiNearbyDiscovery.h"

#include <QMetaObject>
#include <algorithm>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <sodium.h>

namespace {
constexpr qint64 readChunk = 64 * 1024;
constexpr qint64 socketBuffer = 256 * 1024;
}

TcpNearbyLink::TcpNearbyLink(const QString &displayName, std::unique_ptr<NearbyDiscovery> discovery,
                             QHostAddress listenAddress, Clock &clock)
    : TcpNearbyLink(displayName, std::move(discovery), std::move(listenAddress), clock, Limits{})
{
}

TcpNearbyLink::TcpNearbyLink(const QString &displayName, std::unique_ptr<NearbyDiscovery> discovery,
                             QHostAddress listenAddress, Clock &clock, Limits limits)
    : m_discovery(std::move(discovery)), m_listenAddress(std::move(listenAddress)), m_clock(clock), m_limits(limits)
{
    // Set in the body because newToken looks into maps declared after m_local, which do not exist
    // yet when m_local is initialised.
    m_local = NearbyPeerId(displayName, newToken());
    NearbyDiscovery::Events events;
    events.found = [this](const NearbyDiscovery::Service &service) {
        // A service reported again under the same name keeps its token, so the owner sees the same
        // peer while the address and port are refreshed.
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
        // A later invite of this peer now does nothing. A connection already made to it stays,
        // since m_connections is not touched.
        m_found.erase(peer.token());
        if (m_events.lostPeer)
            m_events.lostPeer(peer);
    };
    events.advertisingFailed = [this] {
        // Nobody can find the listener now: keep no port open for it until the next start.
        if (m_server)
            m_server->close();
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
        if (connection->timer)
            m_clock.cancel(connection->timer);
        // Signals are cut before abort, which would otherwise emit disconnected into an object
        // being destroyed. The sockets have no parent, so they are deleted here, and the owner
        // hears of no state change.
        connection->socket->disconnect(this);
        connection->socket->abort();
        delete connection->socket;
    }
    m_connections.clear();
    // Destroyed by hand while the maps its callbacks use still exist; by declaration order the
    // maps would go first.
    m_discovery.reset();
}

NearbyLink::Factory TcpNearbyLink::system(Clock &clock)
{
    // The clock is held by reference, so it must outlive the factory and the links it makes.
    return [&clock](const QString &displayName) -> std::unique_ptr<NearbyLink> {
        return std::make_unique<TcpNearbyLink>(displayName, std::make_unique<AvahiNearbyDiscovery>(), QHostAddress::Any,
                                               clock);
    };
}

QString TcpNearbyLink::dnsServiceType(const QString &serviceType)
{
    return QLatin1Char('_') + serviceType + QStringLiteral("._tcp");
}

quint64 TcpNearbyLink::newToken()
{
    quint64 token = 0;
    // Zero is never handed out. Both maps are searched because an invited peer's connection is
    // stored under the token it was found with.
    while (token == 0 || m_connections.count(token) || m_found.count(token))
        randombytes_buf(&token, sizeof token);
    return token;
}

void TcpNearbyLink::post(std::function<void()> fn)
{
    // Always queued, even on the same thread, so the function runs after the current code has
    // returned. Calls still waiting when this object is destroyed are discarded.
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
    // The map is ordered by random token; sorting by order lists the peers as their connections
    // were added.
    std::sort(connected.begin(), connected.end(), [](auto *a, auto *b) { return a->order < b->order; });
    QList<NearbyPeerId> peers;
    for (const Connection *c : connected)
        peers.append(c->peer);
    return peers;
}

int TcpNearbyLink::pendingHellos() const
{
    int count = 0;
    for (const auto &[token, c] : m_connections)
        count += !c->outbound && !c->connected ? 1 : 0;
    return count;
}

bool TcpNearbyLink::send(const QByteArray &message, const QList<NearbyPeerId> &peers)
{
    // All or nothing: each target is checked before the first write, so one unknown or unfinished
    // peer means nobody gets the message. A message of exactly messageLimit bytes is refused, as
    // the reader's limit allows one byte less.
    if (peers.isEmpty() || message.size() >= messageLimit)
        return false;
    std::vector<Connection *> targets;
    for (const NearbyPeerId &peer : peers) {
        auto it = m_connections.find(peer.token());
        if (it == m_connections.end() || !it->second->connected || !it->second->cipher)
            return false;
        targets.push_back(it->second.get());
    }
    for (Connection *c : targets) {
        c->socket->write(c->cipher->sealFrame(message));
        // The drop is posted because targets holds raw pointers into the map. The result is still
        // true, which means the message was handed to the sockets, not that it arrived.
        if (c->socket->bytesToWrite() > maxUnsentBytes) {
            const quint64 token = c->peer.token();
            post([this, token] { drop(token); });
        }
    }
    return true;
}

void TcpNearbyLink::disconnect()
{
    // Tokens are copied first because drop erases from the map being walked. The owner asked for
    // this, so no notConnected is reported.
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
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { acceptIncoming(); });
    }
    // Port 0 lets the system choose a free port, which is then advertised. A server already
    // listening keeps its port and only the advertisement is renewed.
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
    // Peers found earlier can no longer be invited and get new tokens when they are found again.
    // Existing connections are kept.
    m_foundByName.clear();
    m_found.clear();
    m_discovery->browse(dnsServiceType(serviceType));
}

void TcpNearbyLink::stopBrowsing() { m_discovery->stopBrowsing(); }

TcpNearbyLink::Connection &TcpNearbyLink::addConnection(NearbyPeerId peer, QTcpSocket *socket, bool outbound,
                                                        qint64 timeoutMs, const QByteArray &key)
{
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->socket = socket;
    // Empty for an outgoing socket, which has not connected yet; makeRoomForHello compares the
    // addresses of accepted ones only.
    connection->address = socket->peerAddress();
    connection->outbound = outbound;
    connection->order = m_nextOrder++;
    connection->handshake = std::make_unique<NearbyHandshake>(
        outbound ? NearbyHandshake::Role::client : NearbyHandshake::Role::server, key, m_local.displayName());
    connection->handshakeDueMs = m_clock.monotonicMs() + timeoutMs;
    // An accepted socket starts as a child of the server. Without a parent it belongs to the
    // connection alone, and drop or the destructor deletes it.
    socket->setParent(nullptr);
    // Once this much is unread, Qt stops reading from the network, so a fast sender is held back
    // by TCP rather than filling memory.
    socket->setReadBufferSize(socketBuffer);
    const quint64 token = peer.token();
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, token] { readFrom(token); });
    // The handlers capture the token and not the connection, so a late signal finds nothing and
    // ends quietly. The drop is posted because abort can raise this signal while readFrom still
    // uses the connection.
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, token] { post([this, token] { drop(token); }); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                     [this, token](QAbstractSocket::SocketError) { post([this, token] { drop(token); }); });
    Connection &ref = *connection;
    m_connections[token] = std::move(connection);
    rearm(ref);
    return ref;
}

void TcpNearbyLink::makeRoomForHello()
{
    // The oldest handshake of the address that holds the most goes first, so one busy
    // address cannot push out a peer elsewhere.
    while (pendingHellos() >= std::max(1, m_limits.maxPendingHellos)) {
        std::map<QString, int> perAddress;
        for (const auto &[token, c] : m_connections)
            if (!c->outbound && !c->connected)
                ++perAddress[c->address.toString()];
        int most = 0;
        for (const auto &[address, count] : perAddress)
            most = std::max(most, count);
        const Connection *oldest = nullptr;
        for (const auto &[token, c] : m_connections)
            if (!c->outbound && !c->connected && perAddress[c->address.toString()] == most
                && (!oldest || c->order < oldest->order))
                oldest = c.get();
        drop(oldest->peer.token(), false);
    }
}

void TcpNearbyLink::acceptIncoming()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The key is asked for anew with each connection, so a changed key applies from the next
        // one. Without a key of the right size the socket is closed before any handshake.
        const std::optional<QByteArray> key = m_events.pairingKey ? m_events.pairingKey() : std::nullopt;
        if (!key || key->size() != NearbyCipher::keySize) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        makeRoomForHello();
        // The name is unknown until the handshake ends; finishHandshake fills it in and keeps the
        // token.
        addConnection(NearbyPeerId(QString(), newToken()), socket, false, m_limits.helloTimeoutMs, *key);
    }
}

void TcpNearbyLink::invite(const NearbyPeerId &peer, int timeoutMs)
{
    auto found = m_found.find(peer.token());
    // Inviting a peer that is no longer found, or that already has a connection, does nothing and
    // raises no event.
    if (found == m_found.end() || m_connections.count(peer.token()))
        return;
    const std::optional<QByteArray> key = m_events.pairingKey ? m_events.pairingKey() : std::nullopt;
    if (!key || key->size() != NearbyCipher::keySize)
        return;
    const NearbyDiscovery::Service service = found->second;
    auto *socket = new QTcpSocket;
    Connection &c = addConnection(peer, socket, true, timeoutMs, *key);
    // Set along with the connecting event, so that a failed attempt later ends in notConnected.
    c.announced = true;
    emitState(peer, PeerState::connecting);
    const quint64 token = peer.token();
    // The client speaks first, but its hello can be written only when TCP is connected. The
    // connection is looked up again, as it may have been dropped meanwhile.
    QObject::connect(socket, &QTcpSocket::connected, this, [this, token] {
        auto it = m_connections.find(token);
        if (it != m_connections.end() && it->second->handshake)
            it->second->socket->write(it->second->handshake->takeOutput());
    });
    socket->connectToHost(QHostAddress(service.address), service.port);
}

void TcpNearbyLink::readFrom(quint64 token)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    Connection &c = *it->second;
    while (c.handshake && c.socket->bytesAvailable() > 0) {
        // No more than a handshake can take, so nothing is buffered for a peer not yet proven.
        const QByteArray chunk = c.socket->read(NearbyHandshake::maxInput);
        const qsizetype used = c.handshake->feed(chunk);
        if (const QByteArray reply = c.handshake->takeOutput(); !reply.isEmpty())
            c.socket->write(reply);
        switch (c.handshake->status()) {
        case NearbyHandshake::Status::waiting: continue;
        case NearbyHandshake::Status::failed:
            // The drop is posted, so c stays valid until this function has returned.
            c.socket->abort();
            post([this, token] { drop(token); });
            return;
        case NearbyHandshake::Status::done:
            if (!finishHandshake(c))
                return;
            // The last chunk may reach past the handshake. If 100 bytes were read and 60 used, the
            // other 40 begin the first frame and go to the reader.
            if (!c.reader.append(chunk.mid(used))) {
                c.socket->abort();
                post([this, token] { drop(token); });
                return;
            }
            // Leaves only the switch. The loop then ends because finishHandshake has reset the
            // handshake, and bytes still in the socket are read as frames.
            break;
        }
    }
    if (c.cipher && !readFrames(c))
        return;
    rearm(c);
}

// False when the connection was closed.
bool TcpNearbyLink::finishHandshake(Connection &c)
{
    const quint64 token = c.peer.token();
    c.cipher = c.handshake->takeCipher();
    const QString name = c.handshake->peerName();
    c.handshake.reset();
    if (c.outbound)
        return true;   // connected with the welcome frame
    c.peer = NearbyPeerId(name, token);
    // This peer is not counted, as connected is still false. The owner is asked last, and directly
    // rather than through post, because the answer is needed here.
    const bool room = int(connectedPeers().size()) < maxPeers;
    if (!c.cipher || !room || !m_events.invitation || !m_events.invitation(c.peer)) {
        c.socket->abort();
        post([this, token] { drop(token); });
        return false;
    }
    // The empty welcome is sealed before connected is set, so no message from send can come ahead
    // of it.
    c.socket->write(c.cipher->sealFrame({}));
    c.connected = true;
    c.announced = true;
    // An accepted peer is first announced here, with both states in order, so one refused earlier
    // never appears to the owner.
    emitState(c.peer, PeerState::connecting);
    emitState(c.peer, PeerState::connected);
    return true;
}

// False when the connection was closed.
bool TcpNearbyLink::readFrames(Connection &c)
{
    const quint64 token = c.peer.token();
    // Empties the socket into the reader before opening frames; a bad length stops the reading and
    // is handled below.
    while (c.socket->bytesAvailable() > 0 && !c.reader.failed())
        c.reader.append(c.socket->read(readChunk));
    bool forged = false;
    while (auto body = c.reader.takeFrame()) {
        auto message = c.cipher->openFrame(*body);
        if (!message) {
            forged = true;
            break;
        }
        if (!c.connected) {
            // The inviting side: the server's first frame is its empty welcome.
            if (!message->isEmpty()) {
                forged = true;
                break;
            }
            c.connected = true;
            emitState(c.peer, PeerState::connected);
            continue;
        }
        const NearbyPeerId peer = c.peer;
        // The token is checked again when this runs, so messages still queued after a disconnect
        // are discarded. Frames opened before a forged one are queued ahead of its drop and still
        // arrive.
        post([this, token, peer, message = std::move(*message)] {
            if (m_connections.count(token) && m_events.received)
                m_events.received(message, peer);
        });
    }
    if (forged || c.reader.failed()) {
        c.socket->abort();
        post([this, token] { drop(token); });
        return false;
    }
    return true;
}

// One deadline per connection: the handshake's, else the frame being read, else (for a
// peer that connected to us) the idle limit.
void TcpNearbyLink::rearm(Connection &c)
{
    const qint64 now = m_clock.monotonicMs();
    qint64 due = -1;
    // This deadline is fixed when the connection is added, so sending the hello byte by byte gains
    // no time.
    if (!c.connected) {
        due = c.handshakeDueMs;
    } else if (c.reader.midFrame()) {
        // Noted once and not moved by later reads, so a trickle of bytes does not extend the
        // deadline.
        if (c.frameStartedMs < 0)
            c.frameStartedMs = now;
        const qsizetype length = std::max<qsizetype>(0, c.reader.expectedLength());
        // With the default limits a frame of 1 MiB gets 10000 ms plus 1048576 * 1000 / 131072 =
        // 8000 ms, so 18 seconds in all.
        due = c.frameStartedMs + m_limits.frameTimeoutMs
            + qint64(length) * 1000 / std::max<qint64>(1, m_limits.minFrameBytesPerSecond);
    } else {
        c.frameStartedMs = -1;
        // Moved forward after each read. A connection we opened keeps due at -1 and has no idle
        // limit.
        if (!c.outbound)
            due = now + m_limits.idleTimeoutMs;
    }
    // An unchanged deadline keeps its running timer.
    if (due == c.dueMs)
        return;
    if (c.timer)
        m_clock.cancel(c.timer);
    c.timer = 0;
    c.dueMs = due;
    if (due < 0)
        return;
    const quint64 token = c.peer.token();
    c.timer = m_clock.schedule(std::max<qint64>(0, due - now), this, [this, token] {
        auto it = m_connections.find(token);
        // The timer has already fired, so its id is cleared before drop would cancel it.
        if (it != m_connections.end())
            it->second->timer = 0;
        drop(token);
    });
}

void TcpNearbyLink::drop(quint64 token, bool announce)
{
    auto it = m_connections.find(token);
    if (it == m_connections.end())
        return;
    // Taken out of the map before the socket is touched, so a second drop for this token returns
    // at once.
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    if (c->timer)
        m_clock.cancel(c->timer);
    // Cut off before abort, whose disconnected signal would otherwise post another drop.
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    // A peer the owner never heard of goes without an event, such as an accepted one whose
    // handshake failed.
    if (announce && c->announced)
        emitState(c->peer, PeerState::notConnected);
}
