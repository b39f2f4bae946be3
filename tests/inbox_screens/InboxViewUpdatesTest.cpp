// The inbox screen keeps what the user is looking at while the model changes under it:
// rows stay in place, menus stay open, a new tab opens at its top; and the motion,
// spoken names and the "Connect yours" path that go with it.
#include "inbox_screens/InboxView.h"

#include "InboxViewFixture.h"
#include "inbox_screens/ConversationCard.h"
#include "inbox_screens/InboxRows.h"
#include "inbox_screens/ReduceMotion.h"
#include "inbox_screens/SheetLayer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

// Helpers for comparing the screen before and after a change: cards() takes the snapshot and
// refreshTo() makes the model read new data. Its show() hides the base version: it takes the tab
// to open on and waits for the window to be exposed, not active, which is enough because the tests
// below send mouse clicks and no keys.
class InboxViewUpdatesTest : public InboxViewFixture {
protected:
    void TearDown() override
    {
        // The view and the model go first, then the setting: QSettings outlives the test, so a
        // value left there would decide the motion in later tests.
        InboxViewFixture::TearDown();
        QSettings().remove(ReduceMotion::settingsKey);
        ReduceMotion::reload();
    }
    void setReduceMotion(bool on)
    {
        QSettings().setValue(ReduceMotion::settingsKey, on);
        ReduceMotion::reload();
    }
    // `count` conversations that all need a reply, newest first by index.
    static QList<Conversation> many(int count)
    {
        QList<Conversation> list;
        // Ids are padded to three digits, and the last argument grows by 60 with each index: 600
        // for c000, 6540 for c099.
        for (int i = 0; i < count; ++i)
            list.append(chat(QStringLiteral("c%1").arg(i, 3, 10, QChar('0')), QStringLiteral("Person %1").arg(i),
                             QStringLiteral("Can you call me about the move, %1?").arg(i), 600 + 60.0 * i));
        return list;
    }
    void show(const QString &tab = QStringLiteral("Replies"))
    {
        // Set before the view exists, so the screen is built on this tab and no tab change runs
        // while it opens.
        model->setSelectedTab(tab);
        view = std::make_unique<InboxView>(*model);
        view->resize(760, 900);
        view->show();
        // A failed ASSERT returns from show() only, not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->rebuildNow();
        QTest::qWait(20);
    }
    QScrollBar *scrollBar() const { return view->scrollArea()->verticalScrollBar(); }
    // A refresh that reads `conversations` and lands with its assessment pass.
    void refreshTo(QList<Conversation> conversations)
    {
        env.setConversations(std::move(conversations));
        QSignalSpy passes(model.get(), &AppModel::assessmentsChanged);
        QSignalSpy finished(model.get(), &AppModel::refreshFinished);
        model->refresh();
        ASSERT_TRUE(finished.wait(5000));
        // The assessment pass may land before or after refreshFinished. wait() counts only new
        // signals, so if the pass is already in, waiting for another would run out after 5 seconds
        // and fail.
        ASSERT_TRUE(passes.count() > 0 || passes.wait(5000));
        QTest::qWait(50);   // the screen's own update on the next turns
    }
    // QPointer turns null when its card is deleted, so a snapshot taken before a change can tell a
    // kept card from a replaced one, even when a new card gets the old address.
    QHash<QString, QPointer<ConversationCard>> cards() const
    {
        QHash<QString, QPointer<ConversationCard>> byID;
        for (const QString &id : view->rows()->shownIDs())
            byID.insert(id, view->rows()->row(id)->findChild<ConversationCard *>());
        return byID;
    }
};

TEST_F(InboxViewUpdatesTest, ScrollOffsetAndOpenMenusSurviveSelectionAndRefresh)
{
    const QList<Conversation> list = many(100);
    useConversations(list);
    env.setConversations(list);
    show();
    view->logic().toggleSelectMode();
    view->rebuildNow();
    QTest::qWait(20);
    // Room beyond 5000: a shorter page would clamp setValue() and the offset would not be the one
    // asked for.
    ASSERT_GT(scrollBar()->maximum(), 6000);
    scrollBar()->setValue(5000);
    QTest::qWait(20);
    const int offset = scrollBar()->value();
    ASSERT_EQ(offset, 5000);

    // Toggling a row well down the list keeps the view where it is.
    const QString id = view->logic().visibleConversations().value(40).id;
    QTest::mouseClick(view->rows()->row(id), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(view->logic().state().selectedReplies.contains(id));
    EXPECT_EQ(scrollBar()->value(), offset);

    // A refresh lands while the Select menu is open: the menu and the offset stay.
    auto *menu = view->findChild<QMenu *>("selectMenuPopup");
    ASSERT_TRUE(menu);
    // Goes null if the refresh deletes the menu, so the check after it does not touch a dead
    // pointer.
    QPointer<QMenu> open(menu);
    menu->popup(view->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    refreshTo(list);
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(scrollBar()->value(), offset);
    EXPECT_TRUE(view->logic().state().selectedReplies.contains(id));
    open->hide();

    // So does the order menu, through a refresh that brings a new conversation.
    auto *order = view->findChild<QMenu *>("orderMenuPopup");
    ASSERT_TRUE(order);
    order->popup(view->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return order->isVisible(); }, 2000));
    QList<Conversation> more = list;
    // At 5 * 86400 = 432000 this is far older than the rest, which end at 6540. In newest-first
    // order it goes below the others, so it pushes no row above the view down.
    more.append(chat("late", "Late Lane", "Are you still up?", 5 * 86400));
    refreshTo(more);
    EXPECT_TRUE(order->isVisible());
    EXPECT_EQ(scrollBar()->value(), offset);
    order->hide();
}

