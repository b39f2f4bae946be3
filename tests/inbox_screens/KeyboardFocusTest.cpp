#include "inbox_screens/InboxView.h"

#include "InboxViewFixture.h"
#include "account/ProfileCloud.h"
#include "onboarding_settings/SettingsDisclosure.h"
#include "onboarding_settings/SettingsView.h"
#include "support/FakeCloudTransport.h"
#include "support/FakeSettingsCloud.h"
#include "support/ProfileCloudTestHook.h"
#include "support/QtPrinters.h"
#include "inbox_screens/ContentButton.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/InboxTabBar.h"
#include "inbox_screens/NavigationStack.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SelectionChip.h"
#include "inbox_screens/SheetLayer.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "onboarding_settings/OnboardingOptionCard.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QTest>

namespace {

QImage render(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w->render(&image);
    return image;
}

// Pixels that differ between two renders, inside `area`.
int changedPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

bool ringShown(QWidget *control)
{
    FocusRing *ring = FocusRing::of(control);
    return ring && ring->isVisible();
}

// The box a control's text sits in: its padding removed, one line high, centred.
QRect textBox(QWidget *control, int horizontal)
{
    const int line = QFontMetrics(control->font()).height();
    return QRect(horizontal, (control->height() - line) / 2, control->width() - 2 * horizontal, line);
}

// Every focusable component: a click gives it the focus but no ring; Tab gives it the ring,
// drawn over its edge, so its text or symbol is neither moved nor covered.
TEST(FocusRingTest, OnlyKeyboardFocusShowsTheRingAndItLeavesTheContentAlone)
{
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *)> make;
        std::function<QRect(QWidget *)> content;
    };
    const std::vector<Case> cases = {
        {"icon button", [](QWidget *p) { return new IconButton("magnifyingglass", "Search conversations", p); },
         [](QWidget *c) {
             const int side = int(Symbols::boxSize(IconButton::symbolFontSize));
             return QRect(c->rect().center() - QPoint(side / 2, side / 2), QSize(side, side));
         }},
        {"chip", [](QWidget *p) { return new SelectionChip("Likely automated", false, Theme::ink(), p); },
         [](QWidget *c) { return textBox(c, SelectionChip::horizontalPadding); }},
        {"selected chip", [](QWidget *p) { return new SelectionChip("Conversations", true, Theme::ink(), p); },
         [](QWidget *c) { return textBox(c, SelectionChip::horizontalPadding); }},
        {"primary button", [](QWidget *p) { return new PrimaryButton("Review replies (2)", p); },
         [](QWidget *c) { return c->rect().marginsRemoved(QMargins(21, 15, 21, 15)); }},
        {"secondary button", [](QWidget *p) { return new SecondaryButton("All topics", p); },
         [](QWidget *c) { return c->rect().marginsRemoved(QMargins(17, 13, 17, 13)); }},
        {"text button",
         [](QWidget *p) {
             return InboxParts::textButton("Cancel selection",
                                           InboxParts::body(12, InboxParts::TextStyle::Caption, QFont::DemiBold),
                                           Theme::ink(), p, 40);
         },
         [](QWidget *c) { return textBox(c, InboxParts::kTextButtonPadding); }},
        {"content button",
         [](QWidget *p) {
             auto *b = new ContentButton(p);
             auto *layout = new QHBoxLayout(b);
             layout->setContentsMargins(20, 20, 20, 20);
             layout->addWidget(InboxParts::label("Maya Chen", InboxParts::body(15, InboxParts::TextStyle::Subheadline),
                                                 Theme::ink(), b));
             return b;
         },
         [](QWidget *c) { return c->findChild<QLabel *>()->geometry(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *before = new QPushButton("Before", &window);
        layout->addWidget(before);
        QWidget *control = c.make(&window);
        layout->addWidget(control);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QImage plain = render(control);

        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        EXPECT_TRUE(control->hasFocus());
        EXPECT_FALSE(ringShown(control));
        EXPECT_EQ(changedPixels(plain, render(control), control->rect()), 0) << "a click drew a ring";

        before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_TRUE(ringShown(control));
        const QImage ringed = render(control);
        EXPECT_GT(changedPixels(plain, ringed, control->rect()), 0);
        EXPECT_EQ(changedPixels(plain, ringed, c.content(control)), 0) << "the ring covers the content";

        // A click ends keyboard use: the ring goes even though the focus stays.
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        EXPECT_TRUE(control->hasFocus());
        EXPECT_FALSE(ringShown(control));
    }
}

// The old ring was a border that took room from the text ("Cancel selectior"): the text
// must fit whole, clear of the ring's band.
TEST(FocusRingTest, TextButtonsKeepTheirWholeTextInsideTheRing)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new QPushButton("Before", &window);
    layout->addWidget(before);
    QPushButton *button = InboxParts::textButton("Cancel selection",
                                                 InboxParts::body(12, InboxParts::TextStyle::Caption, QFont::DemiBold),
                                                 Theme::ink(), &window, 40);
    layout->addWidget(button);
    layout->addStretch();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(ringShown(button));
    const QFontMetrics metrics(button->font());
    const int band = int(FocusRing::lineWidth) + 1;
    EXPECT_GE(button->width(), metrics.horizontalAdvance("Cancel selection") + 2 * band);
    // Every pixel of text, drawn without the ring, lies inside the ring's band.
    FocusRing::of(button)->hide();
    QImage text(button->size(), QImage::Format_ARGB32);
    text.fill(Qt::transparent);
    button->render(&text);
    int left = button->width(), right = -1;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            if (qAlpha(text.pixel(x, y)) > 0)
                left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0);
    EXPECT_GE(left, band);
    EXPECT_LT(right, button->width() - band);
    // The glyphs reach their full width: nothing is cut at the end.
    EXPECT_GE(right - left + 2, metrics.boundingRect("Cancel selection").width() - 2);
}

