#pragma once

#include "core/AttentionState.h"

#include <QColor>
#include <QString>

class QWidget;

// The palette, and the tone and symbol that every screen shows for a state or topic.
namespace Theme {
const QColor &ink();     // primary text, dark fills
const QColor &muted();   // secondary text; waiting, informational, snoozed
const QColor &paper();   // near-white fills
const QColor &accent();  // handled; default pill colour
const QColor &mist();    // pale fills
const QColor &clay();    // promised; warnings
const QColor &plum();    // scheduling; calendar accents
const QColor &blue();    // reply; default avatar colour
const QColor &peach();   // warm tint of banners and chips
const QColor &lilac();   // soft tint of prompts
const QColor &line();    // hairlines; disabled primary button

QColor tone(AttentionState state);
QString symbol(AttentionState state);
// Exact text equality with the engine's topic labels; anything else gets the generic symbol.
QString topicSymbol(const QString &topic);

// `color` at the given opacity (0...1), as the screens apply it at their point of use.
QColor withOpacity(const QColor &color, double opacity);

// Gives a widget's text one colour whatever it sits in. A label paints with the text role
// its background calls for: WindowText on a window, ButtonText inside a button (a tappable
// row or tile), Text on an editable field. Setting only one of them turns the text the
// platform's default black once the widget is placed in another kind of parent.
void setTextColor(QWidget *widget, const QColor &color);
}
