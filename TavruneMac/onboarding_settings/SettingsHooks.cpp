#include "onboarding_settings/SettingsHooks.h"

#include "platform/ICalendarEventStore.h"
#include "platform/VCardContactStore.h"

#include <QDesktopServices>

SettingsHooks SettingsHooks::system()
{
    SettingsHooks hooks;
    hooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    hooks.privacyPolicyUrl = QStringLiteral(TAVRUNE_PRIVACY_POLICY_URL);
    hooks.termsOfUseUrl = QStringLiteral(TAVRUNE_TERMS_OF_USE_URL);
    hooks.supportUrl = QStringLiteral(TAVRUNE_SUPPORT_URL);
    hooks.contactsFolder = VCardContactStore::defaultFolder();
    hooks.calendarsFolder = ICalendarEventStore::defaultFolder();
    return hooks;
}
