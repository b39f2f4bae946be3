#include "platform/TimeZones.h"

#include <QTimeZone>

namespace TimeZones {

bool isKnown(const QByteArray &identifier)
{
    return !identifier.isEmpty() && (QTimeZone::isTimeZoneIdAvailable(identifier) || QTimeZone(identifier).isValid());
}

QStringList identifiers()
{
    const QList<QByteArray> available = QTimeZone::availableTimeZoneIds();
    QStringList out;
    out.reserve(available.size() + 1);
    const QByteArray system = QTimeZone::systemTimeZoneId();
    if (!available.contains(system) && isKnown(system))
        out << QString::fromUtf8(system);
    for (const QByteArray &id : available)
        out << QString::fromUtf8(id);
    return out;
}

} // namespace TimeZones
