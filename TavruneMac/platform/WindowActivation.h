#pragma once

#include <QString>
#include <QVariantMap>

class QWindow;

// Brings a window to the front for a launch, with the launcher's startup identity so that
// the window manager lets it take the focus from the application the user was in.
class WindowActivation {
public:
    // Keys of org.freedesktop.Application's platform data.
    static inline const QString startupIdKey = QStringLiteral("desktop-startup-id");   // X11
    static inline const QString activationTokenKey = QStringLiteral("activation-token");   // Wayland

    virtual ~WindowActivation() = default;

    // Activates the shown `window`; `platformData` may be empty (a request from within the
    // application, such as its tray menu).
    virtual void activate(QWindow *window, const QVariantMap &platformData) = 0;
};
