#include "inbox_screens/FocusRing.h"

#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/KeyboardKeys.h"
#include "inbox_screens/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <mutex>

namespace {
constexpr const char *kKeyboardProperty = "tavruneKeyboardFocus";

void setKeyboardInUse(QWidget *window, bool inUse)
{
    if (window)
        window->setProperty(kKeyboardProperty, inUse);
}

bool tabPressRunning = false;

// The ring of a stock control (a check box, a text field, a plain push button) that no
// class of ours gave a ring of its own.
constexpr double kFallbackRadius = 6;

bool wantsFallbackRing(const QWidget *widget, Qt::FocusReason reason)
{
    if (widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus) || FocusRing::of(widget))
        return false;
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || FocusRing::keyboardInUse(widget);
}

// Watches the whole application's input, before any widget handles it. Tab or Shift+Tab
// puts a window in keyboard use; a mouse press there ends it, and the ring of the focused
// control goes before the press is handled. A control the keyboard reaches without a ring
// gets one, so every stop shows where the focus is.
class InputWatch final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            tabPressRunning = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            if (tabPressRunning)
                if (auto *widget = qobject_cast<QWidget *>(watched))
                    setKeyboardInUse(widget->window(), true);
            break;
        }
        case QEvent::KeyRelease: tabPressRunning = false; break;
        case QEvent::FocusIn:
            // Before the control sees the event, so the new ring's own watch gets it too.
            if (auto *widget = qobject_cast<QWidget *>(watched))
                if (wantsFallbackRing(widget, static_cast<QFocusEvent *>(event)->reason()))
                    FocusRing::attach(widget, FocusRing::Shape::Rounded, kFallbackRadius);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            tabPressRunning = false;
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                QWidget *window = widget->window();
                if (window->property(kKeyboardProperty).toBool()) {
                    setKeyboardInUse(window, false);
                    if (QWidget *focused = QApplication::focusWidget())
                        if (FocusRing *ring = FocusRing::of(focused))
                            ring->hide();
                }
            }
            break;
        default: break;
        }
        return false;
    }
};

void watchInput()
{
    static std::once_flag once;
    std::call_once(once, [] { qApp->installEventFilter(new InputWatch); });
    // The keys every control shares start with the rings that every keyboard stop has.
    KeyboardKeys::install();
}
}   // namespace

// From the start, so a window whose controls have no ring yet still gets the fallback.
Q_COREAPP_STARTUP_FUNCTION(watchInput)

FocusRing::FocusRing(QWidget *control, Shape shape, double radius)
    : QWidget(control), m_control(control), m_shape(shape), m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    AccessibleDecoration::hide(this);
    hide();
    control->installEventFilter(this);
    watchInput();
}

FocusRing *FocusRing::attach(QWidget *control, Shape shape, double radius)
{
    if (FocusRing *ring = of(control)) {
        ring->setShape(shape, radius);
        return ring;
    }
    return new FocusRing(control, shape, radius);
}

FocusRing *FocusRing::of(const QWidget *control)
{
    return control ? control->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool FocusRing::tabKeyPressed() { return tabPressRunning; }

bool FocusRing::keyboardInUse(const QWidget *widget)
{
    return widget && widget->window()->property(kKeyboardProperty).toBool();
}

void FocusRing::setShape(Shape shape, double radius)
{
    m_shape = shape;
    m_radius = radius;
    update();
}

void FocusRing::sync()
{
    const bool shown = m_control->hasFocus() && keyboardInUse(m_control);
    if (shown) {
        setGeometry(m_control->rect());
        raise();
        show();
    } else {
        hide();
    }
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                setKeyboardInUse(m_control->window(), true);
            sync();
            break;
        }
        case QEvent::FocusOut: hide(); break;
        case QEvent::Resize: setGeometry(m_control->rect()); break;
        case QEvent::ChildAdded:
            // Content added later would cover the ring.
            if (isVisible())
                raise();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto shape = [this](double inset) {
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QPainterPath path;
        switch (m_shape) {
        case Shape::Capsule: return ContinuousShape::capsule(r);
        case Shape::Circle: path.addEllipse(r); return path;
        case Shape::Rounded: return ContinuousShape::roundedRect(r, std::max(0.0, m_radius - inset));
        }
        return path;
    };
    painter.setBrush(Qt::NoBrush);
    // The accent ring, with a thin white line inside it so it also reads on dark fills.
    painter.setPen(QPen(Theme::accent(), lineWidth));
    painter.drawPath(shape(lineWidth / 2));
    painter.setPen(QPen(Theme::withOpacity(Qt::white, 0.9), 1));
    painter.drawPath(shape(lineWidth + 0.5));
}
