#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>

// A desktop notification service on a bus connection of its own that records what it is
// sent, and plays the user's part: taking an action or closing a notification.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;
    QList<uint> closed;   // ids the client closed

    ~FakeNotificationServer() override;

    // Takes `name` on a new connection `connection` to the session bus, or to `address`.
    bool publish(const QString &name, const QString &connection, const QString &address = {});

    void invokeAction(uint id, const QString &key);   // ActionInvoked, then closed as servers do
    void closeByUser(uint id);   // NotificationClosed, reason 2

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);

private:
    void signalClosed(uint id, uint reason);

    std::unique_ptr<QDBusConnection> m_bus;
    QString m_name;
    QString m_connection;
};
