/*
 * Stands in for discovery by keeping the last advertisement in public fields and replaying
 * services through the owner's found event.
 */
#include "support/StaticNearbyDiscovery.h"

#include <QMetaObject>

void StaticNearbyDiscovery::advertise(const QString &serviceType, const QString &name, quint16 port,
                                      const NearbyLink::DiscoveryInfo &info)
{
    advertising = true;
    advertisedType = serviceType;
    advertisedName = name;
    advertisedPort = port;
    advertisedInfo = info;
}

void StaticNearbyDiscovery::browse(const QString &serviceType)
{
    browsing = true;
    browsedType = serviceType;
    // Queued, so browse returns before anything is reported. The list is read at delivery, so
    // services added in between are included, and a stopBrowsing before then suppresses the
    // report.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            if (!browsing)
                return;
            for (const Service &service : services)
                if (m_events.found)
                    m_events.found(service);
        },
        Qt::QueuedConnection);
}

void StaticNearbyDiscovery::reportAdvertisingFailed()
{
    advertising = false;
    if (m_events.advertisingFailed)
        m_events.advertisingFailed();
}
