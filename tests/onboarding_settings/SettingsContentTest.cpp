/*
 * Drives SettingsContent, the state behind the settings window, without any widgets, against an
 * AppModel built from a fake environment and a fake cloud account. A test prepares the model, the
 * fakes and the hooks, builds the content through make(), calls an action and then reads the
 * result back from the model, the recorded hook calls or the content's notices. Cloud tasks stay
 * open until the test finishes them on the fake, which lets the busy state in between be checked.
 * Hooks are set before make() is called, and a test that changes them later builds a new content.
 * Persistence is checked by reading the stored bytes or by opening a second service over the same
 * store.
 */
#include "onboarding_settings/SettingsContent.h"

#include "core/AppModel.h"
#include "core/ContactsService.h"
#include "core/SecureStore.h"
#include "replying/CalendarService.h"
#include "support/FakeAppEnvironment.h"
#include "support/FakeSettingsCloud.h"
#include "support/QtPrinters.h"
#include "sync/PeerSync.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
using Stepper = SettingsContent::Stepper;

// Builds a conversation with one message whose texts derive from the id: "a" gives the name
// "Person a" and the message id "a-m".
Conversation conversation(const QString &id)
{
    return Conversation(id, "Person " + id, {"+14155550101"}, {Message(id + "-m", "Call me?", 7.0e8, false, false, "")});
}

// Gives each test a fresh model with the onboarding hidden, plus hooks that record what they were
// asked to do instead of touching the desktop.
class SettingsContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QSettings outlives a test, so values written by an earlier one would otherwise leak into
        // this one. The application's default store and the named one are separate and both need
        // clearing.
        QSettings().clear();
        QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")).clear();   // the calendar choices
        model = std::make_unique<AppModel>(env.make());
        // Hidden from the start, so a later showOnboarding() of true can be put down to the action
        // under test.
        model->setShowOnboarding(false);
        // The hooks capture this and append to the fixture's lists, so a repeated removal would
        // show up as a second entry in the exact comparisons below.
        hooks.removePendingNotifications = [this](const QStringList &ids) { pending += ids; };
        hooks.removeDeliveredNotifications = [this](const QStringList &ids) { delivered += ids; };
        hooks.openUrl = [this](const QUrl &url) {
            opened << url;
            return openerAnswers;
        };
    }

    // Takes the hooks as they stand at the call. Several contents may be made in one test; they
    // share the model and the cloud, so state kept there carries over while expanded sections and
    // notices start anew.
    std::unique_ptr<SettingsContent> make(std::optional<QString> section = std::nullopt)
    {
        return std::make_unique<SettingsContent>(*model, section, &cloud, hooks);
    }

    // A finished profile whose names and step differ from a new OnboardingProfile, so both a reset
    // to the default and an unwanted change are visible in a comparison.
    OnboardingProfile namedProfile()
    {
        OnboardingProfile p;
        p.firstName = "Ada";
        p.lastName = "Lovelace";
        p.rhythm = "Evening";
        p.reminderHour = 20;
        p.step = 9;
        p.completed = true;
        return p;
    }

    // Members are destroyed in reverse order, so the model goes before the environment it was made
    // from. Keep env declared first.
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    FakeSettingsCloud cloud;
    SettingsHooks hooks;
    QStringList pending, delivered;
    QList<QUrl> opened;
    // Read by the openUrl hook when it is called, so a test can change the answer while a content
    // already exists.
    bool openerAnswers = true;
};

// The section name is matched exactly: "Devices" with a capital, an empty text and the name of
// another section such as "privacy" open neither of the two.
TEST_F(SettingsContentTest, InitialSectionOpensOnlyItsOwnSectionEachTimeItAppears)
{
    struct Case {
        std::optional<QString> section;
        bool devices, calendar;
    };
    const std::vector<Case> cases = {
        {"devices", true, false}, {"calendar", false, true}, {std::nullopt, false, false},
        {"privacy", false, false}, {"Devices", false, false}, {"", false, false},
    };
    for (const auto &c : cases) {
        auto content = make(c.section);
        // Opening the sections by hand first shows that appeared() also closes them. With them
        // left closed, the cases expecting false would pass even if appeared() did nothing.
        content->setDevicesExpanded(true);   // the user opened both before it came on screen again
        content->setCalendarExpanded(true);
        content->setPrivacyExpanded(true);
        content->appeared();
        EXPECT_EQ(content->devicesExpanded(), c.devices) << c.section.value_or("none").toStdString();
        EXPECT_EQ(content->calendarExpanded(), c.calendar) << c.section.value_or("none").toStdString();
        EXPECT_TRUE(content->privacyExpanded());   // only the user changes it
        EXPECT_FALSE(content->dataExpanded());
    }
}

