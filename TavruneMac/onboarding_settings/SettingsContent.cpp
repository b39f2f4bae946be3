/*
 * Holds the settings window's state and turns its controls into calls on the model, the model's
 * services and the cloud account. Signals from those objects and the setters here end in the
 * single changed() signal, which carries no detail, so a listener has to read the state again.
 * Account requests finish through callbacks: the busy flag goes up before the request and comes
 * down in the callback. Those callbacks hold QPointers, because the content may be destroyed
 * before the answer arrives.
 */
#include "onboarding_settings/SettingsContent.h"

#include "core/AppModel.h"
#include "core/ContactsService.h"
#include "replying/CalendarService.h"
#include "sync/PeerSync.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

SettingsContent::SettingsContent(AppModel &model, std::optional<QString> initialSection, SettingsCloudAccount *cloud,
                                 SettingsHooks hooks, QObject *parent)
    : QObject(parent), m_model(model), m_initialSection(std::move(initialSection)), m_cloud(cloud),
      m_hooks(std::move(hooks))
{
    // From here on m_cloud is non-null, which the other methods rely on when they dereference it
    // unchecked. m_ownCloud owns the fallback; an account passed in stays owned by the caller.
    if (!m_cloud) {
        m_ownCloud = SettingsCloudAccount::unconfigured();
        m_cloud = m_ownCloud.get();
    }
    auto forward = [this] { emit changed(); };
    QObject::connect(&m_model, &AppModel::profileChanged, this, forward);
    QObject::connect(&m_model, &AppModel::demoChanged, this, forward);
    QObject::connect(&m_model, &AppModel::snapshotChanged, this, forward);
    QObject::connect(&m_model, &AppModel::assessmentsChanged, this, forward);
    QObject::connect(m_cloud, &SettingsCloudAccount::changed, this, forward);
    // The model may have no sync, contacts or calendar service. The lookup for these connections
    // happens once, here, so a service the model gained later would not trigger changed().
    if (PeerSync *sync = m_model.sync()) {
        QObject::connect(sync, &PeerSync::statusChanged, this, forward);
        QObject::connect(sync, &PeerSync::pairingCodeChanged, this, forward);
    }
    if (ContactsService *contacts = m_model.contacts()) {
        QObject::connect(contacts, &ContactsService::connectingChanged, this, forward);
        QObject::connect(contacts, &ContactsService::statusChanged, this, forward);
    }
    if (CalendarService *calendar = m_model.calendar()) {
        // The loop compiles because these signals share one member-pointer type. A signal with
        // different parameters needs its own connect call.
        for (auto signal : {&CalendarService::calendarsChanged, &CalendarService::selectedIDsChanged,
                            &CalendarService::authorizedChanged, &CalendarService::connectingChanged,
                            &CalendarService::errorChanged, &CalendarService::preferencesChanged})
            QObject::connect(calendar, signal, this, forward);
    }
}

SettingsContent::~SettingsContent() = default;

void SettingsContent::appeared()
{
    // Both flags are overwritten, so with no initial section, or an unknown one, both sections
    // close: an empty optional equals neither name.
    m_devicesExpanded = m_initialSection == devicesSection;
    m_calendarExpanded = m_initialSection == calendarSection;
    emit changed();
}

// Screen state ------------------------------------------------------------------------------

void SettingsContent::setFlag(bool &flag, bool on)
{
    // Staying silent on an unchanged value keeps a control that writes back what it was just shown
    // from setting off another round of changed().
    if (flag == on)
        return;
    flag = on;
    emit changed();
}

