/*
 * Builds the model, the main window, the menu and the tray icon, and joins them with signals.
 * Changes in the model flow through updateStatus() into the menu's first line and the tray's
 * tooltip. The window's own events drive the rest: showing its content starts the model, and its
 * first appearance on screen corrects its size for the real frame. When the application becomes
 * active again after its first activation, contacts and inbox are loaded anew, unless the sample
 * inbox is on.
 */
#include "core/TavruneMacApp.h"

#include "core/ContactsService.h"
#include "core/QuitGuard.h"
#include "platform/ApplicationIdentity.h"
#include "platform/LinuxWindowActivation.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

TavruneMacApp::TavruneMacApp(AppModelEnvironment environment, RootViewFactory rootView,
                             std::unique_ptr<WindowActivation> activation, QObject *parent)
    : QObject(parent),
      m_model(std::make_unique<AppModel>(std::move(environment))),
      m_window(std::make_unique<QMainWindow>()),
      m_menu(std::make_unique<QMenu>()),
      m_activation(activation ? std::move(activation) : std::make_unique<LinuxWindowActivation>()),
      m_lastState(QGuiApplication::applicationState())
{
    m_window->setWindowTitle(QStringLiteral("Tavrune"));
    // The real frame is not known before the window is on the screen, so an estimate serves until
    // eventFilter() can measure it.
    fitToScreen(estimatedFrame);
    if (rootView)
        m_window->setCentralWidget(rootView(*m_model, m_window.get()));
    m_window->installEventFilter(this);

    // A disabled entry used as a line of text; updateStatus() fills it.
    m_status = m_menu->addAction(QString());
    m_status->setEnabled(false);
    connect(m_menu->addAction(QStringLiteral("Refresh inbox")), &QAction::triggered, this,
            [this] { m_model->refresh(); });
    connect(m_menu->addAction(QStringLiteral("Show Tavrune")), &QAction::triggered, this, [this] { showWindow(); });
    m_menu->addSeparator();
    // Quitting asks first while a save still fails.
    m_quitGuard = std::make_unique<QuitGuard>(*m_model, m_window.get(), [this] { showWindow(); });
    connect(m_menu->addAction(QStringLiteral("Quit Tavrune")), &QAction::triggered, m_quitGuard.get(),
            &QuitGuard::requestQuit);

    const QIcon mark = icon();
    m_window->setWindowIcon(mark);
    m_tray = new QSystemTrayIcon(mark, this);
    m_tray->setToolTip(QStringLiteral("Tavrune"));
    // The tray icon does not take ownership of the menu, so m_menu has to keep it alive.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. Other reasons, such as the request for the context menu,
        // must not open the window.
        if (reason == QSystemTrayIcon::Trigger)
            showWindow();
    });

    connect(m_model.get(), &AppModel::assessmentsChanged, this, &TavruneMacApp::updateStatus);
    connect(m_model.get(), &AppModel::snapshotChanged, this, &TavruneMacApp::updateStatus);
    connect(m_model.get(), &AppModel::demoChanged, this, &TavruneMacApp::updateStatus);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TavruneMacApp::onApplicationStateChanged);
    // Sets the first text now, as the signals report only later changes.
    updateStatus();
}

TavruneMacApp::~TavruneMacApp() = default;

QIcon TavruneMacApp::icon()
{
    return QIcon::fromTheme(ApplicationIdentity::id, QIcon(QStringLiteral(":/brand/AppIcon.svg")));
}

// Centres the window with its frame in the available area and shrinks it where there is too little
// room. With 1000x700 available at 0,0 and a frame of 4 left, 30 top, 4 right and 4 bottom, the
// room is 992x666. If the default size is larger than that, the content becomes 992x666 and sits
// at 4,30.
TavruneMacApp::WindowFit TavruneMacApp::fitWindow(const QRect &available, const QMargins &frame)
{
    const QSize room = available.size().shrunkBy(frame);
    // The minimum is cut to the room as well, or it would force the window past the edges of a
    // small screen.
    const QSize minimum = QSize(minimumWidth, minimumHeight).boundedTo(room);
    const QSize size = QSize(defaultWidth, defaultHeight).boundedTo(room);
    const QSize outer = size.grownBy(frame);
    const QPoint frameTopLeft = available.topLeft()
        + QPoint((available.width() - outer.width()) / 2, (available.height() - outer.height()) / 2);
    // The position moves in by the left and top frame, because a widget's geometry leaves the
    // frame out.
    return {QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size), minimum};
}

