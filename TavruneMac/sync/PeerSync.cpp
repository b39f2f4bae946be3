/*
 * Runs one end of a paired sync over a nearby link: the host advertises and answers, the client
 * browses, asks and sends deletions. A new connection makes the client send a request; the host's
 * reply under the same id delivers a snapshot and marks that host as verified, which
 * performDeletion requires. Outgoing packets are sealed with m_key in send, and receive drops
 * those that do not open with it. Pending requests, seen packets and waiting deletions are matched
 * by packet id, so each new request needs a fresh one. start or pair must supply the key first.
 */
#include "sync/PeerSync.h"

#include "core/SecureStore.h"
#include "core/UuidText.h"
#include "platform/TcpNearbyLink.h"
#include "sync/PairingCode.h"

#include <QPointer>
#include <algorithm>
#include <sodium.h>

namespace {

const QString readyText = QStringLiteral("Ready to pair nearby");
const QString badCodeText = QStringLiteral("Paste the complete pairing key from your Mac.");
const QString lookingText = QStringLiteral("Looking for your Mac nearby\u2026");
const QString disconnectedText = QStringLiteral("Disconnected");
const QString verifyingText = QStringLiteral("Verifying connection\u2026");
const QString offlineText = QStringLiteral("Computer or phone offline \u00B7 cached inbox available");
const QString advertiseFailedText =
    QStringLiteral("Nearby sharing unavailable. Check that the avahi-daemon service is running.");
const QString browseFailedText =
    QStringLiteral("Discovery unavailable. Check that the avahi-daemon service is running.");
const QString sendFailedText = QStringLiteral("Sync failed. Keep both apps open and try again.");
const QString tooLargeText = QStringLiteral("This sync exceeds the nearby transfer size limit.");
const QString hostSyncedText = QStringLiteral("Paired iPhone synced");
const QString clientSyncedText = QStringLiteral("Connected to your Mac");
const QString noDeletionText = QStringLiteral("Deletion is unavailable on this Mac.");

// Calls fn at most once, however often the returned function is called.
template <typename... Args> std::function<void(Args...)> once(std::function<void(Args...)> fn)
{
    // The flag is shared because copies of the returned function must count as one. It is set
    // before fn runs, so a nested call does nothing.
    auto called = std::make_shared<bool>(false);
    return [called, fn = std::move(fn)](Args... args) {
        if (*called)
            return;
        *called = true;
        fn(std::forward<Args>(args)...);
    };
}

}   // namespace

PeerSync::SyncError PeerSync::SyncError::disconnected()
{
    return {1, QStringLiteral("Nearby sync disconnected. Check deletion status after reconnecting.")};
}

PeerSync::SyncError PeerSync::SyncError::notVerified()
{
    return {2,
            QStringLiteral("Open the updated Tavrune Mac nearby and wait for an authenticated sync before deleting.")};
}

PeerSync::SyncError PeerSync::SyncError::noResponse()
{
    return {3, QStringLiteral("The Mac did not respond. Check deletion status before retrying.")};
}

qint64 PeerSync::deletionTimeoutMs(DeletionCommand::Kind kind)
{
    // Three minutes for prepare, fifteen seconds for the other kinds.
    return kind == DeletionCommand::Kind::prepare ? 180000 : 15000;
}

PeerSync::PeerSync(bool host, std::shared_ptr<Keychain> keychain, QObject *parent, const NearbyLink::Factory &makeLink,
                   Clock &clock)
    : QObject(parent), m_host(host), m_keychain(std::move(keychain)), m_clock(clock)
{
    // Part of a fresh UUID makes the name differ from one construction to the next.
    const QString name = QStringLiteral("Tavrune-") + UuidText::make().left(6);
    m_link = makeLink ? makeLink(name) : TcpNearbyLink::system(m_clock)(name);
    m_peer = m_link->localPeer();

    // The handlers capture this, so the destructor must replace them before the object goes.
    // Setting them starts no network activity; that waits for start or pair.
    NearbyLink::Events events;
    events.received = [this](const QByteArray &data, const NearbyPeerId &from) { receive(data, from); };
    events.stateChanged = [this](const NearbyPeerId &peer, NearbyLink::PeerState state) { stateChanged(peer, state); };
    events.invitation = [this](const NearbyPeerId &peer) { return invitation(peer); };
    // Read for each connection, so a new key from pairing or replacing applies at once.
    events.pairingKey = [this] { return m_key; };
    events.advertisingFailed = [this] { setStatus(advertiseFailedText); };
    events.foundPeer = [this](const NearbyPeerId &peer, const NearbyLink::DiscoveryInfo &info) {
        foundPeer(peer, info);
    };
    // Nothing is kept about peers that were merely found; the end of a connection arrives through
    // stateChanged.
    events.lostPeer = [](const NearbyPeerId &) {};
    events.browsingFailed = [this] { setStatus(browseFailedText); };
    m_link->setEvents(std::move(events));
}

