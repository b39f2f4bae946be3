/*
 * Plays a network of nearby peers inside one process. Links change their own state at once but put
 * the callbacks they cause on the hub's queue, and deliver() runs these on the caller's thread.
 * Queued closures hold tokens or peer ids, not link pointers, and look the link up when they run,
 * so events for a destroyed link are dropped. A connection is one list entry on each side. Links
 * reach the hub through a shared cell that the hub clears when it dies, so a link may outlive its
 * hub.
 */
#include "support/LoopbackNearbyHub.h"

LoopbackNearbyHub::LoopbackNearbyHub() : m_alive(std::make_shared<LoopbackNearbyHub *>(this)) {}

// After this hub() answers null in each link, so a link destroyed later leaves the hub's map
// alone.
LoopbackNearbyHub::~LoopbackNearbyHub()
{
    *m_alive = nullptr;
}

// The caller owns the link. The hub keeps a raw pointer, which the link's destructor erases.
std::unique_ptr<LoopbackNearbyLink> LoopbackNearbyHub::makeLink(const QString &displayName)
{
    // Tokens are not reused within a hub, so an old event can't reach a newer link of the same
    // name. The constructor is private, which rules out std::make_unique.
    std::unique_ptr<LoopbackNearbyLink> link(new LoopbackNearbyLink(*this, NearbyPeerId(displayName, m_nextToken++)));
    m_links[link->m_peer.token()] = link.get();
    return link;
}

NearbyLink::Factory LoopbackNearbyHub::factory()
{
    // The lambda holds a raw hub pointer, so it must not be called once the hub is gone.
    return [this](const QString &displayName) -> std::unique_ptr<NearbyLink> {
        auto link = makeLink(displayName);
        m_lastMade = link.get();
        return link;
    };
}

LoopbackNearbyLink *LoopbackNearbyHub::find(quint64 token) const
{
    const auto it = m_links.find(token);
    return it == m_links.end() ? nullptr : it->second;
}

int LoopbackNearbyHub::deliver()
{
    int count = 0;
    while (!m_queue.empty()) {
        // The event leaves the queue before it runs, since its callback may post more. Those go to
        // the back and run in this same call.
        auto fn = std::move(m_queue.front());
        m_queue.pop_front();
        fn();
        ++count;
    }
    return count;
}

// Runs from the queue, for connect() and invite() alike, so either link may be gone by now.
void LoopbackNearbyHub::answerInvitation(quint64 inviterToken, quint64 inviteeToken)
{
    LoopbackNearbyLink *inviter = find(inviterToken);
    LoopbackNearbyLink *invitee = find(inviteeToken);
    if (!inviter)
        return;
    // The order matters: a missing invitee, one already at maxPeers or one without a handler
    // refuses without being asked.
    const bool accepted = invitee && int(invitee->m_connected.size()) < NearbyLink::maxPeers &&
                          invitee->m_events.invitation && invitee->m_events.invitation(inviter->m_peer);
    if (!accepted) {
        if (inviter->m_events.stateChanged && invitee)
            inviter->m_events.stateChanged(invitee->m_peer, NearbyLink::PeerState::notConnected);
        return;
    }
    // Both sides are listed before either is told, so a stateChanged handler can already send to
    // the other.
    inviter->addConnected(invitee->m_peer);
    invitee->addConnected(inviter->m_peer);
    const NearbyPeerId a = inviter->m_peer, b = invitee->m_peer;
    post([this, a, b] {
        // Tells the inviter first. The connection is checked again for each side, as it may have
        // ended since queueing or in the first handler.
        for (auto [self, other] : {std::pair{a, b}, std::pair{b, a}})
            if (LoopbackNearbyLink *link = find(self.token()); link && link->m_events.stateChanged &&
                                                             link->m_connected.contains(other))
                link->m_events.stateChanged(other, NearbyLink::PeerState::connected);
    });
}

void LoopbackNearbyHub::connect(LoopbackNearbyLink &inviter, LoopbackNearbyLink &invitee)
{
    const quint64 a = inviter.m_peer.token(), b = invitee.m_peer.token();
    post([this, a, b] { answerInvitation(a, b); });
}

void LoopbackNearbyHub::sever(LoopbackNearbyLink &a, LoopbackNearbyLink &b)
{
    const NearbyPeerId pa = a.m_peer, pb = b.m_peer;
    // The entry goes now and the notice waits for deliver(). Severing twice posts nothing more,
    // because the second removal finds no entry.
    if (a.removeConnected(pb))
        post([this, pa, pb] {
            if (auto *link = find(pa.token()); link && link->m_events.stateChanged)
                link->m_events.stateChanged(pb, NearbyLink::PeerState::notConnected);
        });
    if (b.removeConnected(pa))
        post([this, pa, pb] {
            if (auto *link = find(pb.token()); link && link->m_events.stateChanged)
                link->m_events.stateChanged(pa, NearbyLink::PeerState::notConnected);
        });
}

// --- the link

