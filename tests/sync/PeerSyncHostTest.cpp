/*
 * Tests the Mac end of the sync protocol with a phone played by hand. A delivered request is
 * opened with the key, merged through receiveChanges, refreshed if a provider is set, and answered
 * with the current snapshot under the request's id; a sender whose request was accepted counts as
 * authenticated and gets later pushes. Deletion commands go to their own handler and need no
 * earlier sync. The last tests call send() directly to check its size limit and the cutting of
 * long histories. Packets pass through the hub, so what the phone receives shows only after
 * settle().
 */
#include "PeerSyncFixture.h"

namespace {

// A hosting endpoint with one connected phone and recording handlers.
class PeerSyncHostTest : public PeerSyncFixture {
protected:
    void SetUp() override
    {
        host = make(true);
        host->receiveChanges = [this](const QList<Disposition> &changes) { merged.append(changes); };
        host->snapshotProvider = [this] { return current; };
        host->start();
        // start() must come first: it leaves the pairing key in the keychain, and the test needs
        // that key to seal what the phone sends.
        key = *sandbox.keychain().item(QStringLiteral("pairing"));
        hub.connect(*phone.link, linkOf(*host));
        settle();
    }

    void deliver(const SyncPacket &p, RawPeer &from)
    {
        from.send(seal(p, key), linkOf(*host).localPeer());
        settle();
    }
    QList<SyncPacket> answers(RawPeer &to) const { return to.packets(key, clock.now()); }

    std::unique_ptr<PeerSync> host;
    RawPeer phone{hub, QStringLiteral("phone")};
    QByteArray key;
    // Read by the provider at each call; a reset stands for a Mac that has no inbox to send.
    std::optional<InboxSnapshot> current = snapshot();
    QList<QList<Disposition>> merged;
};

TEST_F(PeerSyncHostTest, SyncRequestIsMergedAuthenticatedAndAnsweredOnce)
{
    const SyncPacket request = packet();   // no "changes" key at all
    ASSERT_FALSE(request.toJson().contains("changes"));
    deliver(request, phone);
    // The copy has the same id, so it is neither merged nor answered.
    deliver(request, phone);   // the same packet again within two minutes

    ASSERT_EQ(merged.size(), 1);
    // A missing list is passed on as an empty one, and the handler is still called.
    EXPECT_TRUE(merged.first().isEmpty());
    EXPECT_TRUE(host->authenticatedPeers().contains(phone.id()));
    const auto got = answers(phone);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].id, request.id);
    ASSERT_TRUE(got[0].snapshot);
    EXPECT_EQ(got[0].snapshot->toJson(), current->toJson());
    EXPECT_EQ(got[0].deletionProtocol, 1);
    EXPECT_FALSE(got[0].inboxUpdate);
    EXPECT_FALSE(got[0].changes);
    EXPECT_EQ(host->status(), QStringLiteral("Paired iPhone synced"));
}

TEST_F(PeerSyncHostTest, ChangesAreMergedBeforeTheRefreshAndTheAnswerWaitsForIt)
{
    std::function<void()> finishRefresh;
    // Holds the callback back, so the test can look at the state between the merge and the answer.
    host->refreshProvider = [&](std::function<void()> done) { finishRefresh = std::move(done); };
    const Disposition d(QStringLiteral("conv-0"), QStringLiteral("rev"), AttentionState::Handled, std::nullopt,
                        clock.now());
    deliver(packet([&](SyncPacket &p) { p.changes = QList<Disposition>{d}; }), phone);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first(), QList<Disposition>{d});
    ASSERT_TRUE(finishRefresh);
    EXPECT_TRUE(phone.received.isEmpty());
    // Changed while the refresh is open: an answer with two conversations shows that the snapshot
    // is read after the refresh and not when the request came.
    current = snapshot(2);
    finishRefresh();
    settle();
    const auto got = answers(phone);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].snapshot->conversations.size(), 2);
}

TEST_F(PeerSyncHostTest, NoAnswerWhenTheSenderLeftDuringTheRefreshOrNoInboxExists)
{
    std::function<void()> finishRefresh;
    host->refreshProvider = [&](std::function<void()> done) { finishRefresh = std::move(done); };
    deliver(packet(), phone);
    // The link goes away while the answer waits, so the finished refresh has nobody to send to.
    hub.sever(*phone.link, linkOf(*host));
    settle();
    finishRefresh();
    settle();
    EXPECT_TRUE(phone.received.isEmpty());
    EXPECT_EQ(host->status(), QStringLiteral("Computer or phone offline \u00B7 cached inbox available"));
    EXPECT_FALSE(host->authenticatedPeers().contains(phone.id()));

    // No inbox read yet: the request still counts, but there is nothing to answer with.
    host->refreshProvider = nullptr;
    current.reset();
    RawPeer second(hub, QStringLiteral("second"));
    hub.connect(*second.link, linkOf(*host));
    settle();
    deliver(packet(), second);
    // One from the phone that left and one from the second: a request is merged even if no answer
    // follows.
    EXPECT_EQ(merged.size(), 2);
    EXPECT_TRUE(host->authenticatedPeers().contains(second.id()));
    EXPECT_TRUE(second.received.isEmpty());
}

