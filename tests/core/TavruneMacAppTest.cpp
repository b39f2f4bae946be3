/*
 * Runs the application object on a fake environment and watches what showing, hiding, minimising
 * and a later launch do to its window, tray menu and model. A real showing starts the model, which
 * reads the inbox and keeps one timer; a restore from minimised must do neither. Tests that build
 * the application clear the stored settings first, so that no earlier test's choices reach it, and
 * declare the environment before the application so that it is destroyed after it. Work that
 * finishes later is awaited with QTest::qWaitFor, which keeps the event loop running.
 */
#include "core/SingleInstance.h"
#include "core/TavruneMacApp.h"
#include "support/FakeAppEnvironment.h"
#include "support/RecordingWindowActivation.h"

#include <QAbstractButton>
#include <QAction>
#include <QDBusConnection>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Stands in for the real root view, so that these tests depend on the window and not on its
// content. The parent passed in owns the label.
TavruneMacApp::RootViewFactory label()
{
    return [](AppModel &, QWidget *parent) -> QWidget * { return new QLabel("root", parent); };
}
// Counts the spontaneous Show events of the watched widget.
class ShowCounter : public QObject {
public:
    // The count belongs to the caller and must outlive this filter's use.
    explicit ShowCounter(int *count) : m_count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt marks an event as spontaneous when it comes from the window system; a show() called
        // by the program sends one that is not.
        if (event->type() == QEvent::Show && event->spontaneous())
            ++*m_count;
        // Returning true would swallow the event, and the window under test would never see it.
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
    // The window carries the application's icon, drawn (not an empty image) at panel sizes.
    const QImage icon = app.window()->windowIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(icon.isNull());
    // An image can be non-null and still blank, so the alpha of the middle pixel, 24 of 48 each
    // way, is looked at too.
    EXPECT_NE(icon.pixelColor(24, 24).alpha(), 0) << "the icon's middle is transparent";
    icon.save(QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots/app-icon.png"));

    QStringList items;
    // A separator has no text worth comparing, so a dash takes its place and its position is
    // checked along with the entries.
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
    // The first showing already left a timer on the environment's clock; one that was added to
    // instead of replaced would make this 2.
    EXPECT_EQ(env.clock.pendingTimers(), 1) << "a second showing replaces the timer";
}

TEST(TavruneMacApp, RestoringAMinimisedWindowStartsNothingAgain)
{
    QSettings().clear();
    FakeAppEnvironment env;
    TavruneMacApp app(env.make(), label());
    app.show();
    // The first read has to be over before the minimising starts, or the read count checked later
    // could still change for another reason.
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
    // Without these events the two checks below would pass without having tested anything.
    ASSERT_GE(spontaneousShows, 2) << "the restore must arrive as the window system's show";
    EXPECT_FALSE(app.model().timerRunning());
    EXPECT_EQ(env.reads(), 1);

    // Closing the window and opening it again is a real showing.
    app.window()->hide();
    // This show comes from the program, not the window system, so the timer starts again and the
    // second read follows.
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
    // The count is not there as soon as the snapshot is set; the assessment arrives through the
    // event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.model().attentionCount() == 1; }, 5000));
    EXPECT_EQ(app.statusText(), "1 conversations may need you") << "no singular form";
}

TEST(TavruneMacApp, TheFirstSizeFitsTheScreenFrameIncluded)
{
    const QMargins frame(1, 28, 1, 1);
    struct Case {
        const char *what;
        QRect available;
        QMargins frame;
        QRect geometry;
        QSize minimum;
    } cases[] = {
        {"a large screen keeps the default size, centred", QRect(0, 0, 1920, 1080), frame, QRect(580, 103, 760, 900),
         QSize(540, 680)},
        {"a 1280 x 720 screen below a 32-pixel panel", QRect(0, 32, 1280, 688), frame, QRect(260, 60, 760, 659),
         QSize(540, 659)},
        {"a 900-pixel screen", QRect(0, 0, 1440, 900), frame, QRect(340, 28, 760, 871), QSize(540, 680)},
        {"a screen smaller than the minimum", QRect(0, 0, 500, 600), frame, QRect(1, 28, 498, 571), QSize(498, 571)},
        {"a second screen to the right", QRect(1920, 0, 1280, 1024), QMargins(), QRect(2180, 62, 760, 900),
         QSize(540, 680)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The frame is part of what has to fit, while the geometry returned leaves it out. On 1920
        // x 1080 the framed window is 762 x 929, so its corner is at 579, 75 and the content
        // starts at 580, 103. With 688 pixels of height, 28 + 1 go to the frame and 659 remain;
        // the minimum height then drops from 680 to 659, as it may not exceed the window.
        const TavruneMacApp::WindowFit fit = TavruneMacApp::fitWindow(c.available, c.frame);
        EXPECT_EQ(fit.geometry, c.geometry);
        EXPECT_EQ(fit.minimum, c.minimum);
        EXPECT_TRUE(c.available.contains(fit.geometry.marginsAdded(c.frame))) << "off the screen";
    }
}

// A later launch while the window is minimised: the window comes back, with the launch's
// startup identity handed to the activation.
TEST(TavruneMacApp, ALaterLaunchRestoresAMinimisedWindow)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    QSettings().clear();
    FakeAppEnvironment env;
    auto activation = std::make_unique<RecordingWindowActivation>();
    // Taken before the move below, after which the activation belongs to the application and the
    // pointer here is empty.
    const auto calls = activation->calls;
    TavruneMacApp app(env.make(), label(), std::move(activation));
    app.show();
    QMainWindow *window = app.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const QString service = QStringLiteral("local.wendlow.TavruneTest.app%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir folder;
    SingleInstance running(folder.filePath("tavrune.lock"), QDBusConnection::sessionBus(), service);
    ASSERT_EQ(running.claim(QString(), {}), SingleInstance::Outcome::primary);
    QObject::connect(&running, &SingleInstance::activationRequested, &app,
                     [&app](const QString &, const QVariantMap &data) { app.showWindow(data); });

    struct Case {
        const char *what;
        Qt::WindowStates before;
        Qt::WindowStates after;
    } cases[] = {{"minimised", Qt::WindowMinimized, Qt::WindowNoState},
                 {"minimised while maximised", Qt::WindowMinimized | Qt::WindowMaximized, Qt::WindowMaximized}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round counts its own activation, so the record of the one before has to go.
        calls->clear();
        window->setWindowState(c.before);
        ASSERT_TRUE(window->isMinimized());

        const QVariantMap launch{{"desktop-startup-id", "launcher-9_TIME777"}};
        const QString name = QStringLiteral("tavrune-later-launch");
        {
            // Same lock path and service name as the running instance, but a connection of its
            // own, as another process would have. The checks after the block do not wait: the
            // request must have reached showWindow by the time claim returns.
            SingleInstance later(folder.filePath("tavrune.lock"),
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, name), service);
            ASSERT_EQ(later.claim(QString(), launch), SingleInstance::Outcome::handedOver);
        }
        // The next round uses this name again, and connectToBus returns the existing connection
        // for a name still in use.
        QDBusConnection::disconnectFromBus(name);

        EXPECT_FALSE(window->isMinimized());
        // Qt keeps the state of the widget and of its native window separately, so both are
        // compared. The active flag is masked out because focus comes from the window system in
        // its own time; it is awaited at the end.
        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, c.after);
        EXPECT_EQ(window->windowHandle()->windowStates() & ~Qt::WindowActive, c.after);
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(calls->size(), 1);
        EXPECT_EQ(calls->at(0).window, window->windowHandle());
        EXPECT_EQ(calls->at(0).platformData, launch) << "the startup identity reached the activation";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 2000));
    }
}

TEST(TavruneMacApp, ARefusalAtStartIsAMessageWindowClosedFromTheKeyboard)
{
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        const auto box = TavruneMacApp::refusalWindow(SingleInstance::lockFailedText);
        EXPECT_EQ(box->text(), "Tavrune could not create its lock file in its data folder, so it did not start.");
        EXPECT_EQ(box->windowTitle(), "Tavrune");
        EXPECT_FALSE(box->windowIcon().isNull());
        // With a single button, QMessageBox lets Escape press it too, which is why both keys close
        // the window.
        EXPECT_EQ(box->buttons().size(), 1);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QTest::keyClick(box.get(), Qt::Key(key));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }, 2000));
    }
    EXPECT_FALSE(SingleInstance::runningText.contains("tray")) << "there may be no tray";
}