TEST_F(SettingsContentTest, TextsFollowTheirInputs)
{
    OnboardingProfile unnamed;
    OnboardingProfile firstOnly;
    firstOnly.firstName = "Ada";
    EXPECT_EQ(SettingsContent::profileLine(unnamed), "Personalize your starting point");
    EXPECT_EQ(SettingsContent::profileLine(firstOnly), "Ada");
    EXPECT_EQ(SettingsContent::profileLine(namedProfile()), "Ada Lovelace");

    // The count is ignored while access is missing, as {false, 3} shows, and the plural is fixed:
    // a count of 1 reads "1 calendars selected".
    struct Subtitle {
        bool authorized;
        int count;
        QString text;
    };
    for (const auto &c : std::vector<Subtitle>{{false, 3, "Connect to find free times"},
                                               {true, 1, "1 calendars selected"},
                                               {true, 0, "0 calendars selected"},
                                               {true, 12, "12 calendars selected"}})
        EXPECT_EQ(SettingsContent::calendarSubtitle(c.authorized, c.count), c.text);

    // Connecting takes precedence over being authorized: (true, true) gives the progress text, and
    // the second flag matters just when the first is false.
    EXPECT_EQ(SettingsContent::calendarButtonText(true, true), "Connecting\u2026");
    EXPECT_EQ(SettingsContent::calendarButtonText(false, true), "Reload calendars");
    EXPECT_EQ(SettingsContent::calendarButtonText(false, false), "Connect Calendar");
    EXPECT_EQ(SettingsContent::keyText(""), "Start sharing to create your key.");

    const SchedulingPreferences defaults;
    // These labels also pin the default preferences: 9 to 18 o'clock, plans of 30 minutes, a
    // buffer of 15 minutes and no weekends.
    EXPECT_EQ(SettingsContent::stepperLabel(Stepper::Start, defaults), "Start at 9:00");
    EXPECT_EQ(SettingsContent::stepperLabel(Stepper::Finish, defaults), "Finish at 18:00");
    EXPECT_EQ(SettingsContent::stepperLabel(Stepper::Length, defaults), "30 minute plans");
    EXPECT_EQ(SettingsContent::stepperLabel(Stepper::Buffer, defaults), "15 minute buffer");
    EXPECT_FALSE(SettingsContent::includesWeekends(defaults));
    EXPECT_TRUE(SettingsContent::timeZoneLine("Europe/Berlin").startsWith("Time zone: Europe/Berlin. Availability"));
}

TEST_F(SettingsContentTest, OnlyAbsoluteWebAddressesAreLinks)
{
    struct Case {
        QString text;
        bool link;
    };
    for (const auto &c : std::vector<Case>{{"https://example.com/privacy", true},
                                           {"http://example.org", true},
                                           {"", false},
                                           {"privacy.html", false},
                                           {"/terms", false},
                                           {"https://", false},
                                           {"javascript:alert(1)", false},
                                           {"file:///etc/passwd", false},
                                           {"ftp://example.com/terms", false}})
        EXPECT_EQ(SettingsContent::webAddress(c.text).has_value(), c.link) << c.text.toStdString();

    hooks.privacyPolicyUrl = "https://example.com/privacy";
    // A text that is no web address acts like a missing link: opening it does nothing. The support
    // address is left at its default, which must be just as quiet, so three calls lead to one
    // opened URL.
    hooks.termsOfUseUrl = "not configured";
    auto content = make();
    content->openLink(SettingsContent::Link::TermsOfUse);
    content->openLink(SettingsContent::Link::Support);
    content->openLink(SettingsContent::Link::PrivacyPolicy);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl("https://example.com/privacy"));
}

// Profile ----------------------------------------------------------------------------------

TEST_F(SettingsContentTest, EditProfileReturnsToStepOneWithoutSaving)
{
    // saveProfile() returns an optional error, so false here means that the save succeeded.
    ASSERT_FALSE(model->saveProfile(namedProfile()));
    // The count after the setup's own save is the baseline; an equal count later shows that
    // editProfile() changed the step in memory and wrote nothing.
    const int saves = env.saves.value("profile.enc");
    auto content = make();
    content->editProfile();
    EXPECT_EQ(model->profile().step, 1);
    // Going back to step 1 does not undo the completion. Someone who leaves the editing midway
    // still has a completed profile.
    EXPECT_TRUE(model->profile().completed);
    EXPECT_EQ(env.saves.value("profile.enc"), saves);
    EXPECT_TRUE(model->showOnboarding());
}

