#include "core/TavruneMacApp.h"

#include "core/ContactsService.h"
#include "core/QuitGuard.h"
#include "platform/ApplicationIdentity.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

TavruneMacApp::TavruneMacApp(AppModelEnvironment environment, RootViewFactory rootView, QObject *parent)
    : QObject(parent),
      m_model(std::make_unique<AppModel>(std::move(environment))),
      m_window(std::make_unique<QMainWindow>()),
      m_menu(std::make_unique<QMenu>()),
      m_lastState(QGuiApplication::applicationState())
{
    m_window->setWindowTitle(QStringLiteral("Tavrune"));
    m_window->resize(defaultWidth, defaultHeight);
    m_window->setMinimumSize(minimumWidth, minimumHeight);
    if (rootView)
        m_window->setCentralWidget(rootView(*m_model, m_window.get()));
    m_window->installEventFilter(this);

    m_status = m_menu->addAction(QString());
    m_status->setEnabled(false);
    connect(m_menu->addAction(QStringLiteral("Refresh inbox")), &QAction::triggered, this,
            [this] { m_model->refresh(); });
    connect(m_menu->addAction(QStringLiteral("Show Tavrune")), &QAction::triggered, this, &TavruneMacApp::showWindow);
    m_menu->addSeparator();
    // Quitting asks first while a save still fails.
    m_quitGuard = std::make_unique<QuitGuard>(*m_model, m_window.get(), [this] { showWindow(); });
    connect(m_menu->addAction(QStringLiteral("Quit Tavrune")), &QAction::triggered, m_quitGuard.get(),
            &QuitGuard::requestQuit);

    const QIcon mark = icon();
    m_window->setWindowIcon(mark);
    m_tray = new QSystemTrayIcon(mark, this);
    m_tray->setToolTip(QStringLiteral("Tavrune"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showWindow();
    });

    connect(m_model.get(), &AppModel::assessmentsChanged, this, &TavruneMacApp::updateStatus);
    connect(m_model.get(), &AppModel::snapshotChanged, this, &TavruneMacApp::updateStatus);
    connect(m_model.get(), &AppModel::demoChanged, this, &TavruneMacApp::updateStatus);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TavruneMacApp::onApplicationStateChanged);
    updateStatus();
}

TavruneMacApp::~TavruneMacApp() = default;

QIcon TavruneMacApp::icon()
{
    return QIcon::fromTheme(ApplicationIdentity::id, QIcon(QStringLiteral(":/brand/AppIcon.svg")));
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
    QApplication::setQuitOnLastWindowClosed(!tray);
    if (tray)
        m_tray->show();
    m_window->show();
}

void TavruneMacApp::showWindow()
{
    // With the window closed only the activation happens, as the window is kept.
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool TavruneMacApp::eventFilter(QObject *watched, QEvent *event)
{
    // The window's content shown (at launch and whenever it is opened again). Restoring a
    // minimised window sends a spontaneous Show from the window system: the content was
    // never away, so nothing starts again.
    if (watched == m_window.get() && event->type() == QEvent::Show && !event->spontaneous())
        m_model->start();
    return QObject::eventFilter(watched, event);
}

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
