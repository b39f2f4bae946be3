/*
 * Drives PeerSync in both roles through a simulated hub and an in-memory keychain, so that key
 * storage, status texts and link calls can be checked without a network. A host keeps its key
 * under "pairing" and shows it as a code; a phone takes such a code through pair() and keeps the
 * key under "paired-mac". Tests act on an endpoint, call settle() where a link event has to
 * arrive, then compare the status with what the link and the keychain recorded.
 */
#include "PeerSyncFixture.h"

#include "core/SecureStore.h"
#include "sync/PairingCode.h"

#include <QRegularExpression>

namespace {

using PeerSyncTest = PeerSyncFixture;

const QString keychainFailure = SecureStore::StoreError::keychain().description;

TEST_F(PeerSyncTest, FreshEndpointIsNotConnectedAndNamedWithSixHexDigits)
{
    auto a = make(true);
    auto b = make(true);
    EXPECT_EQ(a->status(), QStringLiteral("Not connected"));
    EXPECT_TRUE(a->pairingCode().isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tavrune-[0-9A-F]{6}$")).match(a->peerName()).hasMatch())
        << a->peerName().toStdString();
    EXPECT_EQ(linkOf(*a).localPeer().displayName(), a->peerName());
    EXPECT_NE(a->peerName(), b->peerName());
    EXPECT_FALSE(linkOf(*a).advertising());
}

TEST_F(PeerSyncTest, HostingCreatesTheKeyOnceAndAdvertisesTheMacRole)
{
    auto host = make(true);
    host->start();
    const auto stored = sandbox.keychain().item(QStringLiteral("pairing"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 32);
    EXPECT_EQ(host->pairingCode(), PairingCode::fromKey(*stored));
    // 32 bytes make ten full groups of three and a last group of two, so 11 groups of 4
    // characters: 44, with one "=" as padding.
    EXPECT_EQ(host->pairingCode().size(), 44);
    EXPECT_TRUE(host->pairingCode().endsWith(QLatin1Char('=')));
    EXPECT_EQ(host->status(), QStringLiteral("Ready to pair nearby"));
    EXPECT_TRUE(linkOf(*host).advertising());
    EXPECT_EQ(linkOf(*host).serviceType(), QStringLiteral("wendlow"));
    EXPECT_EQ(linkOf(*host).discoveryInfo(), (NearbyLink::DiscoveryInfo{{QStringLiteral("role"), QStringLiteral("mac")}}));

    const QString code = host->pairingCode();
    // Calling startHosting() again restarts the advertiser but reuses the stored key, so a code
    // already handed out stays good.
    host->startHosting();
    EXPECT_EQ(host->pairingCode(), code);
    EXPECT_EQ(linkOf(*host).advertisingStarts(), 2);
}

TEST_F(PeerSyncTest, ShortStoredKeyIsReplacedAndAnUnreadableKeychainStopsHosting)
{
    sandbox.keychain().put(QStringLiteral("pairing"), QByteArray(16, 'a'));
    auto host = make(true);
    host->startHosting();
    EXPECT_EQ(sandbox.keychain().item(QStringLiteral("pairing"))->size(), 32);
    EXPECT_EQ(host->pairingCode(), PairingCode::fromKey(*sandbox.keychain().item(QStringLiteral("pairing"))));

    auto other = make(true);
    // A good key is in the store by now. A failed read must not pass for a missing key, or a new
    // one would replace it and cut off paired phones.
    sandbox.keychain().setFailing(InMemoryKeychain::Op::read);
    other->startHosting();
    EXPECT_EQ(other->status(), keychainFailure);
    EXPECT_TRUE(other->pairingCode().isEmpty());
    EXPECT_FALSE(other->hasKey());
    EXPECT_FALSE(linkOf(*other).advertising());
}

TEST_F(PeerSyncTest, StartWithAConnectedPeerLeavesTheAdvertiserAlone)
{
    auto host = make(true);
    host->start();
    RawPeer phone(hub, QStringLiteral("phone"));
    hub.connect(*phone.link, linkOf(*host));
    settle();
    EXPECT_EQ(host->status(), QStringLiteral("Verifying connection\u2026"));
    // The host sends nothing on its own when a peer connects.
    EXPECT_TRUE(phone.received.isEmpty());
    host->start();
    // Still the one start from above: with a peer connected, start() neither restarts advertising
    // nor resets the status.
    EXPECT_EQ(linkOf(*host).advertisingStarts(), 1);
    EXPECT_EQ(host->status(), QStringLiteral("Verifying connection\u2026"));
}

TEST_F(PeerSyncTest, InvitationsAreAcceptedUpToThreePeers)
{
    auto host = make(true);
    host->start();
    std::vector<std::unique_ptr<RawPeer>> phones;
    for (int i = 0; i < 4; ++i) {
        phones.push_back(std::make_unique<RawPeer>(hub, QStringLiteral("phone%1").arg(i)));
        hub.connect(*phones.back()->link, linkOf(*host));
        settle();
        // The sizes run 1, 2, 3, 3: the fourth invitation is turned down and the first three peers
        // stay.
        EXPECT_EQ(linkOf(*host).connectedPeers().size(), std::min(i + 1, 3)) << i;
    }
    EXPECT_FALSE(linkOf(*host).connectedPeers().contains(phones[3]->id()));
}

TEST_F(PeerSyncTest, FailedAdvertisingIsShownAndNotRetried)
{
    hub.failAdvertising = true;
    auto host = make(true);
    host->start();
    settle();
    EXPECT_EQ(host->status(), QStringLiteral("Nearby sharing unavailable. Check that the avahi-daemon service is running."));
    EXPECT_EQ(linkOf(*host).advertisingStarts(), 1);
    hub.failAdvertising = false;
    host->start();
    settle();
    EXPECT_EQ(host->status(), QStringLiteral("Ready to pair nearby"));
}

TEST_F(PeerSyncTest, ReplacingTheKeyShutsOutPacketsSealedWithTheOldOne)
{
    auto host = make(true);
    int merges = 0;
    host->receiveChanges = [&](const QList<Disposition> &) { ++merges; };
    host->start();
    const QByteArray oldKey = *sandbox.keychain().item(QStringLiteral("pairing"));
    const QString oldCode = host->pairingCode();
    int stops = 0;
    host->onStop = [&] { ++stops; };

    host->replacePairingKey();
    EXPECT_EQ(stops, 1);
    EXPECT_NE(host->pairingCode(), oldCode);
    EXPECT_EQ(host->status(), QStringLiteral("Ready to pair nearby"));
    EXPECT_TRUE(linkOf(*host).advertising());
    const QByteArray newKey = *sandbox.keychain().item(QStringLiteral("pairing"));
    EXPECT_EQ(host->pairingCode(), PairingCode::fromKey(newKey));

    RawPeer phone(hub, QStringLiteral("phone"));
    hub.connect(*phone.link, linkOf(*host));
    settle();
    // Being connected is not enough: a packet has to open with the current key before its changes
    // are merged.
    phone.send(seal(packet(), oldKey), linkOf(*host).localPeer());
    settle();
    EXPECT_EQ(merges, 0);
    phone.send(seal(packet(), newKey), linkOf(*host).localPeer());
    settle();
    EXPECT_EQ(merges, 1);
}

TEST_F(PeerSyncTest, FailedReplacementKeepsTheOldKeyAndStaysStopped)
{
    auto host = make(true);
    host->start();
    const QByteArray oldKey = *sandbox.keychain().item(QStringLiteral("pairing"));
    const QString oldCode = host->pairingCode();
    // Only the next update fails, so the new key is never written while later reads still work.
    // Hosting is left stopped, with the old key unchanged in the endpoint and in the store.
    sandbox.keychain().failNext(InMemoryKeychain::Op::update);
    host->replacePairingKey();
    EXPECT_EQ(host->status(), keychainFailure);
    EXPECT_EQ(host->pairingCode(), oldCode);
    EXPECT_EQ(*sandbox.keychain().item(QStringLiteral("pairing")), oldKey);
    EXPECT_FALSE(linkOf(*host).advertising());

    // start() resumes with the old key, so phones paired earlier need no new code.
    host->start();
    EXPECT_EQ(host->pairingCode(), oldCode);
    EXPECT_EQ(host->status(), QStringLiteral("Ready to pair nearby"));
}

TEST_F(PeerSyncTest, PairingAcceptsOnlyTheCompleteCode)
{
    const QString code = PairingCode::fromKey(QByteArray(32, 'p'));
    auto phone = make(false);
    // White space around a pasted code is ignored; what gets stored is the 32 raw bytes, not the
    // text.
    phone->pair(QStringLiteral(" ") + code + QStringLiteral("\n"));
    EXPECT_EQ(phone->status(), QStringLiteral("Looking for your Mac nearby\u2026"));
    EXPECT_EQ(*sandbox.keychain().item(QStringLiteral("paired-mac")), QByteArray(32, 'p'));
    EXPECT_TRUE(linkOf(*phone).browsing());
    EXPECT_EQ(linkOf(*phone).browsedType(), QStringLiteral("wendlow"));
    EXPECT_TRUE(phone->resyncScheduled());
    EXPECT_EQ(linkOf(*phone).disconnects(), 1);

    // A space inside, nothing at all, and a key one byte short. 31 bytes also encode to 44
    // characters, ending in "==", so length alone would not catch the last one.
    for (const QString &bad : {code.left(10) + QLatin1Char(' ') + code.mid(10), QString(),
                               QString::fromLatin1(QByteArray(31, 'a').toBase64())}) {
        phone->pair(bad);
        EXPECT_EQ(phone->status(), QStringLiteral("Paste the complete pairing key from your Mac."));
    }
    // The earlier pairing stands.
    EXPECT_EQ(*sandbox.keychain().item(QStringLiteral("paired-mac")), QByteArray(32, 'p'));
    // Refused codes leave the link alone: the browser count is still 1 and the resync timer still
    // runs.
    EXPECT_EQ(linkOf(*phone).browsingStarts(), 1);
    EXPECT_TRUE(phone->resyncScheduled());

    // A second accepted code replaces the browser and the timer.
    phone->pair(PairingCode::fromKey(QByteArray(32, 'q')));
    EXPECT_EQ(linkOf(*phone).browsingStarts(), 2);
    // One timer, not two: the earlier resync timer must not live on beside the new one.
    EXPECT_EQ(clock.pendingTimers(), 1);

    // The key of 'q' bytes is stored by now, and a failed write of the 'p' key must leave it in
    // place.
    sandbox.keychain().failNext(InMemoryKeychain::Op::update);
    phone->pair(code);
    EXPECT_EQ(phone->status(), keychainFailure);
    EXPECT_EQ(*sandbox.keychain().item(QStringLiteral("paired-mac")), QByteArray(32, 'q'));
}

TEST_F(PeerSyncTest, PhoneStartRepairsFromItsStoredCopy)
{
    auto phone = make(false);
    phone->start();
    EXPECT_EQ(phone->status(), QStringLiteral("Not connected"));
    EXPECT_FALSE(linkOf(*phone).browsing());

    // With 32 bytes in the store, start() reaches the same searching state as pair() without
    // asking for the code.
    sandbox.keychain().put(QStringLiteral("paired-mac"), QByteArray(32, 'm'));
    phone->start();
    EXPECT_EQ(phone->status(), QStringLiteral("Looking for your Mac nearby\u2026"));
    EXPECT_TRUE(phone->hasKey());
    EXPECT_TRUE(linkOf(*phone).browsing());
}

} // namespace
