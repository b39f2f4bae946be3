/*
 * Drives a real InboxView with clicks, keys and calls on its logic object, then checks what
 * reached the model, the navigation stack, the sheet layer and the widgets, which are looked up by
 * object name. Tests put conversations into the model, or leave it empty, and call show(), which
 * builds the screen on that model. Later changes through the logic reach its state at once but the
 * widgets only on a rebuild, so tests call rebuildNow() or wait before they look at widgets. A
 * rebuild may replace a widget, so pointers are fetched again after one.
 */
#include "inbox_screens/InboxView.h"

#include "InboxViewFixture.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/InboxTabBar.h"
#include "inbox_screens/NavigationStack.h"
#include "inbox_screens/SheetLayer.h"
#include "inbox_screens/Theme.h"
#include "onboarding_settings/SettingsDisclosure.h"
#include "onboarding_settings/SettingsView.h"
#include "replying/BatchReplySession.h"
#include "replying/BatchReplyView.h"
#include "replying/MacMessageReview.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

class InboxViewTest : public InboxViewFixture {
protected:
    // Searches all descendants, hidden ones too, and gives null when no widget has both that name
    // and type T.
    template <typename T> T *find(const QString &name) const { return view->findChild<T *>(name); }
    bool showing(const QString &name) const
    {
        // A widget that was never built counts as not showing. isVisibleTo() looks only at hiding
        // between the widget and the view, so the state of the window itself plays no part.
        QWidget *w = find<QWidget>(name);
        return w && w->isVisibleTo(view.get());
    }
    QString labelTexts(const QString &under) const
    {
        QStringList texts;
        for (QLabel *l : find<QWidget>(under)->findChildren<QLabel *>())
            texts << l->text();
        return texts.join('|');
    }
};

TEST_F(InboxViewTest, CtrlRAndF5Refresh)
{
    show();
    // wait() sees only a signal emitted while it runs, so this relies on the refresh finishing on
    // a later turn of the event loop, after keySequence() has returned. Reads are counted as a
    // difference, which leaves out those made before the keys.
    const auto readAfter = [&](const QKeySequence &keys) {
        const int before = env.reads();
        QSignalSpy finished(model.get(), &AppModel::refreshFinished);
        QTest::keySequence(view.get(), keys);
        EXPECT_TRUE(finished.wait(5000)) << keys.toString().toStdString();
        return env.reads() - before;
    };
    EXPECT_EQ(readAfter(QKeySequence(Qt::CTRL | Qt::Key_R)), 1);
    EXPECT_EQ(readAfter(QKeySequence(Qt::Key_F5)), 1);
}

TEST_F(InboxViewTest, EscapeClosesTheSheetAndClearsItsFlag)
{
    useSample();
    show();
    QTest::mouseClick(find<QAbstractButton>("settingsButton"), Qt::LeftButton);
    ASSERT_EQ(view->openSheet(), InboxView::Sheet::Settings);
    EXPECT_TRUE(model->showSettings());
    // The key goes to whatever holds the focus, as a real key press would, so Escape has to work
    // from the place where the sheet put the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(view->openSheet(), InboxView::Sheet::None);
    EXPECT_FALSE(model->showSettings());
    EXPECT_FALSE(view->sheets()->isOpen());

    view->logic().toggleSelectMode();
    view->logic().toggleSelection("maya");
    view->logic().reviewPrimary();
    ASSERT_EQ(view->openSheet(), InboxView::Sheet::Batch);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(view->logic().state().showBatch);
    // Closing the batch sheet drops the sheet's flag but not the selection made before it: maya is
    // still chosen.
    EXPECT_EQ(view->logic().state().selectedReplies.size(), 1);
}