// Return and Enter press every kind of control that Space presses, once per stroke: the
// capsule buttons, the text buttons, the option cards of the setup and the review sheet's
// buttons did nothing on Return.
TEST(KeyboardPressTest, ReturnAndEnterPressWhatSpacePresses)
{
    struct Case {
        const char *name;
        std::function<QAbstractButton *(QWidget *)> make;
    };
    const std::vector<Case> cases = {
        {"primary button", [](QWidget *p) { return new PrimaryButton("Send reply", p); }},
        {"secondary button", [](QWidget *p) { return new SecondaryButton("All topics", p); }},
        {"icon button", [](QWidget *p) { return new IconButton("magnifyingglass", "Search conversations", p); }},
        {"chip", [](QWidget *p) { return new SelectionChip("Likely automated", false, Theme::ink(), p); }},
        {"text button",
         [](QWidget *p) {
             return InboxParts::textButton("Cancel selection",
                                           InboxParts::body(12, InboxParts::TextStyle::Caption, QFont::DemiBold),
                                           Theme::ink(), p, 40);
         }},
        {"content button", [](QWidget *p) { return new ContentButton(p); }},
        {"option card", [](QWidget *p) { return new OnboardingOptionCard("Making plans through text", false, p); }},
        {"check box", [](QWidget *p) { return new QCheckBox("Include weekends", p); }},
        {"tool button",
         [](QWidget *p) {
             auto *b = new QToolButton(p);
             b->setText("Skip");
             return b;
         }},
    };
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                {"Return", Qt::Key_Return, Qt::NoModifier},
                {"Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const Case &c : cases) {
        for (const auto &k : keys) {
            SCOPED_TRACE(std::string(c.name) + ", " + k.name);
            QWidget window;
            auto *layout = new QHBoxLayout(&window);
            QAbstractButton *control = c.make(&window);
            layout->addWidget(control);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const bool checked = control->isChecked();
            int clicks = 0;
            QObject::connect(control, &QAbstractButton::clicked, [&clicks] { ++clicks; });
            QTest::keyClick(control, k.key, k.modifiers);
            EXPECT_EQ(clicks, 1);
            if (qobject_cast<QCheckBox *>(control))
                EXPECT_NE(control->isChecked(), checked) << "the check box toggles";
            // Held down, the key presses once.
            QKeyEvent repeat(QEvent::KeyPress, k.key, k.modifiers, QString(), true);
            QApplication::sendEvent(control, &repeat);
            EXPECT_EQ(clicks, 1);
        }
    }
}

}   // namespace

