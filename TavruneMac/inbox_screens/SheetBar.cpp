/*
 * Provides the paper background, hairline and title row of a sheet. The helpers copy theme colours
 * into a widget's palette at the moment they run. The bar stays empty until place() builds its
 * row, which can happen once, since a widget accepts a single layout.
 */
#include "inbox_screens/SheetBar.h"

#include "inbox_screens/Theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace SheetChrome {

void setTextColor(QWidget *widget, const QColor &color) { Theme::setTextColor(widget, color); }

void paintPaper(QWidget *widget)
{
    // Without this a plain child widget does not paint its palette's Window colour.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, Theme::paper());
    pal.setColor(QPalette::WindowText, Theme::ink());
    widget->setPalette(pal);
}

QFrame *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::line());
    line->setPalette(pal);
    return line;
}

} // namespace SheetChrome

SheetBar::SheetBar(const QMargins &margins, QWidget *parent) : QWidget(parent), m_margins(margins) {}

void SheetBar::place(QLabel *title, QAbstractButton *trailing)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(m_margins);
    auto *balance = new QWidget(this);
    // As wide as the button, so the title centres on the whole bar. The hint is read now, so the
    // button's text must already be set.
    balance->setFixedWidth(trailing->sizeHint().width());
    title->setWordWrap(false);
    title->setAlignment(Qt::AlignCenter);
    row->addWidget(balance);
    row->addWidget(title, 1);
    row->addWidget(trailing);
}
