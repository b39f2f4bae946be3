/*
 * Draws one named symbol through Symbols::paint() in a widget whose size hint depends only on the
 * side given at construction, so a new name or colour calls for a repaint but no new layout.
 */
#include "inbox_screens/SymbolLabel.h"

#include "inbox_screens/AccessibleDecoration.h"

#include <QPainter>
#include <cmath>

SymbolLabel::SymbolLabel(const QString &name, const QColor &color, double side, QWidget *parent, Symbols::Weight weight)
    : QWidget(parent), m_name(name), m_color(color), m_side(side), m_weight(weight)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleDecoration::hide(this);
}

void SymbolLabel::setName(const QString &name)
{
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void SymbolLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize SymbolLabel::sizeHint() const
{
    // Rounded up so a fractional side fits: 16.5 asks for 17, and paintEvent() centres 16.5 in it.
    const int side = int(std::ceil(m_side));
    return {side, side};
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // In less room than asked, the symbol shrinks to the smaller dimension instead of being
    // clipped.
    const double side = std::min<double>(m_side, std::min(width(), height()));
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    Symbols::paint(p, box, m_name, m_color, m_weight);
}
