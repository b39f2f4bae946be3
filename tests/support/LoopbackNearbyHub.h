#pragma once

#include "platform/NearbyLink.h"

#include <QList>
#include <QPair>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class LoopbackNearbyLink;

// In-process stand-in for the local network: links made by one hub see each other's
// advertisements, invite each other and exchange messages. Nothing happens until
// deliver() is called, so tests decide when events arrive.
class LoopbackNearbyHub {
public:
    LoopbackNearbyHub();
    ~LoopbackNearbyHub();

    std::unique_ptr<LoopbackNearbyLink> makeLink(const QString &displayName);
    NearbyLink::Factory factory();
    // The link most recently made by factory().
    LoopbackNearbyLink *lastMade() const { return m_lastMade; }

    // Runs queued events (also those queued while running) and gives their number.
    int deliver();
    bool idle() const { return m_queue.empty(); }

    // Connects two links as an invitation from `inviter` would, through the invitee's
    // invitation answer.
    void connect(LoopbackNearbyLink &inviter, LoopbackNearbyLink &invitee);
    // Both sides lose the connection and are told so.
    void sever(LoopbackNearbyLink &a, LoopbackNearbyLink &b);

    bool failAdvertising = false;
    bool failBrowsing = false;
    bool refuseSends = false;

private:
    friend class LoopbackNearbyLink;
    void post(std::function<void()> fn) { m_queue.push_back(std::move(fn)); }
    LoopbackNearbyLink *find(quint64 token) const;
    void answerInvitation(quint64 inviter, quint64 invitee);

    std::deque<std::function<void()>> m_queue;
    std::map<quint64, LoopbackNearbyLink *> m_links;
    std::shared_ptr<LoopbackNearbyHub *> m_alive;
    quint64 m_nextToken = 1;
    LoopbackNearbyLink *m_lastMade = nullptr;
};

class LoopbackNearbyLink final : public NearbyLink {
public:
    ~LoopbackNearbyLink() override;

    NearbyPeerId localPeer() const override { return m_peer; }
    void setEvents(Events events) override { m_events = std::move(events); }
    QList<NearbyPeerId> connectedPeers() const override { return m_connected; }
    bool send(const QByteArray &message, const QList<NearbyPeerId> &peers) override;
    void disconnect() override;
    void startAdvertising(const QString &serviceType, const DiscoveryInfo &info) override;
    void stopAdvertising() override;
    void startBrowsing(const QString &serviceType) override;
    void stopBrowsing() override;
    void invite(const NearbyPeerId &peer, int timeoutMs) override;

    // What the owner did, for tests.
    bool advertising() const { return m_advertising; }
    bool browsing() const { return m_browsing; }
    QString serviceType() const { return m_serviceType; }
    QString browsedType() const { return m_browseType; }
    DiscoveryInfo discoveryInfo() const { return m_info; }
    int advertisingStarts() const { return m_advertisingStarts; }
    int browsingStarts() const { return m_browsingStarts; }
    int disconnects() const { return m_disconnects; }
    QList<QPair<NearbyPeerId, int>> invitations() const { return m_invitations; }
    // Every message handed to send(), with its recipients.
    QList<QPair<QByteArray, QList<NearbyPeerId>>> sent() const { return m_sent; }
    void clearSent() { m_sent.clear(); }
    // Hands the owner a found peer with the given discovery information.
    void reportFound(const NearbyPeerId &peer, const DiscoveryInfo &info);
    Events &events() { return m_events; }

private:
    friend class LoopbackNearbyHub;
    LoopbackNearbyLink(LoopbackNearbyHub &hub, NearbyPeerId peer) : m_hub(&hub), m_alive(hub.m_alive), m_peer(peer) {}
    LoopbackNearbyHub *hub() const { return *m_alive ? m_hub : nullptr; }
    void addConnected(const NearbyPeerId &peer);
    bool removeConnected(const NearbyPeerId &peer);

    LoopbackNearbyHub *m_hub;
    std::shared_ptr<LoopbackNearbyHub *> m_alive;
    NearbyPeerId m_peer;
    Events m_events;
    QList<NearbyPeerId> m_connected;
    bool m_advertising = false;
    bool m_browsing = false;
    QString m_serviceType;
    QString m_browseType;
    DiscoveryInfo m_info;
    int m_advertisingStarts = 0;
    int m_browsingStarts = 0;
    int m_disconnects = 0;
    QList<QPair<NearbyPeerId, int>> m_invitations;
    QList<QPair<QByteArray, QList<NearbyPeerId>>> m_sent;
};
