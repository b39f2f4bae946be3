/*
 * Shows a symbol followed by one line of status text. setStatus stores the text and requests both
 * a new layout and a repaint. sizeHint and paintEvent place symbol, gap and text with the same
 * symbol size and kGap, so a change to one needs the same change in the other.
 */
#include "inbox_screens/FreshConnectionStatus.h"

#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QAccessible>
#include <QPainter>
#include <cmath>

namespace {
constexpr double kGap = 6;
}

FreshConnectionStatus::FreshConnectionStatus(const QString &status, QWidget *parent) : QWidget(parent)
{
    setFont(Typography::body(13, Typography::TextStyle::Body));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStatus(status);
}

void FreshConnectionStatus::setStatus(const QString &status)
{
    // A repeated status stops here, so it costs neither a layout pass nor a repaint.
    if (status == m_status)
        return;
    m_status = status;
    setAccessibleName(status);
    updateGeometry();
    update();
}

QSize FreshConnectionStatus::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double icon = Symbols::boxSize(13);
    // Rounding up matters: truncating a width of 120.3 to 120 would make paintEvent elide a text
    // that should fit.
    return {int(std::ceil(icon + kGap + metrics.horizontalAdvance(m_status))), int(std::ceil(std::max(icon, metrics.height())))};
}

void FreshConnectionStatus::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double icon = Symbols::boxSize(13);
    const double top = (height() - icon) / 2;
    Symbols::paint(painter, QRectF(0, top, icon, icon), QString::fromLatin1(symbolName), Theme::muted());
    const QRectF textArea(icon + kGap, 0, width() - icon - kGap, height());
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(Theme::muted());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(m_status, Qt::ElideRight, textArea.width()));
}
