#pragma once

// Which screen the main window shows.
enum class RootScreen { Onboarding, Inbox };

namespace RootRoute {
// Onboarding while it is pending and the sample inbox is off; the inbox otherwise (the
// sample inbox always shows the inbox).
RootScreen screen(bool showOnboarding, bool demo);
}
