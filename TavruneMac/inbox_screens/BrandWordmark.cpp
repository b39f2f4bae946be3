/*
 * Renders an SVG from the resources, recolours it and draws it centred in the widget. The height
 * is the one setting: the fixed widget size and the painted frame both follow from it through
 * frameFor(). Each paint renders afresh at the current device pixel ratio.
 */
#include "inbox_screens/BrandWordmark.h"

#include "inbox_screens/Theme.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

BrandWordmark::BrandWordmark(double height, QWidget *parent) : QWidget(parent), m_height(height)
{
    setAccessibleName(QStringLiteral("Tavrune"));
    setWordmarkHeight(height);
}

QImage BrandWordmark::templateImage(const QString &name, const QColor &color, QSizeF size, double devicePixelRatio)
{
    QSvgRenderer renderer(QStringLiteral(":/brand/%1.svg").arg(name));
    // The default height of 30 gives a frame of about 87.17 by 30, which at a ratio of 2 becomes
    // 174 by 60 pixels. A size that rounds to nothing yields a null image.
    const QSize pixels(int(std::lround(size.width() * devicePixelRatio)), int(std::lround(size.height() * devicePixelRatio)));
    if (!renderer.isValid() || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fit the artwork inside the frame, keeping its own aspect ratio.
    QSizeF art = renderer.viewBoxF().size();
    if (art.isEmpty())
        art = pixels;
    const QSizeF fitted = art.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2),
                                     fitted));
    // A template: only the shape counts; it takes the given colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the colour by the alpha already painted, so soft edges survive while the
    // artwork's own colours are lost.
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set only after painting: set earlier, it would make the painter scale coordinates that are
    // already in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void BrandWordmark::setWordmarkHeight(double height)
{
    m_height = height;
    setFixedSize(sizeHint());
    update();
}

QSize BrandWordmark::sizeHint() const
{
    const QSizeF frame = frameFor(m_height);
    return {int(std::lround(frame.width())), int(std::lround(frame.height()))};
}

void BrandWordmark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF frame = frameFor(m_height);
    const QImage image = templateImage(QStringLiteral("BrandWordmark"), Theme::ink(), frame, devicePixelRatioF());
    const QRectF target((width() - frame.width()) / 2, (height() - frame.height()) / 2, frame.width(), frame.height());
    painter.drawImage(target, image);
}
