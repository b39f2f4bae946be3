#pragma once

#include "platform/Notifications.h"

#include <QList>
#include <QMap>
#include <QObject>

// Notifications that keep what they are asked in memory: scripted permission and add
// answers, the pending requests by identifier, the ones shown, and every call in order.
class RecordingNotifications final : public QObject, public Notifications {
    Q_OBJECT
public:
    AuthorizationAnswer authorization{AuthorizationAnswer::Kind::Granted, {}};
    std::optional<QString> addError;   // set: every add fails with it

    QMap<QString, Request> pending;
    QStringList delivered;             // identifiers of notifications on show
    QStringList calls;                 // "authorize:<options>", "add:<id>", "removePending:<ids>", ...
    int authorizationRequests = 0;
    int authorizationOptions = 0;

    void requestAuthorization(int options, AuthorizationCallback answer) override;
    void add(const Request &request, AddCallback done) override;
    void removePending(const QStringList &identifiers) override;
    void removeDelivered(const QStringList &identifiers) override;

    // The platform shows a pending request now (it stays pending: it repeats).
    void deliver(const QString &identifier);
};
