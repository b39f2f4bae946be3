// The sign-in sheet and the city search as widgets: they show their logic's state and
// forward input, and each state is grabbed to build/screenshots/ for review.
#include "CloudTestSupport.h"

#include "account/AccountSignInView.h"
#include "account/PlaceSearchView.h"
#include "inbox_screens/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <QTest>

namespace {

using Reply = CloudTransport::Reply;

// The directory is created on demand, so a grab also works in a fresh build tree; mkpath succeeds
// as well when the directory is already there. The name comes without an extension:
// "account-sign-in-busy" ends as screenshots/account-sign-in-busy.png under the build directory.
QString screenshotPath(const QString &name)
{
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + "/" + name + ".png";
}

// Pending events run between showing and painting, so queued layout and visibility changes are in
// the image. The check is that the file could be saved; pixels are not compared. The widget stays
// shown afterwards, and the sheet's later isVisible() checks build on that.
void grab(QWidget &widget, const QString &name)
{
    widget.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(screenshotPath(name)));
}

// Returns the first descendant of type T with this user-facing text, or null. Line edits are
// matched by placeholder, so what has been typed into them does not change the lookup. The search
// includes hidden widgets; a caller that cares must check visibility itself. The if constexpr
// chain drops the branches that do not fit T at compile time.
template <typename T>
T *findByText(QWidget &root, const QString &text)
{
    for (T *w : root.findChildren<T *>())
        if constexpr (std::is_base_of_v<QAbstractButton, T>) {
            if (w->text() == text)
                return w;
        } else if constexpr (std::is_base_of_v<QLineEdit, T>) {
            if (w->placeholderText() == text)
                return w;
        } else if (w->text() == text) {
            return w;
        }
    return nullptr;
}

// findByText also returns hidden labels, so existence alone proves nothing. isVisibleTo judges the
// label relative to root and thus does not depend on root itself being on screen.
bool visibleText(QWidget &root, const QString &text)
{
    QLabel *label = findByText<QLabel>(root, text);
    return label && label->isVisibleTo(&root);
}

