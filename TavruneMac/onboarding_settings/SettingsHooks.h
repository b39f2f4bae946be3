#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// The settings window's reach outside the model: the desktop's notification centre for
// the daily check-in, opening addresses and folders, the deployment's web pages and the
// folders the Contacts and Calendar layers read. A hook left empty does nothing.
struct SettingsHooks {
    std::function<void(const QStringList &identifiers)> removePendingNotifications;
    std::function<void(const QStringList &identifiers)> removeDeliveredNotifications;
    // Whether something (a browser, a file manager) answered.
    std::function<bool(const QUrl &url)> openUrl;
    // Removes what an account deletion clears beyond the model's cache; the failure's text.
    std::function<std::optional<QString>()> clearDeviceRecords;

    // The maker's pages, settings of the deployment; empty when the build has none.
    QString privacyPolicyUrl;
    QString termsOfUseUrl;
    QString supportUrl;

    QString contactsFolder;
    QString calendarsFolder;

    // The desktop: addresses open in the default browser or file manager, the pages of
    // this build's configuration and the default Contacts and Calendars folders. The
    // notification hooks are left for the daily check-in to fill.
    static SettingsHooks system();

    // The records of this device that outlive a cache clear: the deletion journal and
    // receipt, and the pairing keys in the keyring. Tries them all; the first failure's text.
    static std::optional<QString> removeDeviceRecords();
};