PeerSync::~PeerSync()
{
    cancelResync();
    // Only the timers are cancelled. Replies still waiting are not called here; stop is what
    // answers them.
    for (auto &[id, waiting] : m_deletionRequests)
        m_clock.cancel(waiting.timeout);
    m_link->setEvents({});
}

void PeerSync::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged();
}

void PeerSync::setPairingCode(const QString &code)
{
    // Signals only a real change, unlike setStatus, which emits even when the text is the same.
    if (code == m_pairingCode)
        return;
    m_pairingCode = code;
    emit pairingCodeChanged();
}

bool PeerSync::isConnected(const NearbyPeerId &peer) const { return m_link->connectedPeers().contains(peer); }

void PeerSync::purge(QHash<QString, TimePoint> &table, double lifetime)
{
    const TimePoint now = m_clock.now();
    // Expiry is lazy: tables are purged when they are next used, so an entry can outlive its
    // lifetime until then.
    table.removeIf([&](const auto &entry) { return now - entry.value() >= lifetime; });
}

// --- bringing the endpoint up and down

void PeerSync::start()
{
    // With a live connection, start only asks for fresh data. On a host that does nothing, since
    // requestSync is for the client.
    if (!m_link->connectedPeers().isEmpty()) {
        requestSync();
        return;
    }
    if (m_host) {
        startHosting();
        return;
    }
    // The stored key takes the same path as a pasted one, including the check and the write back
    // to the store. Without a stored key nothing starts and the status stays as it was.
    if (const auto item = SecureStore::readItem(pairedMacAccount))
        pair(QString::fromLatin1(item->toBase64()));
}

void PeerSync::startHosting()
{
    const auto key = SecureStore::symmetricKey(pairingAccount);
    if (!key) {
        setStatus(key.error().description);
        return;
    }
    // Set before advertising begins, because the link asks for m_key at each connection.
    m_key = key.value();
    setPairingCode(PairingCode::fromKey(*m_key));
    if (m_advertising)
        m_link->stopAdvertising();
    // foundPeer on the client invites only peers that announce this role.
    m_link->startAdvertising(serviceType, {{QStringLiteral("role"), QStringLiteral("mac")}});
    m_advertising = true;
    setStatus(readyText);
}

void PeerSync::stop()
{
    m_authenticatedPeers.clear();
    if (onStop)
        onStop();
    // Cleared before the waiting replies run, so a reply that calls performDeletion again is
    // refused instead of starting a request during shutdown.
    m_verifiedHost.reset();
    m_deletionSupported = false;
    // The table is emptied first because a reply may call back into this object and change it
    // while the loop is running. All timers are cancelled before the first reply, so none of them
    // can answer a second time.
    auto waiting = std::exchange(m_deletionRequests, {});
    for (auto &[id, entry] : waiting)
        m_clock.cancel(entry.timeout);
    for (auto &[id, entry] : waiting)
        entry.reply(SyncError::disconnected());
    cancelResync();
    m_link->stopAdvertising();
    m_link->stopBrowsing();
    m_advertising = false;
    m_browsing = false;
    m_link->disconnect();
    // Answers that arrive after this no longer match a request and are ignored.
    m_pending.clear();
    // Set last, so that a status from a link event during the disconnect does not replace it.
    setStatus(disconnectedText);
}

void PeerSync::replacePairingKey()
{
    // Peers connected under the old key are dropped before the new one exists.
    stop();
    // sodium_init returns 1 when the library is already set up; only a negative value is a
    // failure.
    if (sodium_init() < 0) {
        setStatus(SecureStore::StoreError::keychain().description);
        return;
    }
    QByteArray key(SecureStore::keySize, Qt::Uninitialized);
    crypto_aead_chacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char *>(key.data()));
    const auto failed = SecureStore::writeItem(key, pairingAccount);
    // Wiped before the result is checked, so both outcomes clear the buffer. startHosting then
    // reads the new key back from the store.
    sodium_memzero(key.data(), size_t(key.size()));
    if (failed) {
        setStatus(failed->description);
        return;
    }
    startHosting();
}