void SettingsContent::setConfirmAccountDelete(bool on) { setFlag(m_confirmAccountDelete, on); }
void SettingsContent::setShowAccountSignIn(bool on) { setFlag(m_showAccountSignIn, on); }
void SettingsContent::setRevealKey(bool on) { setFlag(m_revealKey, on); }
void SettingsContent::setShowDeletionActivity(bool on) { setFlag(m_showDeletionActivity, on); }
void SettingsContent::setConfirmErase(bool on) { setFlag(m_confirmErase, on); }
void SettingsContent::setDevicesExpanded(bool on) { setFlag(m_devicesExpanded, on); }
void SettingsContent::setCalendarExpanded(bool on) { setFlag(m_calendarExpanded, on); }
void SettingsContent::setPrivacyExpanded(bool on) { setFlag(m_privacyExpanded, on); }
void SettingsContent::setDataExpanded(bool on) { setFlag(m_dataExpanded, on); }
void SettingsContent::setAccountBusy(bool on) { setFlag(m_accountBusy, on); }

void SettingsContent::setAccountNotice(const QString &text)
{
    // Unlike setFlag, this emits even when the text is the same.
    m_accountNotice = text;
    emit changed();
}

// Texts --------------------------------------------------------------------------------------

QString SettingsContent::profileLine(const OnboardingProfile &profile)
{
    const QString name = profile.fullName();
    return name.isEmpty() ? QStringLiteral("Personalize your starting point") : name;
}

QString SettingsContent::calendarSubtitle(bool authorized, qsizetype selectedCount)
{
    if (!authorized)
        return QStringLiteral("Connect to find free times");
    return QString::number(selectedCount) + QStringLiteral(" calendars selected");
}

QString SettingsContent::calendarButtonText(bool connecting, bool authorized)
{
    // Connecting takes precedence, so a reload by an already authorized calendar also shows the
    // progress text.
    if (connecting)
        return QStringLiteral("Connecting\u2026");
    return authorized ? QStringLiteral("Reload calendars") : QStringLiteral("Connect Calendar");
}

QString SettingsContent::contactsButtonText(bool connecting)
{
    return connecting ? QStringLiteral("Connecting to Contacts\u2026") : QStringLiteral("Use names & photos from Contacts");
}

QString SettingsContent::keyText(const QString &pairingCode)
{
    return pairingCode.isEmpty() ? noKeyYet : pairingCode;
}

SettingsContent::DemoCard SettingsContent::demoCard(bool demo)
{
    if (demo)
        return {QStringLiteral("Ready to connect your inbox?"), QStringLiteral("Leave the sample inbox")};
    return {QStringLiteral("Take a look around"), QStringLiteral("Explore with sample conversations")};
}

QString SettingsContent::timeZoneLine(const QString &zoneIdentifier)
{
    return QStringLiteral("Time zone: ") + zoneIdentifier
           + QStringLiteral(". Availability reflects your device\u2019s last Calendar sync. Events are added only after "
                            "you confirm; no invitations are sent.");
}

SettingsContent::StepperRange SettingsContent::range(Stepper stepper)
{
    // Start and Finish count whole hours, Length and Buffer minutes. There is no default case, so
    // compilers can warn when a new Stepper value is left out.
    switch (stepper) {
    case Stepper::Start: return {0, 23, 1};
    case Stepper::Finish: return {1, 24, 1};
    case Stepper::Length: return {15, 180, 15};
    case Stepper::Buffer: return {0, 90, 5};
    }
    // Reached only by a value outside the enum. Together with the 0 from value(), this range makes
    // step() clamp to 0 and change nothing.
    return {0, 0, 1};
}

qint64 SettingsContent::value(Stepper stepper, const SchedulingPreferences &preferences)
{
    switch (stepper) {
    case Stepper::Start: return preferences.startHour;
    case Stepper::Finish: return preferences.endHour;
    case Stepper::Length: return preferences.durationMinutes;
    case Stepper::Buffer: return preferences.bufferMinutes;
    }
    return 0;
}