void TavruneMacApp::fitToScreen(const QMargins &frame)
{
    const QScreen *screen = m_window->screen();
    if (!screen)
        return;
    const WindowFit fit = fitWindow(screen->availableGeometry(), frame);
    // The minimum goes first: setGeometry() does not go below the minimum in force, so an older,
    // larger one would stop the window from shrinking.
    m_window->setMinimumSize(fit.minimum);
    m_window->setGeometry(fit.geometry);
}

std::unique_ptr<QMessageBox> TavruneMacApp::refusalWindow(const QString &text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, ApplicationIdentity::name, text, QMessageBox::Ok);
    box->setWindowIcon(icon());
    box->setDefaultButton(QMessageBox::Ok);
    // Ok is the default and the escape button, so Enter and Escape both close the box.
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void TavruneMacApp::showRefusal(const QString &text)
{
    // Nobody sees a window of these platforms, and it would wait for ever.
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
        return;
    // Blocks until the box is closed; the box is destroyed at the end of this statement.
    refusalWindow(text)->exec();
}

QString TavruneMacApp::statusText() const
{
    if (m_model->demo())
        return QStringLiteral("Sample inbox");
    return QStringLiteral("%1 conversations may need you").arg(m_model->attentionCount());
}

void TavruneMacApp::updateStatus()
{
    const QString status = statusText();
    m_status->setText(status);
    if (m_tray)
        m_tray->setToolTip(QStringLiteral("Tavrune · ") + status);
}

void TavruneMacApp::show()
{
    // With a tray item the application keeps running when the window is closed.
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    // Without a tray icon there would be no menu to bring a closed window back, so closing it then
    // ends the application.
    QApplication::setQuitOnLastWindowClosed(!tray);
    if (tray)
        m_tray->show();
    m_window->show();
}

void TavruneMacApp::showWindow(const QVariantMap &platformData)
{
    // With the window closed only the activation happens, as the window is kept.
    if (!m_window)
        return;
    // Showing and raising leave a minimised window minimised; a maximised one stays so.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    // Showing creates the native window if there is none yet, so windowHandle() is set by the time
    // the activation needs it.
    m_window->show();
    m_window->raise();
    m_activation->activate(m_window->windowHandle(), platformData);
}

// Watches two objects in turn. The widget's Show event comes once a native window exists, and the
// filter is then put on that window too; its first Expose while exposed is the moment to read the
// frame.
bool TavruneMacApp::eventFilter(QObject *watched, QEvent *event)
{
    // On the screen the window manager's frame is known: fit the window again with it.
    if (!m_fittedToFrame && m_window->windowHandle() && watched == m_window->windowHandle()
        && event->type() == QEvent::Expose && m_window->windowHandle()->isExposed()) {
        // Set before refitting, so that the measuring happens once and later Show events do not
        // install the filter again.
        m_fittedToFrame = true;
        m_window->windowHandle()->removeEventFilter(this);
        // Refits only when the estimate was wrong, and leaves a maximised, minimised or
        // full-screen window as it is.
        const QMargins frame = m_window->windowHandle()->frameMargins();
        if (frame != estimatedFrame && m_window->windowState() == Qt::WindowNoState)
            fitToScreen(frame);
    }
    if (!m_fittedToFrame && watched == m_window.get() && event->type() == QEvent::Show && m_window->windowHandle())
        m_window->windowHandle()->installEventFilter(this);
    // The window's content shown (at launch and whenever it is opened again). Restoring a
    // minimised window sends a spontaneous Show from the window system: the content was
    // never away, so nothing starts again.
    if (watched == m_window.get() && event->type() == QEvent::Show && !event->spontaneous())
        m_model->start();
    // The base class filters nothing, so the events watched here still reach their objects.
    return QObject::eventFilter(watched, event);
}

// From launch, inactive to active only sets m_sawInitialState. Going inactive then does nothing,
// and the next change to active reloads and refreshes. A repeated active state is ignored, as
// m_lastState already holds it.
void TavruneMacApp::onApplicationStateChanged(Qt::ApplicationState state)
{
    const bool becameActive = state == Qt::ApplicationActive && m_lastState != Qt::ApplicationActive;
    m_lastState = state;
    if (!becameActive || !m_sawInitialState) {
        // The first activation after launch is the initial phase, not a return.
        if (state == Qt::ApplicationActive)
            m_sawInitialState = true;
        return;
    }
    if (m_model->demo())
        return;
    m_model->contacts()->reload();
    m_model->refresh();
}
