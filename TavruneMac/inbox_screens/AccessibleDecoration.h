#pragma once

class QWidget;

// Keeps purely decorative widgets (backgrounds, avatars beside a name) out of what
// assistive technology reads: their accessible object is invisible, with no role or name.
class AccessibleDecoration {
public:
    // Call before the widget is first queried for accessibility (in its constructor).
    static void hide(QWidget *widget);
    static bool isHidden(const QWidget *widget);
};
