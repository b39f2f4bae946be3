/*
 * Gives all callers one shared LinuxAccessibility.
 */
#include "platform/LinuxAccessibility.h"

std::shared_ptr<Accessibility> Accessibility::platform()
{
    // Built once, on first call, even when threads race.
    static const std::shared_ptr<Accessibility> shared = std::make_shared<LinuxAccessibility>();
    return shared;
}
