/*
 * Keeps one screen at a time in a margin-free layout and swaps it when either of two flags
 * changes. The setters store their flag and call route(), which asks RootRoute which screen
 * belongs to the pair and rebuilds only on a change.
 */
#include "inbox_screens/WelcomeRootView.h"

#include <QShowEvent>
#include <QVBoxLayout>

WelcomeRootView::WelcomeRootView(ScreenFactory onboarding, ScreenFactory inbox, bool showOnboarding, bool demo,
                                 QWidget *parent)
    : QWidget(parent), m_onboarding(std::move(onboarding)), m_inbox(std::move(inbox)), m_showOnboarding(showOnboarding),
      m_demo(demo), m_layout(new QVBoxLayout(this))
{
    Q_ASSERT(m_onboarding && m_inbox);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setMinimumSize(540, 680);
    m_route = RootRoute::screen(m_showOnboarding, m_demo);
    route();
}

void WelcomeRootView::setShowOnboarding(bool show)
{
    m_showOnboarding = show;
    route();
}

void WelcomeRootView::setDemo(bool demo)
{
    m_demo = demo;
    route();
}

void WelcomeRootView::route()
{
    const RootScreen next = RootRoute::screen(m_showOnboarding, m_demo);
    // m_current is still null on the constructor's call, so the first screen is built although
    // m_route already equals next.
    if (m_current && next == m_route)
        return;
    m_route = next;
    if (m_current) {
        m_layout->removeWidget(m_current);
        m_current->hide();
        // Deletion waits for the event loop, because the flag may have been changed from a handler
        // of this very screen.
        m_current->deleteLater();
    }
    m_current = (next == RootScreen::Onboarding ? m_onboarding : m_inbox)(this);
    if (m_current) {
        m_layout->addWidget(m_current);
        m_current->show();
    }
    emit screenChanged(next);
}

void WelcomeRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}
