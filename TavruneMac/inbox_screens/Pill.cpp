/*
 * Paints a translucent capsule beneath an ordinary label, with one stored colour driving both the
 * text and the background.
 */
#include "inbox_screens/Pill.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QPainter>

Pill::Pill(const QString &text, const QColor &color, QWidget *parent) : QLabel(text, parent)
{
    QFont font = Typography::body(11, Typography::TextStyle::Caption2);
    font.setWeight(QFont::Medium);
    setFont(font);
    setContentsMargins(10, 6, 10, 6);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setColor(color.isValid() ? color : Theme::accent());
}

void Pill::setColor(const QColor &color)
{
    m_color = color;
    Theme::setTextColor(this, color);
    update();
}

void Pill::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before the label starts its own, since only one can be active on a
        // widget at a time; the braces end it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousShape::capsule(rect()), Theme::withOpacity(m_color, 0.08));
    }
    QLabel::paintEvent(event);
}
