/*
 * Draws the inbox in a range of states and saves each as a PNG. Most tests put data into the model
 * and call capture(), which resets the shared model, builds a new InboxView, lets a callback
 * arrange it through view.logic() and then grabs it. The checks cover only that widgets exist,
 * that the shot has the right size and that saving works; what the pictures show has to be judged
 * by eye. The focus and menu test keeps one view open, because it needs real keyboard focus and
 * pop-ups.
 */
#include "inbox_screens/InboxView.h"

#include "InboxFixture.h"
#include "core/InboxEngine.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QTest>

// Renders the inbox at the window's default size in the states a reviewer compares with
// the design, into <build>/screenshots.
class InboxScreenshotsTest : public InboxFixture {
protected:
    // Each shot starts from a fresh screen on the Today tab; `scrollTo` names a part to
    // scroll into view before the grab.
    void capture(const QString &name, const std::function<void(InboxView &)> &arrange = {},
                 const QString &scrollTo = {})
    {
        // The view is new for each shot but the model is not, so whatever an earlier shot changed
        // is undone here first. The error text is not among these resets, so a shot that sets one
        // belongs at the end of its test.
        model->setSearch({});
        model->setBatchSelectionMode(false);
        model->setSelectedTab("Today");
        model->setSelectedTopic(std::nullopt);
        model->setUnreadOnly(false);
        model->setShowSettings(false);
        InboxView view(*model);
        view.resize(760, 900);
        view.show();
        view.rebuildNow();
        // The default is an empty std::function, and calling that would throw.
        if (arrange)
            arrange(view);
        // Brings the changes made by the callback into the widgets before the grab.
        view.rebuildNow();
        // Runs the event loop briefly so that pending layout and paint events are handled.
        QTest::qWait(20);
        if (!scrollTo.isEmpty()) {
            QWidget *part = view.findChild<QWidget *>(scrollTo);
            EXPECT_TRUE(part) << scrollTo.toStdString();
            // A missing part fails the test but the shot is still taken, which helps to see what
            // was on screen instead.
            if (part)
                view.scrollArea()->ensureWidgetVisible(part, 0, 140);
            QTest::qWait(20);
        }
        const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QPixmap shot = view.grab();
        // A pixmap's size is in device pixels, so this holds at a device pixel ratio of 1. At 2
        // the grab would be 1520 by 1800.
        EXPECT_EQ(shot.size(), QSize(760, 900));
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }
};

TEST_F(InboxScreenshotsTest, SampleInboxStates)
{
    useSample();
    capture("today-featured");
    capture("replies-waiting", [](InboxView &v) { v.logic().summaryTilePressed(2); });
    capture("topics-grid", [](InboxView &v) { v.logic().selectTab("Topics"); });
    capture("topics-prayer", [](InboxView &v) {
        v.logic().selectTab("Topics");
        v.logic().selectTopic(InboxEngine::prayerRequestsTopic);
    });
    capture("selection-mode", [](InboxView &v) {
        v.logic().selectTab("Replies");
        v.logic().toggleSelectMode();
        v.logic().toggleSelection("maya");
        v.logic().toggleSelection("jordan");
    });
    capture("search-open", [this](InboxView &v) {
        v.logic().toggleSearch();
        model->setSearch("project");
    });
    capture("settings-sheet", [](InboxView &v) { v.logic().openSettings("devices"); });
    // The sample has nothing that counts as automated, so the chip leads to the empty state, which
    // is scrolled into view.
    capture("empty-filtered", [](InboxView &v) { v.logic().chooseLikelyAutomated(); }, "emptyState");
}