void PeerSync::pair(const QString &code)
{
    const auto key = PairingCode::parse(code);
    // A malformed code returns before anything is touched, so an existing pairing and its
    // connections go on.
    if (!key) {
        setStatus(badCodeText);
        return;
    }
    // The key is stored before it is used; if the write fails, the current key stays in force.
    if (const auto failed = SecureStore::writeItem(*key, pairedMacAccount)) {
        setStatus(failed->description);
        return;
    }
    m_key = *key;
    // Verification belonged to the previous key, so deletions wait until a host has answered under
    // the new one.
    m_verifiedHost.reset();
    m_deletionSupported = false;
    m_link->disconnect();
    if (m_browsing)
        m_link->stopBrowsing();
    m_link->startBrowsing(serviceType);
    m_browsing = true;
    setStatus(lookingText);
    // Cancelling first keeps a single timer chain however often pair is called. The first request
    // does not wait for the timer: it goes out when a peer connects.
    cancelResync();
    scheduleResync();
}

void PeerSync::scheduleResync()
{
    m_timer = m_clock.schedule(resyncIntervalMs, this, [this] {
        // The fired id is forgotten and the next timer armed before the request goes out, so if
        // the request leads to stop, cancelResync finds the timer it has to cancel.
        m_timer = 0;
        scheduleResync();
        requestSync();
    });
}

void PeerSync::cancelResync()
{
    if (m_timer)
        m_clock.cancel(m_timer);
    m_timer = 0;
}

// --- link events

void PeerSync::stateChanged(const NearbyPeerId &peer, NearbyLink::PeerState state)
{
    switch (state) {
    case NearbyLink::PeerState::connected:
        // A connection alone verifies nothing. The client is verified by a matching answer, and on
        // a host the requestSync below returns at once.
        setStatus(verifyingText);
        requestSync();
        return;
    case NearbyLink::PeerState::connecting: return;
    case NearbyLink::PeerState::notConnected:
        // Standing ends with the connection: after reconnecting, a client must send a sync request
        // before it gets pushed updates, and a host must answer one before it gets deletions.
        m_authenticatedPeers.remove(peer);
        if (m_verifiedHost == peer)
            m_verifiedHost.reset();
        setStatus(offlineText);
        return;
    }
}

bool PeerSync::invitation(const NearbyPeerId &) const
{
    // The link asks only for peers that proved the pairing key in its handshake; beyond
    // that, a peer gains nothing until it sends a packet that opens with the key.
    return m_link->connectedPeers().size() < NearbyLink::maxPeers;
}

void PeerSync::foundPeer(const NearbyPeerId &peer, const NearbyLink::DiscoveryInfo &info)
{
    const auto role = info.constFind(QStringLiteral("role"));
    if (role == info.constEnd() || *role != QStringLiteral("mac"))
        return;
    m_link->invite(peer, invitationTimeoutMs);
}

// --- packets

bool PeerSync::send(const SyncPacket &packet, const QList<NearbyPeerId> &peers)
{
    // Returns false without a status, as there is nobody to send to or nothing to seal with.
    if (!m_key || peers.isEmpty())
        return false;
    // Trimming works on a copy, so the caller's packet keeps its full history.
    SyncPacket current = packet;
    QByteArray json = current.toJsonBytes();
    for (;;) {
        if (json.size() + SyncPacket::sealOverhead < SyncPacket::sizeLimit) {
            const auto sealed = SyncPacket::seal(json, *m_key);
            if (!sealed || !m_link->send(*sealed, peers)) {
                setStatus(sendFailedText);
                return false;
            }
            return true;
        }
        // Only a snapshot can be shortened; any other packet that is too large fails here.
        if (!current.snapshot) {
            setStatus(tooLargeText);
            return false;
        }
        // Halve the longest conversation each pass, never below the revision window.
        qsizetype longest = 0;
        for (const Conversation &c : current.snapshot->conversations)
            longest = std::max(longest, c.messages.size());
        if (longest <= Conversation::revisionWindow) {
            setStatus(tooLargeText);
            return false;
        }
        // With a longest conversation of 900 messages and a smaller revision window, the cap is
        // 450: that one keeps its last 450 and one of 300 is untouched. If the packet is still too
        // large, the next cap is 225. The cap is below the longest each time, so the loop ends.
        const qsizetype cap = std::max<qsizetype>(Conversation::revisionWindow, longest / 2);
        for (Conversation &c : current.snapshot->conversations)
            if (c.messages.size() > cap)
                c.messages = c.messages.mid(c.messages.size() - cap);
        // Built from the original source text, so several passes leave one note with the final cap
        // instead of a chain of them.
        current.snapshot->source = packet.snapshot->source + QStringLiteral(" \u00B7 nearby history capped at ")
            + QString::number(cap) + QStringLiteral(" per conversation");
        json = current.toJsonBytes();
    }
}

