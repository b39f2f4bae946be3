/*
 * Paints the background and moves the thread's shape from one count to the next. m_count is the
 * count last asked for and m_drawn the value painted; the animation changes only m_drawn. The two
 * must agree once nothing is running, so code that stops the animation early has to set m_drawn
 * itself.
 */
#include "inbox_screens/Atmosphere.h"

#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/InboxThread.h"
#include "inbox_screens/ReduceMotion.h"
#include "inbox_screens/Theme.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

namespace {
QEasingCurve easeInOut()
{
    // The usual ease-in-out timing curve, control points (0.42, 0) and (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}
}

Atmosphere::Atmosphere(std::optional<int> outstandingCount, QWidget *parent)
    : QWidget(parent), m_count(outstandingCount), m_drawn(outstandingCount.value_or(0)),
      m_reduceMotion(ReduceMotion::enabled()), m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer clears the widget before a paint, so paintEvent must fill the whole rectangle
    // even when there is no thread.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    AccessibleDecoration::hide(this);
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(easeInOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_drawn = value.toDouble();
        update();
    });
}

void Atmosphere::setReduceMotion(bool on)
{
    m_reduceMotion = on;
    if (on && animating()) {
        m_animation->stop();
        m_drawn = m_count.value_or(0);
        update();
    }
}

bool Atmosphere::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void Atmosphere::setOutstandingCount(std::optional<int> count)
{
    if (count == m_count)
        return;
    const bool betweenCounts = m_count.has_value() && count.has_value();
    m_count = count;
    m_animation->stop();
    if (betweenCounts && !m_reduceMotion) {
        // Starts from the value on screen, not the previous count: if a run from 2 to 6 is cut off
        // at 3.5 by a new count of 1, the thread goes from 3.5 to 1 without a jump.
        m_animation->setStartValue(m_drawn);
        m_animation->setEndValue(double(*count));
        m_animation->start();
    } else {
        // Inserting or removing the thread, or reduce motion: the new shape at once.
        m_drawn = count.value_or(0);
    }
    update();
}

QRectF Atmosphere::threadRect() const
{
    return QRectF(rect()).adjusted(8, 95, -8, -95);
}

void Atmosphere::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // A count of 0 still draws a thread. m_drawn is 0 in both cases, so it cannot tell them apart.
    if (!m_count)
        return;
    const QRectF area = threadRect();
    // A widget up to 16 wide or 190 high has no room inside the margins and stays white.
    if (area.width() <= 0 || area.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, Theme::withOpacity(Theme::blue(), 0.2));
    gradient.setColorAt(0.5, Theme::withOpacity(Theme::plum(), 0.16));
    gradient.setColorAt(1.0, Theme::withOpacity(Theme::blue(), 0.24));
    QPen pen(QBrush(gradient), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(InboxThread(m_drawn).path(area));
}