TEST_F(SettingsContentTest, TurningOffTheCheckInRemovesItsNotificationsOnly)
{
    ASSERT_FALSE(model->saveProfile(namedProfile()));
    auto content = make();
    content->turnOffCheckIn();
    // The comparison is with the whole list, so removing any further notification would fail as
    // well. Both the scheduled and the already shown check-in have to go.
    EXPECT_EQ(pending, QStringList{"tavrune.daily-checkin"});
    EXPECT_EQ(delivered, QStringList{"tavrune.daily-checkin"});
    EXPECT_EQ(model->profile(), namedProfile());
    EXPECT_FALSE(model->showOnboarding());
}

TEST_F(SettingsContentTest, DeleteLocalProfileSavesTheDefaultProfileAndRestartsOnboarding)
{
    ASSERT_FALSE(model->saveProfile(namedProfile()));
    auto content = make();
    content->deleteLocalProfile();
    EXPECT_EQ(model->profile(), OnboardingProfile());
    // Reads the stored bytes back as well, because resetting the model in memory would leave the
    // old profile to return at the next start.
    EXPECT_EQ(OnboardingProfile::fromJsonBytes(env.files.value("profile.enc")), OnboardingProfile());
    EXPECT_EQ(pending, QStringList{"tavrune.daily-checkin"});
    // This path cancels the scheduled check-in but leaves shown notifications alone, unlike
    // turnOffCheckIn() and the account deletion, which remove both.
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(model->showOnboarding());
    EXPECT_FALSE(model->error());
}

TEST_F(SettingsContentTest, DeleteLocalProfileThatCannotBeSavedChangesNothing)
{
    ASSERT_FALSE(model->saveProfile(namedProfile()));
    // Set after the first save, so a good profile is in place and just the save of the empty one
    // fails.
    env.saveError = "disk full";
    auto content = make();
    content->deleteLocalProfile();
    EXPECT_EQ(model->error(), "Could not clear your profile.");
    // The save comes first and the rest depends on it: when it fails, the profile stays in memory,
    // the reminder stays scheduled and the onboarding stays closed.
    EXPECT_EQ(model->profile(), namedProfile());
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_FALSE(model->showOnboarding());
}

// Account ----------------------------------------------------------------------------------

TEST_F(SettingsContentTest, AccountRowsFollowTheCloudSession)
{
    // Built without a cloud account or hooks, which are optional arguments. Neither the signed-in
    // rows nor the sign-in button may appear then.
    auto unconfigured = std::make_unique<SettingsContent>(*model, std::nullopt);
    EXPECT_FALSE(unconfigured->showsSignedInRows());
    EXPECT_FALSE(unconfigured->showsSignInButton());
    // With no service to wait for, the request ends at once: the notice is set and the busy flag
    // is already down when the call returns.
    unconfigured->signOut();
    EXPECT_EQ(unconfigured->accountNotice(), "Cloud profiles are not configured in this build.");
    EXPECT_FALSE(unconfigured->accountBusy());

    auto content = make();
    // Changed after the content was made, so the content has to ask the account for its state at
    // each call instead of keeping an early copy.
    cloud.configured = true;
    EXPECT_TRUE(content->showsSignInButton());
    EXPECT_FALSE(content->showsSignedInRows());
    int changes = 0;
    QObject::connect(content.get(), &SettingsContent::changed, [&] { ++changes; });
    // A session without an email address still counts as signed in, and accountLine() then falls
    // back to "Verified account".
    cloud.setSignedIn(true, std::nullopt);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(content->showsSignedInRows());
    EXPECT_FALSE(content->showsSignInButton());
    EXPECT_EQ(content->accountLine(), "Verified account");
    cloud.setSignedIn(true, QString("ada@example.com"));
    EXPECT_EQ(content->accountLine(), "ada@example.com");
}

