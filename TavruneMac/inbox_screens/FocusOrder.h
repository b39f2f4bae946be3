#pragma once

#include <QList>
#include <Qt>

class QWidget;

// The order in which Tab visits a page: the order its layouts place the controls in, top
// to bottom as the page shows them, rather than the order in which the widgets were made
// (a part rebuilt or a row added later would otherwise come after everything else).
namespace FocusOrder {
// The controls of `scope` that Tab stops at: each layout's items in turn, descending into
// each widget, then the children that no layout places (a floating bar), in child order.
QList<QWidget *> tabStops(QWidget *scope);
// Moves the focus from the focused widget to the next (or previous) stop, wrapping round,
// and scrolls the new one into view; the new stop is told `reason`. False when `scope`
// has no stop.
bool step(QWidget *scope, bool forward, Qt::FocusReason reason);
// `step` for a widget's focusNextPrevChild: the reason is Tab's or Backtab's only when the
// key was pressed (Qt also moves the focus on when the focused widget is hidden).
bool stepForFocusChain(QWidget *scope, bool forward);
// Scrolls every scroll area around `w` so that it shows, clear of a bar floating over the
// area's bottom edge.
void scrollIntoView(QWidget *w);
}
