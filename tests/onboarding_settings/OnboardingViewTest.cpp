// Opens the setup screen offscreen on every step, saves each as a PNG under the build
// tree (screenshots/) for review, and checks what the screen shows and forwards.
#include "onboarding_settings/OnboardingView.h"

#include "core/AppModel.h"
#include "core/MessagesReader.h"
#include "onboarding_settings/OnboardingOptionCard.h"
#include "onboarding_settings/StartingViewChip.h"
#include "support/FakeAppEnvironment.h"
#include "support/FakeOnboardingCloud.h"
#include "support/MessagesDatabaseBuilder.h"
#include "support/RecordingNotifications.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
// Shared by every view the tests open. EveryStepRendersAtWindowSize compares it with the saved
// image's pixel size, so the two agree only at a device pixel ratio of 1.
const QSize kWindow(760, 900);

Conversation conversation(const QString &id, const QString &name, const QString &text, bool fromMe = false)
{
    // The number's last four digits come from the id's hash, padded with zeros: a remainder of 7
    // gives +14155550007. Two ids can share a number, and these tests don't compare numbers.
    return Conversation(id, name, {"+1415555" + QString("%1").arg(qHash(id) % 10000, 4, 10, QChar('0'))},
                        {Message(id + "-m", text, 788900000.0, fromMe, false, "")});
}

QString screenshotDir()
{
    // mkpath also creates missing parents and succeeds when the folder exists. Its result is not
    // checked here; a folder that can't be made shows up as a failed save in shoot().
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

class OnboardingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are stored outside the fixture, so values left by an earlier test would
        // otherwise reach the model made below.
        QSettings().clear();
        // ChoicesShowTheirSelection expects the time written as "7:15 AM", which depends on the
        // locale. It must be set before the widgets are built, since they take the default locale
        // then.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        model = std::make_unique<AppModel>(env.make());
        // Tests start without a cloud account. One that wants it sets the flag before calling
        // open().
        cloud.configured = false;
    }

    // Every form field is filled in, so a test that needs Continue disabled clears just one of
    // them. Focus, rhythm and reminder time keep the profile's own defaults, which some tests rely
    // on.
    OnboardingProfile profileAt(qint64 step)
    {
        OnboardingProfile profile;
        profile.step = step;
        profile.firstName = "Ada";
        profile.lastName = "Lovelace";
        profile.email = "ada@example.org";
        profile.timeZone = "America/Argentina/Buenos_Aires";
        return profile;
    }

    // The profile goes into the model first because the view is built from the model. Each call
    // replaces the previous view, so widget pointers taken from child() before it dangle
    // afterwards. Passing no cloud uses the fixture's own.
    OnboardingView &open(const OnboardingProfile &profile, OnboardingCloud *cloudToUse = nullptr)
    {
        model->setProfile(profile);
        view = std::make_unique<OnboardingView>(*model, cloudToUse ? *cloudToUse : cloud, notifications);
        view->resize(kWindow);
        view->show();
        QApplication::processEvents();
        return *view;
    }

    QImage shoot(const QString &name)
    {
        // The second pass handles events that were posted while the first one ran, such as a
        // layout or repaint, before the picture is taken.
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage image = view->grab().toImage();
        // EXPECT rather than ASSERT, because a function that returns a value can't use the ASSERT
        // macros.
        EXPECT_TRUE(image.save(screenshotDir() + "/" + name + ".png"));
        return image;
    }

    // Searches at any depth by object name and returns null when no widget has both that name and
    // that type. Hidden widgets are found too, so a null result means the widget doesn't exist,
    // not that it is hidden.
    template<typename T>
    T *child(const QString &name) const
    {
        return view->findChild<T *>(name);
    }

    QStringList visibleTexts() const
    {
        // Holds the whole text of each label, so contains() on the result matches a complete label
        // and not part of one.
        QStringList texts;
        for (QLabel *label : view->findChildren<QLabel *>())
            if (label->isVisibleTo(view.get()) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    FakeAppEnvironment env;
    FakeOnboardingCloud cloud;
    RecordingNotifications notifications;
    std::unique_ptr<AppModel> model;
    // Declared last so that it is destroyed first, while the model, cloud and notifications it was
    // built with still exist.
    std::unique_ptr<OnboardingView> view;
};
}

