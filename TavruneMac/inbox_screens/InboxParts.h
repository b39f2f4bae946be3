#pragma once

#include "inbox_screens/Symbols.h"
#include "inbox_screens/Typography.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <optional>

class CapsuleButton;
class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// Small builders the inbox screen's widgets share, so every text, symbol and shared
// component is made the same way.
namespace InboxParts {

using Typography::TextStyle;

// The body face at a size and weight.
QFont body(double size, TextStyle style, QFont::Weight weight = QFont::Normal);
QFont display(double size, TextStyle style);

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap = false);
// A symbol next to a text, the symbol sized to the font.
QWidget *symbolText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                    QWidget *parent, int spacing = 6);
QWidget *symbol(const QString &name, const QColor &color, double side, QWidget *parent,
                Symbols::Weight weight = Symbols::Weight::Regular);

// Plain text button without chrome, with an optional symbol before or after the text. Its
// text sits this far inside the button, clear of the keyboard focus ring.
constexpr int kTextButtonPadding = 6;
QPushButton *textButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent,
                        int minimumHeight = 0);

// Shared components.
QAbstractButton *iconButton(const QString &icon, const QString &label, QWidget *parent);
QAbstractButton *chip(const QString &title, bool selected, const QColor &color, QWidget *parent);
// With a trailing symbol the label fills the button: text, flexible space, symbol.
CapsuleButton *primaryButton(const QString &text, QWidget *parent, const QString &trailingSymbol = {});
CapsuleButton *secondaryButton(const QString &text, QWidget *parent);
QWidget *eyebrow(const QString &text, QWidget *parent);
QWidget *wordmark(QWidget *parent);
QWidget *avatar(const QString &name, const QColor &color, int size, const std::optional<QImage> &photo, QWidget *parent);
// A card: the content padded by 20 on the shared surface with a tint (white by default).
QWidget *surface(QWidget *parent, QBoxLayout *content, const QColor &tint = Qt::white);

} // namespace InboxParts
