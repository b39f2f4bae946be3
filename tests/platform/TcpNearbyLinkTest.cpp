/*
 * Exercises the TCP link over real loopback sockets: a host advertises, phones find it through a
 * fixed discovery entry, and hand-made clients send bytes that a proper phone would not. Sockets
 * deliver in real time through the Qt event loop, while the link's time limits run on a virtual
 * clock that moves only when a test advances it. Tests therefore let the event loop run before
 * they move the clock or read results. The link's callbacks are recorded in lists, and most
 * assertions read those or the host's peer counts.
 */
#include "platform/NearbyCipher.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHandshake.h"
#include "platform/NearbyHello.h"
#include "platform/TcpNearbyLink.h"
#include "support/StaticNearbyDiscovery.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Both keys have the same length, so a mismatch comes from their content and not from their size.
const QByteArray pairingKey(32, 'p');
const QByteArray otherKey(32, 'q');

// The limit is in real milliseconds and the event loop runs meanwhile; the virtual clock does not
// move.
bool waitFor(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

// Lets bytes already written reach the other side and be read there.
void pump()
{
    QElapsedTimer timer;
    timer.start();
    // When the expected result is that nothing happens there is no condition to wait for, so a
    // fixed 50 real milliseconds are spent instead.
    while (timer.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Also true for a socket that never connected, so a test has to see the connection come up before
// it reads this as a hang-up.
bool closed(const QTcpSocket &socket) { return socket.state() == QAbstractSocket::UnconnectedState; }

// One side of the link with its events recorded. Its timers run on the test's clock.
struct Side {
    Side(const QString &name, VirtualClock &clock, QByteArray key = pairingKey) : key(std::move(key))
    {
        auto d = std::make_unique<StaticNearbyDiscovery>();
        // Ownership moves into the link on the next line; this pointer keeps the fake discovery
        // within reach of the tests.
        discovery = d.get();
        link = std::make_unique<TcpNearbyLink>(name, std::move(d), QHostAddress::LocalHost, clock);
        NearbyLink::Events events;
        // The callbacks capture this, so a Side must stay at the address where it was built.
        events.received = [this](const QByteArray &data, const NearbyPeerId &from) { received.append({data, from}); };
        events.stateChanged = [this](const NearbyPeerId &peer, NearbyLink::PeerState state) {
            states.append({peer, state});
        };
        // The answer is read when the invitation arrives, so a test sets accept before the peer
        // connects.
        events.invitation = [this](const NearbyPeerId &peer) {
            invitedBy.append(peer);
            return accept;
        };
        // The member is reached through this because the constructor's parameter of the same name
        // hides it. It is read at each call, so a test can swap or clear the key of a running
        // host. An empty key is reported as no key.
        events.pairingKey = [this]() -> std::optional<QByteArray> {
            if (this->key.isEmpty())
                return std::nullopt;
            return this->key;
        };
        events.advertisingFailed = [this] { ++advertisingFailures; };
        events.foundPeer = [this](const NearbyPeerId &peer, const NearbyLink::DiscoveryInfo &info) {
            found.append({peer, info});
        };
        link->setEvents(events);
    }

    // Searches everything recorded so far, not the current state. A test that reuses a Side has to
    // clear states first, or an earlier event answers for a later one.
    bool has(NearbyLink::PeerState state) const
    {
        return std::any_of(states.begin(), states.end(), [&](const auto &s) { return s.second == state; });
    }

    QByteArray key;
    StaticNearbyDiscovery *discovery = nullptr;
    std::unique_ptr<TcpNearbyLink> link;
    bool accept = true;
    QList<QPair<QByteArray, NearbyPeerId>> received;
    QList<QPair<NearbyPeerId, NearbyLink::PeerState>> states;
    QList<NearbyPeerId> invitedBy;
    QList<QPair<NearbyPeerId, NearbyLink::DiscoveryInfo>> found;
    int advertisingFailures = 0;
};

// A hand-made client speaking the wire format directly, from a chosen local address.
struct RawClient {
    explicit RawClient(QByteArray key = pairingKey, const QString &from = QStringLiteral("127.0.0.1"))
        : handshake(NearbyHandshake::Role::client, key, QStringLiteral("raw")), from(from)
    {
    }
    bool open(quint16 port)
    {
        // Binding before connecting sets the address the host sees as the sender; the system picks
        // the port.
        if (!socket.bind(QHostAddress(from)))
            return false;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }
    // Sends the hello and reads the server's answer; done when the server proved the key.
    NearbyHandshake::Status hello(quint16 port)
    {
        if (!open(port))
            return NearbyHandshake::Status::failed;
        socket.write(handshake.takeOutput());
        waitFor([&] {
            const QByteArray bytes = socket.readAll();
            // Bytes that feed did not use belong to the frames after the handshake, and are kept
            // for the reader in join.
            buffered += bytes.mid(handshake.feed(bytes));
            // A hang-up ends the wait too, and the status can then still be waiting, so callers
            // compare the result with the exact status they expect.
            return handshake.status() != NearbyHandshake::Status::waiting || closed(socket);
        });
        return handshake.status();
    }
    // The whole handshake, up to the welcome frame.
    bool join(quint16 port)
    {
        if (hello(port) != NearbyHandshake::Status::done)
            return false;
        cipher = handshake.takeCipher();
        // Once the handshake is done, the remaining output is the client's own confirmation. It
        // has to go out before the wait, since the host welcomes only a client that has proved the
        // key.
        socket.write(handshake.takeOutput());
        NearbyFrameReader reader(NearbyCipher::tagSize, 1000);
        reader.append(buffered);
        // The wait also ends when the host hangs up, so a client that is turned away gets its
        // answer at once. The check of welcomed afterwards tells the two endings apart.
        return waitFor([&] {
                   reader.append(socket.readAll());
                   // The welcome is a frame that opens to an empty message; until one arrives, the
                   // wait goes on.
                   if (auto frame = reader.takeFrame())
                       welcomed = cipher->openFrame(*frame) == QByteArray();
                   return welcomed || closed(socket);
               })
            && welcomed;
    }

    QTcpSocket socket;
    NearbyHandshake handshake;
    QString from;
    QByteArray buffered;
    // Empty until join has come past the hello, so frames can be sealed only after that.
    std::optional<NearbyCipher> cipher;
    bool welcomed = false;
};

class TcpNearbyLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.link->startAdvertising(QStringLiteral("wendlow"), {{QStringLiteral("role"), QStringLiteral("mac")}});
        // Zero means that nothing is listening, so no test could go on. The advertised port is
        // then compared with the one really open.
        ASSERT_NE(port(), 0);
        // The bare service type is turned into its DNS-SD form before it reaches discovery.
        EXPECT_EQ(host.discovery->advertisedType, QStringLiteral("_wendlow._tcp"));
        EXPECT_EQ(host.discovery->advertisedName, QStringLiteral("Tavrune-HOST01"));
        EXPECT_EQ(host.discovery->advertisedPort, port());
    }

    quint16 port() const { return host.link->listeningPort(); }

    // The phone finds the host through a fixed discovery entry and invites it.
    void invite(Side &phone, int timeoutMs = 15000)
    {
        // The entry carries the info the host advertised, so the role checked below has passed
        // through both links.
        phone.discovery->services = {
            {QStringLiteral("Tavrune-HOST01"), QStringLiteral("127.0.0.1"), port(), host.discovery->advertisedInfo}};
        phone.link->startBrowsing(QStringLiteral("wendlow"));
        // A failed ASSERT leaves only this helper and not the calling test, whose own wait for a
        // state then runs out.
        ASSERT_TRUE(waitFor([&] { return !phone.found.isEmpty(); }));
        EXPECT_EQ(phone.found.first().second.value(QStringLiteral("role")), QStringLiteral("mac"));
        phone.link->invite(phone.found.first().first, timeoutMs);
    }
    bool phoneJoins(Side &phone)
    {
        invite(phone);
        return waitFor([&] { return phone.has(NearbyLink::PeerState::connected); });
    }

    // Declared before host, because members are built in order and the host's link is handed this
    // clock.
    VirtualClock clock;
    // The host's link is built without limits of its own, so the timing tests count on these
    // default values.
    TcpNearbyLink::Limits limits;
    Side host{QStringLiteral("Tavrune-HOST01"), clock};
};

TEST_F(TcpNearbyLinkTest, PhoneAndHostConnectAndExchangeMessagesBothWays)
{
    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    ASSERT_TRUE(phoneJoins(phone));
    ASSERT_TRUE(waitFor([&] { return host.has(NearbyLink::PeerState::connected); }));
    ASSERT_EQ(host.invitedBy.size(), 1);
    EXPECT_EQ(host.invitedBy.first().displayName(), QStringLiteral("Tavrune-PHONE1"));
    ASSERT_EQ(host.link->connectedPeers().size(), 1);
    // Each side has its own id for the other, so a message is addressed with an id taken from the
    // sending link.
    const NearbyPeerId phoneAtHost = host.link->connectedPeers().first();
    const NearbyPeerId hostAtPhone = phone.link->connectedPeers().first();

    // Large enough to arrive in many pieces, so the receiver has to put the frame together and
    // still deliver it after the short one.
    const QByteArray large(3'000'000, 'z');
    ASSERT_TRUE(phone.link->send("hello", {hostAtPhone}));
    ASSERT_TRUE(phone.link->send(large, {hostAtPhone}));
    ASSERT_TRUE(host.link->send("back", {phoneAtHost}));
    ASSERT_TRUE(waitFor([&] { return host.received.size() == 2 && phone.received.size() == 1; }));
    EXPECT_EQ(host.received[0].first, QByteArray("hello"));
    EXPECT_EQ(host.received[1].first, large);
    EXPECT_EQ(host.received[0].second, phoneAtHost);
    EXPECT_EQ(phone.received[0].first, QByteArray("back"));

    // Too large, or to a peer that is not connected: nothing is taken.
    EXPECT_FALSE(phone.link->send(QByteArray(NearbyLink::messageLimit, 'x'), {hostAtPhone}));
    EXPECT_FALSE(phone.link->send("x", {NearbyPeerId(QStringLiteral("other"), 12345)}));
    // An empty list of receivers is a failed send, not a message to everyone.
    EXPECT_FALSE(phone.link->send("x", {}));

    // A disconnect asked for locally is silent here and reported on the other side.
    phone.states.clear();
    phone.link->disconnect();
    ASSERT_TRUE(waitFor([&] { return host.has(NearbyLink::PeerState::notConnected); }));
    EXPECT_TRUE(host.link->connectedPeers().isEmpty());
    // The event loop has run while the host noticed the hang-up, which gave a wrong report time to
    // show.
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::notConnected));
}

