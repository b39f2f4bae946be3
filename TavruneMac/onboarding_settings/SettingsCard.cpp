/*
 * Paints the base surface first, then its outline on top.
 */
#include "onboarding_settings/SettingsCard.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Theme.h"

#include <QPainter>

SettingsCard::SettingsCard(QWidget *parent) : Surface(Qt::white, parent) {}

void SettingsCard::paintEvent(QPaintEvent *event)
{
    Surface::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the one-pixel stroke inside the widget; the radius shrinks
    // equally to match.
    painter.drawPath(ContinuousShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
}
