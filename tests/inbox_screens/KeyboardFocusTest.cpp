#include "inbox_screens/InboxView.h"

#include "InboxViewFixture.h"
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

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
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
