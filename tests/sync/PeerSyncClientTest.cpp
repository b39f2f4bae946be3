/*
 * Drives the phone end of the sync protocol against a Mac played by hand, then runs two real
 * endpoints against each other. The fixture pairs the phone with a fixed key; a test connects a
 * raw peer, reads the sealed packets that the phone sent and delivers packets of its own. An
 * answer that carries a snapshot and echoes a pending request id verifies the Mac, and inbox
 * updates and deletions depend on that. Time moves only through the clock, and link events only
 * through settle(), so a check on the peer's side needs a settle() first.
 */
#include "PeerSyncFixture.h"

#include "sync/PairingCode.h"

namespace {

using Result = std::variant<DeletionResponse, PeerSync::SyncError>;

// A phone endpoint paired with a key, and a hand-driven Mac that it connects to.
class PeerSyncClientTest : public PeerSyncFixture {
protected:
    void SetUp() override
    {
        phone = make(false);
        phone->changesProvider = [this] { return changes; };
        phone->onSnapshot = [this](const InboxSnapshot &s) { applied.append(s); };
        phone->pair(PairingCode::fromKey(key));
        settle();
    }

    // The phone sends its first sync request as soon as the link is up, so after this call the
    // peer already holds one packet that answer() can use.
    void connectMac(RawPeer &peer)
    {
        hub.connect(linkOf(*phone), *peer.link);
        settle();
    }
    QList<SyncPacket> fromPhone(RawPeer &peer) const { return peer.packets(key, clock.now()); }
    void deliver(const SyncPacket &p, RawPeer &from)
    {
        from.send(seal(p, key), linkOf(*phone).localPeer());
        settle();
    }
    // Answers the newest sync request the Mac received.
    void answer(RawPeer &from, std::optional<qint64> protocol = 1)
    {
        const auto got = fromPhone(from);
        ASSERT_FALSE(got.isEmpty());
        // The phone matches an answer by its id, so the id of the last packet received is echoed.
        // A test that has just sent a deletion command must ask for a sync first, or the answer
        // carries the command's id.
        deliver(packet([&](SyncPacket &p) {
                    p.id = got.last().id;
                    p.snapshot = snapshot();
                    p.deletionProtocol = protocol;
                }),
                from);
    }
    // Returns what is known right after the call: an error if the phone refused at once, or an
    // empty optional if the command is waiting. The callback writes to a shared slot that is also
    // kept in results, so a test can look later for a timeout or an answer, and the slot outlives
    // this call.
    std::optional<Result> deleteNow(const DeletionCommand &command)
    {
        auto out = std::make_shared<std::optional<Result>>();
        phone->performDeletion(command, [out](Result r) { *out = std::move(r); });
        results.append(out);
        return *out;
    }
    // Gives 0 both while no result has come and when the result is a response, so only a non-zero
    // code says that the deletion failed with a SyncError.
    static int codeOf(const std::optional<Result> &r)
    {
        return r && std::holds_alternative<PeerSync::SyncError>(*r) ? std::get<PeerSync::SyncError>(*r).code : 0;
    }

