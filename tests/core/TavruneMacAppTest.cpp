#include "core/TavruneMacApp.h"
#include "support/FakeAppEnvironment.h"

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {
TavruneMacApp::RootViewFactory label()
{
    return [](AppModel &, QWidget *parent) -> QWidget * { return new QLabel("root", parent); };
}
// Counts the spontaneous Show events of the watched widget.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(int *count) : m_count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && event->spontaneous())
            ++*m_count;
        return false;
    }

private:
    int *m_count;
};
}   // namespace

TEST(TavruneMacApp, WindowAndTrayMenu)
{
    QSettings().clear();
    FakeAppEnvironment env;
    TavruneMacApp app(env.make(), label());
    EXPECT_EQ(app.window()->size(), QSize(760, 900));
    EXPECT_EQ(app.window()->minimumSize(), QSize(540, 680));
    // The window carries the application's icon, drawn (not an empty image) at panel sizes.
    const QImage icon = app.window()->windowIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_NE(icon.pixelColor(24, 24).alpha(), 0) << "the icon's middle is transparent";
    icon.save(QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots/app-icon.png"));

    QStringList items;
    for (QAction *action : app.trayMenu()->actions())
        items << (action->isSeparator() ? QString("—") : action->text());
    EXPECT_EQ(items,
              QStringList({"0 conversations may need you", "Refresh inbox", "Show Tavrune", "—", "Quit Tavrune"}));

    app.model().enterDemo();
    EXPECT_EQ(app.trayMenu()->actions().first()->text(), "Sample inbox");
}

TEST(TavruneMacApp, ShowingTheWindowStartsTheModelWithOneTimer)
{
    QSettings().clear();
    FakeAppEnvironment env;
    TavruneMacApp app(env.make(), label());
    EXPECT_FALSE(app.model().timerRunning());
    app.show();
    EXPECT_TRUE(app.model().timerRunning());
    app.window()->hide();
    app.window()->show();
    EXPECT_EQ(env.clock.pendingTimers(), 1) << "a second showing replaces the timer";
}

TEST(TavruneMacApp, RestoringAMinimisedWindowStartsNothingAgain)
{
    QSettings().clear();
    FakeAppEnvironment env;
    TavruneMacApp app(env.make(), label());
    app.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.reads() == 1 && !app.model().loading(); }, 5000));
    app.model().clearCache();   // stops the change timer until the next real start
    ASSERT_FALSE(app.model().timerRunning());

    // The window system hides and shows the content spontaneously around a minimise.
    int spontaneousShows = 0;
    ShowCounter counter(&spontaneousShows);
    app.window()->installEventFilter(&counter);
    for (int i = 0; i < 2; ++i) {
        app.window()->showMinimized();
        app.window()->showNormal();
    }
    QTest::qWait(20);
    ASSERT_GE(spontaneousShows, 2) << "the restore must arrive as the window system's show";
    EXPECT_FALSE(app.model().timerRunning());
    EXPECT_EQ(env.reads(), 1);

    // Closing the window and opening it again is a real showing.
    app.window()->hide();
    app.showWindow();
    EXPECT_TRUE(app.model().timerRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.reads() == 2; }, 5000));
}

TEST(TavruneMacApp, TheCountFollowsTheAssessments)
{
    QSettings().clear();
    FakeAppEnvironment env;
    TavruneMacApp app(env.make(), label());
    app.model().setSnapshot(InboxSnapshot(
        {Conversation("c1", "Ana", {"+14155550101"}, {Message("m", "Can you call me back?", 1, false, false, "")})}, {},
        2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.model().attentionCount() == 1; }, 5000));
    EXPECT_EQ(app.statusText(), "1 conversations may need you") << "no singular form";
}