TEST_F(InboxViewUpdatesTest, AChangeToOneConversationRedrawsOnlyItsRow)
{
    QList<Conversation> list = many(20);
    useConversations(list);
    show();
    const QHash<QString, QPointer<ConversationCard>> before = cards();
    ASSERT_EQ(before.size(), 20);
    // The row buttons are compared by address: each must be the same button after the refresh,
    // also the changed one, which only gets a new card inside.
    QHash<QString, QAbstractButton *> rows;
    for (const QString &id : before.keys())
        rows.insert(id, view->rows()->row(id));

    // The same message date, so the order stands; only the text differs.
    list[7].messages[0].text = QStringLiteral("Never mind, sorted it out!");
    refreshTo(list);
    // Kept by id, since removeAt(3) below shifts the list and index 7 then holds c008.
    const QString changed = list[7].id;
    const QHash<QString, QPointer<ConversationCard>> after = cards();
    ASSERT_EQ(after.size(), 20);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_EQ(view->rows()->row(it.key()), rows[it.key()]) << it.key().toStdString();
        if (it.key() == changed) {
            EXPECT_FALSE(it.value()) << "the changed row kept its old card";
            EXPECT_EQ(after[changed]->messageText(), "Never mind, sorted it out!");
        } else {
            // The old card must be alive and be the very one still in its row; two equal null
            // pointers would not do.
            EXPECT_TRUE(it.value() && after[it.key()] == it.value()) << it.key().toStdString();
        }
    }

    // A row that leaves goes alone; a newcomer takes its place in the order.
    list.removeAt(3);
    list.append(chat("new", "Nia New", "Lunch tomorrow?", 10));
    refreshTo(list);
    QStringList expected;
    for (const Conversation &c : view->logic().remainingConversations())
        expected << c.id;
    EXPECT_EQ(view->rows()->shownIDs(), expected);
    EXPECT_TRUE(expected.contains("new"));
    EXPECT_FALSE(view->rows()->row("c003"));
    // c007 is left out because its first card is gone, and new because the first snapshot never
    // had it.
    for (const QString &id : expected)
        if (id != "new" && id != changed)
            EXPECT_TRUE(cards()[id] == before[id]) << id.toStdString();
}

TEST_F(InboxViewUpdatesTest, ANewTabOpensAtItsTopWithItsHeading)
{
    useConversations(many(40));
    show("Replies");
    scrollBar()->setValue(scrollBar()->maximum());
    QTest::qWait(20);
    ASSERT_GT(scrollBar()->value(), 1000);
    // The view starts on Replies, so going to Topics first makes each of the three steps a real
    // change of tab.
    for (const QString &tab : {QStringLiteral("Topics"), QStringLiteral("Replies"), QStringLiteral("Today")}) {
        view->logic().selectTab(tab);
        // No rebuildNow() here: the rebuild and the scroll to the top have to come by themselves.
        QTest::qWait(50);
        EXPECT_EQ(scrollBar()->value(), 0) << tab.toStdString();
        QWidget *title = view->findChild<QWidget *>("sectionTitle");
        ASSERT_TRUE(title);
        const QPoint top = title->mapTo(view->scrollArea()->viewport(), QPoint(0, 0));
        EXPECT_TRUE(view->scrollArea()->viewport()->rect().contains(top)) << tab.toStdString();
        // Back to the bottom, so the next tab cannot pass by still being at 0.
        scrollBar()->setValue(scrollBar()->maximum());
        QTest::qWait(20);
    }
    // Anything else that changes leaves the offset alone.
    const int offset = scrollBar()->value();
    view->logic().setReplyFilter(std::nullopt);
    QTest::qWait(50);
    EXPECT_EQ(scrollBar()->value(), offset);
}

