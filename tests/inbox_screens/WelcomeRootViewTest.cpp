/*
 * Checks which of two screens the root shows and when it builds or drops them. RootRoute::screen
 * decides from two flags, and WelcomeRootView applies that decision whenever a setter changes a
 * flag. Factories stands in for the real screens with labels and counts how often each is built.
 */
#include "inbox_screens/WelcomeRootView.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {
TEST(RootRouteTest, OnboardingOnlyWhilePendingOutsideTheSampleInbox)
{
    struct Case {
        bool showOnboarding, demo;
        RootScreen screen;
    };
    // The four rows cover both flags completely.
    const std::vector<Case> cases = {
        {true, false, RootScreen::Onboarding},
        {true, true, RootScreen::Inbox},
        {false, false, RootScreen::Inbox},
        {false, true, RootScreen::Inbox},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RootRoute::screen(c.showOnboarding, c.demo), c.screen)
            << "showOnboarding " << c.showOnboarding << " demo " << c.demo;
}

// The returned functions capture this, so a Factories object must outlive the view that holds
// them.
struct Factories {
    int onboardingMade = 0, inboxMade = 0;
    WelcomeRootView::ScreenFactory onboarding()
    {
        return [this](QWidget *parent) { ++onboardingMade; return new QLabel("onboarding", parent); };
    }
    WelcomeRootView::ScreenFactory inbox()
    {
        return [this](QWidget *parent) { ++inboxMade; return new QLabel("inbox", parent); };
    }
};

QString shown(const WelcomeRootView &root)
{
    auto *label = qobject_cast<QLabel *>(root.currentWidget());
    // An empty string means there is no current widget or it is not a label.
    return label ? label->text() : QString();
}

TEST(WelcomeRootViewTest, FollowsTheModelAndDiscardsTheScreenItLeaves)
{
    Factories made;
    WelcomeRootView root(made.onboarding(), made.inbox(), true, true);
    EXPECT_EQ(shown(root), "inbox"); // sample inbox while onboarding is pending
    EXPECT_EQ(made.onboardingMade, 0);

    QPointer<QWidget> inbox = root.currentWidget();
    root.setDemo(false); // leaving the sample inbox brings the onboarding back
    EXPECT_EQ(shown(root), "onboarding");
    EXPECT_EQ(root.currentScreen(), RootScreen::Onboarding);
    // No event loop runs here, so deletions requested with deleteLater() have to be delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inbox.isNull());

    root.setShowOnboarding(false); // finishing the onboarding shows the inbox at once
    EXPECT_EQ(shown(root), "inbox");
    EXPECT_EQ(made.inboxMade, 2);

    // Changes that keep the route keep the screen and its state.
    QWidget *kept = root.currentWidget();
    // With onboarding finished, both values of demo lead to the inbox.
    root.setDemo(true);
    root.setDemo(false);
    root.setShowOnboarding(false);
    EXPECT_EQ(root.currentWidget(), kept);
    EXPECT_EQ(made.inboxMade, 2);
    EXPECT_EQ(made.onboardingMade, 1);
}
}