void PeerSync::receive(const QByteArray &data, const NearbyPeerId &from)
{
    if (!m_key)
        return;
    const auto packet = SyncPacket::openReceived(data, *m_key, m_clock.now());
    // A packet that does not open is dropped silently and leaves the status alone.
    if (!packet)
        return;
    if (m_host)
        receiveAsHost(*packet, from);
    else
        receiveAsClient(*packet, from);
}

void PeerSync::receiveAsHost(const SyncPacket &packet, const NearbyPeerId &from)
{
    purge(m_seen, seenLifetime);
    // A repeated id is ignored, so a duplicated deletion command is not carried out twice.
    // Snapshots travel only from host to client.
    if (m_seen.contains(packet.id) || packet.snapshot)
        return;
    m_seen.insert(packet.id, m_clock.now());
    if (!packet.deletionCommand) {
        // A packet without a deletion command counts as a sync request, and only such a request
        // makes its sender a target of pushInboxUpdate.
        m_authenticatedPeers.insert(from);
        // The client's changes are handed over before the answer is prepared, so the snapshot
        // taken later can include them. The handler also runs with an empty list.
        if (receiveChanges)
            receiveChanges(packet.changes.value_or(QList<Disposition>{}));
        answerSync(packet, from);
        return;
    }
    // A command mixed with changes or a response gets no answer, though its id is already marked
    // as seen.
    if (!packet.changes && !packet.deletionResponse)
        answerDeletion(packet, from);
}

void PeerSync::answerSync(const SyncPacket &request, const NearbyPeerId &from)
{
    // The refresh may finish after this object is gone, so the callbacks hold a QPointer and check
    // it.
    QPointer<PeerSync> self(this);
    const QString id = request.id;
    std::function<void()> answer = once(std::function<void()>([self, id, from] {
        // The peer may have left while the refresh was running.
        if (!self || !self->isConnected(from))
            return;
        const auto snapshot = self->snapshotProvider ? self->snapshotProvider() : std::nullopt;
        if (!snapshot)
            return;
        SyncPacket reply;
        // The client looks this id up in m_pending; a reply under another id would be ignored.
        reply.id = id;
        reply.date = self->m_clock.now();
        reply.snapshot = *snapshot;
        reply.deletionProtocol = SyncPacket::deletionProtocolVersion;
        if (self->send(reply, {from}))
            self->setStatus(hostSyncedText);
    }));
    // Queued, so the link's receive callback returns before a refresh begins. Without a refresh
    // provider the current snapshot is sent as it is.
    QMetaObject::invokeMethod(
        this,
        [self, answer] {
            if (self && self->refreshProvider)
                self->refreshProvider(answer);
            else
                answer();
        },
        Qt::QueuedConnection);
}

void PeerSync::answerDeletion(const SyncPacket &command, const NearbyPeerId &from)
{
    QPointer<PeerSync> self(this);
    const QString id = command.id;
    // Only the handler's first response is sent, under the command's id, which is how the client
    // finds the waiting request.
    DeletionReply reply = once(std::function<void(DeletionResponse)>([self, id, from](DeletionResponse response) {
        if (!self)
            return;
        SyncPacket answer;
        answer.id = id;
        answer.date = self->m_clock.now();
        answer.deletionResponse = std::move(response);
        answer.deletionProtocol = SyncPacket::deletionProtocolVersion;
        self->send(answer, {from});
    }));
    // Copied because the packet is only borrowed and may be gone when the queued call runs.
    const DeletionCommand deletion = *command.deletionCommand;
    QMetaObject::invokeMethod(
        this,
        [self, reply, deletion] {
            // Without a handler the client gets a failure straight away instead of waiting for its
            // timeout.
            if (self && self->onDeletionCommand)
                self->onDeletionCommand(deletion, reply);
            else
                reply(DeletionResponse::failure(noDeletionText));
        },
        Qt::QueuedConnection);
}

