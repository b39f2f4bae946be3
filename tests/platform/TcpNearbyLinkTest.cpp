#include "platform/NearbyCipher.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHello.h"
#include "platform/TcpNearbyLink.h"
#include "support/StaticNearbyDiscovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One side of the link with its events recorded.
struct Side {
    explicit Side(const QString &name)
    {
        auto d = std::make_unique<StaticNearbyDiscovery>();
        discovery = d.get();
        link = std::make_unique<TcpNearbyLink>(name, std::move(d), QHostAddress::LocalHost);
        NearbyLink::Events events;
        events.received = [this](const QByteArray &data, const NearbyPeerId &from) { received.append({data, from}); };
        events.stateChanged = [this](const NearbyPeerId &peer, NearbyLink::PeerState state) {
            states.append({peer, state});
        };
        events.invitation = [this](const NearbyPeerId &peer) {
            invitedBy.append(peer);
            return accept;
        };
        events.foundPeer = [this](const NearbyPeerId &peer, const NearbyLink::DiscoveryInfo &info) {
            found.append({peer, info});
        };
        link->setEvents(events);
    }

    bool has(NearbyLink::PeerState state) const
    {
        return std::any_of(states.begin(), states.end(), [&](const auto &s) { return s.second == state; });
    }

    StaticNearbyDiscovery *discovery = nullptr;
    std::unique_ptr<TcpNearbyLink> link;
    bool accept = true;
    QList<QPair<QByteArray, NearbyPeerId>> received;
    QList<QPair<NearbyPeerId, NearbyLink::PeerState>> states;
    QList<NearbyPeerId> invitedBy;
    QList<QPair<NearbyPeerId, NearbyLink::DiscoveryInfo>> found;
};

class TcpNearbyLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.link->startAdvertising(QStringLiteral("wendlow"), {{QStringLiteral("role"), QStringLiteral("mac")}});
        ASSERT_NE(host.link->listeningPort(), 0);
        EXPECT_EQ(host.discovery->advertisedType, QStringLiteral("_wendlow._tcp"));
        EXPECT_EQ(host.discovery->advertisedName, QStringLiteral("Tavrune-HOST01"));
        EXPECT_EQ(host.discovery->advertisedPort, host.link->listeningPort());
    }

    // The phone finds the host through a fixed discovery entry and invites it.
    void connectPhone(Side &phone)
    {
        phone.discovery->services = {{QStringLiteral("Tavrune-HOST01"), QStringLiteral("127.0.0.1"),
                                      host.link->listeningPort(), host.discovery->advertisedInfo}};
        phone.link->startBrowsing(QStringLiteral("wendlow"));
        ASSERT_TRUE(waitFor([&] { return !phone.found.isEmpty(); }));
        EXPECT_EQ(phone.found.first().second.value(QStringLiteral("role")), QStringLiteral("mac"));
        phone.link->invite(phone.found.first().first, 15000);
    }

    // A hand-made client: its own hello, then frames of our choosing.
    struct RawClient {
        QTcpSocket socket;
        NearbyCipher::KeyPair keys = NearbyCipher::KeyPair::generate();
        std::optional<NearbyCipher> cipher;
    };
    bool handshake(RawClient &raw)
    {
        raw.socket.connectToHost(QHostAddress::LocalHost, host.link->listeningPort());
        if (!raw.socket.waitForConnected(3000))
            return false;
        raw.socket.write(NearbyHello{raw.keys.publicKey, QStringLiteral("raw")}.encode());
        QByteArray buffer;
        NearbyHello hello;
        qsizetype consumed = 0;
        if (!waitFor([&] {
                buffer += raw.socket.readAll();
                return NearbyHello::parse(buffer, hello, consumed) == NearbyHello::Parse::done;
            }))
            return false;
        raw.cipher = NearbyCipher::forClient(raw.keys, hello.publicKey);
        return raw.cipher.has_value() && waitFor([&] { return !host.link->connectedPeers().isEmpty(); });
    }

    Side host{QStringLiteral("Tavrune-HOST01")};
};