TEST_F(PeerSyncHostTest, PacketsOfTheWrongShapeAreDropped)
{
    struct Case {
        const char *name;
        std::function<void(SyncPacket &)> fill;
        // Tells whether the host remembers the id in seen(). A list of changes with a snapshot is
        // refused without that; a deletion command with extra content is remembered but does not
        // run.
        bool recorded;
    };
    const Case cases[] = {
        {"changes with a snapshot",
         [](SyncPacket &p) {
             p.changes = QList<Disposition>{};
             p.snapshot = snapshot();
         },
         false},
        {"command with changes",
         [](SyncPacket &p) {
             p.deletionCommand = DeletionCommand::status(UuidText::make());
             p.changes = QList<Disposition>{};
         },
         true},
        {"command with a response",
         [](SyncPacket &p) {
             p.deletionCommand = DeletionCommand::status(UuidText::make());
             p.deletionResponse = DeletionResponse::failure(QStringLiteral("x"));
         },
         true},
    };
    int commands = 0;
    host->onDeletionCommand = [&](const DeletionCommand &, PeerSync::DeletionReply reply) {
        ++commands;
        reply(DeletionResponse());
    };
    for (const Case &c : cases) {
        const SyncPacket p = packet(c.fill);
        deliver(p, phone);
        EXPECT_TRUE(merged.isEmpty()) << c.name;
        EXPECT_EQ(commands, 0) << c.name;
        EXPECT_EQ(host->seen().contains(p.id), c.recorded) << c.name;
        EXPECT_TRUE(phone.received.isEmpty()) << c.name;
    }
    // A sender does not become authenticated by packets that open under the key but are refused
    // for their content.
    EXPECT_FALSE(host->authenticatedPeers().contains(phone.id()));
}

TEST_F(PeerSyncHostTest, HostilePacketsChangeNothing)
{
    const QString before = host->status();
    SyncPacket stale = packet();
    // A packet exactly 60 seconds old is already refused.
    stale.date -= 60;
    SyncPacket future = packet();
    future.version = 2;
    // The inputs fail by key, age, version, length or content. Sealing adds 28 bytes, so 27 bytes
    // are too few to hold a packet at all. The two JSON texts are sealed under the right key, so
    // it is what they contain that gets them refused.
    const QByteArray inputs[] = {
        seal(packet(), QByteArray(32, 'w')),   // another key
        seal(stale, key),
        seal(future, key),
        seal(packet(), key).left(27),
        *SyncPacket::seal("{\"version\":1,\"id\":\"x\",\"date\":0}", key),
        *SyncPacket::seal("not json", key),
        QByteArray(),
    };
    for (const QByteArray &bytes : inputs) {
        phone.send(bytes, linkOf(*host).localPeer());
        settle();
    }
    EXPECT_TRUE(merged.isEmpty());
    // A refused packet does not use up its id.
    EXPECT_TRUE(host->seen().isEmpty());
    EXPECT_TRUE(host->authenticatedPeers().isEmpty());
    EXPECT_TRUE(phone.received.isEmpty());
    EXPECT_EQ(host->status(), before);
}