QString SettingsContent::stepperLabel(Stepper stepper, const SchedulingPreferences &preferences)
{
    // For example, a startHour of 9 gives "Start at 9:00" and a bufferMinutes of 15 gives "15
    // minute buffer".
    const QString number = QString::number(value(stepper, preferences));
    switch (stepper) {
    case Stepper::Start: return QStringLiteral("Start at ") + number + QStringLiteral(":00");
    case Stepper::Finish: return QStringLiteral("Finish at ") + number + QStringLiteral(":00");
    case Stepper::Length: return number + QStringLiteral(" minute plans");
    case Stepper::Buffer: return number + QStringLiteral(" minute buffer");
    }
    return number;
}

std::optional<QUrl> SettingsContent::webAddress(const QString &text)
{
    // Surrounding spaces are dropped before strict parsing. Empty text, a relative path, an http
    // address without a host, and other schemes such as file: or mailto: all give nullopt, so
    // openLink never hands them to the desktop.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

QString SettingsContent::profileLine() const { return profileLine(m_model.profile()); }

QString SettingsContent::devicesSubtitle() const
{
    // Without a sync service the subtitle is empty.
    return m_model.sync() ? m_model.sync()->status() : QString();
}

QString SettingsContent::calendarSubtitle() const
{
    const CalendarService *calendar = m_model.calendar();
    // A missing calendar service reads as not authorized, which selects the "Connect to find free
    // times" text.
    return calendarSubtitle(calendar && calendar->authorized(), calendar ? calendar->selectedIDs().size() : 0);
}

bool SettingsContent::showsSignedInRows() const { return m_cloud->isSignedIn(); }

// Never true together with showsSignedInRows(). Both are false when the cloud is not configured
// and there is no session.
bool SettingsContent::showsSignInButton() const { return m_cloud->isConfigured() && !m_cloud->isSignedIn(); }

QString SettingsContent::accountLine() const
{
    const auto email = m_cloud->email();
    // A session may have no address, or an empty one; the fixed text keeps the line from being
    // blank.
    return email && !email->isEmpty() ? *email : QStringLiteral("Verified account");
}

std::optional<QUrl> SettingsContent::linkAddress(Link link) const
{
    switch (link) {
    case Link::PrivacyPolicy: return webAddress(m_hooks.privacyPolicyUrl);
    case Link::TermsOfUse: return webAddress(m_hooks.termsOfUseUrl);
    case Link::Support: return webAddress(m_hooks.supportUrl);
    }
    return std::nullopt;
}

bool SettingsContent::readMessagesEnabled() const { return !m_model.demo(); }

QString SettingsContent::messagesGuidance() const
{
    return QStringLiteral("Tavrune reads the Messages database at %1. Linux has no Full Disk Access switch: your "
                          "account needs permission to read that file and its folder. Then choose Read Messages now.")
        .arg(QDir::toNativeSeparators(m_model.messagesDatabasePath()));
}

QString SettingsContent::contactsGuidance() const
{
    return QStringLiteral("Names and photos come from the vCard files (.vcf) in %1. Access is your consent inside "
                          "Tavrune, given with the button above.")
        .arg(QDir::toNativeSeparators(m_hooks.contactsFolder));
}

QString SettingsContent::calendarsGuidance() const
{
    return QStringLiteral("Calendars are the .ics files in %1, one calendar per file. Put or export your calendars "
                          "there, then return here and choose Reload calendars.")
        .arg(QDir::toNativeSeparators(m_hooks.calendarsFolder));
}

// Profile and account -------------------------------------------------------------------------

void SettingsContent::removeCheckIn(bool delivered) const
{
    // Either hook may be unset and is then skipped. The delivered flag extends the removal from
    // pending reminders to ones already shown.
    const QStringList ids{checkInIdentifier};
    if (m_hooks.removePendingNotifications)
        m_hooks.removePendingNotifications(ids);
    if (delivered && m_hooks.removeDeliveredNotifications)
        m_hooks.removeDeliveredNotifications(ids);
}

void SettingsContent::editProfile()
{
    // Works on a copy, and stores the changed step before onboarding is shown, so onboarding finds
    // it in the model. This uses setProfile, not saveProfile, so there is no failure to handle.
    OnboardingProfile profile = m_model.profile();
    profile.step = 1;
    m_model.setProfile(profile);
    m_model.setShowOnboarding(true);
}

void SettingsContent::turnOffCheckIn() { removeCheckIn(true); }

void SettingsContent::deleteLocalProfile()
{
    // saveProfile returns a failure, so a true result means the save did not work. The method then
    // stops with the reminder and the onboarding flag untouched, and shows a fixed text in place
    // of the returned reason.
    if (m_model.saveProfile(OnboardingProfile())) {
        m_model.setError(profileClearFailed);
        return;
    }
    removeCheckIn(false);
    m_model.setShowOnboarding(true);
}

void SettingsContent::signedIn(const OnboardingProfile &profile)
{
    // If the profile cannot be saved, the reason appears as the account notice and onboarding
    // stays as it was.
    if (auto failure = m_model.saveProfile(profile)) {
        setAccountNotice(*failure);
        return;
    }
    m_model.setShowOnboarding(true);
}

void SettingsContent::signOut()
{
    if (m_accountBusy)
        return;
    // Must come before the request: the unconfigured account answers inside the call, and raising
    // the flag afterwards would leave it set for good.
    setAccountBusy(true);
    QPointer<SettingsContent> self(this);
    QPointer<SettingsCloudAccount> cloud(m_cloud);
    // Taken before the request so that the callback can tell a session lost during the call from
    // one that never existed. The unconfigured account, for instance, fails with this false, and
    // its message is shown unchanged.
    const bool wasSignedIn = m_cloud->isSignedIn();
    m_cloud->signOut([self, cloud, wasSignedIn](std::optional<QString> failure) {
        if (!self)
            return;
        // A failure with the session gone: signed out here, unconfirmed by the service.
        if (failure && wasSignedIn && cloud && !cloud->isSignedIn())
            self->setAccountNotice(signOutUnconfirmedNotice.arg(*failure));
        else
            self->setAccountNotice(failure.value_or(signedOutNotice));
        self->setAccountBusy(false);
    });
}

void SettingsContent::requestAccountDeletion()
{
    // Checked again in confirmAccountDeletion(), since another request may start while the dialog
    // is open.
    if (!m_accountBusy)
        setConfirmAccountDelete(true);
}

void SettingsContent::confirmAccountDeletion()
{
    // The dialog closes first, even when a running request makes the method return right after.
    setConfirmAccountDelete(false);
    if (m_accountBusy)
        return;
    setAccountBusy(true);
    // The task runs to its end even when the window has closed meanwhile; only the
    // window's own notice and busy flag are skipped then.
    QPointer<SettingsContent> self(this);
    // The callback must reach the model without going through this object, which may be gone by
    // then.
    QPointer<AppModel> model(&m_model);
    QPointer<SettingsCloudAccount> cloud(m_cloud);
    const bool wasSignedIn = m_cloud->isSignedIn();
    // Copied by value because m_hooks is destroyed together with the content, while the cleanup
    // below still needs the hooks.
    const SettingsHooks hooks = m_hooks;
    m_cloud->deleteAccount([self, model, cloud, wasSignedIn, hooks](std::optional<QString> failure) {
        // Every way out of the callback ends here, so the busy flag is cleared on success and
        // failure alike. Once the content is gone it does nothing.
        auto finish = [self](const QString &notice) {
            if (!self)
                return;
            self->setAccountNotice(notice);
            self->setAccountBusy(false);
        };
        // After a failure no local data is cleared. If the session survived, the reason is shown
        // alone; if it was lost during the call, the longer notice wraps it.
        if (failure) {
            // Unconfirmed, the account may still hold the profile: only the session went.
            const bool signedOut = wasSignedIn && cloud && !cloud->isSignedIn();
            finish(signedOut ? deletionUnconfirmedNotice.arg(*failure) : *failure);
            return;
        }
        // Without the model there is nothing to clear through; the empty notice just ends the
        // request.
        if (!model) {
            finish(QString());
            return;
        }
        // Everything the confirmation promised for this device; the first failure is told.
        model->clearCache();
        // The cache step reports through the model's error, read here so that it ranks ahead of
        // later failures. The records hook still runs after a cache failure, but its own failure
        // is kept only if none came before.
        std::optional<QString> notCleared = model->error();
        if (hooks.clearDeviceRecords) {
            if (auto recordsFailure = hooks.clearDeviceRecords(); recordsFailure && !notCleared)
                notCleared = recordsFailure;
        }
        // A failed profile save ends the cleanup with reminders and onboarding untouched, whereas
        // a cache or records failure lets the rest go on. If the cache fails with A and the save
        // with B, the notice names A.
        if (auto saveFailure = model->saveProfile(OnboardingProfile())) {
            finish(deletedNotClearedNotice.arg(notCleared.value_or(*saveFailure)));
            return;
        }
        // Repeats the work of removeCheckIn(true) on the copied hooks, because that method needs a
        // living content.
        const QStringList ids{checkInIdentifier};
        if (hooks.removePendingNotifications)
            hooks.removePendingNotifications(ids);
        if (hooks.removeDeliveredNotifications)
            hooks.removeDeliveredNotifications(ids);
        model->setShowOnboarding(true);
        finish(notCleared ? deletedNotClearedNotice.arg(*notCleared) : accountDeletedNotice);
    });
}

void SettingsContent::openLink(Link link)
{
    // Does nothing if the address is missing or rejected by webAddress(), or if no opener is set.
    if (auto url = linkAddress(link); url && m_hooks.openUrl)
        m_hooks.openUrl(*url);
}

// Messages and devices --------------------------------------------------------------------------

void SettingsContent::readMessagesNow()
{
    if (readMessagesEnabled())
        m_model.refresh();
}

void SettingsContent::startSharing()
{
    // Leaves the sample inbox before hosting starts; this happens even when there is no sync
    // service.
    if (m_model.demo())
        m_model.exitDemo();
    if (m_model.sync())
        m_model.sync()->startHosting();
}

void SettingsContent::replacePairingKey()
{
    if (m_model.sync())
        m_model.sync()->replacePairingKey();
}

void SettingsContent::connectContacts()
{
    ContactsService *contacts = m_model.contacts();
    if (!contacts)
        return;
    // Read before connect(), which may change it. Afterwards it tells a connection that was
    // already running from one this call began.
    const bool alreadyRunning = contacts->connecting();
    contacts->connect();
    QPointer<AppModel> model(&m_model);
    // Refreshes at once if the connection ended within connect(), or if an earlier one is still
    // running; in that second case no further one-time handler is added.
    if (alreadyRunning || !contacts->connecting()) {
        m_model.refresh();
        return;
    }
    // Read the inbox again once the names are in.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(contacts, &ContactsService::connectingChanged, contacts,
                                   [model, connection](bool connecting) {
                                       // A change to true is not the end of the attempt, so the
                                       // handler stays connected and waits for false.
                                       if (connecting)
                                           return;
                                       QObject::disconnect(*connection);
                                       if (model)
                                           model->refresh();
                                   });
}

