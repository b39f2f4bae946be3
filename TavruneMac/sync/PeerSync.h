#pragma once

#include "core/Clock.h"
#include "core/InboxSnapshot.h"
#include "deletion/DeletionCommand.h"
#include "deletion/DeletionResponse.h"
#include "platform/NearbyLink.h"
#include "sync/SyncPacket.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class Keychain;

// The nearby-sync endpoint between this computer and the user's phone. The host role
// (this computer) advertises, answers sync requests with the inbox, pushes it after each
// refresh and runs the phone's deletion commands; the client role (the phone) pairs with
// a code, finds and invites the host, asks for the inbox every 20 seconds and sends
// deletion commands. The pairing key is the only credential: every packet is sealed with
// it and every received packet must open with it. Main thread only.
class PeerSync final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingCodeChanged)

public:
    using DeletionReply = std::function<void(DeletionResponse)>;

    // An error of the nearby-sync domain "TavruneSync".
    struct SyncError {
        static inline const QString domain = QStringLiteral("TavruneSync");
        int code = 0;
        QString description;

        static SyncError disconnected();   // 1
        static SyncError notVerified();    // 2
        static SyncError noResponse();     // 3
    };
    using DeletionResult = std::function<void(std::variant<DeletionResponse, SyncError>)>;

    static inline const QString serviceType = QStringLiteral("wendlow");
    static inline const QString pairingAccount = QStringLiteral("pairing");
    static inline const QString pairedMacAccount = QStringLiteral("paired-mac");
    static constexpr int invitationTimeoutMs = 15000;
    static constexpr qint64 resyncIntervalMs = 20000;
    static constexpr double seenLifetime = 120;
    static constexpr double pendingLifetime = 60;

    // The keychain is the one SecureStore works with (kept alive with the endpoint); the
    // link and the clock default to the desktop's.
    PeerSync(bool host, std::shared_ptr<Keychain> keychain, QObject *parent = nullptr,
             const NearbyLink::Factory &makeLink = {}, Clock &clock = Clock::system());
    ~PeerSync() override;

    bool isHost() const { return m_host; }
    QString peerName() const { return m_peer.displayName(); }
    NearbyPeerId peer() const { return m_peer; }
    QString status() const { return m_status; }
    QString pairingCode() const { return m_pairingCode; }

    void start();
    void stop();
    void startHosting();
    void replacePairingKey();
    void pair(const QString &code);
    void pushInboxUpdate();
    void requestSync();
    // Sends a deletion command to the verified Mac (phone role); fails on this computer.
    void performDeletion(const DeletionCommand &command, DeletionResult reply);

    bool send(const SyncPacket &packet, const QList<NearbyPeerId> &peers);
    void receive(const QByteArray &data, const NearbyPeerId &from);

    // Handlers, set once by the application model; each holds the model weakly.
    std::function<void(std::function<void()> done)> refreshProvider;
    std::function<std::optional<InboxSnapshot>()> snapshotProvider;
    std::function<QList<Disposition>()> changesProvider;
    std::function<void(const QList<Disposition> &)> receiveChanges;
    std::function<void(const InboxSnapshot &)> onSnapshot;
    std::function<void()> onStop;
    std::function<void(const DeletionCommand &, DeletionReply)> onDeletionCommand;

    // State, for the screens and for inspection.
    const QSet<NearbyPeerId> &authenticatedPeers() const { return m_authenticatedPeers; }
    std::optional<NearbyPeerId> verifiedHost() const { return m_verifiedHost; }
    bool deletionSupported() const { return m_deletionSupported; }
    int waitingDeletions() const { return int(m_deletionRequests.size()); }
    const QHash<QString, TimePoint> &pending() const { return m_pending; }
    const QHash<QString, TimePoint> &seen() const { return m_seen; }
    bool hasKey() const { return m_key.has_value(); }
    bool resyncScheduled() const { return m_timer != 0; }

    static qint64 deletionTimeoutMs(DeletionCommand::Kind kind);

signals:
    void statusChanged();
    void pairingCodeChanged();

private:
    struct WaitingDeletion {
        DeletionResult reply;
        Clock::TimerId timeout = 0;
    };

    void setStatus(const QString &status);
    void setPairingCode(const QString &code);
    void stateChanged(const NearbyPeerId &peer, NearbyLink::PeerState state);
    bool invitation(const NearbyPeerId &peer) const;
    void foundPeer(const NearbyPeerId &peer, const NearbyLink::DiscoveryInfo &info);
    void receiveAsHost(const SyncPacket &packet, const NearbyPeerId &from);
    void receiveAsClient(const SyncPacket &packet, const NearbyPeerId &from);
    void answerSync(const SyncPacket &request, const NearbyPeerId &from);
    void answerDeletion(const SyncPacket &command, const NearbyPeerId &from);
    void scheduleResync();
    void cancelResync();
    void purge(QHash<QString, TimePoint> &table, double lifetime);
    bool isConnected(const NearbyPeerId &peer) const;
    void finishDeletion(const QString &id, std::variant<DeletionResponse, SyncError> result);

    const bool m_host;
    std::shared_ptr<Keychain> m_keychain;
    Clock &m_clock;
    std::unique_ptr<NearbyLink> m_link;
    NearbyPeerId m_peer;

    QString m_status = QStringLiteral("Not connected");
    QString m_pairingCode;
    QSet<NearbyPeerId> m_authenticatedPeers;
    std::optional<NearbyPeerId> m_verifiedHost;
    bool m_deletionSupported = false;
    std::map<QString, WaitingDeletion> m_deletionRequests;
    std::optional<QByteArray> m_key;
    QHash<QString, TimePoint> m_pending;
    QHash<QString, TimePoint> m_seen;
    Clock::TimerId m_timer = 0;
    bool m_advertising = false;
    bool m_browsing = false;
};