// The keys match here, so the owner is asked once and says no. The phone learns of it as
// notConnected, while the host records no state, because the peer never joined.
TEST_F(TcpNearbyLinkTest, DeclinedInvitationEndsNotConnected)
{
    host.accept = false;
    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    invite(phone);
    ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::notConnected); }));
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::connected));
    EXPECT_EQ(host.invitedBy.size(), 1);
    EXPECT_TRUE(host.link->connectedPeers().isEmpty());
    EXPECT_TRUE(host.states.isEmpty());
}

TEST_F(TcpNearbyLinkTest, InvitationTimesOutWhenTheHostNeverAnswers)
{
    // A listener that accepts the connection and then says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    phone.discovery->services = {
        {QStringLiteral("Silent"), QStringLiteral("127.0.0.1"), silent.serverPort(), NearbyLink::DiscoveryInfo{}}};
    phone.link->startBrowsing(QStringLiteral("wendlow"));
    ASSERT_TRUE(waitFor([&] { return !phone.found.isEmpty(); }));
    phone.link->invite(phone.found.first().first, 15000);
    // The connection has to be up before the clock moves, so that the time measured is spent
    // waiting for the handshake.
    pump();
    // 14999 ms must leave the invitation open and one more must end it, which pins the limit at
    // exactly 15000.
    clock.advance(14999);
    pump();
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::notConnected));
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::notConnected); }, 3000));
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::connected));
}

