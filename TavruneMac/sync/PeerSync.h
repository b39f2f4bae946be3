#pragma once

#include "core/InboxSnapshot.h"
#include "deletion/DeletionCommand.h"
#include "deletion/DeletionResponse.h"

#include <QObject>
#include <functional>
#include <variant>
#include <memory>
#include <optional>

class Keychain;

// The nearby-sync endpoint. The host role (this computer) offers the inbox to the
// user's phone; the application model talks to it only through the handlers below.
class PeerSync final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingCodeChanged)

public:
    using DeletionReply = std::function<void(DeletionResponse)>;

    // An error of the nearby-sync domain "TavruneSync": 1 disconnected, 2 not verified,
    // 3 the Mac did not respond.
    struct SyncError {
        static inline const QString domain = QStringLiteral("TavruneSync");
        int code = 0;
        QString description;
    };
    using DeletionResult = std::function<void(std::variant<DeletionResponse, SyncError>)>;

    PeerSync(bool host, std::shared_ptr<Keychain> keychain, QObject *parent = nullptr);

    bool isHost() const { return m_host; }
    QString peerName() const { return m_peerName; }
    QString status() const { return m_status; }
    // The pairing key as its 44-character code; empty until hosting has made the key.
    QString pairingCode() const { return m_pairingCode; }

    void start();
    void stop();
    // Makes the pairing key if there is none yet, publishes its code and starts hosting.
    void startHosting();
    // Stops, makes a fresh key and hosts again; the old code no longer pairs.
    void replacePairingKey();
    void pushInboxUpdate();
    void requestSync();
    // Sends a deletion command to the verified Mac (phone role); fails on this computer.
    void performDeletion(const DeletionCommand &command, DeletionResult reply);

    // Handlers, set once by the application model; each holds the model weakly.
    std::function<void(std::function<void()> done)> refreshProvider;
    std::function<std::optional<InboxSnapshot>()> snapshotProvider;
    std::function<QList<Disposition>()> changesProvider;
    std::function<void(const QList<Disposition> &)> receiveChanges;
    std::function<void(const InboxSnapshot &)> onSnapshot;
    std::function<void()> onStop;
    std::function<void(const DeletionCommand &, DeletionReply)> onDeletionCommand;

signals:
    void statusChanged();
    void pairingCodeChanged();

private:
    void setStatus(const QString &status);

    bool m_host;
    std::shared_ptr<Keychain> m_keychain;
    QString m_peerName;
    QString m_status = QStringLiteral("Not connected");
    bool m_hosting = false;
    QString m_pairingCode;
};
