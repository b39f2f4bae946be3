#pragma once

#include "platform/NearbyLink.h"

#include <QString>
#include <functional>

// Finding the link's peers on the local network (DNS-SD), apart from the link itself so
// that tests can put a fixed entry in its place. Events arrive on the owner's thread.
class NearbyDiscovery {
public:
    struct Service {
        QString name;       // the instance name, unique in the network
        QString address;    // numeric, with a scope for link-local IPv6
        quint16 port = 0;
        NearbyLink::DiscoveryInfo info;
    };

    struct Events {
        std::function<void(const Service &service)> found;
        std::function<void(const QString &name)> lost;
        std::function<void()> advertisingFailed;
        std::function<void()> browsingFailed;
    };

    // At most this many TXT entries are read from a remote service; the rest are ignored.
    static constexpr int maxInfoEntries = 16;

    virtual ~NearbyDiscovery() = default;

    virtual void setEvents(Events events) = 0;
    // serviceType is the DNS-SD type, e.g. "_wendlow._tcp".
    virtual void advertise(const QString &serviceType, const QString &name, quint16 port,
                           const NearbyLink::DiscoveryInfo &info) = 0;
    virtual void stopAdvertising() = 0;
    virtual void browse(const QString &serviceType) = 0;
    virtual void stopBrowsing() = 0;
};
