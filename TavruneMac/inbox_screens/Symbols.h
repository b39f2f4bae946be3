#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The symbols the screens ask for by name ("bubble.left", "checkmark.circle.fill", ...),
// drawn from the bundled icon sets in any colour. A name whose icon is not bundled draws
// nothing.
class Symbols {
public:
    enum class Weight { Thin, Light, Regular };

    // The resource holding the icon of a name in a weight.
    static QString resourcePath(const QString &name, Weight weight = Weight::Regular);
    static bool has(const QString &name, Weight weight = Weight::Regular);

    // The side of the square an icon occupies when set beside text of the given font size.
    static double boxSize(double fontSize);

    // The icon rendered into a square of `side` device-independent pixels at the given pixel
    // ratio, tinted `color` (its opacity included). Cached; null when the icon is absent.
    static QImage image(const QString &name, const QColor &color, double side, Weight weight = Weight::Regular,
                        double devicePixelRatio = 1.0);

    // Draws the icon centred in `box`, as large as the box's smaller side.
    static void paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &color,
                      Weight weight = Weight::Regular);

    // Renders SVG text tinted `color` into a square image; exposed for the icon-set quirks.
    static QImage render(QByteArray svg, const QColor &color, int pixels, Weight weight);
};
