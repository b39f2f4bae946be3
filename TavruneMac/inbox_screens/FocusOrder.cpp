/*
 * Works out the tab order afresh from the widget tree on each step, so rebuilt or added parts need
 * no registration. collect walks the scope into a list, step finds the focused control there and
 * focuses its neighbour, and scrollIntoView then moves the scroll areas around it.
 */
#include "inbox_screens/FocusOrder.h"

#include "inbox_screens/FocusRing.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWidget>

namespace FocusOrder {
namespace {

// Nested layouts are flattened in place, so their widgets keep their position among the siblings.
// Spacers hold neither a widget nor a layout and drop out.
void layoutWidgets(QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            out << w;
        else if (QLayout *inner = item->layout())
            layoutWidgets(inner, out);
    }
}

// A widget with a focus proxy hands its focus on, so it is no stop itself.
bool isStop(const QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled(); }

// Depth first from a widget that would show with the scope: a hidden child hides its
// whole branch.
void collect(QWidget *w, QList<QWidget *> &out)
{
    if (isStop(w))
        out << w;
    QList<QWidget *> children;
    QSet<const QWidget *> placed;
    if (QLayout *layout = w->layout()) {
        layoutWidgets(layout, children);
        placed = QSet<const QWidget *>(children.cbegin(), children.cend());
    }
    for (QObject *o : w->children())
        if (auto *child = qobject_cast<QWidget *>(o); child && !child->isWindow() && !placed.contains(child))
            children << child;
    // isHidden looks at the child's own flag and not at its ancestors, so stops are found even
    // when the scope sits in a hidden page.
    for (QWidget *child : children)
        if (child->parentWidget() == w && !child->isHidden())
            collect(child, out);
}

// How much of the scroll area's bottom a sibling floating above it covers (a tab bar).
int coveredBottom(const QScrollArea *area)
{
    const QWidget *parent = area->parentWidget();
    if (!parent)
        return 0;
    const QRect r = area->geometry();
    int covered = 0;
    bool above = false;   // children are listed bottom of the stack first
    for (const QObject *o : parent->children()) {
        if (o == area) {
            above = true;
            continue;
        }
        const auto *w = qobject_cast<const QWidget *>(o);
        if (!above || !w || w->isWindow() || !w->isVisible())
            continue;
        const QRect g = w->geometry();
        // Counts only a sibling that reaches the bottom edge and is at least half as wide as the
        // area. QRect's bottom is the last row inside, hence the 1: a bottom of 599 and a bar top
        // of 540 give 60 covered.
        if (g.intersects(r) && g.bottom() >= r.bottom() && g.width() >= r.width() / 2)
            covered = std::max(covered, r.bottom() - g.top() + 1);
    }
    return covered;
}

}   // namespace

void scrollIntoView(QWidget *w)
{
    constexpr int margin = 16;
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(p);
        if (!area || !area->widget())
            continue;
        area->ensureWidgetVisible(w, margin, margin);
        // Then clear of whatever floats over the area's bottom edge.
        const int covered = coveredBottom(area);
        if (covered <= 0)
            continue;
        // Has to be measured after ensureWidgetVisible, which may have moved the content.
        const QRect inView(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        const int limit = area->viewport()->height() - covered - margin;
        if (inView.bottom() > limit) {
            // With a viewport of 600, 60 covered and the margin of 16, the limit is 524. A control
            // from 24 to 583 would need 59 more, but moves only 8, so that its top stays in view
            // at the margin.
            const int by = std::min(inView.bottom() - limit, inView.top() - margin);
            if (by > 0)
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + by);
        }
    }
}

QList<QWidget *> tabStops(QWidget *scope)
{
    QList<QWidget *> stops;
    if (scope)
        collect(scope, stops);
    return stops;
}

bool step(QWidget *scope, bool forward, Qt::FocusReason reason)
{
    const QList<QWidget *> stops = tabStops(scope);
    if (stops.isEmpty())
        return false;
    // The stop holding the focus: the focused widget or the control it is part of.
    QWidget *current = QApplication::focusWidget();
    while (current && current != scope && !stops.contains(current))
        current = current->parentWidget();
    // Stays -1 when the focus is outside the scope or in no stop.
    const qsizetype at = current ? stops.indexOf(current) : -1;
    const qsizetype n = stops.size();
    qsizetype next;
    // Without a current stop, forward starts at the first and backward at the last. Adding n keeps
    // the backward index from going negative: with three stops, 0 leads to (0 - 1 + 3) % 3 = 2.
    if (at < 0)
        next = forward ? 0 : n - 1;
    else
        next = forward ? (at + 1) % n : (at - 1 + n) % n;
    QWidget *target = stops[next];
    target->setFocus(reason);
    scrollIntoView(target);
    return true;
}

bool stepForFocusChain(QWidget *scope, bool forward)
{
    // The Tab reasons make FocusRing mark the window as in keyboard use, which a focus change
    // without the key must not do.
    const Qt::FocusReason reason =
        FocusRing::tabKeyPressed() ? (forward ? Qt::TabFocusReason : Qt::BacktabFocusReason) : Qt::OtherFocusReason;
    return step(scope, forward, reason);
}

}   // namespace FocusOrder
