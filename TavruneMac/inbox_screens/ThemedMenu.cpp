#include "inbox_screens/ThemedMenu.h"

#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QLabel>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

namespace {
constexpr const char *kDestructiveProperty = "tavruneDestructive";

void setTextRoles(QPalette &pal, const QColor &color)
{
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
        pal.setColor(role, color);
}
}   // namespace

ThemedMenu::ThemedMenu(QWidget *parent) : QMenu(parent)
{
    // A menu is a window of its own and takes neither face nor palette from its button.
    setFont(Typography::body(14, Typography::TextStyle::Body));
    QPalette pal = palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, Qt::white);
    setTextRoles(pal, Theme::ink());
    pal.setColor(QPalette::Highlight, Theme::mist());
    pal.setColor(QPalette::Disabled, QPalette::Text, Theme::muted());
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Theme::muted());
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::muted());
    setPalette(pal);
    // Shape only: the colours stay with the palette, so an item can still be drawn in its own.
    setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 10px; padding: 5px 0; }"
                       "QMenu::item { padding: 6px 18px 6px 26px; margin: 0 5px; border-radius: 6px; }"
                       "QMenu::item:selected { background: %2; }"
                       "QMenu::indicator { width: 12px; height: 12px; left: 9px; }")
            .arg(Theme::line().name(), Theme::mist().name()));
}

QAction *ThemedMenu::addHeader(const QString &title)
{
    // A row of its own rather than a titled separator, which some styles clip to the width
    // of the items below it.
    auto *header = new QLabel(title);
    QFont font = Typography::body(12, Typography::TextStyle::Caption);
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    header->setTextFormat(Qt::PlainText);
    header->setContentsMargins(12, 6, 12, 4);
    Theme::setTextColor(header, Theme::muted());
    auto *action = new QWidgetAction(this);
    action->setDefaultWidget(header);
    action->setText(title);
    action->setEnabled(false);   // skipped by the arrow keys and the mouse
    addAction(action);
    return action;
}

void ThemedMenu::setDestructive(QAction *action, bool destructive)
{
    action->setProperty(kDestructiveProperty, destructive);
}

bool ThemedMenu::isDestructive(const QAction *action)
{
    return action && action->property(kDestructiveProperty).toBool();
}

void ThemedMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    if (isDestructive(action) && action->isEnabled())
        setTextRoles(option->palette, Theme::clay());
}
