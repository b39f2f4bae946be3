/*
 * Keeps a set of daily timed notification requests and shows them over D-Bus when their hour and
 * minute come. Adding a request saves it to the settings and arms a clock timer; when that fires,
 * the request is sent to the notification server, and a repeating one is armed again. The server's
 * reply gives an id, kept under the request's identifier so that later clicks, closings and
 * removals can be matched. Saved requests are armed again at construction. Each timer carries a
 * generation number, and a timer whose number is no longer current does nothing.
 */
#include "platform/FreedesktopNotifications.h"

#include "platform/ApplicationIdentity.h"
#include "platform/DailyTriggerSchedule.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace {
constexpr double unixOffsetSeconds = 978307200.0;   // 1970 to 2001, as TimePoint counts

bool noService(const QDBusError &error)
{
    // These errors mean that no server can be reached, which requestAuthorization answers as a
    // refusal; other errors are passed on as failures with their message.
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer
           || error.type() == QDBusError::Disconnected;
}
}

FreedesktopNotifications::FreedesktopNotifications(Clock &clock, QDBusConnection bus, QTimeZone deviceZone,
                                                   QString serviceName, QObject *parent)
    : QObject(parent), m_clock(clock), m_bus(std::move(bus)), m_service(std::move(serviceName)),
      m_deviceZone(std::move(deviceZone))
{
    // Both signals bring the server's id, not our identifier, so the slots look it up among the
    // delivered notifications.
    m_bus.connect(m_service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(forgetClosed(uint, uint)));
    m_bus.connect(m_service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    loadPending();
}

void FreedesktopNotifications::loadPending()
{
    // Written by this class, but read as untrusted: a malformed entry is dropped.
    const QJsonDocument document = QJsonDocument::fromJson(QSettings().value(settingsKey).toByteArray());
    // Missing or unreadable settings give an empty array, so nothing is loaded.
    const QJsonArray entries = document.array();
    for (const QJsonValue &value : entries) {
        // The cap counts accepted entries; malformed ones do not use it up.
        if (m_pending.size() >= maxStoredRequests)
            break;
        const QJsonObject o = value.toObject();
        const QJsonValue zone = o.value(QStringLiteral("timeZone"));
        if (!o.value(QStringLiteral("identifier")).isString() || !o.value(QStringLiteral("title")).isString()
            || !o.value(QStringLiteral("body")).isString() || !o.value(QStringLiteral("defaultSound")).isBool()
            || !o.value(QStringLiteral("hour")).isDouble() || !o.value(QStringLiteral("minute")).isDouble()
            || !o.value(QStringLiteral("repeats")).isBool() || !(zone.isUndefined() || zone.isString()))
            continue;
        Request request;
        request.identifier = o.value(QStringLiteral("identifier")).toString();
        request.title = o.value(QStringLiteral("title")).toString();
        request.body = o.value(QStringLiteral("body")).toString();
        request.defaultSound = o.value(QStringLiteral("defaultSound")).toBool();
        // A number that is not whole, such as 9.5, becomes -1, which the nextFireMs check below
        // rejects along with hours like 24.
        request.trigger.hour = o.value(QStringLiteral("hour")).toInteger(-1);
        request.trigger.minute = o.value(QStringLiteral("minute")).toInteger(-1);
        if (zone.isString())
            request.trigger.timeZone = zone.toString();
        request.trigger.repeats = o.value(QStringLiteral("repeats")).toBool();
        if (request.identifier.isEmpty() || !DailyTriggerSchedule::nextFireMs(request.trigger, nowMs(), m_deviceZone))
            continue;
        m_pending.insert(request.identifier, Pending{request, 0, 0});
        arm(request.identifier, nowMs());
    }
}

void FreedesktopNotifications::savePending() const
{
    // The due instant is not saved; loading works it out afresh from the current time. A 9:00
    // request missed while the program was not running and loaded at 10:00 therefore fires at 9:00
    // the next day, even if it does not repeat.
    QJsonArray entries;
    for (const Pending &pending : m_pending) {
        const Request &r = pending.request;
        QJsonObject o{{QStringLiteral("identifier"), r.identifier},
                      {QStringLiteral("title"), r.title},
                      {QStringLiteral("body"), r.body},
                      {QStringLiteral("defaultSound"), r.defaultSound},
                      {QStringLiteral("hour"), r.trigger.hour},
                      {QStringLiteral("minute"), r.trigger.minute},
                      {QStringLiteral("repeats"), r.trigger.repeats}};
        if (r.trigger.timeZone)
            o.insert(QStringLiteral("timeZone"), *r.trigger.timeZone);
        entries.append(o);
    }
    QSettings settings;
    if (entries.isEmpty())
        settings.remove(settingsKey);
    else
        settings.setValue(settingsKey, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

FreedesktopNotifications::~FreedesktopNotifications()
{
    // The timer callbacks hold a bare pointer to this object, so none may stay scheduled.
    for (const Pending &pending : std::as_const(m_pending))
        m_clock.cancel(pending.timer);
}

qint64 FreedesktopNotifications::nowMs() const
{
    // The clock counts seconds from 2001 and the schedule milliseconds from 1970: a clock value of
    // 0 becomes 978307200000.
    return qint64((m_clock.now() + unixOffsetSeconds) * 1000.0);
}

void FreedesktopNotifications::requestAuthorization(int, AuthorizationCallback answer)
{
    QPointer<FreedesktopNotifications> self(this);
    if (!m_bus.isConnected()) {
        // Answers from the event loop, so the callback does not run inside this call on this path
        // either.
        QTimer::singleShot(0, this, [answer] { answer({AuthorizationAnswer::Kind::Refused, {}}); });
        return;
    }
    // Asking for the capabilities only tests whether a server answers: any valid reply counts as
    // granted, and its content is not used.
    const auto call = QDBusMessage::createMethodCall(m_service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError())
            answer({AuthorizationAnswer::Kind::Granted, {}});
        else if (noService(reply.error()))
            answer({AuthorizationAnswer::Kind::Refused, {}});
        else
            answer({AuthorizationAnswer::Kind::Failed, reply.error().message()});
    });
}

void FreedesktopNotifications::add(const Request &request, AddCallback done)
{
    // Stays empty on success. A rejected request changes nothing, so a pending one with the same
    // identifier keeps its timer.
    std::optional<QString> error;
    if (request.identifier.isEmpty())
        error = QStringLiteral("A notification request needs an identifier.");
    else if (!DailyTriggerSchedule::nextFireMs(request.trigger, nowMs(), m_deviceZone))
        error = QStringLiteral("The trigger names no time of day.");
    if (!error) {
        // A request with a known identifier replaces the old one, whose timer must go first or its
        // handle would be lost.
        if (const auto old = m_pending.constFind(request.identifier); old != m_pending.constEnd())
            m_clock.cancel(old->timer);
        m_pending.insert(request.identifier, Pending{request, 0, 0});
        arm(request.identifier, nowMs());
        savePending();
    }
    QTimer::singleShot(0, this, [done, error] { done(error); });
}

void FreedesktopNotifications::arm(const QString &identifier, qint64 afterMs)
{
    auto it = m_pending.find(identifier);
    if (it == m_pending.end())
        return;
    // The next firing lies strictly after afterMs, so passing the instant just fired moves on to
    // the next day.
    const auto due = DailyTriggerSchedule::nextFireMs(it->request.trigger, afterMs, m_deviceZone);
    if (!due) {
        m_pending.erase(it);
        return;
    }
    // Makes earlier timers of this identifier stale: if the number goes from 3 to 4, a late
    // callback carrying 3 returns from fire without showing anything.
    const quint64 generation = ++m_generation[identifier];
    it->dueMs = *due;
    // The due time may already have passed when the delay is worked out; it is then 0, not
    // negative.
    it->timer = m_clock.schedule(std::max<qint64>(*due - nowMs(), 0), this,
                                 [this, identifier, generation] { fire(identifier, generation); });
}

void FreedesktopNotifications::fire(const QString &identifier, quint64 generation)
{
    auto it = m_pending.find(identifier);
    if (it == m_pending.end() || m_generation.value(identifier) != generation)
        return;
    const qint64 now = nowMs();
    if (now < it->dueMs) {
        // Woken early (timer slack, a changed clock): wait out the rest.
        const quint64 next = ++m_generation[identifier];
        // The due time stays as it was: woken 10 ms early, this waits 10 ms more, under a new
        // generation.
        it->timer = m_clock.schedule(it->dueMs - now, this, [this, identifier, next] { fire(identifier, next); });
        return;
    }
    // Copied, because arming changes the entry and a request that does not repeat is erased before
    // it is shown.
    const Request request = it->request;
    const qint64 due = it->dueMs;
    // With a 9:00 trigger and a sleep from Monday 8:00 to Thursday 10:00, one notification is
    // shown on Thursday and the next is due on Friday at 9:00. The saved request does not change,
    // so nothing is written.
    if (request.trigger.repeats) {
        // After a long sleep several firings may have passed: show one, then the next ahead.
        arm(identifier, std::max(now, due));
    } else {
        // Removed from the settings before it is shown, so a restart does not arm it again.
        m_pending.erase(it);
        savePending();
    }
    show(request);
}

void FreedesktopNotifications::show(const Request &request)
{
    // Without a connection the notification is dropped, not queued for later.
    if (!m_bus.isConnected())
        return;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notifyCall(m_service, request)), this);
    const QString identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // The id is known only from this reply. A repeating request can have several notifications
        // open, so one identifier may hold several ids.
        if (!reply.isError())
            m_delivered.insert(identifier, reply.value());
    });
}

