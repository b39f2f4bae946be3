// Both roles of the endpoint over the real link on 127.0.0.1, with a fixed discovery
// entry in place of DNS-SD, and strangers on the same port.
#include "platform/NearbyHandshake.h"
#include "platform/TcpNearbyLink.h"
#include "support/SecureStoreSandbox.h"
#include "support/StaticNearbyDiscovery.h"
#include "support/VirtualClock.h"
#include "sync/PairingCode.h"
#include "sync/PeerSync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// qWaitFor runs the event loop while it polls, which is what lets the sockets make progress on the
// test's own thread. It returns as soon as the condition holds, or false after the timeout.
bool waitFor(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

// Each test starts with a host that is already listening. Members are destroyed in reverse order,
// so the host goes before the clock and the sandbox.
class PeerSyncTcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = make(true);
        // The next make() overwrites lastLink, so the host's own link is kept here for its port
        // and its counters.
        hostLink = lastLink;
        host->snapshotProvider = [] {
            return std::optional<InboxSnapshot>(InboxSnapshot({}, {}, 788910000.0, QStringLiteral("Mac Messages")));
        };
        host->startHosting();
        ASSERT_EQ(host->status(), QStringLiteral("Ready to pair nearby"));
        ASSERT_NE(hostLink->listeningPort(), 0);
    }

    std::unique_ptr<PeerSync> make(bool asHost)
    {
        // The raw pointers are taken before ownership moves on, and are valid only while the
        // PeerSync holding the link lives. SetUp() and phone() read them straight after make(), so
        // the factory has to run during construction.
        auto factory = [this](const QString &name) -> std::unique_ptr<NearbyLink> {
            auto discovery = std::make_unique<StaticNearbyDiscovery>();
            lastDiscovery = discovery.get();
            auto link = std::make_unique<TcpNearbyLink>(name, std::move(discovery), QHostAddress::LocalHost, clock);
            lastLink = link.get();
            return link;
        };
        return std::make_unique<PeerSync>(asHost, nullptr, nullptr, factory, clock);
    }

    // A phone that finds the host through a fixed entry and pairs with the code.
    std::unique_ptr<PeerSync> phone(const QString &code, int *snapshots)
    {
        auto p = make(false);
        // The entry is filled in before pair() starts the search. The port is read at call time,
        // since a host that was stopped and started again may listen on another one.
        lastDiscovery->services = {{host->peerName(),
                                    QStringLiteral("127.0.0.1"),
                                    hostLink->listeningPort(),
                                    {{QStringLiteral("role"), QStringLiteral("mac")}}}};
        p->onSnapshot = [snapshots](const InboxSnapshot &) { ++*snapshots; };
        p->pair(code);
        return p;
    }

    // Takes the counter by reference so that each poll sees its current value. Exactly one
    // snapshot is required: after a second one the condition could no longer become true and the
    // wait would time out.
    bool syncs(PeerSync &p, const int &snapshots)
    {
        return waitFor([&] { return p.status() == QStringLiteral("Connected to your Mac") && snapshots == 1; });
    }

    SecureStoreSandbox sandbox;
    VirtualClock clock;
    StaticNearbyDiscovery *lastDiscovery = nullptr;
    TcpNearbyLink *lastLink = nullptr;
    std::unique_ptr<PeerSync> host;
    TcpNearbyLink *hostLink = nullptr;
};

TEST_F(PeerSyncTcpTest, PhonePairsAndSyncs)
{
    int snapshots = 0;
    auto p = phone(host->pairingCode(), &snapshots);
    ASSERT_TRUE(syncs(*p, snapshots));
    EXPECT_TRUE(waitFor([&] { return host->status() == QStringLiteral("Paired iPhone synced"); }));
    EXPECT_EQ(host->authenticatedPeers().size(), 1);
    EXPECT_TRUE(p->verifiedHost().has_value());
    EXPECT_TRUE(p->deletionSupported());
}

TEST_F(PeerSyncTcpTest, PhoneSyncsWhileStrangersHoldConnections)
{
    struct Case {
        const char *name;
        int count;
        bool sendHello;   // a hello of another pairing key, then silence
    };
    // The second case opens exactly as many silent connections as the default limit on pending
    // hellos, so the phone arrives with the allowance used up and must still get in.
    for (const Case &c : {Case{"three keyless peers, silent after their hello", 3, true},
                          Case{"eight connections without a hello", TcpNearbyLink::Limits{}.maxPendingHellos, false}}) {
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        for (int i = 0; i < c.count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, hostLink->listeningPort());
            ASSERT_TRUE(socket->waitForConnected(3000)) << c.name;
            if (c.sendHello)
                socket->write(
                    NearbyHandshake(NearbyHandshake::Role::client, QByteArray(32, 'x'), "stranger").takeOutput());
            strangers.push_back(std::move(socket));
        }
        // All strangers have to be counted as pending before the phone starts; otherwise it might
        // pair ahead of them and the case would show nothing.
        ASSERT_TRUE(waitFor([&] { return hostLink->pendingHellos() == c.count; })) << c.name;

        int snapshots = 0;
        auto p = phone(host->pairingCode(), &snapshots);
        EXPECT_TRUE(syncs(*p, snapshots)) << c.name;
        // The phone goes first, then the host restarts, so the next case begins without this one's
        // peers; its wait for an exact pending count depends on that.
        p.reset();
        host->stop();
        host->startHosting();
    }
}

TEST_F(PeerSyncTcpTest, APhoneWithAnotherKeyIsClosedInTheHello)
{
    int strangerSnapshots = 0;
    QByteArray other(32, 'o');
    auto stranger = phone(PairingCode::fromKey(other), &strangerSnapshots);
    ASSERT_EQ(stranger->status(), QStringLiteral("Looking for your Mac nearby\u2026"));
    // The stranger's invitation ends in the hello: the host never hears of it.
    ASSERT_TRUE(waitFor([&] {
        return stranger->status() == QStringLiteral("Computer or phone offline \u00B7 cached inbox available");
    }));
    EXPECT_TRUE(waitFor([&] { return hostLink->pendingHellos() == 0; }));
    // Deliver whatever is still queued, so that a late change of the host's status would show in
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(host->status(), QStringLiteral("Ready to pair nearby"));
    EXPECT_TRUE(hostLink->connectedPeers().isEmpty());
    EXPECT_EQ(strangerSnapshots, 0);

    int snapshots = 0;
    auto p = phone(host->pairingCode(), &snapshots);
    EXPECT_TRUE(syncs(*p, snapshots));
}

}   // namespace
