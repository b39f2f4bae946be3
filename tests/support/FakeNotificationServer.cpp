/*
 * Exports its slots on a D-Bus connection, keeps what clients send, and answers with signals built
 * by hand. publish() has to come first, because those signals go out over the connection it opens.
 */
#include "support/FakeNotificationServer.h"

#include <QDBusMessage>

namespace {
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (!m_bus)
        return;
    m_bus->unregisterService(m_name);
    m_bus->unregisterObject(path);
    // The handle is dropped before disconnectFromBus(), as Qt keeps a connection open while a
    // QDBusConnection still refers to it.
    m_bus.reset();
    QDBusConnection::disconnectFromBus(m_connection);
}

bool FakeNotificationServer::publish(const QString &name, const QString &connection, const QString &address)
{
    m_name = name;
    m_connection = connection;
    m_bus = std::make_unique<QDBusConnection>(
        address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)
                          : QDBusConnection::connectToBus(address, connection));
    // The object is exported before the name is taken, so a client that sees the name appear can
    // call it at once.
    return m_bus->isConnected() && m_bus->registerObject(path, this, QDBusConnection::ExportAllSlots)
        && m_bus->registerService(name);
}

QStringList FakeNotificationServer::GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }

uint FakeNotificationServer::Notify(const QString &appName, uint, const QString &icon, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // Ids follow the number shown so far: the first is 101, the second 102. The replaced id is
    // ignored, so a replacement gets a new id and its own entry.
    const uint id = uint(100 + shown.size() + 1);
    shown.append({id, appName, icon, summary, body, actions, hints});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closed.append(id);
    // Reason 3 means closed by a CloseNotification call.
    signalClosed(id, 3);
}

void FakeNotificationServer::invokeAction(uint id, const QString &key)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    signal << id << key;
    m_bus->send(signal);
    signalClosed(id, 2);
}

void FakeNotificationServer::closeByUser(uint id) { signalClosed(id, 2); }

void FakeNotificationServer::signalClosed(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    m_bus->send(signal);
}