// A peer without the pairing key, on either end, is closed as soon as the handshake shows
// it, without a timer and before the owner is asked about it.
TEST_F(TcpNearbyLinkTest, APeerWithAnotherKeyIsClosedInTheHello)
{
    // A phone of another pairing: it sees the host cannot prove its key and hangs up.
    Side stranger(QStringLiteral("Tavrune-OTHER1"), clock, otherKey);
    invite(stranger);
    ASSERT_TRUE(waitFor([&] { return stranger.has(NearbyLink::PeerState::notConnected); }));
    EXPECT_FALSE(stranger.has(NearbyLink::PeerState::connected));
    // The host has to drop its half as well, so that the next client starts with no hello pending.
    ASSERT_TRUE(waitFor([&] { return host.link->pendingHellos() == 0; }));

    // A client that answers anyway with a confirmation it cannot have made.
    RawClient raw(otherKey);
    // The client gives up by itself because the host's answer does not fit its key, but its socket
    // stays open for the forged confirmation.
    ASSERT_EQ(raw.hello(port()), NearbyHandshake::Status::failed);
    // The size is right and only the content is wrong, so it is the proof that gets refused and
    // not the length.
    raw.socket.write(QByteArray(NearbyHandshake::confirmSize, 'c'));
    EXPECT_TRUE(waitFor([&] { return closed(raw.socket); }));

    // A host that holds another key is refused by the right phone the same way.
    host.key = otherKey;
    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    invite(phone);
    ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::notConnected); }));
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::connected));

    // And a host with no key at all accepts nobody.
    host.key.clear();
    RawClient keyless;
    ASSERT_TRUE(keyless.open(port()));
    // This client sends nothing, so the host closes it for want of a key and not because of a bad
    // hello.
    EXPECT_TRUE(waitFor([&] { return closed(keyless.socket); }));

    // Covers all four attempts above: none of them got as far as the owner.
    EXPECT_TRUE(host.invitedBy.isEmpty());
    EXPECT_TRUE(host.states.isEmpty());
    EXPECT_TRUE(host.link->connectedPeers().isEmpty());
}