void SettingsContent::openDeletionActivity() { setShowDeletionActivity(true); }

void SettingsContent::disconnectNearbySync()
{
    if (m_model.sync())
        m_model.sync()->stop();
}

QString SettingsContent::folderPath(Folder folder) const
{
    switch (folder) {
    // The model gives the path of the database file; its parent folder is what can be shown.
    case Folder::Messages: return QFileInfo(m_model.messagesDatabasePath()).absolutePath();
    case Folder::Contacts: return m_hooks.contactsFolder;
    case Folder::Calendars: return m_hooks.calendarsFolder;
    }
    return {};
}

// The enum value is the index, so the array in the header must grow if a Folder is added.
QString SettingsContent::folderNotice(Folder folder) const { return m_folderNotices[std::size_t(folder)]; }

void SettingsContent::openFolder(Folder folder)
{
    const QString path = folderPath(folder);
    const QString shown = QDir::toNativeSeparators(path);
    // Stays empty on success, which clears an earlier notice. The checks run in order: unset path,
    // missing folder, then the opening itself, which happens inside the last condition and is
    // therefore never tried for the first two.
    QString notice;
    if (path.isEmpty())
        notice = folderUnset;
    else if (!QFileInfo(path).isDir())
        notice = folderMissing.arg(shown);
    // A desktop without a file manager (or one that refuses) answers false.
    else if (!m_hooks.openUrl || !m_hooks.openUrl(QUrl::fromLocalFile(path)))
        notice = folderNotOpened.arg(shown);
    QString &kept = m_folderNotices[std::size_t(folder)];
    // Repeating the same outcome emits nothing.
    if (kept == notice)
        return;
    kept = notice;
    emit changed();
}