TEST_F(SettingsContentTest, SignOutIsOneTaskAtATimeAndReportsItsOutcome)
{
    cloud.configured = true;
    auto content = make();
    struct Case {
        std::optional<QString> failure;
        // Whether the session survives the attempt. It decides how a failure is worded: with the
        // session gone the text says so and adds the reason; with the session kept the reason
        // stands alone.
        bool sessionStays;
        QString notice;
    };
    for (const auto &c : std::vector<Case>{
             {std::nullopt, false, "Signed out. Local data remains on this device."},
             // Offline or a dead refresh token: signed out here all the same, and told so.
             {QString("The network connection was lost."), false,
              "Signed out on this device. The service could not confirm the sign-out: The network connection was "
              "lost."},
             // The keyring would not let go of the session: still signed in, the store's words.
             {QString("The keychain could not be changed."), true, "The keychain could not be changed."}}) {
        // Each round needs a session to sign out of and a call count from zero, because the fake
        // is shared by the three cases.
        cloud.setSignedIn(true, QString("ada@example.com"));
        cloud.signOutCalls = 0;
        content->signOut();
        EXPECT_TRUE(content->accountBusy());
        // While a task runs, a second sign-out must not reach the service, and a request for
        // deletion must not even raise its confirmation flag.
        content->signOut();   // a second press while the first runs
        content->requestAccountDeletion();
        EXPECT_EQ(cloud.signOutCalls, 1);
        EXPECT_FALSE(content->confirmAccountDelete());
        cloud.finishSignOut(c.failure, c.sessionStays);
        EXPECT_FALSE(content->accountBusy());
        EXPECT_EQ(content->accountNotice(), c.notice);
        EXPECT_EQ(content->showsSignedInRows(), c.sessionStays);
    }
}

TEST_F(SettingsContentTest, SignedInProfileIsSavedBeforeTheOnboardingResumes)
{
    auto content = make();
    OnboardingProfile fromCloud = namedProfile();
    // Step 4 and not completed: a profile saved halfway through, which the onboarding has to take
    // up where it stopped.
    fromCloud.step = 4;
    fromCloud.completed = false;
    content->signedIn(fromCloud);
    EXPECT_EQ(model->profile(), fromCloud);
    EXPECT_TRUE(model->showOnboarding());

    // Hidden again, or the true left by the successful sign-in would hide whether the failing one
    // opens the onboarding.
    model->setShowOnboarding(false);
    env.saveError = "The device Keychain could not store an encryption key. No unencrypted cache was written.";
    content->signedIn(namedProfile());
    EXPECT_EQ(content->accountNotice(), *env.saveError);
    EXPECT_FALSE(model->showOnboarding());
    // The profile that could not be saved is dropped whole; the one from the first sign-in stays,
    // so memory and store keep agreeing.
    EXPECT_EQ(model->profile(), fromCloud);
}

// Starts signed in, with a saved profile and the sample inbox loaded, so that each kind of data a
// deletion clears is there to be lost.
class AccountDeletionTest : public SettingsContentTest {
protected:
    void SetUp() override
    {
        SettingsContentTest::SetUp();
        cloud.configured = true;
        cloud.setSignedIn(true, QString("ada@example.com"));
        ASSERT_FALSE(model->saveProfile(namedProfile()));
        model->enterDemo();
        ASSERT_FALSE(model->snapshot().conversations.isEmpty());
    }
};

TEST_F(AccountDeletionTest, AskedFirstThenClearsEverythingLocal)
{
    auto content = make();
    content->requestAccountDeletion();
    EXPECT_TRUE(content->confirmAccountDelete());
    // Asking raises a flag and nothing more. The service is called when confirmAccountDeletion()
    // follows.
    EXPECT_EQ(cloud.deleteCalls, 0);
    content->confirmAccountDeletion();
    EXPECT_FALSE(content->confirmAccountDelete());
    EXPECT_TRUE(content->accountBusy());
    content->confirmAccountDeletion();   // cannot start a second task
    EXPECT_EQ(cloud.deleteCalls, 1);

    // The local data is cleared when the service reports success, not when the deletion is
    // confirmed; until then a failure can still leave the device as it was.
    cloud.finishDelete(std::nullopt);
    EXPECT_FALSE(model->demo());
    EXPECT_TRUE(model->snapshot().conversations.isEmpty());
    EXPECT_EQ(model->profile(), OnboardingProfile());
    EXPECT_EQ(pending, QStringList{"tavrune.daily-checkin"});
    EXPECT_EQ(delivered, QStringList{"tavrune.daily-checkin"});
    EXPECT_TRUE(model->showOnboarding());
    EXPECT_EQ(content->accountNotice(), "Cloud account deleted. Clear Tavrune data on your other devices too.");
    EXPECT_FALSE(content->accountBusy());
}