void PeerSync::pushInboxUpdate()
{
    if (!m_host || !snapshotProvider)
        return;
    const auto snapshot = snapshotProvider();
    if (!snapshot)
        return;
    QList<NearbyPeerId> targets;
    // Being connected is not enough: the peer must also have sent a valid sync request on this
    // connection.
    for (const NearbyPeerId &peer : m_link->connectedPeers())
        if (m_authenticatedPeers.contains(peer))
            targets.append(peer);
    if (targets.isEmpty())
        return;
    SyncPacket update;
    update.id = UuidText::make();
    update.date = m_clock.now();
    update.snapshot = *snapshot;
    update.deletionProtocol = SyncPacket::deletionProtocolVersion;
    // Tells the client that no request of its own stands behind this packet, so it checks the
    // sender and m_seen instead of m_pending.
    update.inboxUpdate = true;
    send(update, targets);
}

// --- the client role

void PeerSync::requestSync()
{
    if (m_host)
        return;
    const QList<NearbyPeerId> peers = m_link->connectedPeers();
    if (peers.isEmpty())
        return;
    // Forgets requests that went unanswered too long; their late replies are then ignored.
    purge(m_pending, pendingLifetime);
    SyncPacket request;
    request.id = UuidText::make();
    request.date = m_clock.now();
    request.changes = changesProvider ? changesProvider() : QList<Disposition>{};
    // Recorded before sending, so an answer that arrives during send is already expected. All
    // peers get the same id, and the first usable reply uses it up.
    m_pending.insert(request.id, request.date);
    send(request, peers);
}

void PeerSync::receiveAsClient(const SyncPacket &packet, const NearbyPeerId &from)
{
    if (packet.deletionResponse) {
        // A response that comes after the timeout finds no entry and is dropped.
        if (m_deletionRequests.count(packet.id))
            finishDeletion(packet.id, *packet.deletionResponse);
        return;
    }
    if (packet.inboxUpdate.value_or(false)) {
        purge(m_seen, seenLifetime);
        // An unrequested snapshot is taken only from the host that last answered a request, and
        // only once per id.
        if (m_verifiedHost != from || m_seen.contains(packet.id) || !packet.snapshot)
            return;
        m_seen.insert(packet.id, m_clock.now());
        if (onSnapshot)
            onSnapshot(packet.snapshot->validated());
        return;
    }
    // The removal is both the check and the consumption: a second reply with the same id finds
    // nothing.
    if (!m_pending.remove(packet.id) || !packet.snapshot)
        return;
    // The host is recorded before onSnapshot runs, so a handler may call performDeletion at once.
    m_verifiedHost = from;
    m_deletionSupported = packet.deletionProtocol == SyncPacket::deletionProtocolVersion;
    if (onSnapshot)
        onSnapshot(packet.snapshot->validated());
    setStatus(clientSyncedText);
}

void PeerSync::performDeletion(const DeletionCommand &command, DeletionResult reply)
{
    // Refusal calls the reply directly, before this function returns, so callers must be ready for
    // that.
    if (m_host || !m_deletionSupported || !m_verifiedHost || !isConnected(*m_verifiedHost)) {
        reply(SyncError::notVerified());
        return;
    }
    const QString id = UuidText::make();
    WaitingDeletion waiting;
    waiting.reply = std::move(reply);
    // The timer and the table entry exist before the packet goes out, so even an immediate
    // response finds its request. If sending fails, the caller hears of it when the timer fires.
    waiting.timeout = m_clock.schedule(deletionTimeoutMs(command.kind), this,
                                       [this, id] { finishDeletion(id, SyncError::noResponse()); });
    m_deletionRequests.emplace(id, std::move(waiting));
    SyncPacket packet;
    packet.id = id;
    packet.date = m_clock.now();
    packet.deletionCommand = command;
    send(packet, {*m_verifiedHost});
}

void PeerSync::finishDeletion(const QString &id, std::variant<DeletionResponse, SyncError> result)
{
    // Response and timeout both end here; whichever comes second finds no entry, so the reply runs
    // once.
    const auto it = m_deletionRequests.find(id);
    if (it == m_deletionRequests.end())
        return;
    // Moved out and erased before the reply runs, since the reply may start another deletion or
    // call stop, both of which change the table.
    WaitingDeletion waiting = std::move(it->second);
    m_deletionRequests.erase(it);
    m_clock.cancel(waiting.timeout);
    waiting.reply(std::move(result));
}