    const QByteArray key = QByteArray(32, 'k');
    std::unique_ptr<PeerSync> phone;
    RawPeer mac{hub, QStringLiteral("mac")};
    QList<Disposition> changes;
    QList<InboxSnapshot> applied;
    QList<std::shared_ptr<std::optional<Result>>> results;
};

TEST_F(PeerSyncClientTest, InvitesOnlyPeersAdvertisingExactlyTheMacRole)
{
    struct Case {
        const char *name;
        NearbyLink::DiscoveryInfo info;
        bool invited;
    };
    const Case cases[] = {
        {"mac", {{QStringLiteral("role"), QStringLiteral("mac")}}, true},
        {"letter case differs", {{QStringLiteral("role"), QStringLiteral("Mac")}}, false},
        {"another role", {{QStringLiteral("role"), QStringLiteral("phone")}}, false},
        {"no discovery information", {}, false},
    };
    for (const Case &c : cases) {
        RawPeer peer(hub, QString::fromLatin1(c.name));
        const auto before = linkOf(*phone).invitations().size();
        linkOf(*phone).reportFound(peer.id(), c.info);
        settle();
        const auto invitations = linkOf(*phone).invitations();
        ASSERT_EQ(invitations.size(), before + (c.invited ? 1 : 0)) << c.name;
        if (c.invited) {
            EXPECT_EQ(invitations.last().first, peer.id());
            EXPECT_EQ(invitations.last().second, 15000);
        }
    }
}

TEST_F(PeerSyncClientTest, RequestsGoToConnectedPeersWithTheManualStates)
{
    phone->requestSync();
    EXPECT_TRUE(phone->pending().isEmpty());

    // Connecting sends the first request at once, with an empty list of changes.
    connectMac(mac);
    EXPECT_EQ(phone->status(), QStringLiteral("Verifying connection\u2026"));
    auto got = fromPhone(mac);
    ASSERT_EQ(got.size(), 1);
    ASSERT_TRUE(got[0].changes);
    EXPECT_TRUE(got[0].changes->isEmpty());
    EXPECT_FALSE(got[0].snapshot || got[0].deletionCommand || got[0].deletionResponse || got[0].inboxUpdate);
    EXPECT_EQ(phone->pending().keys(), QList<QString>{got[0].id});

    changes = {Disposition(QStringLiteral("c"), QStringLiteral("r"), AttentionState::Handled, std::nullopt, 1)};
    phone->requestSync();
    settle();
    got = fromPhone(mac);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(*got[1].changes, changes);

    // The 20-second timer asks again.
    clock.advance(20000);
    settle();
    EXPECT_EQ(fromPhone(mac).size(), 3);
}

TEST_F(PeerSyncClientTest, PendingRequestsExpireAfterAMinute)
{
    connectMac(mac);
    const QString first = fromPhone(mac).first().id;
    // setNow() moves the wall time without running timers, so the 20-second request does not
    // interfere. Sixty seconds is the boundary: at 59 the first id is kept, at 60 the next
    // requestSync() drops it.
    clock.setNow(clock.now() + 59);
    phone->requestSync();
    EXPECT_TRUE(phone->pending().contains(first));
    clock.setNow(clock.now() + 1);
    phone->requestSync();
    EXPECT_FALSE(phone->pending().contains(first));
    // The packet is dated now, so it is refused for its forgotten id and not for its age.
    deliver(packet([&](SyncPacket &p) {
                p.id = first;
                p.snapshot = snapshot();
            }),
            mac);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(phone->verifiedHost());
}

TEST_F(PeerSyncClientTest, AnswerVerifiesTheMacAndItsDeletionProtocol)
{
    connectMac(mac);
    EXPECT_EQ(codeOf(deleteNow(DeletionCommand::status(UuidText::make()))), 2);

    answer(mac);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(phone->verifiedHost(), mac.id());
    EXPECT_TRUE(phone->deletionSupported());
    EXPECT_EQ(phone->status(), QStringLiteral("Connected to your Mac"));
    EXPECT_FALSE(deleteNow(DeletionCommand::status(UuidText::make())));   // sent, waiting
    EXPECT_EQ(phone->waitingDeletions(), 1);

    // A Mac that stops declaring the protocol can no longer be asked to delete.
    phone->requestSync();
    settle();
    answer(mac, std::nullopt);
    EXPECT_FALSE(phone->deletionSupported());
    EXPECT_EQ(codeOf(deleteNow(DeletionCommand::status(UuidText::make()))), 2);
}

TEST_F(PeerSyncClientTest, AnswerWithoutSnapshotUsesUpItsRequest)
{
    connectMac(mac);
    const QString id = fromPhone(mac).first().id;
    // An answer without a snapshot still ends its request but verifies nothing, so a later packet
    // with the same id finds nothing pending.
    deliver(packet([&](SyncPacket &p) { p.id = id; }), mac);
    EXPECT_FALSE(phone->pending().contains(id));
    EXPECT_FALSE(phone->verifiedHost());
    EXPECT_EQ(phone->status(), QStringLiteral("Verifying connection\u2026"));
    deliver(packet([&](SyncPacket &p) {
                p.id = id;
                p.snapshot = snapshot();
            }),
            mac);
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(PeerSyncClientTest, InboxUpdatesComeOnlyFromTheVerifiedMacAndOnlyOnce)
{
    // Connected and holding the same key, but it never answers a request, so it does not become
    // the verified Mac.
    RawPeer other(hub, QStringLiteral("other"));
    connectMac(mac);
    connectMac(other);
    const auto update = [&] {
        return packet([&](SyncPacket &p) {
            p.snapshot = snapshot(2);
            p.inboxUpdate = true;
            p.deletionProtocol = 1;
        });
    };
    deliver(update(), mac);   // before verification
    EXPECT_TRUE(applied.isEmpty());

    answer(mac);
    ASSERT_EQ(applied.size(), 1);
    deliver(update(), other);
    EXPECT_EQ(applied.size(), 1);
    // update() makes a new id at each call, so one packet is kept and delivered twice; the second
    // copy is dropped. The count goes from 1 to 2, not 3.
    const SyncPacket push = update();
    deliver(push, mac);
    deliver(push, mac);
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied.last().conversations.size(), 2);
    deliver(packet([](SyncPacket &p) { p.inboxUpdate = true; }), mac);   // no snapshot
    EXPECT_EQ(applied.size(), 2);
}

TEST_F(PeerSyncClientTest, AppliedSnapshotsAreValidated)
{
    connectMac(mac);
    InboxSnapshot doubled = snapshot(1);
    doubled.conversations.append(doubled.conversations.first());   // the same id twice
    doubled.conversations.append(snapshot(2).conversations.last());
    const QString id = fromPhone(mac).first().id;
    deliver(packet([&](SyncPacket &p) {
                p.id = id;
                p.snapshot = doubled;
            }),
            mac);
    ASSERT_EQ(applied.size(), 1);
    // The input holds conv-0, conv-0 and conv-1. Both copies of the doubled id are dropped, not
    // just the second, which leaves conv-1 alone.
    ASSERT_EQ(applied.first().conversations.size(), 1);
    EXPECT_EQ(applied.first().conversations.first().id, QStringLiteral("conv-1"));
}

TEST_F(PeerSyncClientTest, DeletionAnswersTimeOutsAndLateAnswers)
{
    connectMac(mac);
    answer(mac);

    // The matching answer ends the call with the Mac's response.
    EXPECT_FALSE(deleteNow(DeletionCommand::status(UuidText::make())));
    settle();
    const SyncPacket command = fromPhone(mac).last();
    ASSERT_TRUE(command.deletionCommand);
    EXPECT_FALSE(command.changes || command.snapshot);
    const DeletionResponse response = DeletionResponse::failure(QStringLiteral("Deletion is unavailable on this Mac."));
    deliver(packet([&](SyncPacket &p) {
                p.id = command.id;
                p.deletionResponse = response;
            }),
            mac);
    ASSERT_TRUE(*results.last());
    ASSERT_TRUE(std::holds_alternative<DeletionResponse>(**results.last()));
    EXPECT_EQ(std::get<DeletionResponse>(**results.last()).error, response.error);

    struct Case {
        DeletionCommand command;
        qint64 timeoutMs;
    };
    // Each timeout is tested on both sides of its limit: a prepare still waits at 179999 ms and
    // fails with code 3 at 180000 ms, while status and commit do so at 14999 and 15000 ms.
    for (const Case &c : {Case{DeletionCommand::prepare({}), 180000}, Case{DeletionCommand::status(UuidText::make()), 15000},
                          Case{DeletionCommand::commit(UuidText::make()), 15000}}) {
        deleteNow(c.command);
        settle();
        // Taken before the clock moves, because the 20-second timer adds sync requests behind the
        // command.
        const QString id = fromPhone(mac).last().id;
        clock.advance(c.timeoutMs - 1);
        EXPECT_FALSE(*results.last()) << c.timeoutMs;
        clock.advance(1);
        EXPECT_EQ(codeOf(*results.last()), 3) << c.timeoutMs;
        // The answer arrives too late and is ignored.
        deliver(packet([&](SyncPacket &p) {
                    p.id = id;
                    p.deletionResponse = DeletionResponse();
                }),
                mac);
        // The result slot is written by the callback, so a second call would replace code 3 with a
        // response.
        EXPECT_EQ(codeOf(*results.last()), 3);
        // The Mac keeps being verified by the timer's requests.
        answer(mac);
    }
}

TEST_F(PeerSyncClientTest, StopFailsEveryWaitingDeletionAtOnce)
{
    connectMac(mac);
    answer(mac);
    int stops = 0;
    phone->onStop = [&] { ++stops; };
    deleteNow(DeletionCommand::prepare({}));
    deleteNow(DeletionCommand::status(UuidText::make()));
    // answer() used up the first request, so a new one has to be open for the check that stop()
    // clears them.
    phone->requestSync();
    // A received inbox update fills the replay table, which stop keeps.
    deliver(packet([&](SyncPacket &p) {
                p.snapshot = snapshot();
                p.inboxUpdate = true;
            }),
            mac);
    ASSERT_FALSE(phone->seen().isEmpty());

    phone->stop();
    // No settle() comes before this: stop() itself calls the callbacks with code 1.
    EXPECT_EQ(codeOf(*results[0]), 1);
    EXPECT_EQ(codeOf(*results[1]), 1);
    EXPECT_EQ(phone->waitingDeletions(), 0);
    EXPECT_TRUE(phone->pending().isEmpty());
    EXPECT_FALSE(phone->seen().isEmpty());
    EXPECT_FALSE(phone->verifiedHost());
    EXPECT_FALSE(phone->deletionSupported());
    EXPECT_FALSE(phone->resyncScheduled());
    EXPECT_FALSE(linkOf(*phone).browsing());
    EXPECT_TRUE(linkOf(*phone).connectedPeers().isEmpty());
    EXPECT_EQ(phone->status(), QStringLiteral("Disconnected"));
    // Any link events left over from the disconnect are delivered now and must not change the
    // status.
    settle();
    EXPECT_EQ(phone->status(), QStringLiteral("Disconnected"));

    // Longer than the longest timeout of 180000 ms, so a timer left behind would have replaced
    // code 1 with 3.
    clock.advance(200000);
    EXPECT_EQ(codeOf(*results[0]), 1);
    phone->stop();
    // The handler runs at each stop(), even when the endpoint has stopped already.
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(phone->status(), QStringLiteral("Disconnected"));
}

TEST_F(PeerSyncClientTest, LosingTheVerifiedMacKeepsItsDeletionProtocol)
{
    connectMac(mac);
    answer(mac);
    hub.sever(linkOf(*phone), *mac.link);
    settle();
    EXPECT_FALSE(phone->verifiedHost());
    // Support is remembered while the verified host is gone, so deletionSupported() alone does not
    // mean that a deletion can be sent; the call below still ends with code 2.
    EXPECT_TRUE(phone->deletionSupported());
    EXPECT_EQ(phone->status(), QStringLiteral("Computer or phone offline \u00B7 cached inbox available"));
    EXPECT_EQ(codeOf(deleteNow(DeletionCommand::status(UuidText::make()))), 2);
}

TEST_F(PeerSyncClientTest, PairingAgainForgetsTheVerifiedMac)
{
    connectMac(mac);
    answer(mac);
    // The key is the same as before, yet pairing drops the link and the verification, and does so
    // within the call.
    phone->pair(PairingCode::fromKey(key));
    EXPECT_FALSE(phone->verifiedHost());
    EXPECT_FALSE(phone->deletionSupported());
    EXPECT_TRUE(linkOf(*phone).connectedPeers().isEmpty());
}

TEST_F(PeerSyncClientTest, TheHostNeverSendsDeletionCommands)
{
    auto host = make(true);
    auto out = std::make_shared<std::optional<Result>>();
    host->performDeletion(DeletionCommand::status(UuidText::make()), [out](Result r) { *out = std::move(r); });
    EXPECT_EQ(codeOf(*out), 2);
    EXPECT_EQ(std::get<PeerSync::SyncError>(**out).description,
              QStringLiteral("Open the updated Tavrune Mac nearby and wait for an authenticated sync before deleting."));
}

// Both ends of the protocol, paired by the code and found through discovery.
TEST_F(PeerSyncFixture, PhoneAndMacPairSyncAndDelete)
{
    auto mac = make(true);
    mac->snapshotProvider = [] { return snapshot(3); };
    QList<DeletionCommand> commands;
    mac->onDeletionCommand = [&](const DeletionCommand &command, PeerSync::DeletionReply reply) {
        commands.append(command);
        reply(DeletionResponse::failure(QStringLiteral("nothing to delete")));
    };
    mac->start();

    auto phone = make(false);
    QList<InboxSnapshot> applied;
    phone->onSnapshot = [&](const InboxSnapshot &s) { applied.append(s); };
    phone->pair(mac->pairingCode());
    settle();
    EXPECT_EQ(phone->status(), QStringLiteral("Connected to your Mac"));
    EXPECT_EQ(mac->status(), QStringLiteral("Paired iPhone synced"));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.first().conversations.size(), 3);
    EXPECT_TRUE(phone->deletionSupported());

    mac->pushInboxUpdate();
    settle();
    EXPECT_EQ(applied.size(), 2);

    std::optional<Result> result;
    phone->performDeletion(DeletionCommand::prepare({}), [&](Result r) { result = std::move(r); });
    settle();
    ASSERT_EQ(commands.size(), 1);
    ASSERT_TRUE(result && std::holds_alternative<DeletionResponse>(*result));
    EXPECT_EQ(std::get<DeletionResponse>(*result).error, QStringLiteral("nothing to delete"));

    // A replaced key shuts the phone out until it pairs again.
    mac->replacePairingKey();
    settle();
    phone->requestSync();
    settle();
    EXPECT_EQ(applied.size(), 2);
}

} // namespace
