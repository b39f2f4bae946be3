/*
 * Measures and paints a capsule holding a label and up to two symbols. sizeHint() and paintEvent()
 * share the font, padding, gap and symbol side, so a layout change in one has to be matched in the
 * other. Subclasses supply the two colours.
 */
#include "inbox_screens/CapsuleButton.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Typography.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr double kSymbolGap = 6;
}

CapsuleButton::CapsuleButton(const QString &text, QFont::Weight weight, QMargins padding, QWidget *parent)
    : QAbstractButton(parent), m_padding(padding)
{
    QFont font = Typography::body(15, Typography::TextStyle::Subheadline);
    font.setWeight(weight);
    setFont(font);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FocusRing::attach(this, FocusRing::Shape::Capsule);
}

// An empty name means no symbol. Symbols count in sizeHint(), so the layout has to be told as well
// as the painter.
void CapsuleButton::setLeadingSymbol(const QString &name)
{
    m_leading = name;
    updateGeometry();
    update();
}

void CapsuleButton::setTrailingSymbol(const QString &name)
{
    m_trailing = name;
    updateGeometry();
    update();
}

double CapsuleButton::symbolSide() const
{
    return Symbols::boxSize(15);
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text());
    double height = metrics.height();
    // Each symbol present adds its side and one gap: a label 80.4 wide with one symbol of side 18
    // needs 104.4, rounded up to 105 before padding. Rounding down could leave the label too
    // narrow and elide it.
    for (const QString *symbol : {&m_leading, &m_trailing}) {
        if (!symbol->isEmpty()) {
            width += kSymbolGap + symbolSide();
            height = std::max(height, symbolSide());
        }
    }
    return {int(std::ceil(width)) + m_padding.left() + m_padding.right(),
            int(std::ceil(height)) + m_padding.top() + m_padding.bottom()};
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousShape::capsule(rect()), fill());

    const QColor ink = foreground();
    const QRectF content = QRectF(rect()).marginsRemoved(m_padding.toMarginsF());
    const QFontMetricsF metrics(font());
    const double side = symbolSide();
    const double textWidth = std::min(metrics.horizontalAdvance(text()), content.width());
    // The leading symbol and its gap are centred together with the text. With content from 0 to
    // 100, a side of 18 and text 40 wide, the group is 64 wide and starts at 50 - 32 = 18; the
    // text runs from 42 to 82.
    double leadWidth = m_leading.isEmpty() ? 0 : side + kSymbolGap;

    // A trailing symbol sits at the far end; otherwise the label is centred.
    double x = m_trailing.isEmpty() ? content.center().x() - (leadWidth + textWidth) / 2 : content.left();
    const double midY = content.center().y();
    if (!m_leading.isEmpty()) {
        Symbols::paint(painter, QRectF(x, midY - side / 2, side, side), m_leading, ink);
        x += leadWidth;
    }
    painter.setFont(font());
    painter.setPen(ink);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, content.right() - x);
    painter.drawText(QRectF(x, content.top(), content.right() - x, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     shown);
    if (!m_trailing.isEmpty())
        Symbols::paint(painter, QRectF(content.right() - side, midY - side / 2, side, side), m_trailing, ink);
}
