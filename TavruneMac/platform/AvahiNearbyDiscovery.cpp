/*
 * Publishes and finds services through Avahi, whose callbacks run on its own poll thread, and
 * reports the outcome as events on the owner's thread. A browse result starts a resolver, whose
 * answer is posted to the owner as a service with address, port and TXT entries. Found and lost
 * results carry the generation of their browse and are dropped if browsing has since stopped or
 * restarted. While the poll thread runs, the owner touches Avahi's objects only under the poll
 * lock; teardown stops the thread first instead.
 */
#include "platform/AvahiNearbyDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QHostAddress>
#include <QMetaObject>

namespace {

// A resolver's context: which discovery and which browse it belongs to.
struct ResolveContext {
    AvahiNearbyDiscovery *owner;
    quint64 generation;
};

NearbyLink::DiscoveryInfo readTxt(AvahiStringList *txt)
{
    NearbyLink::DiscoveryInfo info;
    int count = 0;
    // The limit counts entries read, not entries kept, so malformed and repeated ones use it up
    // too.
    for (AvahiStringList *entry = txt; entry && count < NearbyDiscovery::maxInfoEntries;
         entry = avahi_string_list_get_next(entry), ++count) {
        char *key = nullptr;
        char *value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(entry, &key, &value, &size) != 0)
            continue;
        const QString k = QString::fromUtf8(key);
        // The first occurrence of a key wins. A key without a value is kept, with a null string.
        if (!info.contains(k))
            info.insert(k, value ? QString::fromUtf8(value, qsizetype(size)) : QString());
        avahi_free(key);
        avahi_free(value);
    }
    return info;
}

// Runs on Avahi's thread. Whether the service was found or resolving failed, the first outcome
// ends the resolver: it and its context are freed here, so nothing may use either afterwards.
void resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
              const char *name, const char *, const char *, const char *, const AvahiAddress *address, uint16_t port,
              AvahiStringList *txt, AvahiLookupResultFlags, void *userdata)
{
    auto *context = static_cast<ResolveContext *>(userdata);
    if (event == AVAHI_RESOLVER_FOUND && address && name) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        QHostAddress host(QString::fromLatin1(text));
        // A link-local IPv6 address is usable only together with its interface: fe80::1 seen on
        // interface 3 becomes fe80::1%3.
        if (host.protocol() == QAbstractSocket::IPv6Protocol && host.isLinkLocal())
            host.setScopeId(QString::number(interface));
        NearbyDiscovery::Service service{QString::fromUtf8(name), host.toString(), port, readTxt(txt)};
        // Copied out, because the context may be deleted before the posted call runs.
        const quint64 generation = context->generation;
        context->owner->post([service, generation](AvahiNearbyDiscovery &self) {
            if (self.browseGeneration() == generation && self.events().found)
                self.events().found(service);
        });
    }
    delete context;
    avahi_service_resolver_free(resolver);
}

void browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char *name, const char *type, const char *domain, AvahiLookupResultFlags flags, void *userdata)
{
    auto *self = static_cast<AvahiNearbyDiscovery *>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        // Advertising and browsing share one client, so this flag marks what was published here,
        // and the owner does not find itself.
        if (flags & AVAHI_LOOKUP_RESULT_OUR_OWN)
            return;
        auto *context = new ResolveContext{self, self->browseGeneration()};
        // When no resolver could be made, no callback will come to delete the context.
        if (!avahi_service_resolver_new(self->client(), interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                        AvahiLookupFlags(0), resolved, context))
            delete context;
        return;
    }
    case AVAHI_BROWSER_REMOVE: {
        const QString lostName = QString::fromUtf8(name);
        const quint64 generation = self->browseGeneration();
        self->post([lostName, generation](AvahiNearbyDiscovery &d) {
            if (d.browseGeneration() == generation && d.events().lost)
                d.events().lost(lostName);
        });
        return;
    }
    case AVAHI_BROWSER_FAILURE:
        self->post([](AvahiNearbyDiscovery &d) {
            if (d.events().browsingFailed)
                d.events().browsingFailed();
        });
        return;
    default: return;
    }
}

void groupChanged(AvahiEntryGroup *, AvahiEntryGroupState state, void *userdata)
{
    // A name collision counts as a failure like any other; no second name is tried here.
    auto *self = static_cast<AvahiNearbyDiscovery *>(userdata);
    if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE)
        self->post([](AvahiNearbyDiscovery &d) {
            if (d.events().advertisingFailed)
                d.events().advertisingFailed();
        });
}

void clientChanged(AvahiClient *, AvahiClientState state, void *userdata)
{
    if (state != AVAHI_CLIENT_FAILURE)
        return;
    auto *self = static_cast<AvahiNearbyDiscovery *>(userdata);
    // Posted rather than called here, because clientFailed stops the poll thread, which that
    // thread cannot do to itself.
    self->post([](AvahiNearbyDiscovery &d) { d.clientFailed(); });
}

}   // namespace

AvahiNearbyDiscovery::AvahiNearbyDiscovery() : m_context(std::make_unique<QObject>()) {}

