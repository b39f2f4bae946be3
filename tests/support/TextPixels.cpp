/*
 * Works out text and background colours by counting the pixels of a widget rendered off screen,
 * with helpers to blend and compare colours.
 */
#include "TextPixels.h"

#include <QImage>
#include <QWidget>
#include <map>

namespace TextPixels {

Sample sample(QWidget *host, const QRect &area)
{
    constexpr int scale = 4;
    QImage image(host->size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    host->render(&image);
    // Image pixels are four times the widget's coordinates: an area at (10, 5) of 20 by 8 becomes
    // (40, 20) of 80 by 32.
    const QRect pixels(area.topLeft() * scale, area.size() * scale);
    std::map<QRgb, int> counts;
    // QRect's bottom and right are the last pixels inside, hence the inclusive bounds.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.rect().contains(x, y))
                ++counts[image.pixel(x, y)];
    QRgb background = qRgb(255, 255, 255);
    int most = -1;
    for (const auto &[rgb, n] : counts)
        if (n > most)
            most = n, background = rgb;
    QRgb ink = background;
    // Starting at -1 lets an area of one colour give that colour as ink too.
    int farthest = -1;
    for (const auto &[rgb, n] : counts) {
        const int d = std::abs(qRed(rgb) - qRed(background)) + std::abs(qGreen(rgb) - qGreen(background))
            + std::abs(qBlue(rgb) - qBlue(background));
        if (d > farthest)
            farthest = d, ink = rgb;
    }
    return {QColor(background), QColor(ink)};
}

QRect areaOf(QWidget *host, QWidget *child) { return QRect(child->mapTo(host, QPoint(0, 0)), child->size()); }

QColor over(const QColor &top, const QColor &bottom)
{
    // Half-transparent black over white gives 0 * 0.5 + 1 * 0.5 = 0.5 per channel, an opaque mid
    // grey.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

}   // namespace TextPixels
