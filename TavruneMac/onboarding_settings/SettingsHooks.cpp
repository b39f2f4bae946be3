/*
 * Supplies the hooks that act on the real desktop: addresses go to QDesktopServices, pages come
 * from build macros, and folders from the contact and calendar stores. The device cleanup is
 * handed out as one of these hooks and can also be called directly.
 */
#include "onboarding_settings/SettingsHooks.h"

#include "core/SecureStore.h"
#include "deletion/DeletionController.h"
#include "deletion/DeletionJournal.h"
#include "platform/ICalendarEventStore.h"
#include "platform/VCardContactStore.h"

#include "sync/PeerSync.h"

#include <QDesktopServices>

SettingsHooks SettingsHooks::system()
{
    SettingsHooks hooks;
    hooks.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    hooks.clearDeviceRecords = &SettingsHooks::removeDeviceRecords;
    hooks.privacyPolicyUrl = QStringLiteral(TAVRUNE_PRIVACY_POLICY_URL);
    hooks.termsOfUseUrl = QStringLiteral(TAVRUNE_TERMS_OF_USE_URL);
    hooks.supportUrl = QStringLiteral(TAVRUNE_SUPPORT_URL);
    hooks.contactsFolder = VCardContactStore::defaultFolder();
    hooks.calendarsFolder = ICalendarEventStore::defaultFolder();
    return hooks;
}

std::optional<QString> SettingsHooks::removeDeviceRecords()
{
    std::optional<QString> first;
    auto keep = [&first](const SecureStore::Outcome &outcome) {
        // An outcome that holds a value is a failure. If the second and fourth removals fail, the
        // second one's description is returned and the other is dropped; an empty result means
        // that none reported a failure.
        if (outcome && !first)
            first = outcome->description;
    };
    keep(SecureStore::remove(QString::fromLatin1(DeletionJournal::fileName)));
    keep(SecureStore::remove(DeletionController::fileName));
    keep(SecureStore::deleteItem(PeerSync::pairingAccount));
    keep(SecureStore::deleteItem(PeerSync::pairedMacAccount));
    return first;
}
