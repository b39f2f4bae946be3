#include "sync/PeerSync.h"

#include "core/UuidText.h"

#include <QRandomGenerator>

PeerSync::PeerSync(bool host, std::shared_ptr<Keychain> keychain, QObject *parent)
    : QObject(parent), m_host(host), m_keychain(std::move(keychain)),
      m_peerName(QStringLiteral("Tavrune-") + UuidText::make().left(6))
{
}

void PeerSync::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged();
}

void PeerSync::start()
{
    if (!m_host) {
        requestSync();
        return;
    }
    // No phone link on this build: hosting is recorded, nobody can connect yet.
    m_hosting = true;
    setStatus(QStringLiteral("Not connected"));
}

void PeerSync::stop()
{
    m_hosting = false;
    if (onStop)
        onStop();
    setStatus(QStringLiteral("Not connected"));
}

// Stand-in until the nearby link lands: the key lives for this run only.
void PeerSync::startHosting()
{
    if (m_pairingCode.isEmpty()) {
        QByteArray key(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
        m_pairingCode = QString::fromLatin1(key.toBase64());
        emit pairingCodeChanged();
    }
    start();
}

void PeerSync::replacePairingKey()
{
    stop();
    m_pairingCode.clear();
    startHosting();
}

void PeerSync::pushInboxUpdate()
{
    if (!m_host || !snapshotProvider)
        return;
    // Without connected, authenticated phones there is nobody to send to.
    (void)snapshotProvider();
}

void PeerSync::requestSync()
{
    if (m_host)
        return;
}

void PeerSync::performDeletion(const DeletionCommand &, DeletionResult reply)
{
    // Only the phone role has a Mac to send to; the host never has a verified Mac.
    reply(SyncError{2, QStringLiteral("Open the updated Tavrune Mac nearby and wait for an authenticated sync before "
                                      "deleting.")});
}
