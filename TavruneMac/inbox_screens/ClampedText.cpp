#include "inbox_screens/ClampedText.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

ClampedText::ClampedText(const QString &text, const QFont &font, const QColor &color, int maxLines,
                         double lineSpacing, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_maxLines(maxLines), m_lineSpacing(lineSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ClampedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QList<ClampedText::Line> ClampedText::layoutLines(int width, double *height) const
{
    QList<Line> lines;
    const QFontMetricsF metrics(m_font);
    const double lineHeight = metrics.height();
    double y = 0;
    if (m_text.isEmpty() || width <= 0) {
        *height = m_text.isEmpty() ? 0 : lineHeight;
        return lines;
    }
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = m_maxLines > 0 && lines.size() == m_maxLines - 1;
        QString part = text.mid(line.textStart(), line.textLength());
        if (last && line.textStart() + line.textLength() < text.size()) {
            part = metrics.elidedText(text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                      Qt::ElideRight, width);
        }
        while (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        lines.append({part, y});
        y += lineHeight + m_lineSpacing;
        if (last)
            break;
    }
    layout.endLayout();
    *height = lines.isEmpty() ? 0 : y - m_lineSpacing;
    return lines;
}

int ClampedText::heightForWidth(int width) const
{
    double height = 0;
    layoutLines(width, &height);
    return int(std::ceil(height));
}

QSize ClampedText::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const int w = int(std::ceil(std::min(metrics.horizontalAdvance(m_text), 600.0)));
    return {w, heightForWidth(std::max(w, 1))};
}

QSize ClampedText::minimumSizeHint() const
{
    return {20, m_text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(m_font).height()))};
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    double height = 0;
    const QFontMetricsF metrics(m_font);
    for (const Line &line : layoutLines(width(), &height)) {
        double x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - metrics.horizontalAdvance(line.text)) / 2.0;
        p.drawText(QPointF(x, line.y + metrics.ascent()), line.text);
    }
}