TEST_F(OnboardingViewTest, EveryStepRendersAtWindowSize)
{
    model->setSnapshot(InboxSnapshot({conversation("1", "Maya Chen", "Are you free for dinner on Friday?"),
                                      conversation("2", "Sam Ortiz", "Can you call me back tonight?")},
                                     {}, env.clock.now() - 30, "Mac Messages"));
    // The attention count is filled in some time after the snapshot is set, so the test waits up
    // to three seconds for it before drawing the steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->attentionCount() > 0; }, 3000));
    // Starts as a null image, which differs from any real one, so the comparison also holds for
    // step 0.
    QImage previous;
    for (qint64 step = 0; step <= 9; ++step) {
        SCOPED_TRACE(step);
        open(profileAt(step));
        const QImage image = shoot(QStringLiteral("onboarding-step-%1").arg(step));
        EXPECT_EQ(image.size(), kWindow);
        // Catches a step that draws the same picture as the one before it. Only neighbouring steps
        // are compared.
        EXPECT_NE(image, previous);
        previous = image;
        // Steps count from 0 and the counter from 1: step 0 shows "1/10" and step 9 shows "10/10".
        EXPECT_EQ(child<QLabel>("counter")->text(), QStringLiteral("%1/10").arg(step + 1));
        EXPECT_EQ(child<QLabel>("title")->text(), OnboardingFlow::titles()[int(step)]);
        EXPECT_EQ(child<QWidget>("previousButton")->isEnabled(), step > 0);
    }
}

TEST_F(OnboardingViewTest, CloudStepsRenderWithAccountControls)
{
    cloud.configured = true;
    open(profileAt(0));
    ASSERT_NE(child<QWidget>("welcomeSignIn"), nullptr);
    shoot("onboarding-step-0-cloud");

    open(profileAt(4));
    EXPECT_TRUE(child<QWidget>("accountSignIn")->isVisibleTo(view.get()));
    EXPECT_TRUE(child<QWidget>("sendCode")->isEnabled());
    EXPECT_FALSE(child<QWidget>("verifyEmail")->isEnabled());
    shoot("onboarding-step-4-cloud");

    // The view is already open and the test runs no events before the next checks, so the view has
    // to follow the sign-in at once.
    cloud.signIn("ada@example.org");
    EXPECT_FALSE(child<QWidget>("accountSignIn")->isVisibleTo(view.get()));
    EXPECT_TRUE(visibleTexts().contains("Signed in as ada@example.org"));
    EXPECT_TRUE(child<QWidget>("continueButton")->isEnabled());
    shoot("onboarding-step-4-signed-in");

    // Signed in under another address: the controls come back and Continue is off.
    auto *email = child<QLineEdit>("Email address");
    // With the old address selected, the first key replaces it; otherwise the typed text would be
    // added to it.
    email->selectAll();
    QTest::keyClicks(email, "grace@example.org");
    EXPECT_TRUE(child<QWidget>("accountSignIn")->isVisibleTo(view.get()));
    EXPECT_FALSE(child<QWidget>("continueButton")->isEnabled());

    // Without configuration the welcome step has no way into an account.
    cloud.configured = false;
    open(profileAt(0));
    EXPECT_EQ(child<QWidget>("welcomeSignIn"), nullptr);
}

TEST_F(OnboardingViewTest, TypingKeepsTheFieldAndUpdatesContinue)
{
    // Only the last name is missing, so it alone accounts for Continue being disabled and then
    // enabled.
    OnboardingProfile blank = profileAt(4);
    blank.lastName.clear();
    open(blank);
    // This pointer is compared with a fresh lookup after typing, to show that the field is still
    // the same widget.
    auto *last = child<QLineEdit>("Last name");
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(child<QWidget>("continueButton")->isEnabled());
    last->setFocus();
    QTest::keyClicks(last, "Byron");
    EXPECT_EQ(child<QLineEdit>("Last name"), last);   // not rebuilt under the cursor
    EXPECT_EQ(view->flow().profile().lastName, "Byron");
    EXPECT_TRUE(child<QWidget>("continueButton")->isEnabled());
}

