/*
 * Wraps text with QTextLayout at a given width, cuts it at the line limit and paints it line by
 * line. Measuring and painting share layoutLines, so the height reported to a parent layout
 * matches what is drawn. Heights and the size hint are cached in mutable members, so a change of
 * text has to clear both before it asks for a new layout.
 */
#include "inbox_screens/ClampedText.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

ClampedText::ClampedText(const QString &text, const QFont &font, const QColor &color, int maxLines, double lineSpacing,
                         QWidget *parent)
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
    m_heights.clear();
    m_hint = QSize();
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
    // Empty text takes no height, while a width of zero or less gives the height of one line but
    // no lines to paint.
    if (m_text.isEmpty() || width <= 0) {
        *height = m_text.isEmpty() ? 0 : lineHeight;
        return lines;
    }
    QString text = m_text;
    // QTextLayout does not break at a newline, only at the line separator. The swap is one
    // character for one, so positions in the text stay the same.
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
        // The last allowed line has text left over: take all of it from that line's start, with
        // separators as spaces because eliding works on a single line, and cut it to the width.
        if (last && line.textStart() + line.textLength() < text.size()) {
            part = metrics.elidedText(text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                      Qt::ElideRight, width);
        }
        // A line's length includes the separator that ended it, which must not be drawn.
        while (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        lines.append({part, y});
        // The gap after the final line is taken off again below: three lines of 18 with spacing 3
        // bring y to 63, and the height is 60.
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
    // Layouts ask again and again for the same few widths (the height for the width, the
    // least height for it); shaping the text is the costly part.
    for (const QPoint &known : std::as_const(m_heights))
        if (known.x() == width)
            return known.y();
    double height = 0;
    layoutLines(width, &height);
    const QPoint measured(width, int(std::ceil(height)));
    // Keeps four widths at most; the oldest makes room for a fifth.
    if (m_heights.size() == 4)
        m_heights.removeFirst();
    m_heights.append(measured);
    return measured.y();
}

QSize ClampedText::sizeHint() const
{
    if (!m_hint.isValid()) {
        const QFontMetricsF metrics(m_font);
        // Text wider than 600 is hinted at 600, with the height its wrapped lines need there.
        const int w = int(std::ceil(std::min(metrics.horizontalAdvance(m_text), 600.0)));
        double height = 0;
        layoutLines(std::max(w, 1), &height);
        m_hint = QSize(w, int(std::ceil(height)));
    }
    return m_hint;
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
        // drawText places the baseline, so the ascent is added to the line's top.
        p.drawText(QPointF(x, line.y + metrics.ascent()), line.text);
    }
}