TEST_F(TcpNearbyLinkTest, PhoneAndHostConnectAndExchangeMessagesBothWays)
{
    Side phone(QStringLiteral("Tavrune-PHONE1"));
    connectPhone(phone);
    ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::connected) &&
                                     host.has(NearbyLink::PeerState::connected); }));
    ASSERT_EQ(host.invitedBy.size(), 1);
    EXPECT_EQ(host.invitedBy.first().displayName(), QStringLiteral("Tavrune-PHONE1"));
    ASSERT_EQ(host.link->connectedPeers().size(), 1);
    const NearbyPeerId phoneAtHost = host.link->connectedPeers().first();
    const NearbyPeerId hostAtPhone = phone.link->connectedPeers().first();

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
    EXPECT_FALSE(phone.link->send("x", {}));

    // A disconnect asked for locally is silent here and reported on the other side.
    phone.states.clear();
    phone.link->disconnect();
    ASSERT_TRUE(waitFor([&] { return host.has(NearbyLink::PeerState::notConnected); }));
    EXPECT_TRUE(host.link->connectedPeers().isEmpty());
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::notConnected));
}

TEST_F(TcpNearbyLinkTest, DeclinedInvitationEndsNotConnected)
{
    host.accept = false;
    Side phone(QStringLiteral("Tavrune-PHONE1"));
    connectPhone(phone);
    ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::notConnected); }));
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::connected));
    EXPECT_TRUE(host.link->connectedPeers().isEmpty());
    EXPECT_TRUE(host.states.isEmpty());
}

TEST_F(TcpNearbyLinkTest, InvitationTimesOutWhenTheHostNeverAnswers)
{
    // A listener that accepts the connection and then says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Side phone(QStringLiteral("Tavrune-PHONE1"));
    phone.discovery->services = {{QStringLiteral("Silent"), QStringLiteral("127.0.0.1"), silent.serverPort(), NearbyLink::DiscoveryInfo{}}};
    phone.link->startBrowsing(QStringLiteral("wendlow"));
    ASSERT_TRUE(waitFor([&] { return !phone.found.isEmpty(); }));
    phone.link->invite(phone.found.first().first, 300);
    ASSERT_TRUE(waitFor([&] { return phone.has(NearbyLink::PeerState::notConnected); }, 3000));
    EXPECT_FALSE(phone.has(NearbyLink::PeerState::connected));
}

TEST_F(TcpNearbyLinkTest, HostileConnectionsAreDropped)
{
    struct Case {
        const char *name;
        std::function<QByteArray(NearbyCipher &)> bytes;
    };
    const Case cases[] = {
        {"length over the message limit",
         [](NearbyCipher &) { return NearbyFrameReader::header(quint32(NearbyLink::messageLimit + 16)); }},
        {"length of four gigabytes", [](NearbyCipher &) { return QByteArray(4, '\xff'); }},
        {"frame shorter than a tag", [](NearbyCipher &) { return NearbyFrameReader::header(3) + "abc"; }},
        {"frame that does not authenticate",
         [](NearbyCipher &) { return NearbyFrameReader::header(40) + QByteArray(40, 'f'); }},
    };
    for (const Case &c : cases) {
        host.states.clear();
        host.received.clear();
        RawClient raw;
        ASSERT_TRUE(handshake(raw)) << c.name;
        // A good frame first, then the hostile bytes.
        raw.socket.write(raw.cipher->sealFrame("fine") + c.bytes(*raw.cipher));
        ASSERT_TRUE(waitFor([&] { return host.has(NearbyLink::PeerState::notConnected); })) << c.name;
        EXPECT_TRUE(host.link->connectedPeers().isEmpty()) << c.name;
        ASSERT_EQ(host.received.size(), 1) << c.name;
        EXPECT_EQ(host.received.first().first, QByteArray("fine")) << c.name;
        EXPECT_TRUE(waitFor([&] { return raw.socket.state() == QAbstractSocket::UnconnectedState; })) << c.name;
    }
}

TEST_F(TcpNearbyLinkTest, MalformedHelloIsClosedWithoutAskingTheOwner)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, host.link->listeningPort());
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(host.invitedBy.isEmpty());
    EXPECT_TRUE(host.states.isEmpty());
}

TEST_F(TcpNearbyLinkTest, NoMoreThanThreePeersJoinTheSession)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(handshake(*clients.back()));
        ASSERT_TRUE(waitFor([&] { return host.link->connectedPeers().size() == i + 1; }));
    }
    // The fourth is turned away even though the owner would accept it.
    QTcpSocket fourth;
    fourth.connectToHost(QHostAddress::LocalHost, host.link->listeningPort());
    ASSERT_TRUE(fourth.waitForConnected(3000));
    fourth.write(NearbyHello{NearbyCipher::KeyPair::generate().publicKey, QStringLiteral("4")}.encode());
    ASSERT_TRUE(waitFor([&] { return fourth.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(host.link->connectedPeers().size(), 3);
    EXPECT_EQ(host.invitedBy.size(), 3);
}

} // namespace
