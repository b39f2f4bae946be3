// The settings window as the user sees it: sections opening, dialogs and sheets coming and
// going with their flags, and one screenshot per section under build/screenshots/.
#include "inbox_screens/PrimaryButton.h"
#include "onboarding_settings/SettingsView.h"

#include "account/AccountSignInView.h"
#include "account/ProfileCloud.h"
#include "core/AppModel.h"
#include "onboarding_settings/SettingsDisclosure.h"
#include "platform/ICalendarEventStore.h"
#include "replying/CalendarService.h"
#include "support/FakeAppEnvironment.h"
#include "support/FakeCloudTransport.h"
#include "support/ProfileCloudTestHook.h"
#include "support/FakeSettingsCloud.h"
#include "support/QtPrinters.h"
#include "sync/PeerSync.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Finds the first button with exactly this text, or null. Hidden buttons are found too, which is
// what allows the tests to check that a button exists but is not visible.
QAbstractButton *buttonNamed(QWidget *root, const QString &text)
{
    for (auto *b : root->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Compares the whole label text. isVisibleTo(root) asks whether the label would show if root did,
// so a label inside a collapsed section does not count as shown.
bool showsText(QWidget *root, const QString &text)
{
    for (auto *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && label->text() == text)
            return true;
    return false;
}

// Opens the real settings widgets over a fake environment and a fake cloud account. Tests change
// environment before calling open(), act through buttons or through view->content(), and look at
// both the widgets and the model.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")).clear();   // the calendar choices
        // Pins the language and the number and time formats, so texts and screenshots do not vary
        // with the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        model = std::make_unique<AppModel>(env.make());
        model->setShowOnboarding(false);
        environment.cloud = &cloud;
        // Starts without an opener for links and folders; a test that needs one sets its own
        // before opening the view.
        environment.hooks = {};
        environment.hooks.contactsFolder = "/home/ada/.local/share/Wendlow/Contacts";
        environment.hooks.calendarsFolder = "/home/ada/.local/share/Wendlow/Calendars";
        environment.hooks.privacyPolicyUrl = "https://example.com/privacy";
    }

    // Builds and shows the view, then waits until it is on screen, because visibility checks and
    // mouse clicks need an exposed window. The caller owns the view, so it closes at the end of
    // the caller's scope.
    std::unique_ptr<SettingsView> open(std::optional<QString> section = std::nullopt)
    {
        auto view = std::make_unique<SettingsView>(*model, section, environment);
        view->resize(760, 900);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    void screenshot(SettingsView &view, const QString &name, QWidget *scrollTo = nullptr)
    {
        // Widgets shown by the last change lay out over a few rounds of posted events.
        for (int i = 0; i < 3; ++i) {
            // A change can post a layout request to a parent, whose own layout then posts another;
            // one round would leave outer widgets at their old size.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        if (scrollTo) {
            // The position is taken relative to the scrolled page, not the window, so it does not
            // depend on how far the view is scrolled already. Sixteen pixels stay free above the
            // widget: one at 400 scrolls the page to 384.
            QWidget *page = view.scrollArea()->widget();
            view.scrollArea()->verticalScrollBar()->setValue(scrollTo->mapTo(page, QPoint(0, 0)).y() - 16);
        }
        // TAVRUNE_BUILD_DIR has to be a string literal, as the compiler joins it with
        // "/screenshots" before QStringLiteral sees the result.
        const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(view.grab().save(dir + "/settings-" + name + ".png"));
    }

    // Destroyed last among the members, after the model that was made from it.
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    FakeSettingsCloud cloud;
    SettingsView::Environment environment;
};

TEST_F(SettingsViewTest, OpensTheSectionItWasAskedForAndTheUserTogglesTheRest)
{
    struct Case {
        std::optional<QString> section;
        bool devices, calendar;
    };
    for (const auto &c : std::vector<Case>{{"devices", true, false}, {"calendar", false, true}, {std::nullopt, false, false}}) {
        auto view = open(c.section);
        EXPECT_EQ(view->devicesSection()->isExpanded(), c.devices);
        EXPECT_EQ(view->calendarSection()->isExpanded(), c.calendar);
        // Checks a widget inside the section too, so the expanded flag cannot be right while the
        // contents stay hidden or shown.
        EXPECT_EQ(buttonNamed(view.get(), "Start sharing")->isVisible(), c.devices);
        EXPECT_FALSE(view->privacySection()->isExpanded());
    }

    auto view = open();
    // Clicks the real header. The section widget and the content's flag both have to change, since
    // the flag is what the rest of the window reads.
    QTest::mouseClick(view->dataSection()->header(), Qt::LeftButton);
    EXPECT_TRUE(view->dataSection()->isExpanded());
    EXPECT_TRUE(view->content().dataExpanded());
    EXPECT_TRUE(buttonNamed(view.get(), "Clear local cache\u2026")->isVisible());
    QTest::mouseClick(view->dataSection()->header(), Qt::LeftButton);
    EXPECT_FALSE(view->dataSection()->isExpanded());
}

TEST_F(SettingsViewTest, DoneAsksThePresenterToClose)
{
    auto view = open();
    // The view announces the wish to close by a signal and leaves the closing to whoever shows it,
    // so the test counts the signal and does not look for a closed window.
    QSignalSpy done(view.get(), &SettingsView::doneRequested);
    buttonNamed(view.get(), "Done")->click();
    EXPECT_EQ(done.count(), 1);
}

TEST_F(SettingsViewTest, ClearCacheWaitsForTheConfirmation)
{
    model->enterDemo();
    auto view = open();
    view->content().setDataExpanded(true);
    buttonNamed(view.get(), "Clear local cache\u2026")->click();
    // The dialog does not block: click() returns with it open, and openConfirmation() hands it
    // over for the test to answer.
    QMessageBox *box = view->openConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Clear this device\u2019s Tavrune cache?");
    // Cancelling must lower the flag as well as close the dialog. The second click below would
    // otherwise find it still raised and might not open the dialog again.
    box->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(view->content().confirmErase());
    EXPECT_TRUE(model->demo());

    buttonNamed(view.get(), "Clear local cache\u2026")->click();
    // Fetched again, because the pointer from the cancelled dialog must not be used for the new
    // one.
    box = view->openConfirmation();
    ASSERT_TRUE(box);
    buttonNamed(box, "Clear cache and disconnect")->click();
    EXPECT_FALSE(view->content().confirmErase());
    EXPECT_FALSE(model->demo());
    EXPECT_TRUE(showsText(view.get(), "Take a look around"));
}

TEST_F(SettingsViewTest, AccountButtonsSwapWithTheSessionAndLockWhileBusy)
{
    auto view = open();
    EXPECT_FALSE(buttonNamed(view.get(), "Sign in to your account")->isVisible());
    EXPECT_FALSE(buttonNamed(view.get(), "Sign out of cloud account")->isVisible());

    // A plain field that announces nothing by itself; the change sent by setSignedIn() makes the
    // view read both, so this line has to come first.
    cloud.configured = true;
    cloud.setSignedIn(true, QString("ada@example.com"));
    // The pointers stay in use through the whole sign-out, which holds because the view hides and
    // disables these buttons and does not build new ones.
    QAbstractButton *signOut = buttonNamed(view.get(), "Sign out of cloud account");
    QAbstractButton *remove = buttonNamed(view.get(), "Delete cloud account");
    EXPECT_TRUE(signOut->isVisible());
    EXPECT_TRUE(showsText(view.get(), "ada@example.com"));
    signOut->click();
    // The fake has not answered yet, so this is the busy state. The delete button is locked along
    // with the one pressed, because the account runs one task at a time.
    EXPECT_FALSE(signOut->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    cloud.finishSignOut(std::nullopt);
    EXPECT_FALSE(signOut->isVisible());
    EXPECT_TRUE(buttonNamed(view.get(), "Sign in to your account")->isVisible());
    EXPECT_TRUE(showsText(view.get(), "Signed out. Local data remains on this device."));
}

TEST_F(SettingsViewTest, AccountDeletionAsksWithItsOwnDialog)
{
    cloud.configured = true;
    cloud.setSignedIn(true, std::nullopt);
    auto view = open();
    buttonNamed(view.get(), "Delete cloud account")->click();
    QMessageBox *box = view->openConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete your Tavrune cloud account?");
    // Checks the opening sentence alone, so the text after it can change without breaking the
    // test.
    EXPECT_TRUE(box->informativeText().startsWith("This permanently removes your cloud account and profile and clears "
                                                  "Tavrune data on this device."));
    box->button(QMessageBox::Cancel)->click();
    // The first press and its cancel must not reach the service; the count rises to 1 just after
    // the dialog's own delete button.
    EXPECT_EQ(cloud.deleteCalls, 0);
    EXPECT_FALSE(view->content().confirmAccountDelete());

    buttonNamed(view.get(), "Delete cloud account")->click();
    buttonNamed(view->openConfirmation(), "Permanently delete account")->click();
    EXPECT_EQ(cloud.deleteCalls, 1);
    cloud.finishDelete(std::nullopt);
    // The deletion's cleanup ends by restarting the onboarding, so this shows that the dialog's
    // answer ran the full path and not merely the call to the service.
    EXPECT_TRUE(model->showOnboarding());
}

TEST_F(SettingsViewTest, TheRealSignInSheetShowsInsideTheSettingsSheetAndSignsIn)
{
    // Has to be in force before the ProfileCloud is used, and lasts until the end of the test.
    ScopedCloudConfiguration configuration(ScopedCloudConfiguration::configured());
    auto transport = std::make_shared<FakeCloudTransport>();
    ProfileCloud profileCloud(transport, env.clock);
    // The account has no stored row: the names typed on this device stay.
    transport->responder = [](const FakeCloudTransport::Sent &sent) {
        if (sent.path() == "/auth/v1/token")
            return CloudTransport::Reply::http(
                200, ProfileCloud::Session{"A1", "R1", 4102444800.0, {"U1", QString("ada@example.com")}}.toJsonBytes());
        return CloudTransport::Reply::http(200, "[]");
    };
    OnboardingProfile local;
    local.firstName = "Ada";
    local.lastName = "Lovelace";
    local.reminderHour = 7;
    local.reminderMinute = 30;
    ASSERT_EQ(model->saveProfile(local), std::nullopt);

    // Two accounts are at work here: the fake decides whether the settings offer the sign-in
    // button, while profileCloud does the signing in behind the sheet.
    cloud.configured = true;
    environment.signInSheet = SettingsView::accountSignInSheet(profileCloud);
    auto view = open();
    buttonNamed(view.get(), "Sign in to your account")->click();
    QDialog *sheet = view->openSheet();
    ASSERT_TRUE(sheet);
    // The sizes below mean something once the sheet has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto *signIn = sheet->findChild<AccountSignInView *>();
    ASSERT_TRUE(signIn);
    // Inside the sheet, not a window of its own, and laid out to a usable size.
    EXPECT_FALSE(signIn->isWindow());
    EXPECT_TRUE(signIn->isVisible());
    EXPECT_GE(signIn->width(), 320);
    EXPECT_GE(signIn->height(), 450);
    // The view's rectangle is mapped into the sheet's coordinates first; compared in its own, it
    // would start at zero wherever it was placed and could hide an overhang.
    EXPECT_TRUE(sheet->rect().contains(QRect(signIn->mapTo(sheet, QPoint(0, 0)), signIn->size())));
    // Takes the first line edit in the sheet as the email field, so the order in which the form
    // creates its fields matters to this test.
    auto *email = sheet->findChild<QLineEdit *>();
    ASSERT_TRUE(email && email->isVisible());
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    // The short sheet scrolls its form rather than squeezing it: the buttons keep their height.
    for (auto *button : sheet->findChildren<PrimaryButton *>())
        if (button->isVisibleTo(sheet))
            EXPECT_TRUE(QTest::qWaitFor([button] { return button->height() >= button->sizeHint().height(); }, 1000))
                << button->text().toStdString() << " is squeezed to " << button->height() << " px";
    EXPECT_TRUE(sheet->grab().save(dir + "/settings-sign-in-sheet.png"));

    // Recognised by its echo mode, which hides the typed text.
    QLineEdit *password = nullptr;
    for (auto *field : sheet->findChildren<QLineEdit *>())
        if (field->echoMode() == QLineEdit::Password)
            password = field;
    ASSERT_TRUE(password);
    QTest::keyClicks(email, "ada@example.com");
    QTest::keyClicks(password, "secret");
    QAbstractButton *go = buttonNamed(sheet, "Sign in");
    ASSERT_TRUE(go && go->isVisible() && go->isEnabled());
    QTest::mouseClick(go, Qt::LeftButton);
    // Waits at most 20 times 10 ms, and stops as soon as the sheet is gone. If it stays open, the
    // checks below report it.
    for (int i = 0; i < 20 && view->openSheet(); ++i)
        QTest::qWait(10);

    EXPECT_TRUE(profileCloud.isSignedIn());
    EXPECT_FALSE(view->openSheet());
    EXPECT_FALSE(view->content().showAccountSignIn());
    // The names and the reminder time come from this device and the email from the new session, so
    // signing in merges the two and does not replace the local profile with an empty one.
    EXPECT_EQ(model->profile().firstName, "Ada");
    EXPECT_EQ(model->profile().lastName, "Lovelace");
    EXPECT_EQ(model->profile().email, "ada@example.com");
    EXPECT_EQ(model->profile().reminderHour, 7);
    EXPECT_EQ(model->profile().reminderMinute, 30);
    EXPECT_TRUE(model->showOnboarding());
}

TEST_F(SettingsViewTest, SignInCancelClosesTheSheet)
{
    ScopedCloudConfiguration configuration(ScopedCloudConfiguration::configured());
    ProfileCloud profileCloud(std::make_shared<FakeCloudTransport>(), env.clock);
    cloud.configured = true;
    environment.signInSheet = SettingsView::accountSignInSheet(profileCloud);
    auto view = open();
    buttonNamed(view.get(), "Sign in to your account")->click();
    ASSERT_TRUE(view->openSheet());
    buttonNamed(view->openSheet(), "Cancel")->click();
    // Lets the closing of the sheet finish in the event loop before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->openSheet());
    EXPECT_FALSE(view->content().showAccountSignIn());
    // Leaving without an account must not start the onboarding, which a successful sign-in does.
    EXPECT_FALSE(model->showOnboarding());
}

TEST_F(SettingsViewTest, DeletionActivitySheetOpensAndItsDismissClearsTheFlag)
{
    std::function<void()> dismiss;
    int made = 0;
    // The view calls this factory with the parent for the new widget and a callback that closes
    // the sheet. The label is given that parent, which then owns it.
    environment.deletionActivitySheet = [&](QWidget *parent, std::function<void()> close) {
        ++made;
        dismiss = close;
        return new QLabel("review", parent);
    };
    auto view = open("devices");
    buttonNamed(view.get(), "Deletion activity & access")->click();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(view->openSheet());
    // Closes from the inside, as a button in the sheet would. The flag has to fall too, or the
    // next press would change nothing.
    dismiss();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->openSheet());
    EXPECT_FALSE(view->content().showDeletionActivity());
    buttonNamed(view.get(), "Deletion activity & access")->click();
    // The sheet is made anew for each opening, so a second press calls the factory a second time.
    EXPECT_EQ(made, 2);
}

TEST_F(SettingsViewTest, DevicesSectionFollowsTheServices)
{
    // In the sample inbox reading real messages is off, which gives the disabled button that
    // sharing later enables.
    model->enterDemo();
    auto view = open("devices");
    EXPECT_FALSE(buttonNamed(view.get(), "Read Messages now")->isEnabled());
    EXPECT_FALSE(showsText(view.get(), SettingsContent::noKeyYet));
    view->findChildren<QCheckBox *>().front()->click();   // "Show pairing key"
    // The placeholder shows just once the key is revealed. The box stays ticked, so the real code
    // takes its place as soon as sharing creates it.
    EXPECT_TRUE(showsText(view.get(), SettingsContent::noKeyYet));
    buttonNamed(view.get(), "Start sharing")->click();
    EXPECT_TRUE(buttonNamed(view.get(), "Read Messages now")->isEnabled());
    EXPECT_TRUE(showsText(view.get(), model->sync()->pairingCode()));
}

TEST_F(SettingsViewTest, CalendarTogglesAndSteppersWriteThroughTheService)
{
    env.events->status = EventStore::Authorization::FullAccess;
    // addCalendar() returns the stored calendar by reference, so the title can be set in place;
    // the id "home" stays what the selection uses.
    env.events->addCalendar("home").title = "Home";
    env.events->addCalendar("work").title = "Work";
    auto view = open("calendar");
    buttonNamed(view.get(), "Connect Calendar")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->calendar()->authorized(); }));
    // The service is authorized at this point, but the view may still have updates waiting in the
    // event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->calendarSection()->subtitle(), "2 calendars selected");
    // The toggle is made from the calendar's title once the calendars have loaded, so it cannot be
    // looked up before connecting.
    QAbstractButton *work = buttonNamed(view.get(), "Work");
    ASSERT_TRUE(work);
    work->click();
    EXPECT_EQ(model->calendar()->selectedIDs(), QSet<QString>{"home"});
    EXPECT_EQ(view->calendarSection()->subtitle(), "1 calendars selected");

    SchedulingPreferences top;
    top.startHour = 23;
    // Changes the service directly, not through the view, so the label below proves that the view
    // follows the service's signal.
    model->calendar()->setPreferences(top);
    EXPECT_TRUE(showsText(view.get(), "Start at 23:00"));
    QList<QAbstractButton *> plus;
    for (auto *b : view->findChildren<QAbstractButton *>())
        if (b->text() == "+")
            plus << b;
    // The four plus buttons come in the order of the steppers: start, finish, length, buffer. The
    // indexes below rely on it.
    ASSERT_EQ(plus.size(), 4);
    EXPECT_FALSE(plus[0]->isEnabled());   // the start hour is at its end
    plus[1]->click();
    // The finish starts at its default of 18, so one press gives 19. The start hour at its limit
    // does not lock the other steppers.
    EXPECT_EQ(model->calendar()->preferences().endHour, 19);
}