TEST_F(InboxViewUpdatesTest, RowsAreSpokenAsTheirCardsReadAndSelectionRowsAsToggles)
{
    useConversations({chat("ada", "Ada Park", "Could you send the slides tonight?", 3600),
                      chat("ben", "Ben Ortiz", "Thanks!", 7200, true)});
    show("Topics");   // every conversation is listed
    const auto spoken = [&](const QString &id) {
        QAbstractButton *row = view->rows()->row(id);
        // A missing row gives a text that no expected name equals, so the check fails instead of
        // crashing on null.
        return row ? QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name) : QStringLiteral("no row");
    };
    const Conversation &ada = conversation("ada");
    const QString adaState = AttentionStates::title(model->assessment(ada).state);
    // The state and the starter come from the model, so the test pins the parts and their order
    // and not the model's wording.
    EXPECT_EQ(spoken("ada"),
              "Ada Park, " + adaState
                  + ", Could you send the slides tonight?, Reply starter: " + model->draftText(ada, std::nullopt));
    // The user's own last message: no reply to offer, so none is read.
    const QString benState = AttentionStates::title(model->assessment(conversation("ben")).state);
    EXPECT_EQ(spoken("ben"), "Ben Ortiz, " + benState + ", Thanks!");

    view->logic().toggleSelectMode();
    view->rebuildNow();
    EXPECT_EQ(spoken("ada"), "Select Ada Park");
    view->logic().toggleSelection("ada");
    view->rebuildNow();
    EXPECT_EQ(spoken("ada"), "Deselect Ada Park");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view->rows()->row("ada"))->state().checked);
}

TEST_F(InboxViewUpdatesTest, TabChangeAndSearchEaseInAndOutUnlessMotionIsReduced)
{
    useSample();
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        setReduceMotion(reduce);
        show("Today");
        view->logic().selectTab("Replies");
        // Enough for a turn of the event loop to start the motion and short enough to catch it
        // still running.
        QTest::qWait(1);
        auto *tabMotion = view->findChild<QPropertyAnimation *>("tabMotion");
        if (reduce) {
            EXPECT_FALSE(tabMotion);
        } else {
            ASSERT_TRUE(tabMotion);
            EXPECT_EQ(tabMotion->state(), QAbstractAnimation::Running);
            EXPECT_EQ(tabMotion->duration(), InboxView::tabMotionMs);
            EXPECT_EQ(tabMotion->easingCurve().type(), QEasingCurve::InOutQuad);
        }
        EXPECT_EQ(model->selectedTab(), "Replies");   // the new tab is there underneath at once

        view->logic().toggleSearch();
        QTest::qWait(1);
        auto *edit = view->findChild<QLineEdit *>("searchEdit");
        QWidget *field = edit->parentWidget();
        auto *searchMotion = view->findChild<QPropertyAnimation *>("searchMotion");
        if (reduce) {
            EXPECT_TRUE(!searchMotion || searchMotion->state() != QAbstractAnimation::Running);
            EXPECT_TRUE(field->isVisible());
            // QWIDGETSIZE_MAX is Qt's value for no limit: without motion the field is open at once
            // and no height cap is left on it.
            EXPECT_EQ(field->maximumHeight(), QWIDGETSIZE_MAX);
        } else {
            ASSERT_TRUE(searchMotion);
            EXPECT_EQ(searchMotion->state(), QAbstractAnimation::Running);
            EXPECT_EQ(searchMotion->duration(), InboxView::searchMotionMs);
            EXPECT_EQ(searchMotion->easingCurve().type(), QEasingCurve::InOutQuad);
            EXPECT_LT(field->height(), field->sizeHint().height());
        }
        // Both motions have to be over by now; raising tabMotionMs or searchMotionMs near 350
        // means raising this wait too.
        QTest::qWait(350);
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(field->height(), field->sizeHint().height());
        EXPECT_FALSE(view->findChild<QWidget *>("tabCover"));

        view->logic().toggleSearch();
        QTest::qWait(350);
        EXPECT_FALSE(field->isVisible());
        // Without this, show() would build the next view before the assignment destroys the old
        // one, and two would share the model for a moment.
        view.reset();
    }
}

TEST_F(InboxViewUpdatesTest, ConnectYoursOpensTheDevicesOnlyWhereTheInboxStays)
{
    struct Case {
        bool onboardingPending;
        bool settingsShown;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.onboardingPending ? "onboarding pending" : "onboarding done");
        // The model is kept between the cases and the click leaves the sample, so the sample and
        // both flags are set again each time.
        useSample();
        model->setShowSettings(false);
        model->setShowOnboarding(c.onboardingPending);
        show("Today");
        auto *connect = view->findChild<QAbstractButton *>("connectYours");
        ASSERT_TRUE(connect && connect->isVisible());
        QTest::mouseClick(connect, Qt::LeftButton);
        EXPECT_FALSE(model->demo());
        EXPECT_EQ(model->showSettings(), c.settingsShown);
        EXPECT_EQ(view->openSheet(), c.settingsShown ? InboxView::Sheet::Settings : InboxView::Sheet::None);
        EXPECT_EQ(view->logic().state().settingsSection.value_or(QString()), c.settingsShown ? "devices" : "");
        view.reset();

        // The inbox that comes after the onboarding opens without settings nobody asked for.
        if (c.settingsShown)
            model->setShowSettings(false);   // the user closed them
        // A new view on the same model: a request left behind in the model would open the settings
        // sheet here.
        show("Today");
        EXPECT_EQ(view->openSheet(), InboxView::Sheet::None);
        view.reset();
    }
}