class InboxKeyboardTest : public InboxViewFixture {
protected:
    QWidget *part(const QString &name) const { return view->findChild<QWidget *>(name); }
    QString nameOf(QWidget *w) const
    {
        const QList<QAbstractButton *> tabs = view->tabBar()->buttons();
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && tabs.contains(b))
            return QStringLiteral("tab-") + b->text();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    // The widgets Tab (or Shift+Tab) visits from the settings button round to it again.
    QStringList tour(Qt::Key key)
    {
        part("settingsButton")->setFocus(Qt::MouseFocusReason);
        QStringList visited{"settingsButton"};
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            const QString name = nameOf(QApplication::focusWidget());
            if (name == QLatin1String("settingsButton"))
                return visited;
            visited << name;
        }
        ADD_FAILURE() << "Tab never came back to the settings button";
        return visited;
    }
};

// Top bar, the tab's own controls, the list controls, the featured card, the list header,
// every row (also those added after the first screenful), the footer, the tab bar.
TEST_F(InboxKeyboardTest, TabFollowsTheScreenFromTopToBottom)
{
    useConversations(friends(16));
    model->setBatchSelectionMode(true);   // every conversation a row, no featured card
    model->setSelectedTab("Replies");
    show();
    QTest::qWait(50);   // the rows past the first screenful come in on later turns

    QStringList expected = {"settingsButton",
                            "searchButton",
                            "replyChip-All",
                            "replyChip-To reply",
                            "replyChip-Promises",
                            "replyChip-Waiting",
                            "replyChip-Snoozed",
                            "listChip-Conversations",
                            "listChip-Likely automated",
                            "selectMode",
                            "orderMenu",
                            "selectMenu",
                            "clearSelection",
                            "unreadToggle"};
    // Review and More are disabled with nothing selected.
    for (const Conversation &c : view->logic().visibleConversations())
        expected << QStringLiteral("row-") + c.id;
    expected << "refreshButton"
             << "tab-Today"
             << "tab-Replies"
             << "tab-Plans"
             << "tab-Topics";
    EXPECT_EQ(tour(Qt::Key_Tab), expected);

    QStringList backwards = expected.mid(1);
    std::reverse(backwards.begin(), backwards.end());
    backwards.prepend("settingsButton");
    EXPECT_EQ(tour(Qt::Key_Backtab), backwards);
}

TEST_F(InboxKeyboardTest, TheRingFollowsTheKeyboardThroughARebuild)
{
    useSample();
    show();
    QWidget *likely = part("listChip-Likely automated");
    ASSERT_TRUE(likely);
    QTest::mouseClick(part("listChip-Conversations"), Qt::LeftButton);
    view->rebuildNow();
    EXPECT_FALSE(ringShown(QApplication::focusWidget())) << "a click left a ring";

    // Tab to the next chip and choose it with the keyboard: the rebuilt chip keeps the focus
    // and, the keyboard still in use, its ring.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "listChip-Likely automated");
    EXPECT_TRUE(ringShown(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    view->rebuildNow();
    ASSERT_TRUE(view->logic().state().automatedOnly);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName(), "listChip-Likely automated");
    EXPECT_NE(focused, likely) << "expected a rebuilt chip";
    EXPECT_TRUE(ringShown(focused));
}

TEST_F(InboxKeyboardTest, OpeningSearchPutsTheCursorInTheField)
{
    useSample();
    show();
    QTest::mouseClick(part("searchButton"), Qt::LeftButton);
    auto *field = view->findChild<QLineEdit *>("searchEdit");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(QApplication::focusWidget(), "maya");
    EXPECT_EQ(model->search(), "maya");

    // Also from the keyboard: Space on the focused search button.
    model->setSearch({});
    QTest::mouseClick(part("searchButton"), Qt::LeftButton);   // closes it
    view->rebuildNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isVisible(); }, 2000));   // once it has folded shut
    part("searchButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(part("searchButton"), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

namespace {
// Every object that assistive technology reaches by walking down from `root`.
QSet<QObject *> accessibleTree(QObject *root)
{
    QSet<QObject *> seen;
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(root)};
    while (!pending.isEmpty()) {
        QAccessibleInterface *iface = pending.takeLast();
        if (!iface || !iface->object() || seen.contains(iface->object()))
            continue;
        seen.insert(iface->object());
        for (int i = 0; i < iface->childCount(); ++i)
            pending << iface->child(i);
    }
    return seen;
}
}   // namespace