void FreedesktopNotifications::deliver(const Request &request) { show(request); }

QDBusMessage FreedesktopNotifications::notifyCall(const QString &service, const Request &request)
{
    QVariantMap hints;
    // The hint is sent only to silence the notification; otherwise the sound is left to the
    // server.
    if (!request.defaultSound)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The server finds the name and icon of the application through its desktop entry.
    hints.insert(QStringLiteral("desktop-entry"), ApplicationIdentity::id);
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Actions go as pairs of key and label; the key comes back in actionInvoked when the user
    // opens the notification.
    const QStringList actions{defaultActionKey, openActionLabel};
    // Order and integer types must match the server's Notify signature, hence the explicit uint
    // and int. The 0 replaces no earlier notification, and -1 leaves the expiry to the server.
    call << appName << uint(0) << ApplicationIdentity::id << request.title << request.body << actions << hints
         << int(-1);
    return call;
}

void FreedesktopNotifications::removePending(const QStringList &identifiers)
{
    bool removed = false;
    for (const QString &identifier : identifiers) {
        if (const auto it = m_pending.constFind(identifier); it != m_pending.constEnd()) {
            m_clock.cancel(it->timer);
            m_pending.erase(it);
            // The counter outlives the entry, so an identifier added again later goes on from here
            // and cannot match an old timer.
            ++m_generation[identifier];
            removed = true;
        }
    }
    // Written once after the loop, and only if something was removed.
    if (removed)
        savePending();
}