TEST_F(TcpNearbyLinkTest, ARelayThatChangesTheHandshakeIsRefused)
{
    // A relay between phone and host that puts its own ephemeral key or name into one of
    // the hellos, as a man in the middle must to read the stream.
    struct Case {
        const char *name;
        bool towardsHost;
        // Offset of the changed byte within the hello. The name starts right after the fixed part,
        // so fixedSize points at its first character.
        qsizetype at;
    };
    const Case cases[] = {
        {"phone's ephemeral key replaced", true, NearbyHello::magic.size() + 3},
        {"phone's name changed", true, NearbyHello::fixedSize},
        {"host's ephemeral key replaced", false, NearbyHello::magic.size() + 3},
    };
    for (const Case &c : cases) {
        QTcpServer relay;
        ASSERT_TRUE(relay.listen(QHostAddress::LocalHost));
        QTcpSocket *inner = nullptr;
        QTcpSocket outer;
        bool changedUp = false, changedDown = false;
        QObject::connect(&relay, &QTcpServer::newConnection, [&] {
            inner = relay.nextPendingConnection();
            outer.connectToHost(QHostAddress::LocalHost, port());
            QObject::connect(inner, &QTcpSocket::readyRead, [&] {
                QByteArray bytes = inner->readAll();
                // One bit of one byte is flipped, once per connection. Lengths and all other bytes
                // stay as they were, so a refusal can only come from the changed content.
                if (c.towardsHost && !changedUp && bytes.size() > c.at) {
                    bytes[c.at] = char(bytes[c.at] ^ 0x40);
                    changedUp = true;
                }
                // The outer socket may still be connecting; Qt then queues the bytes and sends
                // them once it is up.
                outer.write(bytes);
            });
        });
        QObject::connect(&outer, &QTcpSocket::readyRead, [&] {
            QByteArray bytes = outer.readAll();
            if (!c.towardsHost && !changedDown && bytes.size() > c.at) {
                bytes[c.at] = char(bytes[c.at] ^ 0x40);
                changedDown = true;
            }
            if (inner)
                inner->write(bytes);
        });
        Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
        phone.discovery->services = {
            {QStringLiteral("Tavrune-HOST01"), QStringLiteral("127.0.0.1"), relay.serverPort(), {}}};
        phone.link->startBrowsing(QStringLiteral("wendlow"));
        ASSERT_TRUE(waitFor([&] { return !phone.found.isEmpty(); })) << c.name;
        phone.link->invite(phone.found.first().first, 15000);
        ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::notConnected); })) << c.name;
        // Shows that the relay really changed something; otherwise a phone refused for another
        // reason would pass the test.
        EXPECT_TRUE(changedUp || changedDown) << c.name;
        EXPECT_FALSE(phone.has(NearbyLink::PeerState::connected)) << c.name;
        EXPECT_TRUE(host.invitedBy.isEmpty()) << c.name;
        EXPECT_TRUE(host.link->connectedPeers().isEmpty()) << c.name;
        // The relay owns this socket and is destroyed last of the locals. Deleting it here ends
        // its handlers before the variables they hold by reference go away.
        delete inner;
    }
}

