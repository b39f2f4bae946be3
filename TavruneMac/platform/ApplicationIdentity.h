#pragma once

#include <QString>

// How the desktop knows Tavrune: the reverse-domain id names the desktop entry
// ("<id>.desktop"), the themed icon, the session-bus name and the notifications' hint.
namespace ApplicationIdentity {
inline const QString id = QStringLiteral("local.wendlow.Tavrune");
inline const QString name = QStringLiteral("Tavrune");
}   // namespace ApplicationIdentity
