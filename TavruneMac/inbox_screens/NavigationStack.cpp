/*
 * Uses the stacked widget's index order as the navigation history, so the last index is the page
 * in front. Pushing and popping each announce the page that goes away before the change and the
 * new depth after it. The stack owns its pages and deletes popped ones later.
 */
#include "inbox_screens/NavigationStack.h"

#include "inbox_screens/FocusOrder.h"

#include <QKeyEvent>
#include <QVariant>

namespace {
constexpr const char *identityProperty = "tavruneNavigationIdentity";
}

NavigationStack::NavigationStack(QWidget *root, QWidget *parent) : QStackedWidget(parent) { addWidget(root); }

void NavigationStack::push(QWidget *page, const QStringList &identity)
{
    if (!page)
        return;
    // The root is never compared, and an empty identity never matches. The rejected page is still
    // deleted, so a caller must not use it after pushing.
    if (count() > 1 && !identity.isEmpty() && topIdentity() == identity) {
        page->deleteLater();
        return;
    }
    page->setProperty(identityProperty, identity);
    emit pageDisappeared(currentWidget());
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    emit depthChanged(count());
}

void NavigationStack::pop()
{
    if (count() <= 1)
        return;
    QWidget *page = currentWidget();
    emit pageDisappeared(page);
    removeWidget(page);
    // Deferred, because the pop may come from a signal of a control on this very page.
    page->deleteLater();
    setCurrentIndex(count() - 1);
    emit depthChanged(count());
}

void NavigationStack::popToRoot()
{
    while (count() > 1)
        pop();
}

QStringList NavigationStack::topIdentity() const
{
    return currentWidget() ? currentWidget()->property(identityProperty).toStringList() : QStringList();
}

bool NavigationStack::focusNextPrevChild(bool next)
{
    if (FocusOrder::stepForFocusChain(currentWidget(), next))
        return true;
    return QStackedWidget::focusNextPrevChild(next);
}

void NavigationStack::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && count() > 1) {
        pop();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}
