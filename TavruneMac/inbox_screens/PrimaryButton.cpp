/*
 * Supplies the capsule's text and background colours from the button's current state.
 */
#include "inbox_screens/PrimaryButton.h"

#include "inbox_screens/Theme.h"

PrimaryButton::PrimaryButton(const QString &text, QWidget *parent)
    : CapsuleButton(text, QFont::DemiBold, QMargins(21, 15, 21, 15), parent)
{
}

QColor PrimaryButton::foreground() const
{
    return isEnabled() ? QColor(Qt::white) : Theme::muted();
}

QColor PrimaryButton::fill() const
{
    // Tested before the press, so a disabled button has one look whatever isDown() says.
    if (!isEnabled())
        return Theme::withOpacity(Theme::line(), 0.65);
    return Theme::withOpacity(Theme::ink(), isDown() ? 0.8 : 1.0);
}
