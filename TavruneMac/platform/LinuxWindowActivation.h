#pragma once

#include "platform/WindowActivation.h"

// On X11 the window comes to the current workspace, carries the launch's startup id, is
// activated with the launch's time and ends the launcher's startup feedback; on Wayland the activation token goes to
// the platform plugin, which spends it on the next activation request.
class LinuxWindowActivation final : public WindowActivation {
public:
    // This launch's identity from the environment, as platform data. Read it before the
    // QApplication exists: the X11 platform takes DESKTOP_STARTUP_ID out of the environment.
    static QVariantMap launchPlatformData();

    void activate(QWindow *window, const QVariantMap &platformData) override;
};