// The settings open on the section a button asks for with that section's header at the top
// of the visible part; opened plainly they start at the top of the page.
TEST_F(InboxViewTest, SettingsOpenScrolledToTheSectionAskedFor)
{
    struct Case {
        const char *name;
        bool sample;
        QString tab;
        QString button;
        // Which section's accessor to call on the open settings, or null for the plain opening,
        // which has no header to look for.
        SettingsDisclosure *(SettingsView::*section)() const;
    };
    const std::vector<Case> cases = {
        {"Calendar settings", true, "Plans", "calendarSettings", &SettingsView::calendarSection},
        {"Connect my devices", false, "", "connectDevices", &SettingsView::devicesSection},
        {"Settings", true, "", "settingsButton", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old view was built on the old model, so it has to go before that model is replaced,
        // the same order as in TearDown().
        view.reset();
        model = std::make_unique<AppModel>(env.make());
        if (c.sample)
            useSample();
        show();
        if (!c.tab.isEmpty()) {
            view->logic().selectTab(c.tab);
            view->rebuildNow();
        }
        auto *button = find<QAbstractButton>(c.button);
        ASSERT_TRUE(button && button->isVisibleTo(view.get()));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(view->openSheet(), InboxView::Sheet::Settings);
        auto *settings = qobject_cast<SettingsView *>(view->sheets()->content());
        ASSERT_TRUE(settings);
        QWidget *viewport = settings->scrollArea()->viewport();
        QScrollBar *bar = settings->scrollArea()->verticalScrollBar();
        if (!c.section) {
            // Time for a late scroll to happen, so that a value of 0 means the page stayed at the
            // top and not that it has yet to move.
            QTest::qWait(100);
            EXPECT_EQ(bar->value(), 0);
            continue;
        }
        QWidget *header = (settings->*c.section)()->header();
        const auto place = [&] { return QRect(header->mapTo(viewport, QPoint(0, 0)), header->size()); };
        // The header must lie whole inside the viewport and start in its first 60 pixels: a top of
        // 0 to 59 passes, -1 fails contains() and 60 fails the comparison.
        const auto atTop = [&] { return viewport->rect().contains(place()) && place().top() < 60; };
        EXPECT_TRUE(QTest::qWaitFor(atTop, 2000)) << "header at " << place().top() << " of " << viewport->height();
        // It stays there once everything has laid out.
        QTest::qWait(150);
        EXPECT_TRUE(atTop()) << "header at " << place().top();
        // A header that happened to be near the top anyway would pass atTop(); a bar off 0 shows
        // that the page really scrolled.
        EXPECT_GT(bar->value(), 0);

        // The page is the user's once they scroll, also when the window is shown again
        // (restored from the taskbar).
        bar->setValue(0);
        QTest::qWait(50);
        EXPECT_EQ(bar->value(), 0);
        view->window()->hide();
        view->window()->show();
        QTest::qWait(150);
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST_F(InboxViewTest, TabsAreReachableWithTheKeyboardAndReportTheSelectedOne)
{
    useSample();
    show();
    const QList<QAbstractButton *> tabs = view->tabBar()->buttons();
    ASSERT_EQ(tabs.size(), 4);
    QSet<QAbstractButton *> reached;
    find<QWidget>("settingsButton")->setFocus();
    // Stops once the four tabs have been reached; the limit of 200 presses ends the loop when one
    // of them never gets the focus.
    for (int i = 0; i < 200 && reached.size() < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (auto *b = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); b && tabs.contains(b))
            reached.insert(b);
    }
    EXPECT_EQ(reached.size(), 4);

    tabs[3]->setFocus();
    QTest::keyClick(tabs[3], Qt::Key_Space);
    EXPECT_EQ(model->selectedTab(), "Topics");
    for (QAbstractButton *tab : tabs) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(tab);
        EXPECT_EQ(a->role(), QAccessible::PageTab);
        EXPECT_EQ(a->state().selected, tab->text() == "Topics") << tab->text().toStdString();
        EXPECT_FALSE(a->state().checkable);
        EXPECT_FALSE(a->state().checked);
        EXPECT_EQ(a->text(QAccessible::Name), tab->text());
    }
}

TEST_F(InboxViewTest, IconOnlyButtonsHaveSpokenNames)
{
    useSample();
    model->setSearch("ma");
    show();
    QStringList names;
    // findChildren() does not ask about visibility, so hidden icon buttons count as well. The
    // names are sorted and compared as a full list: another IconButton on the screen fails the
    // test until its name is added.
    for (IconButton *b : view->findChildren<IconButton *>())
        names << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
    names.sort();
    EXPECT_EQ(names, (QStringList{"Search conversations", "Settings and connections"}));
    auto *clear = find<QToolButton>("clearSearch");
    ASSERT_TRUE(clear && clear->isVisibleTo(view.get()));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(clear)->text(QAccessible::Name), "Clear search");
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(model->search().isEmpty());
}

