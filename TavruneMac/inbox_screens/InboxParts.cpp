/*
 * Builds the small widgets of the inbox screen, from plain labels to buttons and cards. Each
 * builder creates its widget under the given parent, which then owns it through Qt's parent rule;
 * with a null parent the caller has to delete it. Composite builders such as symbolText reuse the
 * simpler ones, so a change to label or symbol reaches them too.
 */
#include "inbox_screens/InboxParts.h"

#include "inbox_screens/BrandWordmark.h"
#include "inbox_screens/Eyebrow.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/PersonAvatar.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SelectionChip.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/SymbolLabel.h"
#include "inbox_screens/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace InboxParts {

QFont body(double size, TextStyle style, QFont::Weight weight)
{
    QFont font = Typography::body(size, style);
    // Normal means "no override": the weight chosen by Typography stays, so passing Normal cannot
    // make a heavier face lighter.
    if (weight != QFont::Normal)
        font.setWeight(weight);
    return font;
}

QFont display(double size, TextStyle style)
{
    return Typography::display(size, style);
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    Theme::setTextColor(l, color);
    l->setWordWrap(wrap);
    // Plain text keeps QLabel from interpreting markup, so a message containing "<b>" shows those
    // characters as they are.
    l->setTextFormat(Qt::PlainText);
    // Mouse events pass through to the widget underneath, so a label placed inside a button does
    // not swallow its clicks.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (wrap)
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return l;
}

QWidget *symbolText(const QString &symbolName, const QString &text, const QFont &font, const QColor &color,
                    QWidget *parent, int spacing)
{
    auto *w = new QWidget(parent);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // A QFont sized in pixels reports a point size of -1, so the pixel size is used then. A font
    // set to 13 pixels therefore asks for boxSize(13).
    layout->addWidget(symbol(symbolName, color, Symbols::boxSize(font.pointSizeF() > 0 ? font.pointSizeF()
                                                                                        : font.pixelSize()),
                             w),
                      0, Qt::AlignVCenter);
    layout->addWidget(label(text, font, color, w), 0, Qt::AlignVCenter);
    w->setAccessibleName(text);
    return w;
}

QWidget *symbol(const QString &name, const QColor &color, double side, QWidget *parent, Symbols::Weight weight)
{
    return new SymbolLabel(name, color, side, parent, weight);
}

// Both text colours are written into the style sheet, so changing the palette later does not
// recolour the button. HexArgb keeps the alpha channel, without which the dimmed disabled colour
// would come out opaque.
QPushButton *textButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent, int minimumHeight)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    if (minimumHeight > 0)
        b->setMinimumHeight(minimumHeight);
    // The padding keeps the text clear of the focus ring drawn over the button's edge.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; outline: none; background: transparent; color: %1; "
                                    "padding: 0 %3px; text-align: left; }"
                                    "QPushButton:disabled { color: %2; }"
                                    "QPushButton::menu-indicator { image: none; width: 0; }")
                         .arg(color.name(QColor::HexArgb), Theme::withOpacity(color, 0.4).name(QColor::HexArgb))
                         .arg(kTextButtonPadding));
    // The style sheet switches off the native outline, which leaves this ring as the sign of
    // keyboard focus.
    FocusRing::attach(b, FocusRing::Shape::Rounded, 8);
    return b;
}

QAbstractButton *iconButton(const QString &icon, const QString &label, QWidget *parent)
{
    auto *b = new IconButton(icon, label, parent);
    // The button shows no text, so the label doubles as its tool tip. A later setLabel() changes
    // only the accessible name; the tool tip has to be updated separately.
    b->setToolTip(label);
    return b;
}

QAbstractButton *chip(const QString &title, bool selected, const QColor &color, QWidget *parent)
{
    return new SelectionChip(title, selected, color, parent);
}

CapsuleButton *primaryButton(const QString &text, QWidget *parent, const QString &trailingSymbol)
{
    auto *b = new PrimaryButton(text, parent);
    if (!trailingSymbol.isEmpty()) {
        b->setTrailingSymbol(trailingSymbol);
        // The button takes the spare width only with a trailing symbol, as that is what gives the
        // space between text and symbol room to grow.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return b;
}

CapsuleButton *secondaryButton(const QString &text, QWidget *parent)
{
    return new SecondaryButton(text, parent);
}

QWidget *eyebrow(const QString &text, QWidget *parent)
{
    return new Eyebrow(text, parent);
}

QWidget *wordmark(QWidget *parent)
{
    return new BrandWordmark(30, parent);
}

QWidget *avatar(const QString &name, const QColor &color, int size, const std::optional<QImage> &photo, QWidget *parent)
{
    return new PersonAvatar(name, color, size, photo, parent);
}

QWidget *surface(QWidget *parent, QBoxLayout *content, const QColor &tint)
{
    auto *card = new Surface(tint, parent);
    // addLayout hands the content layout and its widgets over to the card, so the layout passed in
    // must not already belong to another widget or layout.
    card->contentLayout()->addLayout(content);
    return card;
}

} // namespace InboxParts