class CloudScreensTest : public CloudTest {
protected:
    // Pins the default locale before a test body builds its widgets, so locale-dependent text does
    // not vary with the machine's settings.
    CloudScreensTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Takes one sheet through a refused password, the switch to the code way and a successful
// verification. The steps share that sheet, so each part starts from the state the one before left
// behind.
TEST_F(CloudScreensTest, SignInSheetWaysAndNotice)
{
    // Declared before the sheet because the sheet's callback refers to it. A list rather than a
    // flag lets the end of the test prove that the profile was handed over exactly once.
    QList<OnboardingProfile> handed;
    AccountSignInView sheet([&](const OnboardingProfile &p) { handed.append(p); }, client());
    sheet.resize(420, 620);
    grab(sheet, "account-sign-in-password");

    auto *email = findByText<QLineEdit>(sheet, "Email address");
    auto *password = findByText<QLineEdit>(sheet, "Password");
    auto *signIn = findByText<QAbstractButton>(sheet, "Sign in");
    ASSERT_TRUE(email && password && signIn);
    EXPECT_FALSE(signIn->isEnabled());
    QTest::keyClicks(email, "ada@example.com");
    QTest::keyClicks(password, "secret");
    EXPECT_TRUE(signIn->isEnabled());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // The click itself puts the sheet into its busy state; this is checked before settle() has
    // delivered anything.
    signIn->click();
    EXPECT_FALSE(findByText<QAbstractButton>(sheet, "Cancel")->isEnabled());
    grab(sheet, "account-sign-in-busy");
    sheet.reject();   // refused while busy
    EXPECT_TRUE(sheet.isVisible());
    // The first settle() runs what the click queued, so that the request is there to be answered;
    // the one after answer() carries the reply back to the sheet. The later exchanges keep the
    // same order.
    settle();
    transport->answer("auth/v1/token", Reply::http(401));
    settle();
    EXPECT_TRUE(visibleText(sheet, ProfileCloud::refusedText));
    grab(sheet, "account-sign-in-failed");

    // Changing the way hides the password and drops the old failure notice, but keeps the typed
    // address, which the code request then uses.
    findByText<QAbstractButton>(sheet, "Email code")->click();
    EXPECT_FALSE(password->isVisibleTo(&sheet));
    EXPECT_FALSE(visibleText(sheet, ProfileCloud::refusedText));
    EXPECT_EQ(email->text(), "ada@example.com");
    auto *verify = findByText<QAbstractButton>(sheet, "Verify and continue");
    ASSERT_TRUE(verify);
    EXPECT_FALSE(verify->isEnabled());
    findByText<QAbstractButton>(sheet, "Email me a code")->click();
    settle();
    transport->answer("auth/v1/otp", Reply::http(200));
    settle();
    EXPECT_TRUE(visibleText(sheet, AccountSignInLogic::codeSentText));
    QTest::keyClicks(findByText<QLineEdit>(sheet, "Verification code"), "123456");
    EXPECT_TRUE(verify->isEnabled());
    grab(sheet, "account-sign-in-code");

    verify->click();
    settle();
    // The session expires one hour after the virtual clock's present, so it counts as current
    // whatever the real time is.
    transport->answer("auth/v1/verify", Reply::http(200, sessionJson("R", "A", nowUnix() + 3600)));
    settle();
    // Verifying leads on to a read of the stored profile. An empty array means there is none; the
    // sheet still finishes and hands over a profile that carries the address typed.
    transport->answer("rest/v1/profiles", Reply::http(200, "[]"));
    settle();
    // ASSERT rather than EXPECT, because the next check indexes the list.
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].email, "ada@example.com");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Return in a field of the sign-in form presses the button of the way shown once it can be
// pressed, and never the dialog's other buttons ("Cancel" came first in the window).
TEST_F(CloudScreensTest, ReturnInAFieldSignsInTheWayShown)
{
    AccountSignInView sheet([](const OnboardingProfile &) {}, client());
    sheet.resize(420, 620);
    sheet.show();
    QCoreApplication::processEvents();
    auto *email = findByText<QLineEdit>(sheet, "Email address");
    auto *password = findByText<QLineEdit>(sheet, "Password");
    auto *cancel = findByText<QAbstractButton>(sheet, "Cancel");
    ASSERT_TRUE(email && password && cancel);

    // With both fields empty neither way can start, so the keys must leave the sheet open and
    // idle. The keypad's Enter is a key code of its own in Qt, hence the second press.
    QTest::keyClick(email, Qt::Key_Return);
    QTest::keyClick(password, Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_TRUE(sheet.isVisible()) << "Return pressed Cancel";
    // Cancel is disabled while a request runs, so its enabled state serves here and below as the
    // sign of whether something was started.
    EXPECT_TRUE(cancel->isEnabled()) << "nothing runs";

    QTest::keyClicks(email, "ada@example.com");
    QTest::keyClicks(password, "secret");
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_FALSE(cancel->isEnabled()) << "signing in";
    settle();
    transport->answer("auth/v1/token", Reply::http(401));
    settle();
    EXPECT_TRUE(visibleText(sheet, ProfileCloud::refusedText));

    // The code way: Return in the address does nothing until a code is typed, then verifies.
    findByText<QAbstractButton>(sheet, "Email code")->click();
    auto *code = findByText<QLineEdit>(sheet, "Verification code");
    ASSERT_TRUE(code);
    // The address is filled in by now, but without a code the verify button is disabled and Return
    // has nothing to press.
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_TRUE(cancel->isEnabled());
    QTest::keyClicks(code, "123456");
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_FALSE(cancel->isEnabled()) << "verifying";
    settle();
    // The refusal ends the running verification before the sheet goes out of scope.
    transport->answer("auth/v1/verify", Reply::http(401));
    settle();
}

// Takes the search through results, a chosen place, no results and a deployment without city
// search. The profile outlives the first view, so the second view shows what a stored choice looks
// like later.
TEST_F(CloudScreensTest, CitySearchStates)
{
    // Must come before the first client() call, since the client reads its session when it is
    // created. Without a session the field would be disabled.
    signedInClient();
    OnboardingProfile profile;
    // The view reads and writes the local profile through two lambdas that capture by reference.
    // It is created without a parent; adding it to the layout makes the frame its owner.
    auto makeView = [&] {
        auto *v = new PlaceSearchView({[&] { return profile; }, [&](const OnboardingProfile &p) { profile = p; }, {}},
                                      client(), clock);
        return v;
    };
    // On the onboarding's paper, in a fixed frame.
    QWidget frame;
    frame.setFixedSize(420, 330);
    // A changed copy is handed back through setPalette(), as palette() gives read access alone.
    QPalette pal = frame.palette();
    pal.setColor(QPalette::Window, Theme::paper());
    frame.setPalette(pal);
    frame.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    PlaceSearchView *view = makeView();
    layout->addWidget(view);
    layout->addStretch(1);
    frame.show();
    settle();

    auto *field = findByText<QLineEdit>(*view, "Search your city");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isEnabled());
    QTest::keyClicks(field, "Lis");
    // 350 ms is the pause after the last key before a search goes out; at 349 ms nothing would
    // have been sent and there would be no request to answer.
    clock.advance(350);
    settle();
    transport->answer("functions/v1/places",
                      Reply::http(200, R"([{"id":"P1","label":"Lisbon, Portugal"},{"id":"P2","label":"Lisburn, UK"}])"));
    settle();
    EXPECT_TRUE(visibleText(*view, "Google Maps"));
    grab(frame, "place-search-results");

    auto *row = findByText<QAbstractButton>(*view, "Lisbon, Portugal");
    ASSERT_TRUE(row);
    row->click();
    settle();
    // Searching and choosing use the same endpoint, so this answers the selection. Its status is
    // enough; the body may be empty.
    transport->answer("functions/v1/places", Reply::http(200));
    settle();
    EXPECT_EQ(profile.googlePlaceID, QString("P1"));
    EXPECT_TRUE(visibleText(*view, "Lisbon, Portugal"));
    grab(frame, "place-search-chosen");

    // One more character changes the query, which starts a new pause and a new search.
    QTest::keyClicks(field, "x");
    clock.advance(350);
    settle();
    transport->answer("functions/v1/places", Reply::http(200, "[]"));
    settle();
    EXPECT_TRUE(visibleText(*view, PlaceSearchLogic::noResultsText));
    grab(frame, "place-search-no-results");

    // Without city search in the deployment: disabled, with the notice.
    ProfileCloud::setConfigurationOverride(ScopedCloudConfiguration::configured("https://c.test", false));
    // Deleting the view also takes it out of the layout. The new one is built after the override
    // so that it meets the changed configuration, and the field pointer from before is dead, so it
    // is looked up again.
    delete view;
    view = makeView();
    // The stretch is still in the layout; inserting at 0 puts the view above it, where addWidget
    // would put it below.
    layout->insertWidget(0, view);
    settle();
    EXPECT_FALSE(findByText<QLineEdit>(*view, "Search your city")->isEnabled());
    EXPECT_TRUE(visibleText(*view, PlaceSearchLogic::placesDisabledText));
    // The profile still holds P1, but the label "Lisbon, Portugal" was known to the deleted view
    // alone, so the general text stands in for it.
    EXPECT_TRUE(visibleText(*view, PlaceSearchLogic::citySelectedText));
    grab(frame, "place-search-disabled");
}

} // namespace
