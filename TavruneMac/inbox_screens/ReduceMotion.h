#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Whether animations should be skipped: the user default "reduceMotion" when set, else the
// desktop's own animation setting (GNOME's enable-animations, read through the settings
// portal, then gsettings), else motion stays on.
class ReduceMotion {
public:
    static inline const QString settingsKey = QStringLiteral("reduceMotion");

    // The user default is read once per process and the desktop's setting asked once, in the
    // background, counting from when it answers; reload() does both again. Main thread.
    static bool enabled();
    static void reload();

    // The rule: the user's override wins; otherwise reduce motion exactly when the desktop
    // turned animations off; a desktop that does not say means motion on.
    static bool decide(std::optional<bool> userOverride, std::optional<bool> desktopAnimations);
    // A user default read as a Boolean; anything that is not one counts as unset.
    static std::optional<bool> parseOverride(const QVariant &value);
    // "true" or "false" as gsettings prints them; anything else is no answer.
    static std::optional<bool> parseGsettings(const QString &output);

    // Blocks for up to about a second; never called on the main thread.
    static std::optional<bool> desktopAnimations();
};
