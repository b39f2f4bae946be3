#pragma once

#include <QString>
#include <optional>

// The texts of the user timer and service that carry the daily reminder through the
// systemd user manager. Nothing from outside reaches a unit file unchecked: a zone that
// systemd would not read is left out, and a program path it would not run is refused.
namespace SystemdUnits {
// Named after the program, so `systemctl --user list-timers` shows whose timer it is.
inline const QString timerName = QStringLiteral("tavrune-checkin.timer");
inline const QString serviceName = QStringLiteral("tavrune-checkin.service");

// The identifier when systemd accepts it as a calendar's zone (its own rule: letters,
// digits, "-", "_", "+", single "/" between names, and a tz file of that name in the
// system's zone database, or "UTC"); none otherwise.
std::optional<QString> calendarZone(const std::optional<QString> &identifier);

// "*-*-* HH:MM:00", followed by the zone when systemd accepts it.
QString calendarExpression(int hour, int minute, const std::optional<QString> &zone);

// The timer: fires every day at the time, skips the days it missed, enabled by timers.target.
QString timerUnit(int hour, int minute, const std::optional<QString> &zone);

// The service running `program` with `argument`; none when the path cannot be written
// so that systemd runs it (not absolute, control characters, quotes or backslashes).
std::optional<QString> serviceUnit(const QString &program, const QString &argument);
}   // namespace SystemdUnits