// With the settings or the deletion sheet open, neither Tab nor Shift+Tab, nor focus put
// behind it, nor a click, nor assistive technology reaches the inbox behind it (Tab used
// to walk out onto "Connect yours", and Space there left the sample inbox). Escape still
// closes it, and the focus goes back to the control that opened it.
TEST_F(InboxKeyboardTest, AnOpenSheetHoldsTheKeyboardAndNothingBehindItIsReached)
{
    useSample();
    show();
    view->logic().toggleSelectMode();
    view->logic().toggleSelection("maya");
    view->rebuildNow();

    struct Case {
        const char *name;
        const char *opener;
        std::function<void(QWidget *)> open;
        InboxView::Sheet sheet;
    };
    const std::vector<Case> cases = {
        {"settings", "settingsButton", [](QWidget *button) { QTest::keyClick(button, Qt::Key_Space); },
         InboxView::Sheet::Settings},
        {"deletion", "moreMenu",
         [](QWidget *button) {
             for (QAction *action : button->findChild<QMenu *>("moreMenuPopup")->actions())
                 if (action->text().startsWith("Delete from Messages"))
                     action->trigger();
         },
         InboxView::Sheet::Deletion},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *opener = part(c.opener);
        ASSERT_TRUE(opener);
        opener->setFocus(Qt::TabFocusReason);
        c.open(opener);
        ASSERT_EQ(view->openSheet(), c.sheet);
        QWidget *content = view->sheets()->content();
        ASSERT_TRUE(content);
        QWidget *connect = part("connectYours");
        ASSERT_TRUE(connect && connect->isVisible());

        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QSet<QWidget *> visited;
            for (int i = 0; i < 40; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget *focused = QApplication::focusWidget();
                ASSERT_TRUE(focused && content->isAncestorOf(focused))
                    << "press " << i + 1 << " left the sheet for "
                    << (focused ? focused->metaObject()->className() : "nothing") << " "
                    << nameOf(focused).toStdString();
                visited.insert(focused);
            }
            EXPECT_GT(visited.size(), 2);
            EXPECT_LT(visited.size(), 40) << "Tab never came round";
        }
        // Space where the ring is presses a control of the sheet, never one behind it.
        EXPECT_TRUE(model->demo());

        // Focus handed to a control behind comes back into the sheet.
        connect->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(content->isAncestorOf(QApplication::focusWidget()));

        // A click or a key sent to a control behind does nothing there.
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        QTest::keyClick(connect, Qt::Key_Space);
        EXPECT_TRUE(model->demo());
        EXPECT_EQ(view->openSheet(), c.sheet);

        // Assistive technology finds the sheet's controls and nothing of the inbox.
        QSet<QObject *> reachable = accessibleTree(view.get());
        EXPECT_FALSE(reachable.contains(connect));
        EXPECT_FALSE(reachable.contains(part("settingsButton")));
        EXPECT_TRUE(reachable.contains(QApplication::focusWidget()));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(view->openSheet(), InboxView::Sheet::None);
        view->rebuildNow();
        QWidget *focused = QApplication::focusWidget();
        EXPECT_EQ(nameOf(focused), c.opener);
        EXPECT_TRUE(ringShown(focused)) << "the keyboard is still in use";
        reachable = accessibleTree(view.get());
        EXPECT_TRUE(reachable.contains(part("connectYours")));
    }
}

// The conversation page's Alt+Left waits while a sheet covers the page.
TEST_F(InboxKeyboardTest, TheShortcutsOfThePageBehindASheetWait)
{
    useSample();
    show();
    view->openConversation(conversation("maya"));
    ASSERT_EQ(view->navigation()->depth(), 2);
    model->setShowSettings(true);
    ASSERT_EQ(view->openSheet(), InboxView::Sheet::Settings);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view->navigation()->depth(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(view->openSheet(), InboxView::Sheet::None);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Left,
                    Qt::AltModifier);
    EXPECT_EQ(view->navigation()->depth(), 1);
}

