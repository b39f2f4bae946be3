#pragma once

#include "platform/NearbyDiscovery.h"

#include <QList>
#include <QObject>

// Discovery without the network: browsing reports a fixed list of services, and
// advertising only records what would have been published.
class StaticNearbyDiscovery final : public NearbyDiscovery {
public:
    void setEvents(Events events) override { m_events = std::move(events); }
    void advertise(const QString &serviceType, const QString &name, quint16 port,
                   const NearbyLink::DiscoveryInfo &info) override;
    void stopAdvertising() override { advertising = false; }
    void browse(const QString &serviceType) override;
    void stopBrowsing() override { browsing = false; }

    // Tells the owner, as the daemon would, that the advertisement failed.
    void reportAdvertisingFailed();

    // Reported (on the next turn of the event loop) by every browse.
    QList<Service> services;

    bool advertising = false;
    bool browsing = false;
    QString advertisedType;
    QString advertisedName;
    quint16 advertisedPort = 0;
    NearbyLink::DiscoveryInfo advertisedInfo;
    QString browsedType;

private:
    Events m_events;
    QObject m_context;
};
