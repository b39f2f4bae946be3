#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A peer of the nearby link. Ids are handed out by the local link (never taken from
// what a remote side claims), so two ids are the same peer exactly when their tokens
// match; the display name is only for showing.
class NearbyPeerId {
public:
    NearbyPeerId() = default;
    NearbyPeerId(QString displayName, quint64 token) : m_name(std::move(displayName)), m_token(token) {}

    const QString &displayName() const { return m_name; }
    quint64 token() const { return m_token; }
    bool isValid() const { return m_token != 0; }

    bool operator==(const NearbyPeerId &other) const { return m_token == other.m_token; }

private:
    QString m_name;
    quint64 m_token = 0;
};

inline size_t qHash(const NearbyPeerId &peer, size_t seed = 0) { return qHash(peer.token(), seed); }

// The encrypted peer-to-peer link between this computer and the user's phone: one own
// peer, one session of at most `maxPeers` connected peers with reliable, ordered delivery
// of whole messages, an advertiser with discovery information, a browser, and invitations
// with a time-out. A peer joins only after proving in the link's handshake that it holds
// the same pairing key (asked from the owner through `pairingKey` for each connection,
// so a re-paired key takes effect on the next one); a peer that cannot is closed before
// the owner hears of it. Callers still authenticate every message they receive. Every
// event is delivered on the thread that owns the link, never from inside a call to it.
class NearbyLink {
public:
    enum class PeerState { notConnected, connecting, connected };

    // No message of this size or larger is sent or accepted.
    static constexpr qsizetype messageLimit = 30'000'000;
    static constexpr int maxPeers = 3;
    static constexpr int maxDisplayNameBytes = 63;

    using DiscoveryInfo = QHash<QString, QString>;
    using Factory = std::function<std::unique_ptr<NearbyLink>(const QString &displayName)>;

    struct Events {
        std::function<void(const QByteArray &data, const NearbyPeerId &from)> received;
        std::function<void(const NearbyPeerId &peer, PeerState state)> stateChanged;
        // Answered at once: true accepts the inviting peer (which has proven the key)
        // into the session.
        std::function<bool(const NearbyPeerId &peer)> invitation;
        // Answered at once: the 32-byte pairing key the link's handshake is bound to; with
        // none, no connection is made or accepted.
        std::function<std::optional<QByteArray>()> pairingKey;
        std::function<void()> advertisingFailed;
        std::function<void(const NearbyPeerId &peer, const DiscoveryInfo &info)> foundPeer;
        std::function<void(const NearbyPeerId &peer)> lostPeer;
        std::function<void()> browsingFailed;
    };

    virtual ~NearbyLink() = default;

    virtual NearbyPeerId localPeer() const = 0;
    virtual void setEvents(Events events) = 0;

    // The session.
    virtual QList<NearbyPeerId> connectedPeers() const = 0;
    // True when the message was taken for reliable delivery to every one of the peers;
    // false (nothing sent) when a peer is not connected or the message is too large.
    virtual bool send(const QByteArray &message, const QList<NearbyPeerId> &peers) = 0;
    // Drops every connected and connecting peer. The caller asked for it, so no state
    // change is reported for these peers.
    virtual void disconnect() = 0;

    // Advertising: (re)starts with the given service type and discovery information.
    virtual void startAdvertising(const QString &serviceType, const DiscoveryInfo &info) = 0;
    virtual void stopAdvertising() = 0;

    // Browsing and invitations.
    virtual void startBrowsing(const QString &serviceType) = 0;
    virtual void stopBrowsing() = 0;
    // Asks a found peer to join the session; gives up after timeoutMs.
    virtual void invite(const NearbyPeerId &peer, int timeoutMs) = 0;
};