TEST_F(PeerSyncHostTest, DeletionCommandsRunForAnyKeyHolderAndAreNotReplayed)
{
    QList<DeletionCommand> run;
    PeerSync::DeletionReply pendingReply;
    host->onDeletionCommand = [&](const DeletionCommand &command, PeerSync::DeletionReply reply) {
        run.append(command);
        // The reply is kept instead of called, which shows that the host sends nothing until the
        // handler answers.
        pendingReply = std::move(reply);
    };
    const DeletionCommand command = DeletionCommand::status(UuidText::make());
    const SyncPacket p = packet([&](SyncPacket &s) { s.deletionCommand = command; });
    deliver(p, phone);   // this phone never sent a sync request
    // A second copy with the same id does not reach the handler, so a command runs once.
    deliver(p, phone);
    ASSERT_EQ(run.size(), 1);
    EXPECT_EQ(run.first(), command);
    EXPECT_TRUE(phone.received.isEmpty());

    DeletionResponse response = DeletionResponse::failure(QStringLiteral("busy"), true);
    const QString status = host->status();
    // The reply works once: the second call is ignored, and neither changes the status.
    pendingReply(response);
    pendingReply(response);   // a second reply sends nothing more
    settle();
    const auto got = answers(phone);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].id, p.id);
    EXPECT_EQ(got[0].deletionResponse->toJson(), response.toJson());
    EXPECT_EQ(got[0].deletionProtocol, 1);
    EXPECT_FALSE(got[0].snapshot);
    EXPECT_EQ(host->status(), status);

    host->onDeletionCommand = nullptr;
    // The command is equal to the first, but packet() gives a new id, so it is not taken for a
    // copy. Without a handler the host itself answers with a failure.
    deliver(packet([&](SyncPacket &s) { s.deletionCommand = command; }), phone);
    const auto all = answers(phone);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].deletionResponse->error, QStringLiteral("Deletion is unavailable on this Mac."));
    EXPECT_FALSE(all[1].deletionResponse->notFound);
}

TEST_F(PeerSyncHostTest, PushesGoOnlyToAuthenticatedConnectedPhones)
{
    // Connected but without a sync request, so no push may reach it.
    RawPeer quiet(hub, QStringLiteral("quiet"));
    hub.connect(*quiet.link, linkOf(*host));
    settle();
    const SyncPacket request = packet();
    deliver(request, phone);
    phone.received.clear();

    host->pushInboxUpdate();
    settle();
    const auto got = answers(phone);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].inboxUpdate, true);
    EXPECT_EQ(got[0].deletionProtocol, 1);
    EXPECT_NE(got[0].id, request.id);
    EXPECT_TRUE(got[0].snapshot);
    EXPECT_TRUE(quiet.received.isEmpty());

    // The sample inbox gives no snapshot: nothing goes out.
    phone.received.clear();
    current.reset();
    host->pushInboxUpdate();
    settle();
    EXPECT_TRUE(phone.received.isEmpty());

    // A phone that reconnects must ask again before it gets pushes.
    current = snapshot();
    // Losing the link ends the authentication, and connecting again does not bring it back,
    // although the peer is the same.
    hub.sever(*phone.link, linkOf(*host));
    hub.connect(*phone.link, linkOf(*host));
    settle();
    host->pushInboxUpdate();
    settle();
    EXPECT_TRUE(phone.received.isEmpty());
}

// --- sending

TEST_F(PeerSyncHostTest, SendNeedsAKeyAndRecipientsAndReportsRefusals)
{
    const QString status = host->status();
    EXPECT_FALSE(host->send(packet(), {}));
    EXPECT_EQ(host->status(), status);
    // Never started, so it has no key to seal with.
    auto keyless = make(true);
    EXPECT_FALSE(keyless->send(packet(), {phone.id()}));
    EXPECT_EQ(keyless->status(), QStringLiteral("Not connected"));

    hub.refuseSends = true;
    EXPECT_FALSE(host->send(packet(), {phone.id()}));
    EXPECT_EQ(host->status(), QStringLiteral("Sync failed. Keep both apps open and try again."));
}

TEST_F(PeerSyncHostTest, PacketsAreSentUpToOneByteUnderTheLimit)
{
    // A packet without a snapshot, padded to an exact JSON length.
    auto sized = [&](qsizetype jsonLength) {
        SyncPacket p = packet([](SyncPacket &s) {
            s.changes = QList<Disposition>{
                Disposition(QStringLiteral("c"), QString(), AttentionState::Handled, std::nullopt, 0)};
        });
        // Measured with an empty revision; each added letter is one byte of JSON. With the id and
        // date unchanged, the padding makes up exactly the missing length.
        const qsizetype base = p.toJsonBytes().size();
        (*p.changes)[0].revision = QString(jsonLength - base, QLatin1Char('r'));
        EXPECT_EQ(p.toJsonBytes().size(), jsonLength);
        return p;
    };
    // Sealing adds 28 bytes. JSON of limit - 29 bytes becomes limit - 1 and is sent; one byte more
    // reaches the limit itself and is refused, with nothing handed to the link.
    ASSERT_TRUE(host->send(sized(SyncPacket::sizeLimit - 29), {phone.id()}));
    ASSERT_EQ(linkOf(*host).sent().size(), 1);
    EXPECT_EQ(linkOf(*host).sent().last().first.size(), SyncPacket::sizeLimit - 1);

    EXPECT_FALSE(host->send(sized(SyncPacket::sizeLimit - 28), {phone.id()}));
    EXPECT_EQ(host->status(), QStringLiteral("This sync exceeds the nearby transfer size limit."));
    EXPECT_EQ(linkOf(*host).sent().size(), 1);
}

