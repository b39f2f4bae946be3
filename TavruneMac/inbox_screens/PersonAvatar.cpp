/*
 * Draws a circular portrait in a fixed square widget, from a photo when a usable one is set and
 * from the name otherwise. The setters store a value and ask for a repaint; changing the size also
 * resizes the square. Nothing is cached, so each paint works out the crop or the initials from the
 * current values.
 */
#include "inbox_screens/PersonAvatar.h"

#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <cmath>

PersonAvatar::PersonAvatar(const QString &name, const QColor &color, double size, std::optional<QImage> photo,
                           QWidget *parent)
    : QWidget(parent), m_name(name), m_color(color.isValid() ? color : Theme::blue()), m_size(size),
      m_photo(std::move(photo))
{
    AccessibleDecoration::hide(this);
    setAvatarSize(size);
}

// Cuts at grapheme boundaries, so an accented letter or a joined emoji built from several code
// units stays whole. "Anna Maria Lopez" gives "AM", and an empty name gives an empty string.
QString PersonAvatar::initials(const QString &name)
{
    QString result;
    int taken = 0;
    for (const QString &piece : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (taken == 2)
            break;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
        const qsizetype end = finder.toNextBoundary();
        result += piece.left(end > 0 ? end : piece.size());
        ++taken;
    }
    return result;
}

void PersonAvatar::setName(const QString &name)
{
    m_name = name;
    update();
}

void PersonAvatar::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void PersonAvatar::setAvatarSize(double size)
{
    m_size = size;
    // Rounded up so that a fractional circle fits: 42.5 gives a 43 pixel square.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    update();
}

void PersonAvatar::setPhoto(std::optional<QImage> photo)
{
    m_photo = std::move(photo);
    update();
}

QSize PersonAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void PersonAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addEllipse(circle);

    // A null image falls through to the initials, which also keeps its zero size out of the
    // divisions below.
    if (m_photo && !m_photo->isNull()) {
        // Fill the circle keeping the aspect ratio; the overflow is cropped.
        const QSizeF source = m_photo->size();
        // The larger ratio covers the circle on both axes. A 300 by 200 photo at size 42 takes
        // 0.21, is drawn 63 by 42, and starts at x -10.5 so both sides lose the same amount.
        const double scale = std::max(m_size / source.width(), m_size / source.height());
        const QSizeF drawn = source * scale;
        const QRectF target((m_size - drawn.width()) / 2, (m_size - drawn.height()) / 2, drawn.width(), drawn.height());
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target, *m_photo);
        // Drops the clip, which would otherwise cut off the ring's outer half.
        painter.restore();
    } else {
        QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
        gradient.setColorAt(0, Theme::withOpacity(m_color, 0.08));
        gradient.setColorAt(1, Theme::withOpacity(m_color, 0.18));
        painter.fillPath(clip, gradient);
        QFont font = Typography::body(initialsFontSize(m_size), Typography::TextStyle::Body);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(m_color);
        painter.drawText(circle, Qt::AlignCenter, initials(m_name));
    }
    // The ring: width 2, white at 0.9, centred on the circle's edge.
    painter.setPen(QPen(Theme::withOpacity(Qt::white, 0.9), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}