TEST_F(SettingsViewTest, ACalendarThatCannotBeReadIsMarkedUnderItsToggleWhichStaysUsable)
{
    QTemporaryDir calendars;
    // A failed ASSERT leaves just this lambda, not the test; gtest also needs the lambda to return
    // void for it.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(calendars.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A complete calendar without events, which must count as readable and get no mark.
    write("Home.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nEND:VCALENDAR\r\n");
    // Breaks off inside an event, with neither the event nor the calendar ended, so the file
    // cannot be read as a whole.
    write("Broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260708T150000Z\r\n");
    // Stored before the service is made, so it starts with access granted and the test need not
    // press the connect button.
    QSettings("Wendlow", "Tavrune").setValue(ICalendarEventStore::consentKey, "authorized");
    AppModelEnvironment files = env.make();
    // Replaces the fake store by the real one, which reads the .ics files of this folder. The
    // model from SetUp() is dropped in the next line.
    files.eventStore = std::make_shared<ICalendarEventStore>(calendars.path());
    model = std::make_unique<AppModel>(std::move(files));
    model->setShowOnboarding(false);
    auto view = open("calendar");

    // The files are read in the background; the mark arrives with the read.
    const QString sentence = QString::fromUtf8("The calendar file \u201CBroken.ics\u201D could not be read, so free "
                                               "times cannot be checked. Fix the file, or turn that calendar off in "
                                               "Settings.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(view.get(), sentence); }, 5000));
    // The search must refuse as long as a selected calendar is unreadable; free times worked out
    // without it could overlap its events.
    const auto search = model->calendar()->findFreeTimes();
    ASSERT_FALSE(search.ok());
    EXPECT_EQ(search.failure->description, sentence) << "the search refuses with the same sentence";

    QCheckBox *broken = nullptr, *home = nullptr;
    for (auto *box : view->findChildren<QCheckBox *>()) {
        if (box->text() == "Broken")
            broken = box;
        else if (box->text() == "Home")
            home = box;
    }
    ASSERT_TRUE(broken && home);
    QLabel *mark = nullptr;
    int marks = 0;
    for (auto *label : view->findChildren<QLabel *>())
        if (label->isVisibleTo(view.get()) && label->text().contains("could not be read")) {
            mark = label;
            // Counts the marks as well as keeping the last, so a mark under the good calendar
            // would be noticed.
            ++marks;
        }
    EXPECT_EQ(marks, 1) << "only the damaged calendar is marked";
    // The sentence is also attached to the toggle itself, so a screen reader gives the reason
    // along with the choice.
    EXPECT_EQ(broken->accessibleDescription(), sentence);
    EXPECT_TRUE(home->accessibleDescription().isEmpty());

    // Right under its own toggle, in line with the toggle's title, before the next one.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // The toggle, the mark and the next toggle have different parents, or may have; positions on
    // the common page can be compared directly.
    QWidget *page = view->scrollArea()->widget();
    const QRect brokenBox(broken->mapTo(page, QPoint(0, 0)), broken->size());
    const QRect markBox(mark->mapTo(page, QPoint(0, 0)), mark->size());
    const int homeTop = home->mapTo(page, QPoint(0, 0)).y();
    // QRect::bottom() is the last row inside the rectangle, so a mark directly below starts one
    // past it. The three vertical checks put the mark after its toggle, at most 12 pixels away,
    // and before "Home".
    EXPECT_GE(markBox.top(), brokenBox.bottom());
    EXPECT_LE(markBox.top() - brokenBox.bottom(), 12);
    EXPECT_LE(markBox.bottom(), homeTop);
    // More than 16 pixels to the right of the toggle's edge, which places the text past the check
    // box and under the title.
    EXPECT_GT(markBox.left(), brokenBox.left() + 16);
    screenshot(*view, "calendar-unreadable", broken);

    // It stays a choice: turning it off is a way out, and the search then runs.
    ASSERT_TRUE(broken->isEnabled());
    ASSERT_TRUE(broken->isChecked());
    QTest::mouseClick(broken, Qt::LeftButton);
    // The selection holds file names as ids, though the toggles show them without the ending. Just
    // the readable file is left, so the search on the next line can succeed.
    EXPECT_EQ(model->calendar()->selectedIDs(), QSet<QString>{"Home.ics"});
    EXPECT_TRUE(model->calendar()->findFreeTimes().ok());
    EXPECT_TRUE(showsText(view.get(), sentence)) << "still marked while off";
}

TEST_F(SettingsViewTest, AFolderButtonThatOpensNothingNamesTheFolderUnderIt)
{
    QTemporaryDir contacts, calendars;
    const QString messages = env.home.filePath("Library/Messages");
    ASSERT_TRUE(QDir().mkpath(messages));
    environment.hooks.contactsFolder = contacts.path();
    environment.hooks.calendarsFolder = calendars.path();
    struct Case {
        QString button, section, path;
    };
    const std::vector<Case> cases = {
        {"Open Messages folder", "devices", messages},
        {"Open Contacts folder", "devices", contacts.path()},
        {"Open Calendars folder", "calendar", calendars.path()},
    };
    // Collects the visible notices by their opening words, so a notice for a wrong folder is found
    // too and then fails the comparison with the full text.
    const auto notices = [](SettingsView &view) {
        QStringList shown;
        for (auto *label : view.findChildren<QLabel *>())
            if (label->isVisibleTo(&view) && label->text().startsWith("No file manager opened"))
                shown << label->text();
        return shown;
    };
    for (const bool answers : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE((c.button + (answers ? " (answers)" : " (nothing answers)")).toStdString());
            QList<QUrl> asked;
            // Set before open(), which takes the environment. The hook refers to asked, which is
            // declared ahead of the view and therefore outlives it.
            environment.hooks.openUrl = [&asked, answers](const QUrl &url) {
                asked << url;
                return answers;
            };
            auto view = open(c.section);
            QAbstractButton *button = buttonNamed(view.get(), c.button);
            ASSERT_TRUE(button && button->isVisible());
            EXPECT_TRUE(notices(*view).isEmpty());
            QTest::mouseClick(button, Qt::LeftButton);
            // Exactly one request, for this folder, whether or not the opener answers.
            EXPECT_EQ(asked, QList<QUrl>{QUrl::fromLocalFile(c.path)});
            const QStringList shown = notices(*view);
            if (answers) {
                EXPECT_TRUE(shown.isEmpty());
                continue;
            }
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown.front(),
                      "No file manager opened the folder. Open it by hand: " + QDir::toNativeSeparators(c.path));
            // Shown right under the button that was pressed.
            QLabel *notice = nullptr;
            for (auto *label : view->findChildren<QLabel *>())
                if (label->text() == shown.front())
                    notice = label;
            ASSERT_TRUE(notice);
            // The notice has just appeared, so the pending layout must run before its position can
            // be trusted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QWidget *page = view->scrollArea()->widget();
            // The gap between the button's lower edge and the notice's top: a button at 100 with
            // height 30 and a notice at 138 leave 8. A negative value would mean that they overlap
            // or that the notice stands above.
            const int below =
                notice->mapTo(page, QPoint(0, 0)).y() - (button->mapTo(page, QPoint(0, 0)).y() + button->height());
            EXPECT_GE(below, 0);
            EXPECT_LE(below, 24);
        }
    }
}

