/*
 * Gives a button the size of the layout inside it by passing each size query on to that layout.
 * Until a layout is set, the size is 40 by 40 and there is no height for width.
 */
#include "inbox_screens/ContentButton.h"

#include "inbox_screens/FocusRing.h"

#include <QLayout>

ContentButton::ContentButton(QWidget *parent) : QAbstractButton(parent)
{
    FocusRing::attach(this, FocusRing::Shape::Rounded, kDefaultRadius);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize ContentButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(40, 40);
}

QSize ContentButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(40, 40);
}

bool ContentButton::hasHeightForWidth() const
{
    return layout() && layout()->hasHeightForWidth();
}

int ContentButton::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

// QAbstractButton requires this method; the children and the ring paint themselves.
void ContentButton::paintEvent(QPaintEvent *) {}

// The constructor attached a ring, so one is found here.
void ContentButton::setFocusRadius(double radius) { FocusRing::of(this)->setShape(FocusRing::Shape::Rounded, radius); }