// One conversation of 500 messages whose newest `heavy` messages carry `size` bytes.
InboxSnapshot oversized(int heavy, int size)
{
    InboxSnapshot s;
    s.source = QStringLiteral("Mac Messages");
    QList<Message> ms;
    // The newest messages come last: with heavy = 100, m400 to m499 carry text and the older ones
    // are empty.
    for (int m = 0; m < 500; ++m)
        ms.append(Message(QStringLiteral("m%1").arg(m), m >= 500 - heavy ? QString(size, QLatin1Char('x')) : QString(),
                          788900000.0 + m, false, false, QStringLiteral("+15550001111")));
    s.conversations.append(Conversation(QStringLiteral("big"), QStringLiteral("Big"), {QStringLiteral("+15550001111")}, ms));
    QList<Message> small;
    for (int m = 0; m < 30; ++m)
        small.append(Message(QStringLiteral("s%1").arg(m), QStringLiteral("t"), 788900000.0 + m, false, false,
                             QStringLiteral("+15550002222")));
    s.conversations.append(
        Conversation(QStringLiteral("small"), QStringLiteral("Small"), {QStringLiteral("+15550002222")}, small));
    s.capturedAt = 788910000.0;
    return s;
}

TEST_F(PeerSyncHostTest, OversizedSnapshotsAreCappedByHalvingDownToTheRevisionWindow)
{
    // 100 heavy messages of 400 kB: too large at 250 and 125 kept, fits at 62.
    SyncPacket p = packet([](SyncPacket &s) { s.snapshot = oversized(100, 400'000); });
    // At 250 and 125 kept, all 100 heavy messages are still there, about 40 MB. At 62 kept, only
    // 62 of them are left, about 24.8 MB.
    ASSERT_TRUE(host->send(p, {phone.id()}));
    settle();
    const auto got = answers(phone);
    ASSERT_EQ(got.size(), 1);
    const InboxSnapshot &sent = *got[0].snapshot;
    EXPECT_EQ(sent.source, QStringLiteral("Mac Messages \u00B7 nearby history capped at 62 per conversation"));
    ASSERT_EQ(sent.conversations.size(), 2);
    EXPECT_EQ(sent.conversations[0].messages.size(), 62);
    // The newest messages are kept: 500 - 62 = 438 is the first index left.
    EXPECT_EQ(sent.conversations[0].messages.first().id, QStringLiteral("m438"));
    EXPECT_EQ(sent.conversations[0].messages.last().id, QStringLiteral("m499"));
    EXPECT_EQ(sent.conversations[1].messages.size(), 30);
    EXPECT_EQ(sent.capturedAt, p.snapshot->capturedAt);
    // The caller's snapshot is untouched.
    EXPECT_EQ(p.snapshot->conversations[0].messages.size(), 500);

    // 20 messages of 1.6 MB do not fit even at the window: nothing is sent.
    phone.received.clear();
    const auto sentBefore = linkOf(*host).sent().size();
    // The 20 heavy messages are the newest, so halving removes only empty ones and about 32 MB
    // remain.
    EXPECT_FALSE(host->send(packet([](SyncPacket &s) { s.snapshot = oversized(20, 1'600'000); }), {phone.id()}));
    EXPECT_EQ(host->status(), QStringLiteral("This sync exceeds the nearby transfer size limit."));
    EXPECT_EQ(linkOf(*host).sent().size(), sentBefore);
}

TEST_F(PeerSyncHostTest, OversizedSnapshotWithShortConversationsIsRefusedAtOnce)
{
    InboxSnapshot s;
    QList<Message> ms;
    for (int m = 0; m < 20; ++m)
        ms.append(Message(QStringLiteral("m%1").arg(m), QString(1'600'000, QLatin1Char('x')), 788900000.0 + m, false,
                          false, QStringLiteral("+15550001111")));
    s.conversations.append(Conversation(QStringLiteral("c"), QStringLiteral("C"), {QStringLiteral("+15550001111")}, ms));
    // The same 32 MB of text, but in a conversation of only 20 messages, where a cap leaves
    // nothing to drop.
    EXPECT_FALSE(host->send(packet([&](SyncPacket &p) { p.snapshot = s; }), {phone.id()}));
    EXPECT_EQ(host->status(), QStringLiteral("This sync exceeds the nearby transfer size limit."));
    EXPECT_TRUE(linkOf(*host).sent().isEmpty());
}

} // namespace
