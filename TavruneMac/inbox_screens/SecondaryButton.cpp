#include "inbox_screens/SecondaryButton.h"

#include "inbox_screens/Theme.h"

SecondaryButton::SecondaryButton(const QString &text, QWidget *parent)
    : CapsuleButton(text, QFont::Medium, QMargins(17, 13, 17, 13), parent)
{
}

QColor SecondaryButton::foreground() const
{
    return Theme::withOpacity(Theme::ink(), isEnabled() ? 1.0 : 0.4);
}

QColor SecondaryButton::fill() const
{
    // Pressed or not, enabled or not: only the press changes the fill.
    return Theme::withOpacity(Theme::ink(), isDown() ? 0.12 : 0.055);
}
