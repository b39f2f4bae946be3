/*
 * Paints a round button of fixed size by hand, leaving clicks and the pressed state to
 * QAbstractButton. Since the size never depends on the symbol, changing the symbol needs only a
 * repaint.
 */
#include "inbox_screens/IconButton.h"

#include "inbox_screens/FocusRing.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"

#include <QPainter>
#include <QPainterPath>

IconButton::IconButton(const QString &icon, const QString &label, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    FocusRing::attach(this, FocusRing::Shape::Circle);
    setLabel(label);
}

void IconButton::setSymbolName(const QString &icon)
{
    m_icon = icon;
    update();
}

void IconButton::setLabel(const QString &label)
{
    setAccessibleName(label);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A plain button has no chrome of its own: it dims while pressed or disabled.
    if (!isEnabled())
        painter.setOpacity(0.4);
    else if (isDown())
        painter.setOpacity(0.6);
    // The opacity set above covers disc and symbol alike, and multiplies with the disc's own 0.65:
    // about 0.26 when disabled, 0.39 when pressed. Disabled is tested first, so it wins over
    // pressed.
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.fillPath(circle, Theme::withOpacity(Qt::white, 0.65));
    const double box = Symbols::boxSize(symbolFontSize);
    const QRectF target(rect().center().x() + 0.5 - box / 2, rect().center().y() + 0.5 - box / 2, box, box);
    Symbols::paint(painter, target, m_icon, palette().color(QPalette::WindowText));
}