// With a failure, nothing local is cleared. If the session ended too, the notice explains that
// state around the reason; if it stayed, the reason is shown by itself.
TEST_F(AccountDeletionTest, UnconfirmedByTheServiceSignsOutAndKeepsTheRestLocal)
{
    for (bool sessionStays : {false, true}) {
        SCOPED_TRACE(sessionStays);
        // The first round ends without a session, so the second has to sign in again. The profile
        // and the sample inbox need no new setup, since both rounds must leave them untouched.
        cloud.setSignedIn(true, QString("ada@example.com"));
        auto content = make();
        content->confirmAccountDeletion();
        cloud.finishDelete(QString("Connection closed"), sessionStays);
        EXPECT_EQ(content->accountNotice(),
                  sessionStays ? QString("Connection closed")
                               : QString("The cloud could not confirm that your account was deleted: Connection closed "
                                         "You are signed out on this device and nothing else here was cleared; sign "
                                         "in again to retry."));
        EXPECT_EQ(content->showsSignedInRows(), sessionStays);
        EXPECT_FALSE(content->accountBusy());
        EXPECT_TRUE(model->demo());
        EXPECT_EQ(model->profile(), namedProfile());
        EXPECT_TRUE(pending.isEmpty());
        EXPECT_FALSE(model->showOnboarding());
    }
}

TEST_F(AccountDeletionTest, ClearsTheDeviceRecordsAndTellsWhatCouldNotBeCleared)
{
    // The real records of this device, in the sandboxed store.
    hooks.clearDeviceRecords = &SettingsHooks::removeDeviceRecords;
    for (const char *name : {"deletion-journal.enc", "deletion-receipt.enc"})
        ASSERT_FALSE(SecureStore::saveBytes("[]", QString::fromLatin1(name)));
    // Plants both pairing keys under the account names PeerSync uses, so the checks below show
    // them removed and not merely absent from the start.
    env.sandbox.keychain().put(PeerSync::pairingAccount, QByteArray(32, 'k'));
    env.sandbox.keychain().put(PeerSync::pairedMacAccount, QByteArray(32, 'm'));

    auto content = make();
    content->confirmAccountDeletion();
    cloud.finishDelete(std::nullopt);
    EXPECT_EQ(content->accountNotice(), "Cloud account deleted. Clear Tavrune data on your other devices too.");
    for (const char *name : {"deletion-journal.enc", "deletion-receipt.enc"})
        EXPECT_FALSE(QFileInfo::exists(env.sandbox.filePath(QString::fromLatin1(name)))) << name;
    EXPECT_FALSE(env.sandbox.keychain().item(PeerSync::pairingAccount));
    EXPECT_FALSE(env.sandbox.keychain().item(PeerSync::pairedMacAccount));

    // A cache that cannot be cleared is reported, not passed over.
    cloud.setSignedIn(true, QString("ada@example.com"));
    // The cloud account is already gone when the cache fails to clear, so the notice has to state
    // both facts: the deletion succeeded, and this data stayed behind, with its reason.
    env.clearError = "Could not remove inbox.enc: Permission denied";
    auto again = make();
    again->confirmAccountDeletion();
    cloud.finishDelete(std::nullopt);
    EXPECT_EQ(again->accountNotice(),
              "Cloud account deleted, but some Tavrune data on this device could not be "
              "cleared: Could not remove inbox.enc: Permission denied");
}

TEST_F(AccountDeletionTest, ProfileThatCannotBeSavedLeavesTheCacheClearedAndTheOnboardingHidden)
{
    auto content = make();
    content->confirmAccountDeletion();
    // Set between the confirmation and the service's answer, so the failure hits the cleanup, when
    // the default profile is to be saved.
    env.saveError = "disk full";
    cloud.finishDelete(std::nullopt);
    // A failed profile save does not stop or undo the clearing of the cache. It does hold back
    // what depends on the profile: the reminder stays scheduled and the onboarding stays hidden.
    EXPECT_TRUE(model->snapshot().conversations.isEmpty());
    EXPECT_FALSE(model->demo());
    EXPECT_EQ(content->accountNotice(),
              "Cloud account deleted, but some Tavrune data on this device could not be "
              "cleared: disk full");
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_FALSE(model->showOnboarding());
    EXPECT_FALSE(content->accountBusy());
}

TEST_F(AccountDeletionTest, FinishesAfterTheWindowHasClosed)
{
    auto content = make();
    content->confirmAccountDeletion();
    // The content is destroyed while the deletion is still running. The completion must therefore
    // work on the model and the hooks without touching the content, or the cleanup would be lost
    // or reach a dead object.
    content.reset();
    cloud.finishDelete(std::nullopt);
    EXPECT_EQ(model->profile(), OnboardingProfile());
    EXPECT_TRUE(model->showOnboarding());
    EXPECT_EQ(pending, QStringList{"tavrune.daily-checkin"});
}