// Return in a field of the form presses Continue, the form's main button, once it can be
// pressed, and nothing before; the verification code goes to "Verify email" instead.
TEST_F(OnboardingViewTest, ReturnInAFieldPressesTheFormsButtonWhenItCanBePressed)
{
    OnboardingProfile blank = profileAt(4);
    blank.lastName.clear();
    open(blank);
    ASSERT_FALSE(child<QWidget>("continueButton")->isEnabled());
    for (const char *field : {"First name", "Email address"}) {
        QTest::keyClick(child<QLineEdit>(field), Qt::Key_Return);
        EXPECT_EQ(view->flow().step(), 4) << field;
    }
    EXPECT_FALSE(model->demo()) << "another button was pressed";
    QTest::keyClicks(child<QLineEdit>("Last name"), "Byron");
    ASSERT_TRUE(child<QWidget>("continueButton")->isEnabled());
    // The keypad's Enter is a different key code from Return, so this covers the second key as
    // well as the move from step 4 to 5.
    QTest::keyClick(child<QLineEdit>("Email address"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view->flow().step(), 5);

    cloud.configured = true;
    open(profileAt(4));
    auto *code = child<QLineEdit>("Verification code");
    ASSERT_TRUE(code);
    ASSERT_FALSE(child<QWidget>("verifyEmail")->isEnabled());
    // The code field is still empty and "Verify email" is disabled, so Return must neither call
    // the cloud nor fall through to Continue.
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_TRUE(cloud.calls.isEmpty()) << cloud.calls.join(", ").toStdString();
    EXPECT_EQ(view->flow().step(), 4);
    QTest::keyClicks(code, "123456");
    ASSERT_TRUE(child<QWidget>("verifyEmail")->isEnabled());
    QTest::keyClick(code, Qt::Key_Return);
    ASSERT_FALSE(cloud.calls.isEmpty());
    // The fake cloud records each call as text; this one carries the profile's email and the typed
    // code.
    EXPECT_EQ(cloud.calls.first(), "verify:ada@example.org:123456");
}

// The option cards choose from the keyboard: Tab reaches them, Return or Enter chooses, and
// the focus stays on the card chosen (it went to the back button).
TEST_F(OnboardingViewTest, OptionCardsChooseWithReturnAndEnter)
{
    // Each case names a step, a card's text, a key and a check on the profile. The check must be
    // false before the key press and true after it, so a card that is already chosen would fail
    // the test.
    const struct {
        qint64 step;
        const char *card;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(OnboardingView &)> chosen;
    } cases[] = {
        {1, "Making plans through text", Qt::Key_Return, Qt::NoModifier,
         [](OnboardingView &v) { return v.flow().profile().focus == OnboardingProfile::Focus::Plans; }},
        {3, "Evening", Qt::Key_Enter, Qt::KeypadModifier,
         [](OnboardingView &v) { return v.flow().profile().rhythm == "Evening"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.card);
        open(profileAt(c.step));
        // QApplication reports a focus widget only while one of its windows is active, so the Tab
        // presses below depend on this.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        OnboardingOptionCard *card = nullptr;
        for (auto *candidate : view->findChildren<OnboardingOptionCard *>())
            if (candidate->text() == c.card)
                card = candidate;
        ASSERT_TRUE(card);
        // Each press goes to whatever has the focus now, or to the view when nothing has. The
        // limit of 30 ends the loop if Tab never reaches the card.
        for (int i = 0; i < 30 && QApplication::focusWidget() != card; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), card);
        ASSERT_FALSE(c.chosen(*view));
        QTest::keyClick(card, c.key, c.modifiers);
        QApplication::processEvents();
        EXPECT_TRUE(c.chosen(*view));
        // The step is drawn again for the choice; the keyboard stays on the chosen card.
        auto *focused = qobject_cast<OnboardingOptionCard *>(QApplication::focusWidget());
        ASSERT_TRUE(focused) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                             : "nothing");
        // Compared by text and not with the earlier pointer, because drawing the step again may
        // have replaced the card.
        EXPECT_EQ(focused->text(), c.card);
        EXPECT_TRUE(focused->isChecked());
    }
}