AvahiNearbyDiscovery::~AvahiNearbyDiscovery()
{
    // Stopping comes first, so no callback runs during the freeing and no lock is needed. The poll
    // goes last because the client was built on it.
    if (m_poll && m_pollRunning)
        avahi_threaded_poll_stop(m_poll);
    if (m_client)
        avahi_client_free(m_client);   // frees the group, browser and resolvers too
    if (m_poll)
        avahi_threaded_poll_free(m_poll);
}

void AvahiNearbyDiscovery::post(std::function<void(AvahiNearbyDiscovery &)> fn)
{
    // A queued call to a context that is gone is discarded, and the context goes only
    // after Avahi's thread has stopped.
    QMetaObject::invokeMethod(
        m_context.get(), [this, fn = std::move(fn)] { fn(*this); }, Qt::QueuedConnection);
}

bool AvahiNearbyDiscovery::ensureClient()
{
    if (m_client)
        return true;
    // A poll that clientFailed left stopped is used again with the new client.
    if (!m_poll)
        m_poll = avahi_threaded_poll_new();
    if (!m_poll)
        return false;
    int error = 0;
    // The poll thread is not running at this point, so the client can be made without the lock.
    // The thread starts only once there is a client to serve.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), clientChanged, this, &error);
    if (!m_client)
        return false;
    if (!m_pollRunning && avahi_threaded_poll_start(m_poll) < 0) {
        avahi_client_free(m_client);
        m_client = nullptr;
        return false;
    }
    m_pollRunning = true;
    return true;
}

void AvahiNearbyDiscovery::clientFailed()
{
    if (!m_client)
        return;
    // Noted before the fields are cleared, since they decide which failures to report below.
    const bool advertising = m_advertising;
    const bool browsing = m_browser != nullptr;
    avahi_threaded_poll_stop(m_poll);
    m_pollRunning = false;
    avahi_client_free(m_client);   // frees the group, browser and resolvers too
    m_client = nullptr;
    m_group = nullptr;
    m_browser = nullptr;
    m_advertising = false;
    // Found and lost results still queued from the dead browse no longer match and are dropped.
    ++m_browseGeneration;
    // Handlers run last, on cleared state, so one that starts advertising or browsing again gets a
    // new client.
    if (advertising && m_events.advertisingFailed)
        m_events.advertisingFailed();
    if (browsing && m_events.browsingFailed)
        m_events.browsingFailed();
}

void AvahiNearbyDiscovery::advertise(const QString &serviceType, const QString &name, quint16 port,
                                     const NearbyLink::DiscoveryInfo &info)
{
    bool ok = ensureClient();
    if (ok) {
        avahi_threaded_poll_lock(m_poll);
        // An existing group is emptied and filled again, so a second call replaces the published
        // service instead of adding another.
        if (m_group)
            avahi_entry_group_reset(m_group);
        else
            m_group = avahi_entry_group_new(m_client, groupChanged, this);
        AvahiStringList *txt = nullptr;
        for (auto it = info.constBegin(); it != info.constEnd(); ++it)
            txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
        ok = m_group
            && avahi_entry_group_add_service_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                    name.toUtf8().constData(), serviceType.toUtf8().constData(),
                                                    nullptr, nullptr, port, txt)
                == 0
            && avahi_entry_group_commit(m_group) == 0;
        // The list is freed here whether or not the service was added; with empty info it is still
        // null, which Avahi accepts.
        avahi_string_list_free(txt);
        avahi_threaded_poll_unlock(m_poll);
    }
    m_advertising = ok;
    // Posted, so the handler runs after this method has returned and not inside the caller's call.
    if (!ok)
        post([](AvahiNearbyDiscovery &d) {
            if (d.events().advertisingFailed)
                d.events().advertisingFailed();
        });
}

void AvahiNearbyDiscovery::stopAdvertising()
{
    m_advertising = false;
    if (!m_group)
        return;
    avahi_threaded_poll_lock(m_poll);
    // Withdraws the service but keeps the group for the next advertise.
    avahi_entry_group_reset(m_group);
    avahi_threaded_poll_unlock(m_poll);
}

void AvahiNearbyDiscovery::browse(const QString &serviceType)
{
    // Ends an earlier browse and moves to a new generation, even if connecting then fails.
    stopBrowsing();
    bool ok = ensureClient();
    if (ok) {
        avahi_threaded_poll_lock(m_poll);
        m_browser =
            avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType.toUtf8().constData(),
                                      nullptr, AvahiLookupFlags(0), browsed, this);
        ok = m_browser != nullptr;
        avahi_threaded_poll_unlock(m_poll);
    }
    if (!ok)
        post([](AvahiNearbyDiscovery &d) {
            if (d.events().browsingFailed)
                d.events().browsingFailed();
        });
}

void AvahiNearbyDiscovery::stopBrowsing()
{
    if (!m_poll) {
        // Without a poll there is no Avahi thread, so there is nothing to lock out.
        ++m_browseGeneration;
        return;
    }
    // Avahi's callbacks read the generation while holding this lock.
    avahi_threaded_poll_lock(m_poll);
    // A resolver begun under generation 4 may still answer after this makes it 5; its result is
    // then dropped on the owner's thread.
    ++m_browseGeneration;
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
    avahi_threaded_poll_unlock(m_poll);
}
