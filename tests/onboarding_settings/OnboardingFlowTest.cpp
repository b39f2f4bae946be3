/*
 * Drives the ten setup steps without a screen. OnboardingFlow edits a copy of the model's profile
 * and writes it back when the step changes, so many tests compare three places: the flow, the
 * model and the saved file. Cloud, contacts, calendar and notifications are fakes whose answers a
 * test sets before it acts. Actions that may take time raise busy() and leave a notice, which is
 * why tests wait for busy() to fall before they read the result.
 */
#include "onboarding_settings/OnboardingFlow.h"

#include "core/AppModel.h"
#include "core/ContactsService.h"
#include "replying/CalendarService.h"
#include "support/FakeAppEnvironment.h"
#include "support/FakeOnboardingCloud.h"
#include "support/RecordingNotifications.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {
using Focus = OnboardingProfile::Focus;

// Builds a conversation with a single message, sent by the other person unless fromMe is set. The
// message id follows from the conversation id, as in "ask" and "ask-m".
Conversation conversation(const QString &id, const QString &text, bool fromMe = false)
{
    // The last four digits come from the hash of the id, padded with zeros: a remainder of 42
    // gives +14155550042. This gives a conversation a stable number within a run.
    return Conversation(id, "Person " + id, {"+1415555" + QString("%1").arg(qHash(id) % 10000, 4, 10, QChar('0'))},
                        {Message(id + "-m", text, 788900000.0, fromMe, false, "")});
}

// Filled in far enough to pass the identity and place steps, so a test can spoil one field and see
// that field decide.
OnboardingProfile validProfile()
{
    OnboardingProfile profile;
    profile.firstName = "Ada";
    profile.lastName = "Lovelace";
    profile.email = "ada@example.org";
    profile.city = "London";
    profile.region = "England";
    profile.country = "United Kingdom";
    profile.timeZone = "Europe/London";
    return profile;
}

// Processes events while it waits, which the asynchronous answers need in order to arrive.
bool waitFor(const std::function<bool()> &condition, int ms = 3000)
{
    return QTest::qWaitFor(condition, ms);
}

class OnboardingFlowTest : public ::testing::Test {
protected:
    // Settings outlast a test, so values left by an earlier one would otherwise leak into the
    // model.
    void SetUp() override { QSettings().clear(); }

    // The model starts from `stored` and the flow resumes it, as the screen does on appear.
    OnboardingFlow &start(const OnboardingProfile &stored = OnboardingProfile())
    {
        // Each call builds a new model and a new flow, so a reference returned by an earlier call
        // is no longer valid. The fakes stay the same, along with their counters and logs.
        model = std::make_unique<AppModel>(env.make());
        model->setProfile(stored);
        flow = std::make_unique<OnboardingFlow>(*model, cloud, notifications);
        flow->resume();
        return *flow;
    }

    OnboardingProfile savedProfile() const
    {
        // Reads what was really written, not what the model holds. The parsed result is used
        // unchecked, so call this only after a save.
        return *OnboardingProfile::fromJsonBytes(env.files.value("profile.enc"));
    }

    FakeAppEnvironment env;
    FakeOnboardingCloud cloud;
    RecordingNotifications notifications;
    std::unique_ptr<AppModel> model;
    // Declared last and therefore destroyed first, because the flow refers to the model, the cloud
    // and the notifications above.
    std::unique_ptr<OnboardingFlow> flow;
};
}

TEST_F(OnboardingFlowTest, StepChangesAreClampedAndSaved)
{
    struct Case {
        qint64 from;
        int delta;
        qint64 to;
    };
    // Steps run from 0 to 9. The first and last rows push against both ends: 0 - 1 stays 0 and 9 +
    // 1 stays 9.
    for (const Case c : {Case{0, -1, 0}, Case{3, +1, 4}, Case{5, -1, 4}, Case{9, +1, 9}}) {
        SCOPED_TRACE(c.from);
        OnboardingProfile stored;
        stored.step = c.from;
        auto &f = start(stored);
        f.move(c.delta);
        EXPECT_EQ(f.step(), c.to);
        EXPECT_EQ(model->profile().step, c.to);
        EXPECT_EQ(savedProfile().step, c.to);   // saved even when the step stays
    }
}