// Calendar and availability -------------------------------------------------------------------------

void SettingsContent::connectCalendar()
{
    if (m_model.calendar())
        m_model.calendar()->connect();
}

void SettingsContent::setCalendarSelected(const QString &identifier, bool selected)
{
    CalendarService *calendar = m_model.calendar();
    if (!calendar)
        return;
    // Edits a copy and writes the whole set back. Selecting an identifier twice, or removing one
    // that is absent, leaves the set as it was.
    QSet<QString> ids = calendar->selectedIDs();
    if (selected)
        ids.insert(identifier);
    else
        ids.remove(identifier);
    calendar->setSelectedIDs(ids);
}

void SettingsContent::step(Stepper stepper, int direction)
{
    CalendarService *calendar = m_model.calendar();
    if (!calendar || direction == 0)
        return;
    const StepperRange r = range(stepper);
    SchedulingPreferences preferences = calendar->preferences();
    const qint64 current = value(stepper, preferences);
    // Clamping stops at the ends: Length at 180 plus 15 gives 195, cut back to 180, so nothing is
    // written. Values are not snapped to multiples of the step: a Length of 50 goes up to 65.
    const qint64 next = std::clamp(current + (direction > 0 ? r.step : -r.step), r.minimum, r.maximum);
    if (next == current)
        return;
    // Only the chosen field of the copy changes; the other preferences are written back as they
    // were read.
    switch (stepper) {
    case Stepper::Start: preferences.startHour = next; break;
    case Stepper::Finish: preferences.endHour = next; break;
    case Stepper::Length: preferences.durationMinutes = next; break;
    case Stepper::Buffer: preferences.bufferMinutes = next; break;
    }
    calendar->setPreferences(preferences);
}

