/*
 * Chooses the main window's screen from two flags, keeping no state.
 */
#include "inbox_screens/RootRoute.h"

namespace RootRoute {
RootScreen screen(bool showOnboarding, bool demo)
{
    return showOnboarding && !demo ? RootScreen::Onboarding : RootScreen::Inbox;
}
}
