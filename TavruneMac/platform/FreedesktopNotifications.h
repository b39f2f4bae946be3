#pragma once

#include "core/Clock.h"
#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QTimeZone>

// Notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). The service keeps no schedule, so the pending requests live in
// this object while the application runs: each one is armed on the clock for its next
// firing, shown then, and armed again. They are also kept in the user defaults, so a
// request outlives a restart as it would in a notification centre.
class FreedesktopNotifications final : public QObject, public Notifications {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString appName = QStringLiteral("Tavrune");
    // A notification's default action (a click on it), which opens Tavrune, and its label.
    static inline const QString defaultActionKey = QStringLiteral("default");
    static inline const QString openActionLabel = QStringLiteral("Open Tavrune");
    // The user-defaults key of the pending requests (a JSON array).
    static inline const QString settingsKey = QStringLiteral("pendingNotifications");
    static constexpr int maxStoredRequests = 64;

    // `deviceZone` reads triggers without a known zone; the system zone unless given.
    // `serviceName` is the bus name of the notification service.
    FreedesktopNotifications(Clock &clock, QDBusConnection bus = QDBusConnection::sessionBus(),
                             QTimeZone deviceZone = QTimeZone::systemTimeZone(), QString serviceName = service,
                             QObject *parent = nullptr);
    ~FreedesktopNotifications() override;

    // Granted when the service answers; refused when there is no service on the bus.
    void requestAuthorization(int options, AuthorizationCallback answer) override;
    void add(const Request &request, AddCallback done) override;
    void removePending(const QStringList &identifiers) override;
    void removeDelivered(const QStringList &identifiers) override;

    // Shows a request's notification now, as its firing does; removeDelivered closes it.
    void deliver(const Request &request);
    // The Notify call that shows a request's notification through `service`.
    static QDBusMessage notifyCall(const QString &service, const Request &request);

    QStringList pendingIdentifiers() const { return m_pending.keys(); }
    std::optional<Request> pendingRequest(const QString &identifier) const;
    // When a pending request fires next (ms since 1970 UTC).
    std::optional<qint64> nextFireMs(const QString &identifier) const;

Q_SIGNALS:
    // The user took the default action of a notification shown here.
    void opened(const QString &identifier);

private Q_SLOTS:
    void forgetClosed(uint id, uint reason);
    void actionInvoked(uint id, const QString &actionKey);

private:
    struct Pending {
        Request request;
        qint64 dueMs = 0;
        Clock::TimerId timer = 0;
    };
    void arm(const QString &identifier, qint64 afterMs);
    void loadPending();
    void savePending() const;
    void fire(const QString &identifier, quint64 generation);
    void show(const Request &request);
    qint64 nowMs() const;

    Clock &m_clock;
    QDBusConnection m_bus;
    QString m_service;
    QTimeZone m_deviceZone;
    QHash<QString, Pending> m_pending;
    QHash<QString, quint64> m_generation;        // a late timer of a replaced request is ignored
    QMultiHash<QString, uint> m_delivered;       // identifier -> notification ids shown
};