TEST_F(TcpNearbyLinkTest, HostileConnectionsAreDropped)
{
    struct Case {
        const char *name;
        std::function<QByteArray(NearbyCipher &)> bytes;
    };
    // The first two entries send only a length and no content, so the host has to refuse on the
    // number alone instead of waiting for the rest. Four bytes of 0xff read as 4294967295. The
    // third is too short to hold a tag, and the last has a fitting length but was never sealed.
    const Case cases[] = {
        {"length over the message limit",
         [](NearbyCipher &) { return NearbyFrameReader::header(quint32(NearbyLink::messageLimit + 16)); }},
        {"length of four gigabytes", [](NearbyCipher &) { return QByteArray(4, '\xff'); }},
        {"frame shorter than a tag", [](NearbyCipher &) { return NearbyFrameReader::header(3) + "abc"; }},
        {"frame that does not authenticate",
         [](NearbyCipher &) { return NearbyFrameReader::header(40) + QByteArray(40, 'f'); }},
    };
    for (const Case &c : cases) {
        // The host lives through all rounds, so events of the previous case would satisfy the
        // checks of this one.
        host.states.clear();
        host.received.clear();
        RawClient raw;
        ASSERT_TRUE(raw.join(port())) << c.name;
        // A good frame first, then the hostile bytes.
        raw.socket.write(raw.cipher->sealFrame("fine") + c.bytes(*raw.cipher));
        ASSERT_TRUE(waitFor([&] { return host.has(NearbyLink::PeerState::notConnected); })) << c.name;
        EXPECT_TRUE(host.link->connectedPeers().isEmpty()) << c.name;
        // The good frame went out in the same write as the bad bytes, and must still be delivered
        // before the connection is dropped.
        ASSERT_EQ(host.received.size(), 1) << c.name;
        EXPECT_EQ(host.received.first().first, QByteArray("fine")) << c.name;
        EXPECT_TRUE(waitFor([&] { return closed(raw.socket); })) << c.name;
    }
}

