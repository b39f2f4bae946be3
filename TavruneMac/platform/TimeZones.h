#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTimeZone>
#include <memory>
#include <unicode/timezone.h>

// Time zones with the system's rules. The system's tz database (read by QTimeZone) is
// kept current by the distribution, while the rules bundled with ICU date from its
// release; where the two differ (zones whose rules changed since) only the system's
// are right. Every zone the application resolves, for calendar arithmetic in ICU as
// much as for QDateTime, comes from here.
namespace TimeZones {
// Qt's ICU backend leaves some valid tz database names out of its list (the system's
// own "Etc/UTC" among them), so a name counts as known when a zone can be made from it.
bool isKnown(const QByteArray &identifier);
// The platform's list, with the system zone added when the list lacks it.
QStringList identifiers();

// The user's current zone: the one the date-formatting facility uses (ICU's default,
// taken from the system at start-up), else the system's, else "UTC".
QByteArray currentIdentifier();
// The zone of an identifier with the system's rules; invalid when unknown.
QTimeZone zone(const QByteArray &identifier);
// An ICU zone whose offsets and transitions are the system's for that identifier, for
// ICU calendars and date formats; none when unknown. Built once per identifier.
std::unique_ptr<icu::TimeZone> icuZone(const QByteArray &identifier);
// The same for the user's current zone (UTC when even that is unknown).
std::unique_ptr<icu::TimeZone> currentIcuZone();
}   // namespace TimeZones