TEST_F(InboxViewTest, RowsPushTheConversationScreenAndSelectionRowsToggle)
{
    useSample();
    show();
    ASSERT_TRUE(showing("featuredCard"));
    auto *row = find<QAbstractButton>("row-maya");
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(view->navigation()->depth(), 2);
    EXPECT_EQ(view->navigation()->topIdentity(), (QStringList{"maya", ""}));
    view->navigation()->pop();
    EXPECT_EQ(view->navigation()->depth(), 1);

    view->logic().toggleSelectMode();
    view->rebuildNow();
    EXPECT_FALSE(showing("featuredCard"));
    row = find<QAbstractButton>("row-maya");
    EXPECT_EQ(row->accessibleName(), "Select Maya Chen");
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(view->logic().state().selectedReplies.contains("maya"));
    // In select mode the same click toggles the conversation and pushes no page, so the depth
    // stays at 1.
    EXPECT_EQ(view->navigation()->depth(), 1);
    view->rebuildNow();
    EXPECT_EQ(find<QLabel>("selectedCount")->text(), "1 selected");
    EXPECT_EQ(find<QAbstractButton>("row-maya")->accessibleName(), "Deselect Maya Chen");
}

TEST_F(InboxViewTest, EmptyStatesDependOnWhetherTheInboxHasConversations)
{
    show();
    ASSERT_TRUE(showing("emptyState"));
    EXPECT_EQ(find<QLabel>("emptyTitle")->text(), "A little more connected.");
    EXPECT_TRUE(showing("connectDevices"));
    EXPECT_TRUE(showing("exploreSample"));
    EXPECT_EQ(find<QLabel>("listTitle")->text(), "Also on your mind");
    EXPECT_EQ(find<QPushButton>("refreshButton")->text(), "Refresh inbox");

    useSample();
    view->logic().chooseLikelyAutomated();   // the sample inbox has no automated texts
    view->rebuildNow();
    ASSERT_TRUE(showing("emptyState"));
    EXPECT_EQ(find<QLabel>("emptyTitle")->text(), "Some breathing room.");
    // Stricter than showing(): the widget must not exist at all, where a hidden one would still be
    // found.
    EXPECT_FALSE(find<QWidget>("connectDevices"));
    EXPECT_EQ(find<QPushButton>("refreshButton")->text(), "Sample conversations");
    EXPECT_FALSE(find<QPushButton>("refreshButton")->isEnabled());
}

TEST_F(InboxViewTest, SingleConversationOnTodayShowsOnlyTheFeaturedCard)
{
    useConversations({chat("a", "Alpha Ames", "Can you call me?", 100)});
    show();
    EXPECT_TRUE(showing("featuredCard"));
    EXPECT_FALSE(showing("listSection"));
    EXPECT_TRUE(find<QPushButton>("refreshButton")->text().startsWith("Updated Jan 6, 2025, 3:00"));
}

TEST_F(InboxViewTest, LongListsFillInRowByRowInListOrder)
{
    QList<Conversation> many;
    for (int i = 0; i < 40; ++i)
        many.append(chat(QStringLiteral("c%1").arg(i, 2, 10, QChar('0')), QStringLiteral("Person %1").arg(i),
                         "Can you call me?", 1000 - i));
    useConversations(many);
    show();
    model->setSelectedTab("Replies");   // a rebuild on the next turn of the event loop
    const auto rowIDs = [&] { return view->rows()->shownIDs(); };
    // Rows arrive over several turns, so the test waits for the count of 40 before it compares the
    // order; a partial list would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowIDs().size() == 40; }, 5000)) << rowIDs().size();
    QStringList expected;
    for (const Conversation &c : view->logic().visibleConversations())
        expected << c.id;
    EXPECT_EQ(rowIDs(), expected);
}

