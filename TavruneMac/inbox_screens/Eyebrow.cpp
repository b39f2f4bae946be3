/*
 * Sets up a small letter-spaced label that stores its text already upper-cased, so text() returns
 * the capitals and not the string it was given.
 */
#include "inbox_screens/Eyebrow.h"

#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

Eyebrow::Eyebrow(const QString &text, QWidget *parent) : QLabel(parent)
{
    QFont font = Typography::body(11, Typography::TextStyle::Caption2);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.7);
    setFont(font);
    Theme::setTextColor(this, Theme::muted());
    setEyebrowText(text);
}

void Eyebrow::setEyebrowText(const QString &text)
{
    setText(text.toUpper());
}