TEST_F(TcpNearbyLinkTest, MalformedHelloIsClosedWithoutAskingTheOwner)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    // The virtual clock stands still in this test, so the close has to come from the bytes and not
    // from a time limit.
    socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return closed(socket); }));
    EXPECT_TRUE(host.invitedBy.isEmpty());
    EXPECT_TRUE(host.states.isEmpty());
}

TEST_F(TcpNearbyLinkTest, NoMoreThanThreePeersJoinTheSession)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->join(port()));
        // Waiting for the count makes sure the session is really full when the fourth client
        // arrives.
        ASSERT_TRUE(waitFor([&] { return host.link->connectedPeers().size() == i + 1; }));
    }
    // The fourth proves the key but is turned away even though the owner would accept it.
    RawClient fourth;
    EXPECT_FALSE(fourth.join(port()));
    EXPECT_TRUE(waitFor([&] { return closed(fourth.socket); }));
    EXPECT_EQ(host.link->connectedPeers().size(), 3);
    // Still three, so the fourth was turned away without the owner being asked.
    EXPECT_EQ(host.invitedBy.size(), 3);
}

TEST_F(TcpNearbyLinkTest, SilentKeylessPeersTakeNoSlotAndLeaveAtTheHelloTimeout)
{
    // Three strangers send their hello, get the host's answer and say nothing more.
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 3; ++i) {
        strangers.push_back(std::make_unique<RawClient>(otherKey));
        // The status failed is the client's own verdict on the host's answer. It neither confirms
        // nor hangs up, so the host keeps its hello as pending.
        ASSERT_EQ(strangers.back()->hello(port()), NearbyHandshake::Status::failed);
    }
    EXPECT_EQ(host.link->pendingHellos(), 3);
    EXPECT_TRUE(host.link->connectedPeers().isEmpty());

    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    ASSERT_TRUE(phoneJoins(phone));
    EXPECT_EQ(host.link->connectedPeers().size(), 1);

    clock.advance(limits.helloTimeoutMs);
    for (const auto &s : strangers)
        EXPECT_TRUE(waitFor([&] { return closed(s->socket); }));
    EXPECT_EQ(host.link->pendingHellos(), 0);
    // The one invitation is the phone's; the strangers never reached that step.
    EXPECT_EQ(host.invitedBy.size(), 1);
}

TEST_F(TcpNearbyLinkTest, HelloLessConnectionsNeverLockOutANewcomer)
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < limits.maxPendingHellos; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(idle.back()->waitForConnected(3000));
    }
    ASSERT_TRUE(waitFor([&] { return host.link->pendingHellos() == limits.maxPendingHellos; }));

    // The phone's connection pushes out the oldest of them and joins at once.
    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    ASSERT_TRUE(phoneJoins(phone));
    EXPECT_TRUE(waitFor([&] { return closed(*idle.front()); }));
    for (size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(closed(*idle[i])) << i;
    // The phone replaced one idle connection, which kept the count at the limit, and then left the
    // pending ones by joining, which makes it one less.
    EXPECT_EQ(host.link->pendingHellos(), limits.maxPendingHellos - 1);
}

TEST_F(TcpNearbyLinkTest, ABusyAddressPushesOutItsOwnHellosFirst)
{
    // The oldest pending hello comes from an address of its own; the rest from one busy one.
    const auto from = [&](const char *address) {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(QHostAddress(QString::fromLatin1(address))));
        socket->connectToHost(QHostAddress::LocalHost, port());
        EXPECT_TRUE(socket->waitForConnected(3000));
        return socket;
    };
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    sockets.push_back(from("127.0.0.3"));
    // The host has to register this connection before the others are opened, or it would not
    // surely be the oldest.
    ASSERT_TRUE(waitFor([&] { return host.link->pendingHellos() == 1; }));
    for (int i = 1; i < limits.maxPendingHellos; ++i)
        sockets.push_back(from("127.0.0.2"));
    ASSERT_TRUE(waitFor([&] { return host.link->pendingHellos() == limits.maxPendingHellos; }));

    sockets.push_back(from("127.0.0.4"));
    ASSERT_TRUE(waitFor([&] { return closed(*sockets[1]); }));
    // Gives a second, wrong close time to show before the sockets are checked.
    pump();
    EXPECT_FALSE(closed(*sockets[0]));
    EXPECT_FALSE(closed(*sockets.back()));
    EXPECT_EQ(host.link->pendingHellos(), limits.maxPendingHellos);
}

