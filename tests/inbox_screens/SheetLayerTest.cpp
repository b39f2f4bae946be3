#include "inbox_screens/NavigationStack.h"
#include "inbox_screens/SheetLayer.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

TEST(SheetLayerTest, EscapeAsksAndTheOwnerMayRefuse)
{
    QWidget host;
    host.resize(760, 900);
    SheetLayer sheets(&host);
    host.show();
    int dismissed = 0;
    bool refuse = true;
    sheets.open(new QLabel("content"), [&] { ++dismissed; });
    sheets.setDismissRefusal([&] { return refuse; });
    ASSERT_TRUE(sheets.isVisible());

    QTest::keyClick(&sheets, Qt::Key_Escape);
    EXPECT_TRUE(sheets.isOpen());
    EXPECT_EQ(dismissed, 0);

    refuse = false;
    QTest::keyClick(&sheets, Qt::Key_Escape);
    EXPECT_FALSE(sheets.isOpen());
    EXPECT_FALSE(sheets.isVisible());
    EXPECT_EQ(dismissed, 1);
    QTest::keyClick(&sheets, Qt::Key_Escape);   // nothing left to close
    EXPECT_EQ(dismissed, 1);
}

TEST(SheetLayerTest, ClosingFromStateSkipsTheRefusalAndOpeningAnotherReplaces)
{
    QWidget host;
    SheetLayer sheets(&host);
    int first = 0, second = 0;
    sheets.open(new QLabel("one"), [&] { ++first; });
    sheets.setDismissRefusal([] { return true; });
    sheets.close();
    EXPECT_EQ(first, 1);
    sheets.open(new QLabel("two"), [&] { ++first; });
    sheets.open(new QLabel("three"), [&] { ++second; });
    EXPECT_EQ(first, 2);
    EXPECT_EQ(qobject_cast<QLabel *>(sheets.content())->text(), "three");
}

namespace {
// A window with a button behind the sheet layer.
struct Window {
    Window()
    {
        window.resize(760, 900);
        auto *layout = new QVBoxLayout(&window);
        behind = new QPushButton("Behind", &window);
        behind->setObjectName("behind");
        layout->addWidget(behind);
        sheets = new SheetLayer(&window);
        window.show();
        window.activateWindow();
        active = QTest::qWaitForWindowActive(&window);
    }
    // Content with two buttons, or a host of a sheet of its own.
    static QWidget *page(const QString &name, QWidget **host = nullptr)
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        for (const char *button : {"first", "second"}) {
            auto *b = new QPushButton(button, page);
            b->setObjectName(name + "-" + button);
            layout->addWidget(b);
        }
        if (host) {
            *host = new QWidget(page);
            (*host)->setMinimumSize(400, 400);
            layout->addWidget(*host);
        }
        return page;
    }
    QWidget window;
    QPushButton *behind = nullptr;
    SheetLayer *sheets = nullptr;
    bool active = false;
};

QString focusName()
{
    QWidget *focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QStringLiteral("(none)");
}
}   // namespace

// Escape reaches the sheet from wherever the focus is in the window, even from nothing,
// and the refusal holds there too; the focus then goes back to the control that opened
// the sheet, or to the one the screen rebuilt in its place, also after a replacement.
TEST(SheetLayerTest, EscapeFromAnywhereInTheWindowAndTheFocusGoesBackToTheOpener)
{
    Window w;
    ASSERT_TRUE(w.active);
    w.behind->setFocus(Qt::TabFocusReason);
    bool refuse = true;
    w.sheets->open(Window::page("a"));
    w.sheets->setDismissRefusal([&] { return refuse; });
    EXPECT_EQ(SheetLayer::topSheet(&w.window), w.sheets);

    QApplication::focusWidget()->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(&w.window, Qt::Key_Escape);
    EXPECT_TRUE(w.sheets->isOpen()) << "the refusal was passed by";
    QTest::keyClick(w.behind, Qt::Key_Escape);
    EXPECT_TRUE(w.sheets->isOpen());
    refuse = false;
    QTest::keyClick(&w.window, Qt::Key_Escape);
    EXPECT_FALSE(w.sheets->isOpen());
    EXPECT_EQ(SheetLayer::topSheet(&w.window), nullptr);
    EXPECT_EQ(focusName(), "behind");

    // Replaced by a second sheet, then closed: still the first opener.
    w.sheets->open(Window::page("a"));
    w.sheets->open(Window::page("b"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(focusName(), "behind");

    // The opener rebuilt meanwhile: its successor of the same name takes the focus.
    w.sheets->open(Window::page("a"));
    delete w.behind;
    auto *again = new QPushButton("Behind", &w.window);
    again->setObjectName("behind");
    w.window.layout()->addWidget(again);
    again->show();
    EXPECT_TRUE(w.sheets->isVisible());
    EXPECT_TRUE(QApplication::focusWidget() && w.sheets->isAncestorOf(QApplication::focusWidget()));
    w.sheets->requestDismiss();
    EXPECT_EQ(QApplication::focusWidget(), again);
}

// A sheet opened from inside a sheet is the top one: Tab goes round its controls alone,
// and Escape closes it first, then the one below.
TEST(SheetLayerTest, ASheetInsideASheetHoldsTheKeyboardUntilItCloses)
{
    Window w;
    ASSERT_TRUE(w.active);
    QWidget *innerHost = nullptr;
    w.sheets->open(Window::page("outer", &innerHost));
    SheetLayer inner(innerHost);
    inner.open(Window::page("inner"));
    EXPECT_EQ(SheetLayer::topSheet(&w.window), &inner);

    QStringList visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusName();
    }
    EXPECT_EQ(visited, QStringList({"inner-first", "inner-second", "inner-first", "inner-second"}));
    // A control of the sheet below is behind the top one.
    w.sheets->findChild<QWidget *>("outer-first")->setFocus();
    EXPECT_TRUE(inner.isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(inner.isOpen());
    EXPECT_TRUE(w.sheets->isOpen());
    EXPECT_EQ(SheetLayer::topSheet(&w.window), w.sheets);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusName(), "outer-second");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w.sheets->isOpen());

    // Content with nothing to focus keeps the focus on the layer.
    w.sheets->open(new QLabel("nothing to press"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.sheets);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w.sheets->isOpen());
}

TEST(NavigationStackTest, PushPopKeepsTheRootAndTellsPagesWhenTheyDisappear)
{
    auto *root = new QLabel("root");
    NavigationStack stack(root);
    QSignalSpy gone(&stack, &NavigationStack::pageDisappeared);
    auto *page = new QLabel("page");
    stack.push(page, {"a", ""});
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(gone.count(), 1);   // the root was covered
    EXPECT_EQ(gone.at(0).at(0).value<QWidget *>(), root);
    stack.push(new QLabel("same"), {"a", ""});   // same identity: the open page stays
    EXPECT_EQ(stack.top(), page);
    stack.pop();
    stack.pop();
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.top(), root);
    EXPECT_EQ(gone.count(), 2);
}
