#include "inbox_screens/ContentButton.h"

#include "inbox_screens/Theme.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
class FocusRing final : public QWidget {
public:
    FocusRing(QWidget *parent, const double *radius) : QWidget(parent), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), *m_radius, *m_radius);
        p.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.75), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

private:
    const double *m_radius;
};
} // namespace

ContentButton::ContentButton(QWidget *parent) : QAbstractButton(parent)
{
    m_ring = new FocusRing(this, &m_radius);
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

void ContentButton::paintEvent(QPaintEvent *) {}

void ContentButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    m_ring->setGeometry(rect());
    m_ring->raise();
    m_ring->show();
}

void ContentButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    m_ring->hide();
}

void ContentButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    m_ring->setGeometry(rect());
}

void ContentButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