// Adds two automated messages to the sample so that the list has rows, the reverse of the
// "empty-filtered" shot.
TEST_F(InboxScreenshotsTest, LikelyAutomatedList)
{
    InboxSnapshot sample = DemoData::snapshot(fixedNow());
    sample.conversations.append(chat("bank", "+1 555 0100", "Your verification code is 482913. Do not share it.", 1800));
    sample.conversations.append(
        chat("shop", "Store Alerts", "Flash sale ends tonight! Reply STOP to unsubscribe.", 7200));
    model->setSnapshot(sample);
    settle();
    capture("likely-automated", [](InboxView &v) { v.logic().chooseLikelyAutomated(); }, "row-shop");
}

TEST_F(InboxScreenshotsTest, EmptyInboxAndReconnectBanner)
{
    // Must come before useConversations(), while the model still holds no conversations.
    capture("empty-inbox");
    useConversations(DemoData::snapshot(fixedNow()).conversations, fixedNow() - 600);
    model->setError(QStringLiteral("Full Disk Access is needed to read Messages. Open Settings to allow it."));
    capture("reconnect-banner");
}

// The keyboard's view of the screen (a ring on the control reached with Tab) and the
// pop-up menus, drawn under their buttons as they open.
TEST_F(InboxScreenshotsTest, KeyboardFocusAndMenus)
{
    useSample();
    model->setSelectedTab("Replies");
    InboxView view(*model);
    view.resize(760, 900);
    view.show();
    view.activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the lambda below
    // dereferences it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.rebuildNow();
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR) + QStringLiteral("/screenshots/");
    QDir().mkpath(dir);

    // Starts from the settings button every time, so the result does not depend on where the
    // previous call ended. The control is then reached with real Tab presses, which give it
    // keyboard focus and so its ring.
    const auto tabTo = [&view](const QString &name) {
        view.findChild<QWidget *>("settingsButton")->setFocus(Qt::MouseFocusReason);
        // Tab wraps round at the end of the window, so the limit of 80 presses stops the loop when
        // no control has that name.
        for (int i = 0; i < 80 && QApplication::focusWidget()->objectName() != name; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
        QTest::qWait(20);
    };
    tabTo("replyChip-Promises");
    EXPECT_TRUE(view.grab().save(dir + "keyboard-focus-chip.png"));
    tabTo("row-jordan");
    EXPECT_TRUE(view.grab().save(dir + "keyboard-focus-row.png"));

    view.logic().toggleSelectMode();
    view.logic().toggleSelection("maya");
    view.rebuildNow();
    view.scrollArea()->ensureWidgetVisible(view.findChild<QWidget *>("moreMenu"), 0, 300);
    QTest::qWait(20);
    for (const char *button : {"orderMenu", "selectMenu", "moreMenu"}) {
        auto *b = view.findChild<QWidget *>(button);
        ASSERT_TRUE(b) << button;
        auto *menu = b->findChild<QMenu *>();
        ASSERT_TRUE(menu) << button;
        if (QString(button) == QLatin1String("moreMenu"))
            menu->setActiveAction(menu->actions().last());
        // Two coordinate systems are needed: the position inside the view for drawing into the
        // shot, and the global one for opening the menu.
        const QPoint at = b->mapTo(&view, QPoint(0, b->height()));
        // popup() returns at once, whereas exec() would block the test until the menu closed.
        menu->popup(b->mapToGlobal(QPoint(0, b->height())));
        QTest::qWait(20);
        // A menu is a window of its own and is missing from the view's grab, so it is grabbed
        // separately and painted in.
        QPixmap shot = view.grab();
        {
            QPainter p(&shot);
            const QPixmap popup = menu->grab();
            // Keeps the menu inside the picture with 4 pixels to spare. In a shot 760 wide, a menu
            // of 200 is drawn no further right than 556, even if its button starts at 600.
            p.drawPixmap(std::min(at.x(), shot.width() - popup.width() - 4), at.y(), popup);
        }
        menu->hide();
        // Dropping the last four letters, "Menu", turns "orderMenu" into menu-order.png.
        EXPECT_TRUE(shot.save(dir + QStringLiteral("menu-") + QString(button).chopped(4) + QStringLiteral(".png")));
    }
}