// Messages and devices ------------------------------------------------------------------------

TEST_F(SettingsContentTest, StartSharingLeavesTheSampleInboxAndShowsTheKey)
{
    auto content = make();
    model->enterDemo();
    EXPECT_FALSE(content->readMessagesEnabled());
    // A baseline taken in the sample inbox: readMessagesNow() must do nothing there, since real
    // messages would otherwise mix with the samples.
    const int reads = env.reads();
    content->readMessagesNow();
    EXPECT_EQ(env.reads(), reads);

    EXPECT_EQ(model->sync()->pairingCode(), "");
    content->startSharing();
    // Sharing leaves the sample inbox first, and this is also what makes reading messages
    // available again.
    EXPECT_FALSE(model->demo());
    EXPECT_TRUE(content->readMessagesEnabled());
    const QString code = model->sync()->pairingCode();
    EXPECT_EQ(code.size(), 44);

    content->replacePairingKey();
    EXPECT_EQ(model->sync()->pairingCode().size(), 44);
    // The length stays at 44 characters, so just the comparison with the old code can tell that
    // the key was really replaced.
    EXPECT_NE(model->sync()->pairingCode(), code);

    const QString replaced = model->sync()->pairingCode();
    content->disconnectNearbySync();
    EXPECT_EQ(model->sync()->pairingCode(), replaced);   // disconnecting keeps the key
}

TEST_F(SettingsContentTest, ContactsConnectionReadsTheInboxAgainWhenItEnds)
{
    env.contacts->status = ContactStore::Authorization::NotDetermined;
    // Keeps the permission request unanswered until answerHeld(), which gives the test a stable
    // time in which the connection is still being made.
    env.contacts->holdAnswers = true;
    env.setConversations({conversation("a")});
    auto content = make();
    const int reads = env.reads();
    content->connectContacts();
    EXPECT_TRUE(model->contacts()->connecting());
    EXPECT_EQ(SettingsContent::contactsButtonText(model->contacts()->connecting()), "Connecting to Contacts\u2026");
    // Gives an early read the chance to happen; checking at once could pass just because the event
    // loop had not run yet.
    QTest::qWait(50);   // no read while the request waits for its answer
    EXPECT_EQ(env.reads(), reads);

    env.contacts->answerHeld();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->contacts()->connecting(); }, 2000));
    EXPECT_EQ(SettingsContent::contactsButtonText(model->contacts()->connecting()), "Use names & photos from Contacts");
    // The read follows the end of the connection on a later turn of the event loop, so it is
    // waited for, with a limit of two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return env.reads() > reads; }, 2000));
}

TEST_F(SettingsContentTest, AFolderThatDoesNotOpenIsNamedInItsNotice)
{
    using Folder = SettingsContent::Folder;
    QTemporaryDir contacts, calendars;
    // This folder has no hook: its path comes from the test environment's home directory and has
    // to be created before it can be opened.
    const QString messages = env.home.filePath("Library/Messages");
    ASSERT_TRUE(QDir().mkpath(messages));
    hooks.contactsFolder = contacts.path();
    hooks.calendarsFolder = calendars.path();

    for (const auto &[folder, path] : std::vector<std::pair<Folder, QString>>{{Folder::Messages, messages},
                                                                              {Folder::Contacts, contacts.path()},
                                                                              {Folder::Calendars, calendars.path()}}) {
        SCOPED_TRACE(path.toStdString());
        // A new content for each folder, so a notice left by an earlier round cannot appear among
        // the folders that should be quiet.
        auto content = make();
        EXPECT_EQ(content->folderPath(folder), path);

        // Nothing answers: the notice tells where the folder is; the other folders stay quiet.
        openerAnswers = false;
        opened.clear();
        content->openFolder(folder);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.front(), QUrl::fromLocalFile(path));
        EXPECT_EQ(content->folderNotice(folder),
                  "No file manager opened the folder. Open it by hand: " + QDir::toNativeSeparators(path));
        for (Folder other : {Folder::Messages, Folder::Contacts, Folder::Calendars})
            if (other != folder)
                EXPECT_TRUE(content->folderNotice(other).isEmpty());

        // A file manager that answers clears it.
        openerAnswers = true;
        // Attached after the failed attempt, so the one signal counted is that of the second
        // attempt, which takes the notice away.
        QSignalSpy changed(content.get(), &SettingsContent::changed);
        content->openFolder(folder);
        EXPECT_TRUE(content->folderNotice(folder).isEmpty());
        EXPECT_EQ(changed.count(), 1);
    }
    EXPECT_TRUE(make()->contactsGuidance().contains(contacts.path()));
}

