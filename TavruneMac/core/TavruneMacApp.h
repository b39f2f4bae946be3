#pragma once

#include "core/AppModel.h"

#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QIcon;
class QMainWindow;
class QMenu;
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

    TavruneMacApp(AppModelEnvironment environment, RootViewFactory rootView, QObject *parent = nullptr);
    ~TavruneMacApp() override;

    AppModel &model() { return *m_model; }
    QMainWindow *window() const { return m_window.get(); }
    QMenu *trayMenu() const { return m_menu.get(); }
    QuitGuard *quitGuard() const { return m_quitGuard.get(); }
    // "Sample inbox" or "N conversations may need you".
    QString statusText() const;

    // The themed application icon, or the one compiled in.
    static QIcon icon();

    void show();
    void showWindow();   // "Show Tavrune"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateStatus();
    void onApplicationStateChanged(Qt::ApplicationState state);

    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_status = nullptr;
    std::unique_ptr<QuitGuard> m_quitGuard;   // goes first, before the window and the model
    Qt::ApplicationState m_lastState;
    bool m_sawInitialState = false;
};
