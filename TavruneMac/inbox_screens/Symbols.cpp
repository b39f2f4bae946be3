/*
 * Turns a symbol name into a tinted picture. paint() works out the square and the pixel ratio,
 * image() answers from its cache or reads the SVG resource, and render() recolours that text and
 * rasterises it. The cache is shared by all callers, has no lock and drops no entries while the
 * program runs.
 */
#include "inbox_screens/Symbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace {
QString weightFolder(Symbols::Weight weight)
{
    switch (weight) {
    case Symbols::Weight::Thin: return QStringLiteral("thin");
    case Symbols::Weight::Light: return QStringLiteral("light");
    case Symbols::Weight::Regular: break;
    }
    return QStringLiteral("regular");
}

// The line-drawn set (24-unit grid, width 2) is thinned to match the other set's weights.
QByteArray strokeWidthFor(Symbols::Weight weight)
{
    switch (weight) {
    case Symbols::Weight::Thin: return "0.75";
    case Symbols::Weight::Light: return "1.1";
    case Symbols::Weight::Regular: break;
    }
    return "1.5";
}
}

QString Symbols::resourcePath(const QString &name, Weight weight)
{
    // Both places are filled in one pass, so a percent sign in the name is not taken for a marker;
    // "moon" in Light gives :/symbols/light/moon.svg.
    return QStringLiteral(":/symbols/%1/%2.svg").arg(weightFolder(weight), name);
}

bool Symbols::has(const QString &name, Weight weight)
{
    return !name.isEmpty() && QFile::exists(resourcePath(name, weight));
}

double Symbols::boxSize(double fontSize)
{
    return fontSize * 1.2;
}

QImage Symbols::render(QByteArray svg, const QColor &color, int pixels, Weight weight)
{
    // The SVG text takes a plain #rrggbb without alpha; the colour's opacity is applied by the
    // painter below.
    QColor opaque = color;
    opaque.setAlpha(255);
    svg.replace("currentColor", opaque.name(QColor::HexRgb).toLatin1());
    // Only this exact attribute text is replaced, so icons drawn without it keep their shapes in
    // every weight.
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + strokeWidthFor(weight) + "\"");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

QImage Symbols::image(const QString &name, const QColor &color, double side, Weight weight, double devicePixelRatio)
{
    const int pixels = int(std::lround(side * devicePixelRatio));
    // The colour goes in with its alpha, so two opacities of one colour are cached apart.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, weightFolder(weight)).arg(color.rgba()).arg(pixels);
    static QHash<QString, QImage> cache; // screens draw on the main thread only
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QImage result;
    QFile file(resourcePath(name, weight));
    if (file.open(QIODevice::ReadOnly)) {
        result = render(file.readAll(), color, pixels, weight);
        result.setDevicePixelRatio(devicePixelRatio);
    }
    // A missing icon is stored too, as a null image, so its file is tried once per key and not at
    // every repaint.
    cache.insert(key, result);
    return result;
}

void Symbols::paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &color, Weight weight)
{
    const double side = std::min(box.width(), box.height());
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage icon = image(name, color, side, weight, ratio);
    if (icon.isNull())
        return;
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // Drawing into a rectangle fixes the size whatever the pixel count: a side of 16.3 at ratio 1
    // is rendered at 16 pixels and stretched to 16.3.
    painter.drawImage(target, icon);
}
