/*
 * Applies the shared look to widgets the caller has already created. Fields and picker segments
 * get style sheets with the theme's colours filled in, while screen backgrounds get a palette.
 * Each function changes only the widget it is given and keeps no state, so later theme changes
 * need another call.
 */
#include "account/CloudFormStyle.h"

#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {
// HexRgb gives the "#rrggbb" form and drops any alpha, so a translucent theme colour comes out
// opaque.
QString css(const QColor &c) { return c.name(QColor::HexRgb); }
}

void CloudFormStyle::textField(QLineEdit *field)
{
    field->setFont(Typography::body(14));
    // Hints are added to those already set, so a caller's own hints survive.
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field->setMinimumHeight(32);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: %1; border: 1px solid %2;"
                                        " border-radius: 6px; padding: 4px 8px; }"
                                        "QLineEdit:focus { border-color: %3; }"
                                        "QLineEdit:disabled { background: %4; color: %5; }")
                             .arg(css(Theme::ink()), css(Theme::line()), css(Theme::accent()), css(Theme::paper()),
                                  css(Theme::muted())));
}

void CloudFormStyle::segment(QAbstractButton *button, bool first)
{
    button->setCheckable(true);
    button->setFont(Typography::body(13));
    button->setCursor(Qt::PointingHandCursor);
    // Only the outer corners are rounded, so two segments placed without spacing read as one
    // control.
    const QString radius = first ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                 : QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;");
    // The disabled rule comes last and sets only the text colour, so a checked segment that is
    // disabled keeps its white fill and accent border.
    button->setStyleSheet(QStringLiteral("QAbstractButton { background: %1; color: %2; border: 1px solid %3; %4"
                                         " padding: 5px 14px; }"
                                         "QAbstractButton:checked { background: white; color: %2; border-color: %5; }"
                                         "QAbstractButton:disabled { color: %6; }")
                              .arg(css(Theme::mist()), css(Theme::ink()), css(Theme::line()), radius,
                                   css(Theme::accent()), css(Theme::muted())));
}

void CloudFormStyle::lightBackground(QWidget *widget)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, Theme::paper());
    pal.setColor(QPalette::WindowText, Theme::ink());
    pal.setColor(QPalette::Text, Theme::ink());
    pal.setColor(QPalette::ButtonText, Theme::ink());
    widget->setPalette(pal);
    // Without this, a child widget would not paint the Window colour set above.
    widget->setAutoFillBackground(true);
}
