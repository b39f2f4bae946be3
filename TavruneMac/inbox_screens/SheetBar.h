#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

class QAbstractButton;
class QFrame;
class QLabel;

// The chrome the sheets share: their paper background and the rule under their top bar.
namespace SheetChrome {
// Fills the widget with paper and gives its text the ink colour.
void paintPaper(QWidget *widget);
// Gives the widget's text, editable text and button labels one colour (Theme::setTextColor).
void setTextColor(QWidget *widget, const QColor &color);
// A one-pixel rule in the hairline colour, as wide as its layout makes it.
QFrame *hairline(QWidget *parent);
}

// A sheet's top bar: the title centred over the whole bar and one button at its trailing end. An
// empty space as wide as the button sits at the leading end, so the title stays centred.
// Create the title and the button as children of the bar, then place() them.
class SheetBar : public QWidget
{
public:
    SheetBar(const QMargins &margins, QWidget *parent);

    void place(QLabel *title, QAbstractButton *trailing);

private:
    QMargins m_margins;
};
