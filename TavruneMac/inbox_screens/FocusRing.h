#pragma once

#include <QWidget>

// The ring a control shows while it holds the keyboard focus, drawn over the control's own
// edge, so it neither moves the control's content nor is cut off by a parent that ends
// where the control ends.
//
// The ring is for keyboard users only: it appears once focus has moved with Tab or
// Shift+Tab in the control's window and stays off after a mouse press there, so a click
// never leaves a stray ring behind. Focus handed back to a control after a rebuild keeps
// the ring while the window is in keyboard use.
//
// Our control classes attach their ring in their own shape. Any other control the keyboard
// reaches without one (a stock check box, text field or push button) is given a rounded
// ring then, so every keyboard stop shows where the focus is.
class FocusRing final : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Capsule, Circle, Rounded };

    // Adds a ring to `control` (once; a second call returns the first ring).
    static FocusRing *attach(QWidget *control, Shape shape, double radius = 0);
    // The ring of a control, or none.
    static FocusRing *of(const QWidget *control);
    // Whether the control's window was last used with the keyboard (Tab, Shift+Tab) rather
    // than the mouse.
    static bool keyboardInUse(const QWidget *widget);
    // Whether a Tab or Shift+Tab press is being handled now (focus moves for other causes,
    // such as the focused widget being hidden, are not the keyboard's).
    static bool tabKeyPressed();

    void setShape(Shape shape, double radius = 0);
    static constexpr double lineWidth = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FocusRing(QWidget *control, Shape shape, double radius);
    void sync();

    QWidget *m_control;
    Shape m_shape;
    double m_radius;
};
