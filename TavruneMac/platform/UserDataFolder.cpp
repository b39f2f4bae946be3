/*
 * Picks a folder path without creating anything: a path stored in the settings wins outright, else
 * one of two places under the generic data location is taken, depending on which exists.
 */
#include "platform/UserDataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString UserDataFolder::resolve(const QString &settingKey, const QString &dataName, const QString &legacyName)
{
    QString chosen = QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")).value(settingKey).toString();
    if (!chosen.isEmpty()) {
        // With home "/home/u", "~/cards" becomes "/home/u/cards"; "~x/cards" isn't expanded and
        // ends up below home like other relative paths.
        if (chosen == QLatin1String("~") || chosen.startsWith(QLatin1String("~/")))
            chosen = QDir::homePath() + chosen.mid(1);
        return QDir::cleanPath(QDir::home().absoluteFilePath(chosen));
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString current = QDir::cleanPath(data + QLatin1Char('/') + dataName);
    const QString legacy = QDir::cleanPath(data + QLatin1Char('/') + legacyName);
    if (!QFileInfo(current).isDir() && QFileInfo(legacy).isDir())
        return legacy;
    return current;
}
