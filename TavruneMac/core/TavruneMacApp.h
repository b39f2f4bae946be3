#pragma once

#include "core/AppModel.h"
#include "platform/WindowActivation.h"

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QVariantMap>
#include <functional>
#include <memory>

class QAction;
class QIcon;
class QMainWindow;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;
class QWidget;
class QuitGuard;

// The application entry: the one model, the main window with the root view and the
// tray item. Starts the model whenever the window's content is shown and refreshes
// when the application becomes active again.
class TavruneMacApp final : public QObject {
    Q_OBJECT

public:
    using RootViewFactory = std::function<QWidget *(AppModel &model, QWidget *parent)>;

    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 900;
    static constexpr int minimumWidth = 540;
    static constexpr int minimumHeight = 680;

    // Before the first showing the window manager's frame is unknown: a title bar and thin
    // borders; the window is fitted again with the real frame once it is on the screen.
    static constexpr QMargins estimatedFrame{4, 32, 4, 4};

    // The window's first geometry (without its frame) and its minimum size.
    struct WindowFit {
        QRect geometry;
        QSize minimum;
    };
    // The default size, clamped so that the window with its `frame` fits in `available`
    // (the screen's available geometry), centred there; the minimum size, or what the
    // screen has room for where it is smaller.
    static WindowFit fitWindow(const QRect &available, const QMargins &frame);

    // `activation` brings the window to the front (the Linux one when none is given).
    TavruneMacApp(AppModelEnvironment environment, RootViewFactory rootView,
                  std::unique_ptr<WindowActivation> activation = {}, QObject *parent = nullptr);
    ~TavruneMacApp() override;

    AppModel &model() { return *m_model; }
    QMainWindow *window() const { return m_window.get(); }
    QMenu *trayMenu() const { return m_menu.get(); }
    QuitGuard *quitGuard() const { return m_quitGuard.get(); }
    // "Sample inbox" or "N conversations may need you".
    QString statusText() const;

    // The themed application icon, or the one compiled in.
    static QIcon icon();

    // The small window that says why Tavrune did not start, closed with Return or Escape.
    static std::unique_ptr<QMessageBox> refusalWindow(const QString &text);
    // Shows it until the user closes it, where there is a display to show it on.
    static void showRefusal(const QString &text);

    void show();
    // "Show Tavrune", and a later launch: restores a minimised window, raises it and
    // activates it with the launch's `platformData` (its startup identity).
    void showWindow(const QVariantMap &platformData = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateStatus();
    void fitToScreen(const QMargins &frame);
    void onApplicationStateChanged(Qt::ApplicationState state);

    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<WindowActivation> m_activation;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_status = nullptr;
    std::unique_ptr<QuitGuard> m_quitGuard;   // goes first, before the window and the model
    Qt::ApplicationState m_lastState;
    bool m_sawInitialState = false;
    bool m_fittedToFrame = false;
};
