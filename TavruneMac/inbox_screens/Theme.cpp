/*
 * Holds the fixed palette and maps attention states and topic labels to the colours and symbol
 * names that stand for them. Each mapping ends in a fallback, so a caller gets a usable colour or
 * name for any input. The two helpers at the end apply a colour, one by returning a changed copy
 * and the other by rewriting a widget's palette.
 */
#include "inbox_screens/Theme.h"

#include <QPalette>
#include <QWidget>
#include <array>
#include <utility>

// Function-local statics: made on first use, once, even under concurrent first uses.
#define TAVRUNE_COLOUR(name, r, g, b)                              \
    const QColor &name()                                           \
    {                                                              \
        static const QColor colour = QColor::fromRgbF(r, g, b, 1); \
        return colour;                                             \
    }

namespace Theme {
// Components run from 0 to 1: ink comes to about 41, 48, 61 of 255 and paper to 247, 247, 245.
// SheetLayer writes those same numbers out for its backdrop and panel, so a change here does not
// reach them.
TAVRUNE_COLOUR(ink, 0.16f, 0.19f, 0.24f)
TAVRUNE_COLOUR(muted, 0.39f, 0.43f, 0.49f)
TAVRUNE_COLOUR(paper, 0.97f, 0.97f, 0.96f)
TAVRUNE_COLOUR(accent, 0.29f, 0.39f, 0.49f)
TAVRUNE_COLOUR(mist, 0.89f, 0.93f, 0.94f)
TAVRUNE_COLOUR(clay, 0.57f, 0.35f, 0.22f)
TAVRUNE_COLOUR(plum, 0.45f, 0.39f, 0.61f)
TAVRUNE_COLOUR(blue, 0.28f, 0.43f, 0.61f)
TAVRUNE_COLOUR(peach, 0.97f, 0.89f, 0.83f)
TAVRUNE_COLOUR(lilac, 0.91f, 0.89f, 0.96f)
TAVRUNE_COLOUR(line, 0.86f, 0.88f, 0.90f)

QColor tone(AttentionState state)
{
    // With no default case the compiler can warn when a state is added and not listed; the return
    // after the switch catches values outside the enum.
    switch (state) {
    case AttentionState::Reply: return blue();
    case AttentionState::Scheduling: return plum();
    case AttentionState::Promised: return clay();
    case AttentionState::Handled: return accent();
    case AttentionState::Waiting:
    case AttentionState::Informational:
    case AttentionState::Snoozed: return muted();
    }
    return muted();
}

QString symbol(AttentionState state)
{
    // Reply and Informational share a symbol, so only tone() tells them apart, blue against muted.
    switch (state) {
    case AttentionState::Reply: return QStringLiteral("bubble.left");
    case AttentionState::Scheduling: return QStringLiteral("calendar");
    case AttentionState::Promised: return QStringLiteral("bookmark");
    case AttentionState::Waiting: return QStringLiteral("hourglass");
    case AttentionState::Informational: return QStringLiteral("bubble.left");
    case AttentionState::Handled: return QStringLiteral("checkmark.circle");
    case AttentionState::Snoozed: return QStringLiteral("moon");
    }
    return QStringLiteral("bubble.left");
}

QString topicSymbol(const QString &topic)
{
    // Tested in this order; the first equal label wins. "Prayer requests" is the
    // attention engine's prayer-request topic label.
    static const std::array<std::pair<const char *, const char *>, 6> table = {{
        {"Prayer requests", "bird"},
        {"Getting together", "cup.and.saucer"},
        {"Work", "briefcase"},
        {"Family", "heart"},
        {"Travel", "airplane"},
        {"Plans", "calendar"},
    }};
    // The comparison is case-sensitive: "Work" gives the briefcase, while "work" falls through to
    // the generic bubbles.
    for (const auto &[label, name] : table) {
        if (topic == QLatin1String(label))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("bubble.left.and.bubble.right");
}

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    // Multiplies the alpha the colour already has instead of replacing it: 0.5 at opacity 0.8
    // becomes 0.4.
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Roles outside the loop keep their colours. Setting a role without naming a group covers
    // active, inactive and disabled, so disabled text takes this colour too instead of greying.
    QPalette pal = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, color);
    widget->setPalette(pal);
}
}
