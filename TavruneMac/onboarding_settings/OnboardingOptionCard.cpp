/*
 * Draws one selectable choice as a button whose checked state is the selection. A click only emits
 * clicked(); the owner decides and then shows the result through setSelected or by building a new
 * card. Size and painting use the same font, symbol size and padding, so they must change
 * together.
 */
#include "onboarding_settings/OnboardingOptionCard.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QPainter>

namespace {
QFont titleFont()
{
    QFont font = Typography::body(17);
    font.setWeight(QFont::DemiBold);
    return font;
}
}

OnboardingOptionCard::OnboardingOptionCard(const QString &title, bool selected, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(selected);
}

void OnboardingOptionCard::setSelected(bool selected)
{
    setChecked(selected);
}

QSize OnboardingOptionCard::sizeHint() const
{
    // With text 200 wide and 24 high and a symbol of 20, the hint is 200 + 12 + 20 + 40 = 272 by
    // 24 + 40 = 64.
    const QFontMetrics metrics(titleFont());
    const int symbol = int(Symbols::boxSize(17));
    return {metrics.horizontalAdvance(text()) + 12 + symbol + 2 * padding,
            std::max(metrics.height(), symbol) + 2 * padding};
}

QSize OnboardingOptionCard::minimumSizeHint() const
{
    return {2 * padding + 80, sizeHint().height()};
}

void OnboardingOptionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.5 outline, which is centred on the path, so the stroke stays inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = ContinuousShape::roundedRect(box, cornerRadius);
    painter.fillPath(shape, isChecked() ? Theme::mist() : Theme::withOpacity(Qt::white, isDown() ? 0.55 : 0.7));
    if (isChecked())
        painter.strokePath(shape, QPen(Theme::accent(), 1.5));

    const double symbol = Symbols::boxSize(17);
    const QRectF content = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    const QRectF symbolBox(content.right() - symbol, content.center().y() - symbol / 2, symbol, symbol);
    Symbols::paint(painter, symbolBox, isChecked() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   isChecked() ? Theme::accent() : Theme::muted());
    painter.setFont(titleFont());
    painter.setPen(Theme::ink());
    // The text ends 12 before the symbol, and a longer title is cut with an ellipsis.
    const QRectF textBox(content.left(), content.top(), symbolBox.left() - 12 - content.left(), content.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}