LoopbackNearbyLink::~LoopbackNearbyLink()
{
    if (LoopbackNearbyHub *h = hub()) {
        for (const NearbyPeerId &peer : m_connected)
            if (LoopbackNearbyLink *other = h->find(peer.token()))
                h->sever(*this, *other);
        // Events still queued for this token find nothing from here on.
        h->m_links.erase(m_peer.token());
        if (h->m_lastMade == this)
            h->m_lastMade = nullptr;
    }
}

void LoopbackNearbyLink::addConnected(const NearbyPeerId &peer)
{
    // A second accepted invitation between the same peers must not leave two entries.
    if (!m_connected.contains(peer))
        m_connected.append(peer);
}

// True only if there was a connection, which callers use to post one notice per loss.
bool LoopbackNearbyLink::removeConnected(const NearbyPeerId &peer)
{
    return m_connected.removeAll(peer) > 0;
}

bool LoopbackNearbyLink::send(const QByteArray &message, const QList<NearbyPeerId> &peers)
{
    // Recorded before the checks, so sent() also lists refused messages.
    m_sent.append({message, peers});
    LoopbackNearbyHub *h = hub();
    if (!h || h->refuseSends || peers.isEmpty() || message.size() >= messageLimit)
        return false;
    // All recipients are checked before anything is queued: with A connected and C not, a send to
    // both returns false and A gets nothing.
    for (const NearbyPeerId &peer : peers)
        if (!m_connected.contains(peer))
            return false;
    const NearbyPeerId from = m_peer;
    // A true result means queued, not received: a message is dropped if the receiver has lost the
    // connection by delivery.
    for (const NearbyPeerId &peer : peers)
        h->post([h, from, peer, message] {
            LoopbackNearbyLink *target = h->find(peer.token());
            if (target && target->m_connected.contains(from) && target->m_events.received)
                target->m_events.received(message, from);
        });
    return true;
}

void LoopbackNearbyLink::disconnect()
{
    ++m_disconnects;
    LoopbackNearbyHub *h = hub();
    // The list is emptied first. Only the other sides get a notConnected event, not the link that
    // disconnects.
    const QList<NearbyPeerId> peers = std::exchange(m_connected, {});
    if (!h)
        return;
    const NearbyPeerId self = m_peer;
    for (const NearbyPeerId &peer : peers)
        if (LoopbackNearbyLink *other = h->find(peer.token()); other && other->removeConnected(self))
            h->post([h, self, peer] {
                if (auto *link = h->find(peer.token()); link && link->m_events.stateChanged)
                    link->m_events.stateChanged(self, NearbyLink::PeerState::notConnected);
            });
}

void LoopbackNearbyLink::startAdvertising(const QString &serviceType, const DiscoveryInfo &info)
{
    ++m_advertisingStarts;
    LoopbackNearbyHub *h = hub();
    if (!h)
        return;
    // The failure arrives through the queue like other events, and m_advertising keeps its former
    // value.
    if (h->failAdvertising) {
        const quint64 token = m_peer.token();
        h->post([h, token] {
            if (auto *link = h->find(token); link && link->m_events.advertisingFailed)
                link->m_events.advertisingFailed();
        });
        return;
    }
    m_advertising = true;
    m_serviceType = serviceType;
    m_info = info;
    // Reaches links that are already browsing. Those that start later find this one in
    // startBrowsing(), so either order works.
    for (auto &[token, link] : h->m_links)
        if (link != this && link->m_browsing && link->m_browseType == serviceType)
            link->reportFound(m_peer, info);
}

void LoopbackNearbyLink::stopAdvertising()
{
    // Found reports already queued are still delivered.
    m_advertising = false;
}

void LoopbackNearbyLink::startBrowsing(const QString &serviceType)
{
    ++m_browsingStarts;
    LoopbackNearbyHub *h = hub();
    if (!h)
        return;
    if (h->failBrowsing) {
        const quint64 token = m_peer.token();
        h->post([h, token] {
            if (auto *link = h->find(token); link && link->m_events.browsingFailed)
                link->m_events.browsingFailed();
        });
        return;
    }
    m_browsing = true;
    m_browseType = serviceType;
    for (auto &[token, link] : h->m_links)
        if (link != this && link->m_advertising && link->m_serviceType == serviceType)
            reportFound(link->m_peer, link->m_info);
}

void LoopbackNearbyLink::stopBrowsing()
{
    m_browsing = false;
}

void LoopbackNearbyLink::reportFound(const NearbyPeerId &peer, const DiscoveryInfo &info)
{
    LoopbackNearbyHub *h = hub();
    if (!h)
        return;
    const quint64 token = m_peer.token();
    h->post([h, token, peer, info] {
        // Browsing is checked on delivery, so stopBrowsing() also silences reports queued before
        // it.
        if (auto *link = h->find(token); link && link->m_browsing && link->m_events.foundPeer)
            link->m_events.foundPeer(peer, info);
    });
}

void LoopbackNearbyLink::invite(const NearbyPeerId &peer, int timeoutMs)
{
    // The timeout is only recorded; no timer runs here.
    m_invitations.append({peer, timeoutMs});
    if (LoopbackNearbyHub *h = hub()) {
        const quint64 a = m_peer.token(), b = peer.token();
        h->post([h, a, b] { h->answerInvitation(a, b); });
    }
}