bool SettingsContent::includesWeekends(const SchedulingPreferences &preferences)
{
    // setIncludeWeekends() adds or drops days 1 and 7 together, so testing day 1 is enough for the
    // sets it writes.
    return preferences.weekdays.contains(1);
}

void SettingsContent::setIncludeWeekends(bool on)
{
    CalendarService *calendar = m_model.calendar();
    if (!calendar)
        return;
    SchedulingPreferences preferences = calendar->preferences();
    // Replaces the whole set instead of adding to it: a selection of {2, 4} becomes all of 2 to 6
    // when weekends are switched off.
    preferences.weekdays = on ? QSet<qint64>{1, 2, 3, 4, 5, 6, 7} : QSet<qint64>{2, 3, 4, 5, 6};
    calendar->setPreferences(preferences);
}

// Stored data and sample inbox ------------------------------------------------------------------------

void SettingsContent::requestClearCache() { setConfirmErase(true); }

void SettingsContent::confirmClearCache()
{
    // Lowered before clearing, so the confirmation is already down when the model's own change
    // signals arrive.
    setConfirmErase(false);
    m_model.clearCache();
}

void SettingsContent::toggleSampleInbox()
{
    if (m_model.demo())
        m_model.exitDemo();
    else
        m_model.enterDemo();
}
