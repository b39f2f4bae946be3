#pragma once

#include <QTemporaryDir>

// Points the user's defaults, data and cache folders into `home`, and the platform to
// offscreen unless one is chosen: test and benchmark programs never touch the real user's
// files or screen. Call before the QApplication is made.
inline void useThrowAwayHome(const QTemporaryDir &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
}