// Two different reasons keep a folder from the opener: a path with nothing there, which the notice
// names, and no path at all, which gives the fixed folderUnset text.
TEST_F(SettingsContentTest, AFolderThatIsMissingOrUnsetIsNotHandedToTheOpener)
{
    using Folder = SettingsContent::Folder;
    QTemporaryDir base;
    hooks.calendarsFolder = base.path() + "/missing";
    auto content = make();   // the Messages folder of the test home does not exist
    content->openFolder(Folder::Calendars);
    content->openFolder(Folder::Contacts);
    content->openFolder(Folder::Messages);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(content->folderNotice(Folder::Calendars),
              "There is no folder at " + QDir::toNativeSeparators(base.path() + "/missing") + " yet.");
    EXPECT_EQ(content->folderNotice(Folder::Contacts), SettingsContent::folderUnset);
    EXPECT_EQ(content->folderNotice(Folder::Messages),
              "There is no folder at " + QDir::toNativeSeparators(env.home.filePath("Library/Messages")) + " yet.");

    // Without any opener the folder is named as well.
    ASSERT_TRUE(QDir().mkpath(hooks.calendarsFolder));
    hooks.openUrl = nullptr;
    // Made again because the hooks changed since the first content was built.
    content = make();
    content->openFolder(Folder::Calendars);
    EXPECT_EQ(content->folderNotice(Folder::Calendars),
              SettingsContent::folderNotOpened.arg(QDir::toNativeSeparators(hooks.calendarsFolder)));
}

// Calendar and availability ---------------------------------------------------------------------

TEST_F(SettingsContentTest, SteppersMoveByTheirStepWithinTheirRangeAndSave)
{
    struct Case {
        Stepper stepper;
        qint64 from;
        int direction;
        qint64 to;
    };
    // The cases pin both ends and one inner step: start 0 to 23 and finish 1 to 24 by one hour,
    // length 15 to 180 by 15 minutes, buffer 0 to 90 by 5. So 30 goes up to 45 and 15 down to 10,
    // while a step past an end leaves the value unchanged.
    const std::vector<Case> cases = {
        {Stepper::Start, 9, +1, 10},    {Stepper::Start, 0, -1, 0},     {Stepper::Start, 23, +1, 23},
        {Stepper::Finish, 1, -1, 1},    {Stepper::Finish, 24, +1, 24},  {Stepper::Finish, 18, -1, 17},
        {Stepper::Length, 15, -1, 15},  {Stepper::Length, 180, +1, 180}, {Stepper::Length, 30, +1, 45},
        {Stepper::Buffer, 0, -1, 0},    {Stepper::Buffer, 90, +1, 90},  {Stepper::Buffer, 15, -1, 10},
    };
    CalendarService &calendar = *model->calendar();
    auto content = make();
    for (const auto &c : cases) {
        // Each case starts from default preferences with one value replaced, so an earlier case
        // cannot influence the next.
        SchedulingPreferences p;
        switch (c.stepper) {
        case Stepper::Start: p.startHour = c.from; break;
        case Stepper::Finish: p.endHour = c.from; break;
        case Stepper::Length: p.durationMinutes = c.from; break;
        case Stepper::Buffer: p.bufferMinutes = c.from; break;
        }
        calendar.setPreferences(p);
        content->step(c.stepper, c.direction);
        EXPECT_EQ(SettingsContent::value(c.stepper, calendar.preferences()), c.to)
            << int(c.stepper) << " from " << c.from << " by " << c.direction;
    }

    // Nothing keeps the start before the finish; the stored record is what was set.
    SchedulingPreferences late;
    late.startHour = 18;
    late.endHour = 18;
    calendar.setPreferences(late);
    content->step(Stepper::Start, +1);
    // A second service over the same event store and clock reads what was stored, so a step that
    // changed memory alone would show the old 18 here.
    CalendarService reloaded(*env.events, env.clock);
    EXPECT_EQ(reloaded.preferences().startHour, 19);
    EXPECT_EQ(reloaded.preferences().endHour, 18);
}

