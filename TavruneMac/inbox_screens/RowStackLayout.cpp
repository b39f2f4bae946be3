/*
 * Lays rows out top to bottom at the full width, each at the height it wants for that width.
 * Hidden rows are skipped in measuring and in placing alike, so they leave no gap. The total for
 * the last width is kept until invalidate(), which is why each change to the list calls it. The
 * layout owns its items but not the widgets in them.
 */
#include "inbox_screens/RowStackLayout.h"

#include <QWidget>
#include <QWidgetItemV2>

RowStackLayout::RowStackLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

RowStackLayout::~RowStackLayout() { qDeleteAll(m_items); }

void RowStackLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    // The second-generation item remembers heights until the widget's geometry changes.
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), new QWidgetItemV2(widget));
    invalidate();
}

void RowStackLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

// The caller takes over the returned item and must delete it. An index out of range gives null,
// which ends the usual loop that empties a layout.
QLayoutItem *RowStackLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int RowStackLayout::indexOf(const QWidget *widget) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->widget() == widget)
            return i;
    return -1;
}

int RowStackLayout::rowHeight(QLayoutItem *item, int width) const
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

QSize RowStackLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width = std::max(width, hint.width());
        height += hint.height();
        ++shown;
    }
    // Gaps lie only between shown rows, and the max keeps an empty stack from counting a negative
    // one.
    return {width, height + std::max(0, shown - 1) * spacing()};
}

QSize RowStackLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    // Only the width is a real minimum; the height a stack needs depends on the width and comes
    // from heightForWidth().
    return {width, 0};
}

int RowStackLayout::heightForWidth(int width) const
{
    if (width == m_hfwWidth)
        return m_hfwHeight;
    int height = 0;
    int shown = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        height += rowHeight(item, width);
        ++shown;
    }
    m_hfwWidth = width;
    // Rows of 40, 60 and 50 with a spacing of 8 give 150 + 2 * 8 = 166.
    m_hfwHeight = height + std::max(0, shown - 1) * spacing();
    return m_hfwHeight;
}

void RowStackLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    int y = rect.top();
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int height = rowHeight(item, rect.width());
        item->setGeometry(QRect(rect.left(), y, rect.width(), height));
        y += height + spacing();
    }
}

void RowStackLayout::invalidate()
{
    // Matches no real width, so the next question measures the rows again.
    m_hfwWidth = -1;
    QLayout::invalidate();
}