void FreedesktopNotifications::removeDelivered(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        // The ids are taken before the entries are dropped. The entries go even without a
        // connection, when no close call can be sent.
        const QList<uint> ids = m_delivered.values(identifier);
        m_delivered.remove(identifier);
        if (!m_bus.isConnected())
            continue;
        for (const uint id : ids) {
            auto call = QDBusMessage::createMethodCall(m_service, path, interface, QStringLiteral("CloseNotification"));
            call << id;
            m_bus.asyncCall(call);
        }
    }
}

std::optional<qint64> FreedesktopNotifications::nextFireMs(const QString &identifier) const
{
    const auto it = m_pending.constFind(identifier);
    if (it == m_pending.constEnd())
        return std::nullopt;
    return it->dueMs;
}

std::optional<Notifications::Request> FreedesktopNotifications::pendingRequest(const QString &identifier) const
{
    const auto it = m_pending.constFind(identifier);
    if (it == m_pending.constEnd())
        return std::nullopt;
    return it->request;
}

void FreedesktopNotifications::actionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != defaultActionKey)
        return;
    // Searches by value, as the map is keyed by identifier. An id that was not recorded here, such
    // as another application's, matches nothing and is ignored.
    for (auto it = m_delivered.cbegin(); it != m_delivered.cend(); ++it) {
        if (it.value() == id) {
            emit opened(it.key());
            return;
        }
    }
}

void FreedesktopNotifications::forgetClosed(uint id, uint)
{
    // The reason for closing is ignored. Erasing hands back the next position, so the iterator
    // advances only when nothing was erased.
    for (auto it = m_delivered.begin(); it != m_delivered.end();) {
        if (it.value() == id)
            it = m_delivered.erase(it);
        else
            ++it;
    }
}
