#include "inbox_screens/FocusOrder.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace FocusOrder {
namespace {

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

bool isStop(QWidget *w, QWidget *scope)
{
    // A scroll area only frames the controls inside it, which are the stops.
    if (qobject_cast<QScrollArea *>(w))
        return false;
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(scope);
}

void collect(QWidget *w, QWidget *scope, QList<QWidget *> &out)
{
    if (w != scope && !w->isVisibleTo(scope))
        return;
    if (isStop(w, scope))
        out << w;
    QList<QWidget *> children;
    if (QLayout *layout = w->layout())
        layoutWidgets(layout, children);
    for (QObject *o : w->children())
        if (auto *child = qobject_cast<QWidget *>(o); child && !child->isWindow() && !children.contains(child))
            children << child;
    for (QWidget *child : children)
        collect(child, scope, out);
}

void scrollIntoView(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(w);
            return;
        }
}

} // namespace

QList<QWidget *> tabStops(QWidget *scope)
{
    QList<QWidget *> stops;
    if (scope)
        collect(scope, scope, stops);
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
    const qsizetype at = current ? stops.indexOf(current) : -1;
    const qsizetype n = stops.size();
    qsizetype next;
    if (at < 0)
        next = forward ? 0 : n - 1;
    else
        next = forward ? (at + 1) % n : (at - 1 + n) % n;
    QWidget *target = stops[next];
    target->setFocus(reason);
    scrollIntoView(target);
    return true;
}

} // namespace FocusOrder