namespace {
QAbstractButton *buttonTitled(QWidget *root, const QString &text)
{
    for (auto *b : root->findChildren<QAbstractButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

QString describe(QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    const QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return QStringLiteral("%1 '%2'").arg(w->metaObject()->className(), a ? a->text(QAccessible::Name) : QString());
}

// Presses Tab until the focus comes back round; the stops in the order visited, each with
// whether its ring showed while it held the focus.
struct Stop {
    QWidget *widget;
    bool ringed;
    bool seenOnScreen;   // shown, laid out to a size, and inside the window
};
QList<Stop> tabRound(QWidget *scope)
{
    QList<Stop> stops;
    const auto seen = [&stops](QWidget *w) {
        return std::any_of(stops.cbegin(), stops.cend(), [w](const Stop &s) { return s.widget == w; });
    };
    for (int i = 0; i < 120; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : scope, Qt::Key_Tab);
        QCoreApplication::processEvents();   // a section just opened is laid out
        QWidget *focused = QApplication::focusWidget();
        if (!stops.isEmpty() && focused == stops.first().widget)
            return stops;
        if (seen(focused)) {
            ADD_FAILURE() << "Tab circles without coming back to " << describe(stops.first().widget).toStdString();
            return stops;
        }
        const bool onScreen = focused && focused->isVisible() && !focused->size().isEmpty()
            && focused->window()->rect().intersects(
                QRect(focused->mapTo(focused->window(), QPoint(0, 0)), focused->size()));
        stops << Stop{focused, ringShown(focused), onScreen};
    }
    ADD_FAILURE() << "Tab never came round";
    return stops;
}

// Moves the focus by Tab to `target`, inside `scope`.
bool tabTo(QWidget *scope, QWidget *target)
{
    for (int i = 0; i < 120 && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : scope, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// The application's settings environment, put back as it was when the test ends.
class ScopedSettingsEnvironment {
public:
    ScopedSettingsEnvironment() : m_saved(SettingsView::environment()) {}
    ~ScopedSettingsEnvironment() { SettingsView::environment() = m_saved; }

private:
    SettingsView::Environment m_saved;
};
}   // namespace

// Every control of a sheet that Tab reaches shows the ring there, and is a visible, named
// control: the settings section headers, the links and the sample-inbox card showed no ring,
// stock controls (check boxes, push buttons, text fields) none either, and Tab in a reply
// editor typed a tab into the reply.
TEST_F(InboxKeyboardTest, EveryStopOfEverySheetShowsTheRing)
{
    ScopedSettingsEnvironment restore;
    ScopedCloudConfiguration configuration(ScopedCloudConfiguration::configured());
    ProfileCloud profileCloud(std::make_shared<FakeCloudTransport>(), env.clock);
    FakeSettingsCloud cloud;
    cloud.configured = true;   // offers "Sign in to your account"
    SettingsView::Environment &settings = SettingsView::environment();
    settings.cloud = &cloud;
    settings.hooks = {};
    settings.hooks.privacyPolicyUrl = "https://example.com/privacy";
    settings.hooks.termsOfUseUrl = "https://example.com/terms";
    settings.hooks.supportUrl = "https://example.com/support";
    settings.signInSheet = SettingsView::accountSignInSheet(profileCloud);

    useSample();
    show();
    view->logic().toggleSelectMode();
    view->logic().toggleSelection("maya");
    view->rebuildNow();

    const auto openSettings = [this]() -> QWidget * {
        model->setShowSettings(true);
        auto *settingsView = qobject_cast<SettingsView *>(view->sheets()->content());
        if (!settingsView)
            return nullptr;
        // Every section opened from the keyboard, so their controls are walked too.
        for (SettingsDisclosure *section : {settingsView->devicesSection(), settingsView->calendarSection(),
                                            settingsView->privacySection(), settingsView->dataSection()}) {
            EXPECT_TRUE(tabTo(settingsView, section->header())) << section->title().toStdString();
            QTest::keyClick(section->header(), Qt::Key_Space);
            EXPECT_TRUE(section->isExpanded()) << section->title().toStdString();
            QCoreApplication::processEvents();   // laid out before Tab moves on into it
        }
        return settingsView;
    };
    struct Case {
        const char *name;
        std::function<QWidget *()> open;   // the sheet, open with the focus inside
        QStringList mustVisit;
    };
    const std::vector<Case> cases = {
        {"settings",
         openSettings,
         {"Done", "Privacy policy", "Terms of use", "Get support", "Messages & devices", "Show pairing key",
          "Calendar & availability", "Include weekends", "Privacy & automation", "Stored data",
          "Clear local cache\u2026", "Ready to connect your inbox?", "Sign in to your account"}},
        {"deletion",
         [this] {
             view->logic().requestDeletion();
             return view->sheets()->content();
         },
         {"Done"}},
        {"batch",
         [this] {
             view->logic().requestBatch();
             return view->sheets()->content();
         },
         {"Done", "Skip", "Reply to Maya Chen"}},
        {"sign-in",
         [&]() -> QWidget * {
             QWidget *settingsView = openSettings();
             QAbstractButton *signIn = settingsView ? buttonTitled(settingsView, "Sign in to your account") : nullptr;
             if (!signIn || !tabTo(settingsView, signIn))
                 return nullptr;
             QTest::keyClick(signIn, Qt::Key_Space);
             QDialog *sheet = qobject_cast<SettingsView *>(settingsView)->openSheet();
             if (!sheet || !QTest::qWaitForWindowExposed(sheet))
                 return nullptr;
             // The offscreen platform leaves the activation to the test.
             sheet->activateWindow();
             if (!QTest::qWaitFor([sheet] { return QApplication::activeWindow() == sheet; }))
                 return nullptr;
             // Filled in, so "Sign in" can be pressed.
             for (auto *field : sheet->findChildren<QLineEdit *>())
                 QTest::keyClicks(field, field->accessibleName() == "Email address" ? "ada@example.com" : "secret");
             return sheet;
         },
         {"Cancel", "Email address", "Password", "Sign in"}},
        {"conversation page",
         [this]() -> QWidget * {
             view->activateWindow();
             if (!QTest::qWaitForWindowActive(view.get()))
                 return nullptr;
             view->openConversation(conversation("maya"));
             return view->navigation()->depth() == 2 ? view->navigation()->top() : nullptr;
         },
         {"Edit your reply draft"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *sheet = c.open();
        ASSERT_TRUE(sheet);
        const QList<Stop> stops = tabRound(sheet);
        QStringList visited;
        for (const auto &[stop, ringed, onScreen] : stops) {
            const std::string what = describe(stop).toStdString();
            ASSERT_TRUE(stop && sheet->isAncestorOf(stop)) << what << " is outside the sheet";
            EXPECT_TRUE(onScreen) << what << " cannot be seen";
            const QString name = QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << what << " has no name";
            EXPECT_TRUE(ringed) << what << " shows no ring";
            EXPECT_FALSE(qobject_cast<QScrollArea *>(stop)) << what << " is a scroll area, which shows nothing";
            visited << name;
        }
        for (const QString &name : c.mustVisit)
            EXPECT_TRUE(visited.contains(name))
                << name.toStdString() << " is never reached; visited " << visited.join(", ").toStdString();

        if (auto *dialog = qobject_cast<QDialog *>(sheet)) {
            dialog->close();
            QCoreApplication::processEvents();
        }
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Escape);
        view->rebuildNow();
        ASSERT_EQ(view->openSheet(), InboxView::Sheet::None);
    }
}

// The settings sections open and close from the keyboard, and say so to assistive
// technology; the links open on Space and on Return.
TEST_F(InboxKeyboardTest, SettingsSectionsAndLinksWorkFromTheKeyboard)
{
    ScopedSettingsEnvironment restore;
    QList<QUrl> opened;
    SettingsView::Environment &settings = SettingsView::environment();
    settings.hooks = {};
    settings.hooks.privacyPolicyUrl = "https://example.com/privacy";
    settings.hooks.termsOfUseUrl = "https://example.com/terms";
    settings.hooks.supportUrl = "https://example.com/support";
    settings.hooks.openUrl = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };
    useSample();
    show();
    model->setShowSettings(true);
    auto *settingsView = qobject_cast<SettingsView *>(view->sheets()->content());
    ASSERT_TRUE(settingsView);

    SettingsDisclosure *calendar = settingsView->calendarSection();
    QAbstractButton *header = calendar->header();
    ASSERT_TRUE(tabTo(settingsView, header));
    EXPECT_TRUE(ringShown(header));
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(header);
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Calendar & availability");
    EXPECT_TRUE(spoken->state().expandable);
    EXPECT_FALSE(spoken->state().expanded);

    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_TRUE(calendar->isExpanded());
    EXPECT_TRUE(spoken->state().expanded);
    EXPECT_TRUE(ringShown(header)) << "the header keeps the focus and its ring";
    QCoreApplication::processEvents();
    // Tab goes on into the section just opened.
    QTest::keyClick(header, Qt::Key_Tab);
    EXPECT_TRUE(calendar->isAncestorOf(QApplication::focusWidget()))
        << describe(QApplication::focusWidget()).toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), header);
    QTest::keyClick(header, Qt::Key_Return);
    EXPECT_FALSE(calendar->isExpanded());
    EXPECT_FALSE(spoken->state().expanded);

    const struct {
        const char *link;
        Qt::Key key;
        const char *url;
    } links[] = {{"Privacy policy", Qt::Key_Space, "https://example.com/privacy"},
                 {"Terms of use", Qt::Key_Return, "https://example.com/terms"},
                 {"Get support", Qt::Key_Enter, "https://example.com/support"}};
    for (const auto &l : links) {
        SCOPED_TRACE(l.link);
        QAbstractButton *link = buttonTitled(settingsView, l.link);
        ASSERT_TRUE(link && tabTo(settingsView, link));
        EXPECT_TRUE(ringShown(link));
        opened.clear();
        QTest::keyClick(link, l.key);
        EXPECT_EQ(opened, QList<QUrl>{QUrl(l.url)});
    }
}

namespace {
QString plainText(QWidget *editor)
{
    if (auto *rich = qobject_cast<QTextEdit *>(editor))
        return rich->toPlainText();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        return plain->toPlainText();
    return QStringLiteral("(not an editor)");
}

// Activates the window of `w` (the offscreen platform leaves that to the test).
bool activate(QWidget *w)
{
    w->window()->activateWindow();
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w->window(); });
}
}   // namespace

