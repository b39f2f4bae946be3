#pragma once

#include "inbox_screens/RootRoute.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// The root of the main window: the onboarding or the inbox, chosen by RootRoute from the
// model's showOnboarding and demo values. Wire the model's change signals to the two
// setters; the screens are made by the factories, and the screen left behind is deleted
// with its state. Nothing is rebuilt while the route stays the same.
class WelcomeRootView : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *(QWidget *parent)>;

    // Starts on the screen for the model's current values.
    WelcomeRootView(ScreenFactory onboarding, ScreenFactory inbox, bool showOnboarding, bool demo,
                    QWidget *parent = nullptr);

    bool showOnboarding() const { return m_showOnboarding; }
    bool demo() const { return m_demo; }
    RootScreen currentScreen() const { return m_route; }
    QWidget *currentWidget() const { return m_current; }

public slots:
    void setShowOnboarding(bool show);
    void setDemo(bool demo);

signals:
    // The view became visible: the application starts the model here.
    void appeared();
    void screenChanged(RootScreen screen);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void route();
    ScreenFactory m_onboarding;
    ScreenFactory m_inbox;
    bool m_showOnboarding;
    bool m_demo;
    RootScreen m_route = RootScreen::Onboarding;
    QPointer<QWidget> m_current;
    QVBoxLayout *m_layout;
};
