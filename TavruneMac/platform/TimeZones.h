#pragma once

#include <QByteArray>
#include <QStringList>

// Time-zone identifiers the platform knows. Qt's ICU backend leaves some valid tz
// database names out of its list (the system's own "Etc/UTC" among them), so a name
// counts as known when a zone can be made from it.
namespace TimeZones {
bool isKnown(const QByteArray &identifier);
// The platform's list, with the system zone added when the list lacks it.
QStringList identifiers();
}