// Tab typed tab characters into the conversation screen's reply and into the review sheet's:
// every reply editor hands the focus on with Tab and Shift+Tab and keeps its text.
TEST_F(InboxKeyboardTest, TabLeavesEveryReplyEditorAndTheReplyKeepsItsText)
{
    useConversations(friends(3));
    show();
    struct Case {
        const char *name;
        std::function<QWidget *()> open;   // the editor, in its screen, with the window active
    };
    const auto conversationPage = [this]() -> QWidget * {
        if (view->navigation()->depth() == 1)
            view->openConversation(conversation("c00"));
        return view->navigation()->top()->findChild<QTextEdit *>("editor");
    };
    const std::vector<Case> cases = {
        {"conversation", conversationPage},
        {"review before sending",
         [&]() -> QWidget * {
             QWidget *page = conversationPage() ? view->navigation()->top() : nullptr;
             if (!page)
                 return nullptr;
             page->findChild<QTextEdit *>("editor")->setPlainText("Saturday works");
             QAbstractButton *review = page->findChild<QAbstractButton *>("reviewAndSend");
             if (!review || !review->isEnabled())
                 return nullptr;
             review->click();
             auto *sheet = page->findChild<QDialog *>("review");
             if (!sheet || !QTest::qWaitForWindowExposed(sheet) || !activate(sheet))
                 return nullptr;
             return sheet->findChild<QPlainTextEdit *>("text");
         }},
        {"batch review",
         [this]() -> QWidget * {
             view->navigation()->popToRoot();
             view->logic().toggleSelectMode();
             view->logic().toggleSelection("c01");
             view->logic().requestBatch();
             QWidget *sheet = view->sheets()->content();
             return sheet ? sheet->findChild<QTextEdit *>() : nullptr;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *editor = c.open();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(activate(editor));
        const QString before = plainText(editor);
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            editor->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(editor->hasFocus());
            QTest::keyClick(editor, key);
            EXPECT_NE(QApplication::focusWidget(), editor) << "the focus stayed in the editor";
            EXPECT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->window() == editor->window());
            EXPECT_EQ(plainText(editor), before);
        }
        // Round the screen and back into the editor: still no tab in the reply.
        editor->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), editor);
        // With Ctrl or Alt held Tab moves nothing, and types nothing either.
        QTest::keyClick(editor, Qt::Key_Tab, Qt::AltModifier);
        QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(plainText(editor), before);
        EXPECT_FALSE(plainText(editor).contains(QLatin1Char('\t')));
    }
}

