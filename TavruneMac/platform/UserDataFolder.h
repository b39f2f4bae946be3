#pragma once

#include <QString>

// Where the user's own cards and calendars live: the user's data, not Tavrune's, so
// outside the private folder that backups skip. The user default `settingKey` names the
// folder when set; otherwise the vdir-style place in $XDG_DATA_HOME that command-line
// address books and calendars sync into, or, while that does not exist, the folder inside
// the private data folder that older versions read.
class UserDataFolder {
public:
    UserDataFolder() = delete;

    // For example ("contactsFolder", "contacts", "Wendlow/Contacts").
    static QString resolve(const QString &settingKey, const QString &dataName, const QString &legacyName);
};