TEST_F(SettingsContentTest, WeekendsToggleWritesWholeWeeksAndKeepsTheRest)
{
    CalendarService &calendar = *model->calendar();
    SchedulingPreferences odd;
    // A choice that is neither a working week nor a full one. Turning weekends on or off replaces
    // it completely: on gives 1 to 7, off gives 2 to 6, with 1 and 7 being the weekend days.
    odd.weekdays = {3, 5};
    odd.durationMinutes = 60;
    calendar.setPreferences(odd);
    auto content = make();
    content->setIncludeWeekends(true);
    EXPECT_EQ(calendar.preferences().weekdays, (QSet<qint64>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(SettingsContent::includesWeekends(calendar.preferences()));
    EXPECT_EQ(calendar.preferences().durationMinutes, 60);

    // Put back to {3, 5}, so the result shows that turning weekends off also fills in the missing
    // working days and does not merely take days away.
    calendar.setPreferences(odd);
    content->setIncludeWeekends(false);
    EXPECT_EQ(calendar.preferences().weekdays, (QSet<qint64>{2, 3, 4, 5, 6}));
    EXPECT_EQ(CalendarService(*env.events, env.clock).preferences().weekdays, (QSet<qint64>{2, 3, 4, 5, 6}));
}

TEST_F(SettingsContentTest, CalendarToggleChangesOnlyItsOwnCalendarAndTheHeaderFollows)
{
    env.events->status = EventStore::Authorization::FullAccess;
    env.events->addCalendar("home");
    env.events->addCalendar("work");
    env.events->addCalendar("club");
    auto content = make();
    EXPECT_EQ(content->calendarSubtitle(), "Connect to find free times");
    content->connectCalendar();
    // Authorization and the end of connecting are separate states; waiting for both means the
    // calendars are loaded before their count is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->calendar()->authorized() && !model->calendar()->connecting(); }));
    // Connecting for the first time with no stored choice selects all three calendars.
    EXPECT_EQ(content->calendarSubtitle(), "3 calendars selected");

    content->setCalendarSelected("work", false);
    EXPECT_EQ(model->calendar()->selectedIDs(), (QSet<QString>{"home", "club"}));
    EXPECT_EQ(content->calendarSubtitle(), "2 calendars selected");
    // The narrowed choice must be stored, since a service opened afresh would otherwise select
    // "work" again.
    EXPECT_EQ(CalendarService(*env.events, env.clock).selectedIDs(), (QSet<QString>{"home", "club"}));
    content->setCalendarSelected("work", true);
    EXPECT_EQ(model->calendar()->selectedIDs().size(), 3);
}

// Stored data and sample inbox -------------------------------------------------------------------

TEST_F(SettingsContentTest, ClearingTheCacheIsConfirmedFirstAndKeepsProfileAndKey)
{
    ASSERT_FALSE(model->saveProfile(namedProfile()));
    // Hosting creates the key whose survival is checked at the end; without it there would be no
    // code to compare.
    model->sync()->startHosting();
    const QString code = model->sync()->pairingCode();
    model->enterDemo();
    auto content = make();
    content->requestClearCache();
    EXPECT_TRUE(content->confirmErase());
    // Requesting just raises the flag, so the sample inbox is still open until the confirmation.
    EXPECT_TRUE(model->demo());
    content->confirmClearCache();
    EXPECT_FALSE(content->confirmErase());
    EXPECT_FALSE(model->demo());
    EXPECT_TRUE(model->snapshot().conversations.isEmpty());
    EXPECT_EQ(SettingsContent::demoCard(model->demo()).title, "Take a look around");
    EXPECT_EQ(model->profile(), namedProfile());
    EXPECT_FALSE(model->showOnboarding());
    // Clearing disconnects, so sharing is started again to see the key. The same code shows that
    // it was kept and not created anew, and paired devices can go on using it.
    content->startSharing();
    EXPECT_EQ(model->sync()->pairingCode(), code);
}

TEST_F(SettingsContentTest, SampleInboxCardSwitchesBothWays)
{
    // One action serves both directions, choosing by whether the sample inbox is open now; the
    // card's texts come from the same flag.
    auto content = make();
    content->toggleSampleInbox();
    EXPECT_TRUE(model->demo());
    EXPECT_EQ(SettingsContent::demoCard(true).title, "Ready to connect your inbox?");
    EXPECT_EQ(SettingsContent::demoCard(true).subtitle, "Leave the sample inbox");
    content->toggleSampleInbox();
    EXPECT_FALSE(model->demo());
}
} // namespace