// Escape on a conversation page goes back to the inbox, as Alt+Left does, and the keyboard
// goes on from that conversation's card (it landed on a menu button). Opened from the
// keyboard, the card shows its ring again.
TEST_F(InboxKeyboardTest, EscapeOnAConversationGoesBackToItsCard)
{
    useConversations(friends(6));
    show();
    ASSERT_TRUE(view->logic().featuredConversation());
    ASSERT_TRUE(view->rows()->row("c03")) << "c03 is a row below the featured card";

    struct Case {
        const char *name;
        const char *card;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Case> cases = {
        {"row, Escape", "row-c03", Qt::Key_Escape, Qt::NoModifier},
        {"row, Alt+Left", "row-c03", Qt::Key_Left, Qt::AltModifier},
        {"featured card, Escape", "openReply", Qt::Key_Escape, Qt::NoModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *card = part(c.card);
        ASSERT_TRUE(card && tabTo(view.get(), card));
        QTest::keyClick(card, Qt::Key_Return);   // Return opens a card, as Space does
        ASSERT_EQ(view->navigation()->depth(), 2);
        QWidget *page = view->navigation()->top();
        // Somewhere inside the page, away from where it opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()));

        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(view->navigation()->depth(), 1);
        view->rebuildNow();
        QWidget *focused = QApplication::focusWidget();
        EXPECT_EQ(nameOf(focused), c.card);
        EXPECT_TRUE(ringShown(focused));
    }
    // Opened with the mouse, back with Escape: the focus is on the card, without a ring.
    QWidget *row = part("row-c03");
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_EQ(view->navigation()->depth(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(view->navigation()->depth(), 1);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "row-c03");
    EXPECT_FALSE(ringShown(QApplication::focusWidget()));
}

// A sheet, a menu or a dialog in front of the conversation page takes the Escape: it closes,
// the page stays; the next Escape goes back.
TEST_F(InboxKeyboardTest, EscapeClosesWhatIsInFrontOfThePageFirst)
{
    useConversations(friends(3));
    show();
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *page)> open;   // what took the Escape, open and with the keys
        std::function<bool(QWidget *page)> stillOpen;
    };
    const std::vector<Case> cases = {
        {"settings sheet",
         [this](QWidget *) -> QWidget * {
             model->setShowSettings(true);
             return QApplication::focusWidget();
         },
         [this](QWidget *) { return view->openSheet() != InboxView::Sheet::None; }},
        {"status menu",
         [](QWidget *page) -> QWidget * {
             auto *button = page->findChild<QAbstractButton *>("statusMenuButton");
             if (!button)
                 return nullptr;
             button->setFocus(Qt::TabFocusReason);
             QTest::keyClick(button, Qt::Key_Return);
             auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
             return menu && QTest::qWaitForWindowExposed(menu) ? menu : nullptr;
         },
         [](QWidget *) { return QApplication::activePopupWidget() != nullptr; }},
        {"review dialog",
         [](QWidget *page) -> QWidget * {
             page->findChild<QTextEdit *>("editor")->setPlainText("Saturday works");
             page->findChild<QAbstractButton *>("reviewAndSend")->click();
             auto *sheet = page->findChild<QDialog *>("review");
             if (!sheet || !QTest::qWaitForWindowExposed(sheet) || !activate(sheet))
                 return nullptr;
             return QApplication::focusWidget();
         },
         [](QWidget *page) {
             auto *sheet = page->findChild<QDialog *>("review");
             return sheet && sheet->isVisible();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->openConversation(conversation("c00"));
        ASSERT_EQ(view->navigation()->depth(), 2);
        QWidget *page = view->navigation()->top();
        QWidget *front = c.open(page);
        ASSERT_TRUE(front);
        ASSERT_TRUE(c.stillOpen(page));
        QTest::keyClick(front, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.stillOpen(page));
        EXPECT_EQ(view->navigation()->depth(), 2) << "the page went with it";
        ASSERT_TRUE(activate(view.get()));
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && page->isAncestorOf(focused)) << describe(focused).toStdString();
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_EQ(view->navigation()->depth(), 1);
    }
}