TEST_F(InboxViewTest, TheBatchSheetIsTheReviewAndHoldsWhileItsQueueRuns)
{
    useConversations({chat("ada", "Ada", "Are you free on Saturday?", 3600)});
    show();
    view->logic().toggleSelectMode();
    view->logic().toggleSelection("ada");
    view->logic().reviewPrimary();
    ASSERT_EQ(view->openSheet(), InboxView::Sheet::Batch);
    auto *reply = qobject_cast<BatchReplyView *>(view->sheets()->content());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->objectName(), "sheet-Review replies");
    ASSERT_EQ(reply->session().items().size(), 1);

    // While a reply is in review, the backdrop and Escape leave the sheet open; "Done" closes it.
    reply->card(0)->findChild<QTextEdit *>("editor")->setPlainText("Saturday works for me");
    auto *start = reply->findChild<QAbstractButton *>("start");
    // click() does nothing on a disabled button, which is why isEnabled() is asserted first.
    ASSERT_TRUE(start && start->isEnabled());
    start->click();
    ASSERT_FALSE(reply->canDismissInteractively());
    view->sheets()->requestDismiss();
    EXPECT_EQ(view->openSheet(), InboxView::Sheet::Batch);
    EXPECT_TRUE(view->logic().state().showBatch);

    // done() closes the sheet although canDismissInteractively() is false: the refusal covers
    // requestDismiss(), not the sheet's own way out.
    reply->done();
    EXPECT_EQ(view->openSheet(), InboxView::Sheet::None);
    EXPECT_FALSE(view->logic().state().showBatch);

    // The refusal went with the sheet: the next sheet closes on request.
    QTest::mouseClick(find<QAbstractButton>("settingsButton"), Qt::LeftButton);
    ASSERT_EQ(view->openSheet(), InboxView::Sheet::Settings);
    view->sheets()->requestDismiss();
    EXPECT_EQ(view->openSheet(), InboxView::Sheet::None);
}

// The strip under the floating tab bar fades the column out but only the capsule takes the
// mouse: a control beside the capsule takes its click, the tabs take theirs, and the paper
// fade still spans the whole width.
TEST_F(InboxViewTest, TheStripBesideTheTabBarPassesClicksToTheColumn)
{
    useConversations(friends(16));
    model->setSelectedTab("Replies");
    show();
    auto *toggle = find<QWidget>("unreadToggle");
    ASSERT_TRUE(toggle && toggle->isVisibleTo(view.get()));
    // A window cut short so that the toggle sits in the strip's upper part, where the
    // fade still shows it plainly.
    constexpr int intoStrip = 24;
    const int centre = toggle->mapTo(view.get(), toggle->rect().center()).y();
    // The strip covers the bottom stripHeight pixels, so this puts its top edge intoStrip pixels
    // above the toggle's centre. With a centre at 300 and a strip of 100, for example, the height
    // is 376, the strip starts at 276 and the centre lies 24 inside it.
    view->resize(view->width(), centre + InboxTabBar::stripHeight - intoStrip);
    QTest::qWait(20);
    ASSERT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
    const QPoint onToggle = toggle->mapTo(view.get(), toggle->rect().center());
    ASSERT_EQ(onToggle.y(), view->height() - InboxTabBar::stripHeight + intoStrip);
    QAbstractButton *lastTab = view->tabBar()->buttons().constLast();
    ASSERT_LT(lastTab->mapTo(view.get(), lastTab->rect().topRight()).x() + 12, onToggle.x())
        << "the toggle lies under the capsule, not beside it";

    // Sent to the window and not to the toggle, so that Qt's own hit test picks the receiver. A
    // click sent straight to the widget would succeed even with the strip lying over it.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, onToggle);
    EXPECT_TRUE(model->unreadOnly());

    QAbstractButton *plans = view->tabBar()->buttons().at(2);
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, plans->mapTo(view.get(), plans->rect().center()));
    EXPECT_EQ(model->selectedTab(), "Plans");

    // At the window's bottom edge the fade is paper, at both sides of the capsule.
    const QImage shot = view->grab().toImage();
    const QColor paper = Theme::paper();
    // Two pixels in from each side: in an image 760 wide, x is 2 and 757.
    for (const int x : {2, shot.width() - 3}) {
        const QColor c = shot.pixelColor(x, shot.height() - 1);
        // The largest difference over red, green and blue may be 2 at most, so 250 against 248
        // passes and 250 against 247 fails.
        EXPECT_LE(std::max({std::abs(c.red() - paper.red()), std::abs(c.green() - paper.green()),
                            std::abs(c.blue() - paper.blue())}),
                  2)
            << x << " " << c.name().toStdString();
    }
}
