#pragma once

class QWidget;

// Keeps widgets out of what assistive technology reads: their accessible object is
// invisible, with no role, name, bounds, children or actions.
//
// Two reasons keep apart, so that lifting one never reveals a widget hidden for the other:
// purely decorative widgets (backgrounds, avatars beside a name) are hidden for good, and
// the content behind an open sheet is covered until the sheet closes.
class AccessibleDecoration {
public:
    // Call before the widget is first queried for accessibility (in its constructor).
    static void hide(QWidget *widget);
    static bool isHidden(const QWidget *widget);

    // Covers or uncovers `widget` and everything inside it. With `announce`, its accessible
    // object is built anew and assistive technology told that it went or came back; without
    // it (a widget still being built), the widget is only marked.
    static void setCovered(QWidget *widget, bool covered, bool announce = true);
};