TEST_F(OnboardingFlowTest, FailedSaveKeepsTheStepAndSaysSo)
{
    OnboardingProfile stored;
    stored.step = 2;
    auto &f = start(stored);
    // The step must not advance in the flow or the model when writing fails, or the screen would
    // be ahead of the file.
    env.saveError = "disk full";
    f.continueSetup();
    EXPECT_EQ(f.step(), 2);
    EXPECT_EQ(model->profile().step, 2);
    EXPECT_EQ(f.notice(), "Could not save your setup. Please try again.");

    // The same action succeeds once writing works again, and it also clears the old notice.
    env.saveError.reset();
    f.continueSetup();
    EXPECT_EQ(f.step(), 3);
    EXPECT_FALSE(f.notice().has_value());
}

TEST_F(OnboardingFlowTest, ResumeOpensAtTheSavedStepWithItsCheckInTime)
{
    struct Case {
        qint64 stored;
        qint64 shown;
    };
    // A stored step outside the range is pulled to the nearest end: 12 opens at 9 and -3 at 0.
    for (const Case c : {Case{12, 9}, Case{-3, 0}, Case{6, 6}}) {
        SCOPED_TRACE(c.stored);
        OnboardingProfile stored;
        stored.step = c.stored;
        stored.reminderHour = 7;
        stored.reminderMinute = 45;
        auto &f = start(stored);
        EXPECT_EQ(f.step(), c.shown);
        EXPECT_EQ(f.reminderTime(), QTime(7, 45));
        // The counter starts at one, so step 0 reads "1/10" and step 9 reads "10/10".
        EXPECT_EQ(f.counterText(), QStringLiteral("%1/10").arg(c.shown + 1));
        EXPECT_EQ(f.previousEnabled(), c.shown > 0);
    }
    // Unsaved edits give way to the model's profile.
    flow->edit([](OnboardingProfile &p) { p.firstName = "Draft"; });
    // Resuming a second time discards the draft name, as the model was never told about it.
    flow->resume();
    EXPECT_EQ(flow->profile().firstName, "");
}

TEST_F(OnboardingFlowTest, ContinueCopiesThePickedTimeAndCancelsOnlyWhenLeavingTheRhythmStep)
{
    struct Case {
        qint64 step;
        const char *rhythm;
        bool cancels;
    };
    // Cancelling needs both the rhythm without a fixed time and step 3 as the step being left. The
    // second row breaks the step condition, the third the rhythm condition.
    for (const Case c : {Case{3, "Throughout the day", true}, Case{2, "Throughout the day", false},
                         Case{3, "Morning", false}}) {
        SCOPED_TRACE(std::to_string(c.step) + c.rhythm);
        // The recorder belongs to the fixture and would still hold the calls of the previous case.
        notifications.calls.clear();
        OnboardingProfile stored;
        stored.step = c.step;
        stored.rhythm = c.rhythm;
        auto &f = start(stored);
        // The picked time is held apart from the profile until continueSetup() copies it, which
        // happens on each step tried here, not just on the rhythm step.
        f.setReminderTime(QTime(6, 40));
        f.continueSetup();
        EXPECT_EQ(savedProfile().reminderHour, 6);
        EXPECT_EQ(savedProfile().reminderMinute, 40);
        EXPECT_EQ(notifications.calls.contains("removePending:tavrune.daily-checkin"), c.cancels);
        // A reminder already on show stays; leaving the step cancels only the pending one.
        EXPECT_FALSE(notifications.calls.join(' ').contains("removeDelivered"));
    }
}