TEST_F(TcpNearbyLinkTest, SlowPeersAreClosedAtTheirTimeLimit)
{
    // Each case: what the peer does, then how long the host lets it go on.
    constexpr qsizetype frameLength = 128 * 1024;   // one second at the slowest allowed rate
    struct Case {
        const char *name;
        bool joins;
        QByteArray drip;   // sent one byte per virtual second
        qint64 limitMs;
        // Whether the host reports notConnected at the end, which it does only for a peer that had
        // joined.
        bool announced;
    };
    // The frame case gets 1000 ms on top of the frame limit, because its 128 KiB earn one extra
    // second at the slowest rate.
    const Case cases[] = {
        {"hello a byte at a time", false, NearbyHandshake(NearbyHandshake::Role::client, pairingKey, "x").takeOutput(),
         limits.helloTimeoutMs, false},
        {"frame a byte at a time", true, NearbyFrameReader::header(frameLength) + QByteArray(frameLength, 'f'),
         limits.frameTimeoutMs + 1000, true},
        {"joined and silent", true, {}, limits.idleTimeoutMs, true},
    };
    for (const Case &c : cases) {
        host.states.clear();
        RawClient raw;
        if (c.joins)
            ASSERT_TRUE(raw.join(port())) << c.name;
        else
            ASSERT_TRUE(raw.open(port())) << c.name;
        // The host has to take the connection before the clock moves, since its time limit starts
        // there.
        pump();
        qint64 elapsed = 0;
        // Whole seconds are advanced while more than one is left, and the rest follows in two
        // steps. A limit of 10000 would give nine rounds up to 9000, then 999 with the peer still
        // connected, then the last 1 that closes it.
        for (; elapsed + 1000 < c.limitMs; elapsed += 1000) {
            if (elapsed / 1000 < c.drip.size()) {
                raw.socket.write(c.drip.mid(elapsed / 1000, 1));
                // Each byte is delivered before the second passes, so the test shows that steady
                // progress does not extend the limit.
                pump();
            }
            clock.advance(1000);
        }
        clock.advance(c.limitMs - elapsed - 1);
        pump();
        EXPECT_FALSE(closed(raw.socket)) << c.name;
        clock.advance(1);
        EXPECT_TRUE(waitFor([&] { return closed(raw.socket); })) << c.name;
        EXPECT_EQ(host.has(NearbyLink::PeerState::notConnected), c.announced) << c.name;
        EXPECT_TRUE(waitFor([&] { return host.link->connectedPeers().isEmpty() && host.link->pendingHellos() == 0; }))
            << c.name;
    }
}

TEST_F(TcpNearbyLinkTest, AFailedAdvertisementClosesTheListener)
{
    host.discovery->reportAdvertisingFailed();
    EXPECT_EQ(host.advertisingFailures, 1);
    // The port is zero again, so a host that cannot be found does not go on accepting connections.
    EXPECT_EQ(port(), 0);
    // Starting again listens again.
    host.link->startAdvertising(QStringLiteral("wendlow"), {{QStringLiteral("role"), QStringLiteral("mac")}});
    EXPECT_NE(port(), 0);
    // The new listener may have another port; invite reads it afresh for the discovery entry.
    Side phone(QStringLiteral("Tavrune-PHONE1"), clock);
    EXPECT_TRUE(phoneJoins(phone));
}

}   // namespace