// Each block opens a view of its own and closes it at the end, while the model, the cloud and the
// environment carry over from block to block.
TEST_F(SettingsViewTest, Screenshots)
{
    OnboardingProfile profile;
    profile.firstName = "Ada";
    profile.lastName = "Lovelace";
    ASSERT_FALSE(model->saveProfile(profile));
    env.events->status = EventStore::Authorization::FullAccess;
    env.events->addCalendar("home").title = "Home";
    env.events->addCalendar("work").title = "Work";
    env.events->addCalendar("club").title = "Book club";

    {
        auto view = open();
        screenshot(*view, "top");
        cloud.configured = true;
        cloud.setSignedIn(true, QString("ada@example.com"));
        view->content().signOut();
        // Ends the sign-out with a failure, which also ends the session by default, so the next
        // line has to sign in again before the signed-in picture is taken.
        cloud.finishSignOut(QString("The network connection was lost."));
        cloud.setSignedIn(true, QString("ada@example.com"));
        screenshot(*view, "account-signed-in");
        // Puts the fake account back, so the pictures that follow show the settings without a
        // configured cloud.
        cloud.setSignedIn(false, std::nullopt);
        cloud.configured = false;
    }
    {
        auto view = open("devices");
        // Creates the pairing key first; revealing it without one would show the placeholder text.
        model->sync()->startHosting();
        view->content().setRevealKey(true);
        screenshot(*view, "devices");   // the sheet scrolls to the section itself
    }
    {
        auto view = open("calendar");
        model->calendar()->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->calendar()->authorized(); }));
        // Leaves "club" out, so the picture shows toggles in both states.
        model->calendar()->setSelectedIDs({"home", "work"});
        screenshot(*view, "calendar");
    }
    {
        // A desktop without a file manager: the section says where the folder is.
        QTemporaryDir calendars;
        // The temporary folder is declared before the view and exists when the button is pressed;
        // a missing folder would give the other notice and never ask the opener.
        environment.hooks.calendarsFolder = calendars.path();
        environment.hooks.openUrl = [](const QUrl &) { return false; };
        auto view = open("calendar");
        buttonNamed(view.get(), "Open Calendars folder")->click();
        screenshot(*view, "calendar-folder-notice");
    }
    {
        auto view = open();
        view->content().setPrivacyExpanded(true);
        // Passes the section to scroll to, since opening it through the flag does not by itself
        // bring it to the top.
        screenshot(*view, "privacy", view->privacySection());
    }
    {
        auto view = open();
        view->content().setDataExpanded(true);
        screenshot(*view, "stored-data", view->dataSection());
        view->content().requestClearCache();
        QCoreApplication::processEvents();
        ASSERT_TRUE(view->openConfirmation());
        const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
        // The dialog is grabbed by itself, because a picture of the view would not include a
        // separate window.
        EXPECT_TRUE(view->openConfirmation()->grab().save(dir + "/settings-clear-cache-dialog.png"));
    }
    {
        auto view = open();
        screenshot(*view, "sample-inbox-and-footer", view->sampleInboxCard());
    }
}
} // namespace
