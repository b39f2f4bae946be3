/*
 * Lets one process win the right to run and passes later launches on to it. claim() first tries to
 * take the service name on the session bus. If that fails it calls the owner through handOver(),
 * whose call arrives in the owner's Activate() or ActivateAction() slot and leaves there as a
 * signal. A launch that got the name, or whose call was not answered, must still take the lock
 * file before it may run. The name and the lock are kept in the object, so it has to live as long
 * as the process is to count as the running one.
 */
#include "core/SingleInstance.h"

#include "core/SecureStore.h"
#include "platform/ApplicationIdentity.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLockFile>

// Said where the running one may have no tray icon, or live in another session.
const QString SingleInstance::runningText =
    QStringLiteral("Tavrune is already running. Switch to its window, or quit it before starting another.");
const QString SingleInstance::lockFailedText =
    QStringLiteral("Tavrune could not create its lock file in its data folder, so it did not start.");

namespace {
const QString lockFileName = QStringLiteral("tavrune.lock");
}

SingleInstance::SingleInstance(QString lockPath, QDBusConnection bus, QString serviceName, QObject *parent)
    : QObject(parent), m_lockPath(std::move(lockPath)), m_bus(std::move(bus)), m_service(std::move(serviceName))
{
}

std::unique_ptr<SingleInstance> SingleInstance::forSession()
{
    // Without a storage folder the path stays empty, which claim() reports as a refusal with
    // lockFailedText.
    const auto folder = SecureStore::storageDirectory();
    const QString path = folder ? QDir(folder.value()).filePath(lockFileName) : QString();
    return std::make_unique<SingleInstance>(path, QDBusConnection::sessionBus(), ApplicationIdentity::id);
}

SingleInstance::~SingleInstance()
{
    // Only an instance that registered the name gives it up; a refused launch must not touch the
    // owner's. The lock goes after this body, when m_lock is destroyed.
    if (m_ownsName && m_bus.isConnected()) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(m_service);
    }
}

SingleInstance::Outcome SingleInstance::claim(const QString &action, const QVariantMap &platformData)
{
    if (m_bus.isConnected() && m_bus.interface()) {
        // Not queueing means that a launch which loses the name does not inherit it later, when
        // the owner quits.
        const auto reply = m_bus.interface()->registerService(m_service, QDBusConnectionInterface::DontQueueService,
                                                              QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
            m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        } else if (handOver(action, platformData)) {
            // The running one spends the launch's identity; nothing here may use it again.
            qunsetenv("DESKTOP_STARTUP_ID");
            qunsetenv("XDG_ACTIVATION_TOKEN");
            return Outcome::handedOver;
        }
    }
    // The lock is taken also with the name: a Tavrune started without a bus, or in another
    // session of the same user, writes the same folder.
    if (m_lockPath.isEmpty()) {
        m_message = lockFailedText;
        return Outcome::refused;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    m_lock->setStaleLockTime(0);   // only a lock whose process is gone is stale
    if (!m_lock->tryLock(0)) {
        // LockFailedError means that another process holds the lock; any other error means that
        // the file could not be made. The error is read before the reset destroys the lock object.
        m_message = m_lock->error() == QLockFile::LockFailedError ? runningText : lockFailedText;
        m_lock.reset();
        return Outcome::refused;
    }
    return Outcome::primary;
}

bool SingleInstance::handOver(const QString &action, const QVariantMap &platformData)
{
    QDBusMessage call;
    if (action.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("Activate"));
        call << platformData;
    } else {
        call = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("ActivateAction"));
        call << action << QVariantList() << platformData;
    }
    // Waits at most 1500 ms while this process still handles its own events. An error reply or a
    // timeout gives false, and claim() then lets the lock file decide.
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, handOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap &platformData) { emit activationRequested(QString(), platformData); }

void SingleInstance::Open(const QStringList &, const QVariantMap &platformData)
{
    emit activationRequested(QString(), platformData);
}

void SingleInstance::ActivateAction(const QString &name, const QVariantList &, const QVariantMap &platformData)
{
    // An error reply is possible only while answering a bus call, so an unknown name from a direct
    // call is just dropped.
    if (!actions.contains(name)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Tavrune has no action named \"%1\".").arg(name));
        return;
    }
    if (name == checkInAction)
        emit checkInRequested();
    else
        emit activationRequested(name, platformData);
}