// Tab went to the scroll area around the steps, which shows nothing, and visited the step's
// own choices after the buttons under them; every stop on every step is a control one can
// see, and the round goes through them as the step draws them, top to bottom.
TEST_F(OnboardingViewTest, TabStopsOnlyAtControlsOnEveryStepInTheOrderDrawn)
{
    for (qint64 step = 0; step <= 9; ++step) {
        SCOPED_TRACE(step);
        open(profileAt(step));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QList<QWidget *> stops;
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            // Meeting a widget again means Tab has gone round. The limit of 60 only matters if
            // that never happens.
            if (stops.contains(focused))
                break;
            stops << focused;
        }
        ASSERT_FALSE(stops.isEmpty());
        for (QWidget *stop : stops) {
            const std::string what =
                std::string(stop->metaObject()->className()) + " " + stop->objectName().toStdString();
            EXPECT_FALSE(qobject_cast<QScrollArea *>(stop)) << what;
            EXPECT_TRUE(view->isAncestorOf(stop) && stop->isVisible() && !stop->size().isEmpty()) << what;
        }
        // The round starts anywhere: begin it at the stop drawn first.
        const auto place = [&](QWidget *w) { return QRect(w->mapTo(view.get(), QPoint()), w->size()); };
        const auto drawnBefore = [&](QWidget *a, QWidget *b) {
            const QRect ra = place(a), rb = place(b);
            // Controls whose heights overlap count as one row and are ordered left to right. With
            // tops at 100 and 110 and bottoms at 139 and 149, 100 < 149 and 110 < 139, so the left
            // edge decides; otherwise the top edge does.
            const bool sameRow = ra.top() < rb.bottom() && rb.top() < ra.bottom();
            return sameRow ? ra.left() < rb.left() : ra.top() < rb.top();
        };
        // Rotating keeps the cyclic order: C, A, B becomes A, B, C when A is drawn first. A wrong
        // order therefore still fails the pairwise check below.
        std::rotate(stops.begin(), std::min_element(stops.begin(), stops.end(), drawnBefore), stops.end());
        for (qsizetype i = 1; i < stops.size(); ++i)
            EXPECT_TRUE(drawnBefore(stops[i - 1], stops[i]))
                << stops[i - 1]->metaObject()->className() << " before " << stops[i]->metaObject()->className() << " "
                << stops[i]->accessibleName().toStdString();
    }
}

TEST_F(OnboardingViewTest, ChoicesShowTheirSelection)
{
    open(profileAt(1));
    const auto cards = view->findChildren<OnboardingOptionCard *>();
    ASSERT_EQ(cards.size(), 3);
    QStringList titles;
    for (auto *card : cards)
        titles << card->text();
    // The order matters as well as the texts, because the checks below pick cards by index.
    EXPECT_EQ(titles, (QStringList{"Making plans through text", "Responding in a timely manner", "Forgetting to respond"}));
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](auto *c) { return c->selected(); }), 1);
    // profileAt() sets no focus, so this is the profile's default choice.
    EXPECT_TRUE(cards[2]->selected());
    cards[0]->click();
    QApplication::processEvents();
    EXPECT_EQ(view->flow().profile().focus, OnboardingProfile::Focus::Plans);
    // Looked up again because the click can redraw the step and replace the cards.
    const auto after = view->findChildren<OnboardingOptionCard *>();
    EXPECT_TRUE(std::find_if(after.begin(), after.end(), [](auto *c) { return c->selected(); }) != after.end());

    open(profileAt(2));
    QStringList highlighted;
    for (auto *chip : view->findChildren<StartingViewChip *>())
        if (chip->highlighted())
            highlighted << chip->label();
    EXPECT_EQ(highlighted, QStringList{"Replies"});

    OnboardingProfile rhythm = profileAt(3);
    // A time unlike the 18:00 that Evening sets, so the change after the click can be seen.
    rhythm.reminderHour = 7;
    rhythm.reminderMinute = 15;
    open(rhythm);
    EXPECT_EQ(child<QTimeEdit>("checkInTime")->time(), QTime(7, 15));
    EXPECT_EQ(child<QTimeEdit>("checkInTime")->text(), "7:15 AM");
    view->findChildren<OnboardingOptionCard *>()[2]->click();   // Evening
    QApplication::processEvents();
    // Choosing Evening replaces the 7:15 set above with its own time.
    EXPECT_EQ(child<QTimeEdit>("checkInTime")->time(), QTime(18, 0));
    view->findChildren<OnboardingOptionCard *>()[1]->click();   // Throughout the day
    QApplication::processEvents();
    EXPECT_EQ(child<QTimeEdit>("checkInTime"), nullptr);
    shoot("onboarding-step-3-throughout");
}

TEST_F(OnboardingViewTest, HomeCityStepOffersManualEntryAndTheZonePicker)
{
    open(profileAt(5));
    for (const char *caption : {"City", "State / region", "Country"})
        EXPECT_NE(child<QLineEdit>(caption), nullptr) << caption;
    EXPECT_FALSE(child<QLineEdit>("citySearch")->isEnabled());
    auto *zones = child<QComboBox>("timeZonePicker");
    // The picker shows spaces where the zone's id has underscores; the id itself is kept as the
    // item's data.
    EXPECT_EQ(zones->currentText(), "America/Argentina/Buenos Aires");
    EXPECT_EQ(zones->currentData().toString(), "America/Argentina/Buenos_Aires");

    OnboardingProfile unknown = profileAt(5);
    unknown.timeZone = "Nowhere/Land";
    open(unknown);
    // An unknown zone leaves nothing selected instead of falling back to some entry.
    EXPECT_EQ(child<QComboBox>("timeZonePicker")->currentIndex(), -1);
    child<QComboBox>("timeZonePicker")->setCurrentIndex(child<QComboBox>("timeZonePicker")->findData("Europe/Paris"));
    EXPECT_EQ(view->flow().profile().timeZone, "Europe/Paris");

    // With city search enabled there are no manual fields; the factory's widget is used.
    cloud.places = true;
    open(profileAt(5));
    EXPECT_EQ(child<QLineEdit>("City"), nullptr);
}

