#pragma once

#include "platform/NearbyDiscovery.h"

#include <QObject>
#include <memory>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiServiceBrowser;

// DNS-SD through the Avahi daemon. Avahi runs its own thread; its results are handed to
// the owner's thread. The daemon is reached only when advertising or browsing starts.
class AvahiNearbyDiscovery final : public NearbyDiscovery {
public:
    AvahiNearbyDiscovery();
    ~AvahiNearbyDiscovery() override;

    void setEvents(Events events) override { m_events = std::move(events); }
    void advertise(const QString &serviceType, const QString &name, quint16 port,
                   const NearbyLink::DiscoveryInfo &info) override;
    void stopAdvertising() override;
    void browse(const QString &serviceType) override;
    void stopBrowsing() override;

    // Called on Avahi's thread; hands the work to the owner's thread.
    void post(std::function<void(AvahiNearbyDiscovery &)> fn);
    quint64 browseGeneration() const { return m_browseGeneration; }
    AvahiClient *client() const { return m_client; }
    Events &events() { return m_events; }
    // The daemon went away: forget the client, so the next start connects anew, and
    // report a failure for what was running.
    void clientFailed();

private:
    bool ensureClient();

    Events m_events;
    std::unique_ptr<QObject> m_context;
    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    AvahiEntryGroup *m_group = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    quint64 m_browseGeneration = 0;
    bool m_pollRunning = false;
    bool m_advertising = false;
};
