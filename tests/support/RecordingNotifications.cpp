/*
 * Logs each call in order and answers through zero-delay timers, so a callback runs from the event
 * loop after the call that asked for it has returned. The answer is copied at call time, so
 * changing the script afterwards affects only later requests.
 */
#include "support/RecordingNotifications.h"

#include <QTimer>

void RecordingNotifications::requestAuthorization(int options, AuthorizationCallback answer)
{
    ++authorizationRequests;
    authorizationOptions = options;
    calls << QStringLiteral("authorize:%1").arg(options);
    const AuthorizationAnswer reply = authorization;
    QTimer::singleShot(0, this, [answer, reply] { answer(reply); });
}

void RecordingNotifications::add(const Request &request, AddCallback done)
{
    calls << QStringLiteral("add:") + request.identifier;
    const std::optional<QString> error = addError;
    // A failing add leaves pending untouched; a repeated identifier replaces its earlier request.
    if (!error)
        pending.insert(request.identifier, request);
    QTimer::singleShot(0, this, [done, error] { done(error); });
}

void RecordingNotifications::removePending(const QStringList &identifiers)
{
    calls << QStringLiteral("removePending:") + identifiers.join(',');
    for (const QString &identifier : identifiers)
        pending.remove(identifier);
}

void RecordingNotifications::removeDelivered(const QStringList &identifiers)
{
    calls << QStringLiteral("removeDelivered:") + identifiers.join(',');
    // Each deliver appends, so one identifier can be listed several times; all its entries go.
    for (const QString &identifier : identifiers)
        delivered.removeAll(identifier);
}

void RecordingNotifications::deliver(const QString &identifier)
{
    if (pending.contains(identifier))
        delivered << identifier;
}