TEST_F(OnboardingViewTest, ConnectionStepAsksForTheDevicesSettings)
{
    open(profileAt(6));
    // Connected before the click, since a spy records only signals sent after it is made.
    QSignalSpy spy(view.get(), &OnboardingView::settingsRequested);
    qobject_cast<QAbstractButton *>(child<QWidget>("connectionSetup"))->click();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), "devices");
    EXPECT_TRUE(visibleTexts().contains("Waiting for the first inbox sync…"));
    EXPECT_FALSE(child<QWidget>("continueButton")->isEnabled());
}

TEST_F(OnboardingViewTest, ANewUserWithoutAMessagesDatabaseSeesWhyAndCanFinishWithALaterCopy)
{
    // The real reader over the home folder, which holds no Messages database yet.
    const QString path = env.home.path() + "/Library/Messages/chat.db";
    const TimePoint now = env.clock.now();
    AppModelEnvironment environment = env.make();
    // Returns either the conversations or the error's sentence, which the model then reports as
    // its error. The path and time are captured by value, so each later read uses the same time.
    environment.readConversations = [path, now]() -> AppModelEnvironment::ReadResult {
        try {
            return MessagesReader::readConversations(path, now);
        } catch (const MessagesReadError &error) {
            return error.description();
        }
    };
    // The fixture's model is replaced before open(), while no view refers to the old one.
    model = std::make_unique<AppModel>(std::move(environment));
    model->start();
    open(profileAt(6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->error().has_value(); }));
    QApplication::processEvents();

    // Taken from the error class itself, so the test checks that the sentence reaches the screen
    // unchanged without repeating its wording.
    const QString readerSentence = MessagesReadError(MessagesReadError::permission).description();
    auto *problem = child<QLabel>("inboxProblem");
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), readerSentence);
    EXPECT_FALSE(child<QWidget>("continueButton")->isEnabled());
    bool sampleInbox = false;
    for (auto *button : view->findChildren<QAbstractButton *>())
        sampleInbox =
            sampleInbox || (button->text() == "Explore sample inbox" && button->isVisible() && button->isEnabled());
    EXPECT_TRUE(sampleInbox);
    shoot("onboarding-step-6-no-database");

    // The database copied in later is found by the model's own change check.
    QDir().mkpath(env.home.path() + "/Library/Messages");
    {
        // The inner block destroys the builder before the clock moves on, so it is finished with
        // the file by the time the model looks again.
        MessagesDatabaseBuilder db(path);
        ASSERT_TRUE(db.ok());
        const qint64 chat = db.addChat("chat-ana", "", {"+14155550101"});
        db.addMessage(chat, "m1", "Are we still on for dinner?", now - 3600, false, "+14155550101");
    }
    // Moving the fake clock by one whole interval makes the next change check due without waiting
    // for it in real time.
    env.clock.advance(AppModel::changeIntervalMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->error() && !model->snapshot().conversations.isEmpty(); }));
    QApplication::processEvents();
    // Uses the label found earlier, so this view must hide that same label rather than rebuild it.
    EXPECT_FALSE(problem->isVisible());
    EXPECT_TRUE(child<QWidget>("continueButton")->isEnabled());
    EXPECT_TRUE(visibleTexts().contains("An inbox snapshot is available. Continue to confirm your setup."));
}

TEST_F(OnboardingViewTest, StartingPointWithoutAttentionOrCheckIn)
{
    // No snapshot is set, so the headline counts 0 conversations and there is no preview.
    // "Throughout the day" has no single check-in time, as step 3 shows, and no check-in control
    // is offered here.
    OnboardingProfile profile = profileAt(8);
    profile.focus = OnboardingProfile::Focus::Plans;
    profile.rhythm = "Throughout the day";
    open(profile);
    EXPECT_EQ(child<QLabel>("startingHeadline")->text(), "0 conversations may need you. We’ll open plans first.");
    EXPECT_EQ(child<QWidget>("attentionPreview"), nullptr);
    EXPECT_EQ(child<QWidget>("enableCheckIn"), nullptr);
    shoot("onboarding-step-8-empty");
}