TEST_F(OnboardingFlowTest, ContinueRulePerStep)
{
    // Takes the profile by value, so one base profile can serve several cases at different steps.
    const auto atStep = [](OnboardingProfile p, qint64 step) {
        p.step = step;
        return p;
    };
    OnboardingProfile spacedEmail = validProfile();
    spacedEmail.email = "ada @example.org";
    OnboardingProfile noTimeZone = validProfile();
    noTimeZone.timeZone = "Nowhere/Land";
    // Has no city, so only the chosen place can satisfy step 5.
    OnboardingProfile placeOnly = validProfile();
    placeOnly.city.clear();
    placeOnly.googlePlaceID = "place-1";

    struct Case {
        const char *name;
        OnboardingProfile profile;
        bool configured;
        // Empty means not signed in; the loop derives the signed-in flag from it.
        std::optional<QString> accountEmail;
        bool expected;
    };
    const Case cases[] = {
        {"welcome", atStep(OnboardingProfile(), 0), true, std::nullopt, true},
        {"rhythm", atStep(OnboardingProfile(), 3), true, std::nullopt, true},
        {"identity without cloud", atStep(validProfile(), 4), false, std::nullopt, true},
        {"blank names", atStep(OnboardingProfile(), 4), false, std::nullopt, false},
        {"space in e-mail", atStep(spacedEmail, 4), false, std::nullopt, false},
        {"cloud, not signed in", atStep(validProfile(), 4), true, std::nullopt, false},
        {"cloud, same e-mail in other case", atStep(validProfile(), 4), true, QStringLiteral("ADA@Example.org"), true},
        {"cloud, other e-mail", atStep(validProfile(), 4), true, QStringLiteral("grace@example.org"), false},
        {"typed place", atStep(validProfile(), 5), true, std::nullopt, true},
        {"chosen place", atStep(placeOnly, 5), true, std::nullopt, true},
        {"unknown time zone", atStep(noTimeZone, 5), true, std::nullopt, false},
        {"contacts", atStep(OnboardingProfile(), 7), true, std::nullopt, true},
        {"closing", atStep(OnboardingProfile(), 9), true, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cloud is set up before start(), so the flow meets the state of this case from its
        // first moment.
        cloud.configured = c.configured;
        cloud.accountEmail = c.accountEmail;
        cloud.signedIn = c.accountEmail.has_value();
        EXPECT_EQ(start(c.profile).canContinue(), c.expected);
    }
    // Trailing spaces of the typed e-mail do not matter for the match.
    cloud.configured = true;
    cloud.accountEmail = "ada@example.org";
    auto &f = start(atStep(validProfile(), 4));
    // The typed address differs from the account's by its capital letter alone, and the match
    // ignores case.
    f.edit([](OnboardingProfile &p) { p.email = "Ada@example.org"; });
    EXPECT_TRUE(f.canContinue());
}

TEST_F(OnboardingFlowTest, ConnectingTheMacNeedsAFreshInboxAndNoError)
{
    OnboardingProfile stored;
    stored.step = 6;
    auto &f = start(stored);
    // Without a snapshot there is nothing to confirm, so the step is blocked from the start.
    EXPECT_EQ(f.inboxStatus(), "Waiting for the first inbox sync…");
    EXPECT_FALSE(f.canContinue());

    const TimePoint now = env.clock.now();
    struct Case {
        const char *name;
        TimePoint capturedAt;
        std::optional<QString> error;
        bool expected;
    };
    // The ages lie one second on either side of two minutes: 119 passes and 121 does not. The last
    // row has a fresh snapshot, so the error by itself must block the step.
    const Case cases[] = {
        {"just read", now - 5, std::nullopt, true},
        {"119 seconds ago", now - 119, std::nullopt, true},
        {"121 seconds ago", now - 121, std::nullopt, false},
        {"fresh but the read failed since", now - 5, QStringLiteral("Messages could not be read."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->setSnapshot(InboxSnapshot({}, {}, c.capturedAt, "Mac Messages"));
        model->setError(c.error);
        EXPECT_EQ(f.canContinue(), c.expected);
        // The sentence depends on a snapshot being there, not on its age or the error, so it is
        // the same for the cases that cannot continue.
        EXPECT_EQ(f.inboxStatus(), "An inbox snapshot is available. Continue to confirm your setup.");
    }
}

TEST_F(OnboardingFlowTest, CheckingForFreshMessagesRefreshesAndGivesFeedbackOnce)
{
    env.setConversations({conversation("a", "Can you call me back?")});
    OnboardingProfile stored;
    stored.step = 6;
    auto &f = start(stored);
    f.checkForFreshMessages();
    // Busy is raised within the call itself, before any event is processed, so the screen can
    // disable its button at once.
    EXPECT_TRUE(f.busy());
    ASSERT_TRUE(waitFor([&] { return !f.busy(); }));
    // One action leads to exactly one read of the messages.
    EXPECT_EQ(env.reads(), 1);
    EXPECT_TRUE(f.canContinue());
    EXPECT_TRUE(f.connectedFeedback());
    EXPECT_FALSE(f.notice().has_value());
}

TEST_F(OnboardingFlowTest, OverlappingActionsEndBusyWhenTheFirstFinishes)
{
    // Keeps the first read open, so the second action surely meets a model that is still loading.
    env.holdReads(true);
    OnboardingProfile stored;
    stored.step = 6;
    auto &f = start(stored);
    f.checkForFreshMessages();
    ASSERT_TRUE(waitFor([&] { return model->loading(); }));
    f.checkForFreshMessages();   // the model is still reading: this one returns at once
    // Busy is a plain flag and not a count: the action that returns first lowers it, although the
    // held read of the other is still going on.
    EXPECT_FALSE(f.busy());
    env.holdReads(false);
    // Lets the held read finish within the test, and the late end of the first action leaves busy
    // lowered.
    ASSERT_TRUE(waitFor([&] { return !model->loading(); }));
    EXPECT_FALSE(f.busy());
}

TEST_F(OnboardingFlowTest, ConnectingContactsRefreshesTheInboxThenShowsTheirStatus)
{
    // A refusal is used on purpose: the inbox is still read once and the notice tells that access
    // was not granted.
    env.contacts->answer = {ContactStore::AccessAnswer::Kind::Refused, {}};
    OnboardingProfile stored;
    stored.step = 7;
    auto &f = start(stored);
    f.connectContacts();
    EXPECT_TRUE(f.busy());
    ASSERT_TRUE(waitFor([&] { return !f.busy(); }));
    EXPECT_EQ(env.reads(), 1);
    EXPECT_EQ(f.notice(), ContactsService::notGrantedStatus);
}

TEST_F(OnboardingFlowTest, ConnectingTheCalendarReportsItsOutcome)
{
    struct Case {
        const char *name;
        EventStore::AccessAnswer answer;
        QString notice;
    };
    const Case cases[] = {
        {"granted", {EventStore::AccessAnswer::Kind::Granted, {}}, "Calendar connected."},
        {"refused", {EventStore::AccessAnswer::Kind::Refused, {}}, CalendarService::refusedSentence},
        {"failed", {EventStore::AccessAnswer::Kind::Failed, QStringLiteral("The calendar folder is unreadable.")},
         "The calendar folder is unreadable."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env.events->nextAnswer = c.answer;
        // Starts each case undecided, so that the answer set above is the one that counts.
        env.events->status = EventStore::Authorization::NotDetermined;
        OnboardingProfile stored;
        stored.step = 7;
        auto &f = start(stored);
        // The fake environment counts reads over all cases, so the check needs the count from
        // before this action.
        const int readsBefore = env.reads();
        f.connectCalendar();
        ASSERT_TRUE(waitFor([&] { return !f.busy(); }));
        // The first two outcomes have fixed sentences, while a failure shows the store's own
        // message.
        EXPECT_EQ(f.notice(), c.notice);
        EXPECT_EQ(env.reads(), readsBefore);   // no inbox refresh after the calendar
    }
}

TEST_F(OnboardingFlowTest, StartingPointShowsTheCountTabAndFirstConversationNeedingAttention)
{
    OnboardingProfile stored;
    stored.step = 8;
    stored.focus = Focus::Plans;
    auto &f = start(stored);
    // Zero is counted like any other number, and the tab named in the sentence follows the focus,
    // here plans.
    EXPECT_EQ(f.startingHeadline(), "0 conversations may need you. We’ll open plans first.");
    EXPECT_FALSE(f.attentionPreview().has_value());

    // Stored order decides, not the inbox's sort; a settled conversation is passed over.
    model->setSnapshot(InboxSnapshot({conversation("done", "Thanks, see you!", true),
                                      conversation("ask", "Can you call me back tonight?"),
                                      conversation("ask2", "Are you free on Friday?")},
                                     {}, env.clock.now(), "Mac Messages"));
    // Conversations are assessed after the snapshot is set, so the count has to be waited for.
    ASSERT_TRUE(waitFor([&] { return model->attentionCount() > 0; }));
    // Changing the focus in the draft is enough to change the headline; no save is needed.
    f.edit([](OnboardingProfile &p) { p.focus = Focus::Timely; });
    EXPECT_EQ(f.startingHeadline(),
              QString::number(model->attentionCount()) + " conversations may need you. We’ll open replies first.");
    const auto preview = f.attentionPreview();
    ASSERT_TRUE(preview.has_value());
    // The first conversation ends with the user's own message, so the second is the first one that
    // still needs an answer.
    EXPECT_EQ(preview->id, "ask");
    EXPECT_EQ(f.previewReason(*preview), model->assessment(*preview).reason);

    EXPECT_TRUE(f.offersCheckIn());
    // A rhythm spread over the day has no single time to remind at, so the offer goes away.
    f.edit([](OnboardingProfile &p) { p.rhythm = "Throughout the day"; });
    EXPECT_FALSE(f.offersCheckIn());
}

TEST_F(OnboardingFlowTest, DailyCheckInUsesTheEditedProfile)
{
    OnboardingProfile stored;
    stored.step = 8;
    auto &f = start(stored);
    // Changes the flow's draft only; the request must be built from it and not from the model's
    // profile.
    f.edit([](OnboardingProfile &p) {
        p.reminderHour = 7;
        p.reminderMinute = 30;
        p.timeZone = "Europe/Paris";
    });
    f.scheduleDailyCheckIn();
    EXPECT_TRUE(f.busy());
    ASSERT_TRUE(waitFor([&] { return !f.busy(); }));
    EXPECT_EQ(f.notice(), "Your daily check-in is scheduled. You can turn it off in Settings.");
    const auto trigger = notifications.pending.value("tavrune.daily-checkin").trigger;
    EXPECT_EQ(trigger, (Notifications::DailyTrigger{7, 30, QStringLiteral("Europe/Paris"), true}));
    // The draft says 7:30, yet the model keeps its default hour until a step change saves the
    // draft.
    EXPECT_EQ(model->profile().reminderHour, 9);   // scheduling saves nothing

    // The refusal replaces the earlier success notice.
    notifications.authorization = {Notifications::AuthorizationAnswer::Kind::Refused, {}};
    f.scheduleDailyCheckIn();
    ASSERT_TRUE(waitFor([&] { return !f.busy(); }));
    EXPECT_EQ(f.notice(), "Notifications are off. You can turn them on in your desktop\u2019s notification settings.");
}

TEST_F(OnboardingFlowTest, RhythmChoicesSetTheirPresetTimes)
{
    OnboardingProfile stored;
    stored.step = 3;
    // A stored time that matches no preset, so a change to 18:00 or 9:00 must come from the
    // choice.
    stored.reminderHour = 7;
    stored.reminderMinute = 15;
    auto &f = start(stored);
    f.chooseRhythm("Evening");
    EXPECT_EQ(f.reminderTime(), QTime(18, 0));
    f.chooseRhythm("Morning");
    EXPECT_EQ(f.reminderTime(), QTime(9, 0));
    // Choosing a preset overwrites the time, whereas the two choices below leave this 10:20 alone.
    f.setReminderTime(QTime(10, 20));
    f.chooseRhythm("Choose a time");
    EXPECT_EQ(f.reminderTime(), QTime(10, 20));
    EXPECT_TRUE(f.showsTimePicker());
    f.chooseRhythm("Throughout the day");
    EXPECT_EQ(f.reminderTime(), QTime(10, 20));
    EXPECT_FALSE(f.showsTimePicker());
    EXPECT_EQ(f.profile().rhythm, "Throughout the day");
    // The stored profile set no rhythm, so this is the default the model began with.
    EXPECT_EQ(model->profile().rhythm, "Morning");   // stored with the next step change
}

TEST_F(OnboardingFlowTest, FinishingWithoutCloudSavesOnTheDeviceAndShowsTheInbox)
{
    // Without a cloud the setup is finished on the device alone.
    cloud.configured = false;
    OnboardingProfile stored = validProfile();
    stored.step = 9;
    stored.focus = Focus::Timely;
    auto &f = start(stored);
    f.continueSetup();
    ASSERT_TRUE(waitFor([&] { return !f.busy(); }));
    // There is no step after 9: continuing there marks the profile as completed instead.
    EXPECT_EQ(f.step(), 9);
    EXPECT_TRUE(savedProfile().completed);
    EXPECT_TRUE(model->profile().completed);
    EXPECT_FALSE(model->showOnboarding());
    // The Timely focus decides both the opening tab and the order of the inbox.
    EXPECT_EQ(model->selectedTab(), "Replies");
    EXPECT_TRUE(model->newestFirst());
    EXPECT_TRUE(cloud.calls.isEmpty());
}

TEST_F(OnboardingFlowTest, FailingCloudSaveKeepsEverythingAndCanBeRepeated)
{
    cloud.saveError = "The service is unavailable.";
    // Holds the answer back, so the state during the save can be examined before release() lets it
    // through.
    cloud.hold = true;
    OnboardingProfile stored = validProfile();
    stored.step = 9;
    auto &f = start(stored);
    // Set explicitly, because the later checks are about whether finishing changes it.
    model->setShowOnboarding(true);
    // Compared again after the failure to show that the local file is not written when the cloud
    // refuses.
    const int savesBefore = env.saves.value("profile.enc");
    f.continueSetup();
    EXPECT_TRUE(f.busy());
    EXPECT_FALSE(f.continueEnabled());
    cloud.release();
    // No wait is needed, as release() delivers the held answer before it returns.
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.notice(), "The service is unavailable.");
    EXPECT_EQ(env.saves.value("profile.enc"), savesBefore);
    EXPECT_TRUE(model->showOnboarding());
    // The completed mark must not remain in the draft or the model, or the next save would record
    // a setup that never finished.
    EXPECT_FALSE(f.profile().completed);
    EXPECT_FALSE(model->profile().completed);

    // Going back after the failure stores an unfinished setup: the next launch asks again.
    f.move(-1);
    EXPECT_FALSE(savedProfile().completed);
    EXPECT_EQ(savedProfile().step, 8);
    // Returns to step 9, where continuing means finishing.
    f.move(+1);

    cloud.hold = false;
    cloud.saveError.reset();
    f.continueSetup();
    // One failed and one successful attempt; the two moves between them did not call the cloud.
    EXPECT_EQ(cloud.calls.count("save"), 2);
    EXPECT_FALSE(model->showOnboarding());
    EXPECT_TRUE(savedProfile().completed);
    // The cloud also receives the profile with its completed mark.
    EXPECT_TRUE(cloud.saved.last().completed);
}

TEST_F(OnboardingFlowTest, SignInResultContinuesOnStepFour)
{
    OnboardingProfile stored;
    stored.step = 7;
    auto &f = start(stored);
    OnboardingProfile fromAccount = validProfile();
    // The account claims a finished setup at step 9. Its details are taken over, but the step and
    // the completed mark are not, so the user goes on from step 4.
    fromAccount.step = 9;
    fromAccount.completed = true;
    f.applySignedInProfile(fromAccount);
    EXPECT_EQ(f.step(), 4);
    EXPECT_FALSE(f.profile().completed);
    EXPECT_EQ(f.profile().firstName, "Ada");
    EXPECT_EQ(savedProfile().step, 4);

    env.saveError = "disk full";   // ignored: the edited profile still shows step 4
    f.applySignedInProfile(fromAccount);
    EXPECT_EQ(f.step(), 4);
    EXPECT_FALSE(f.notice().has_value());
}

TEST_F(OnboardingFlowTest, AnAccountsCheckInTimeSurvivesTheNextSteps)
{
    // Differs from the local profile in its check-in time, 7:30 against the default 9:00.
    // Continuing copies the picker's time into the profile, so a picker left at 9:00 after sign-in
    // would overwrite the account's time.
    OnboardingProfile fromAccount = validProfile();
    fromAccount.reminderHour = 7;
    fromAccount.reminderMinute = 30;
    fromAccount.email = "ada@example.org";
    fromAccount.step = 4;
    struct Case {
        const char *name;
        std::function<void(OnboardingFlow &)> signIn;
    };
    // The two ways in which an account's profile reaches the flow; each has to bring the picker up
    // to date.
    const QList<Case> cases = {
        {"sign-in sheet", [&](OnboardingFlow &f) { f.applySignedInProfile(fromAccount); }},
        {"e-mail code",
         [&](OnboardingFlow &f) {
             cloud.storedProfile = fromAccount;
             f.setEmailCode("123456");
             f.verifyEmail();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingProfile stored = validProfile();
        stored.step = 4;
        auto &f = start(stored);   // the picker reads 9:00
        c.signIn(f);
        // Makes the account match the typed address in both cases, which step 4 requires before it
        // lets the user continue.
        cloud.signIn("ada@example.org");
        // Checked before continuing, so a failure points at the picker and not at the save.
        EXPECT_EQ(f.reminderTime(), QTime(7, 30));
        f.continueSetup();
        EXPECT_EQ(f.step(), 5);
        EXPECT_EQ(savedProfile().reminderHour, 7);
        EXPECT_EQ(savedProfile().reminderMinute, 30);
        // The fake cloud is shared by the cases, so the next one has to begin signed out.
        cloud.signedIn = false;
        cloud.accountEmail.reset();
    }
}

TEST_F(OnboardingFlowTest, EmailCodeAndVerification)
{
    OnboardingProfile stored = validProfile();
    stored.step = 4;
    stored.email = " ada@example.org";   // sent as typed
    auto &f = start(stored);
    EXPECT_FALSE(f.canSendCode());   // the leading space makes the identity invalid
    f.edit([](OnboardingProfile &p) { p.email = "ada@example.org"; });
    EXPECT_TRUE(f.canSendCode());
    EXPECT_EQ(f.account(), OnboardingFlow::Account::Unverified);

    f.sendEmailCode();
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.notice(), "Check your email for your verification code.");
    EXPECT_EQ(cloud.calls.last(), "sendCode:ada@example.org");

    EXPECT_FALSE(f.canVerify());
    f.setEmailCode("  ");
    // Two spaces are enough: the rule asks for a code that is not empty and does not trim it. The
    // log below shows the spaces passed on unchanged.
    EXPECT_TRUE(f.canVerify());

    OnboardingProfile remote = validProfile();
    remote.firstName = "Augusta";
    remote.focus = Focus::Plans;
    remote.googlePlaceID = "place-9";
    remote.step = 4;
    // What the fake returns when the flow fetches the profile after verification.
    cloud.storedProfile = remote;
    f.verifyEmail();
    // Verification has to come before the fetch, because the profile belongs to the account that
    // is signed in by it.
    EXPECT_EQ(cloud.calls.mid(cloud.calls.size() - 2), (QStringList{"verify:ada@example.org:  ", "fetch"}));
    EXPECT_EQ(f.notice(), "Email verified.");
    // The fetched profile replaces the typed details, including the chosen place.
    EXPECT_EQ(f.profile().firstName, "Augusta");
    EXPECT_EQ(f.profile().googlePlaceID, "place-9");
    EXPECT_EQ(f.account(), OnboardingFlow::Account::Verified);
    EXPECT_EQ(f.signedInLabel(), "Signed in as ada@example.org");
    EXPECT_TRUE(f.canContinue());
}

TEST_F(OnboardingFlowTest, AccountFailuresShowTheirOwnWords)
{
    OnboardingProfile stored = validProfile();
    stored.step = 4;
    auto &f = start(stored);
    // The service's own message is shown as it is, and busy ends on this path too.
    cloud.sendError = "Too many codes requested.";
    f.sendEmailCode();
    EXPECT_EQ(f.notice(), "Too many codes requested.");
    EXPECT_FALSE(f.busy());

    // Verified, but the fetch fails: signed in, profile unchanged.
    cloud.fetchError = "The profile could not be read.";
    f.setEmailCode("123456");
    f.verifyEmail();
    EXPECT_EQ(f.notice(), "The profile could not be read.");
    // A failed fetch does not undo the sign-in, so the account stays usable while the typed
    // profile is kept.
    EXPECT_TRUE(cloud.signedIn);
    EXPECT_EQ(f.profile().firstName, "Ada");

    // A build without cloud configuration.
    OnboardingCloud unconfigured;
    // A second flow on the same model, so it sees the same stored profile and differs only in its
    // cloud.
    OnboardingFlow local(*model, unconfigured, notifications);
    local.resume();
    EXPECT_EQ(local.account(), OnboardingFlow::Account::NotConfigured);
    EXPECT_TRUE(local.manualEntry());
    // Can still be called without a cloud and answers with a notice.
    local.sendEmailCode();
    EXPECT_EQ(local.notice(), "Cloud profiles are not configured in this build.");
}

TEST(OnboardingFlowTexts, FixedTextsAndZoneLabels)
{
    // One title for each step from 0 to 9, matching the "/10" of the counter.
    EXPECT_EQ(OnboardingFlow::titles().size(), 10);
    EXPECT_EQ(OnboardingFlow::titles().first(), "A good word.\nAt the right time.");
    EXPECT_EQ(OnboardingFlow::focusMessage(Focus::Forgotten),
              "We’ll start with older conversations that still need your reply.");
    // Only the label replaces underscores with spaces; the identifier in the list keeps them,
    // since that is the form time zones are looked up by.
    EXPECT_EQ(OnboardingFlow::timeZoneLabel("America/Argentina/Buenos_Aires"), "America/Argentina/Buenos Aires");
    EXPECT_TRUE(OnboardingFlow::timeZoneIdentifiers().contains("America/Argentina/Buenos_Aires"));
}
