/*
 * Paints a rounded translucent card behind the widgets in its layout, whose margins keep them off
 * the edge; the gradient is worked out from the stored tint at each paint, so setTint() needs only
 * a repaint.
 */
#include "inbox_screens/Surface.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

Surface::Surface(const QColor &tint, QWidget *parent) : QWidget(parent), m_tint(tint), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
}

Surface *Surface::wrap(QWidget *content, const QColor &tint, QWidget *parent)
{
    auto *surface = new Surface(tint, parent);
    surface->contentLayout()->addWidget(content);
    return surface;
}

void Surface::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void Surface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    // The stops multiply the tint's own alpha: a tint at 0.5 is drawn at 0.48, 0.35 and 0.43 from
    // corner to corner.
    gradient.setColorAt(0.0, Theme::withOpacity(m_tint, 0.96));
    gradient.setColorAt(0.5, Theme::withOpacity(m_tint, 0.7));
    gradient.setColorAt(1.0, Theme::withOpacity(m_tint, 0.86));
    painter.fillPath(ContinuousShape::roundedRect(area, cornerRadius), gradient);
    // The border lies inside the shape: stroke the shape inset by half the line width.
    painter.setPen(QPen(Theme::withOpacity(Qt::white, 0.8), 1));
    painter.setBrush(Qt::NoBrush);
    // The radius loses the same half pixel as the rectangle, 26 to 25.5, so the line runs parallel
    // to the filled edge.
    painter.drawPath(ContinuousShape::roundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
}
