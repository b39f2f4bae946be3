#pragma once

#include <QColor>
#include <QRect>

class QWidget;

// Reads the colour text is painted in: renders a widget on white at four times its size
// and, inside an area of it, takes the most common colour as the background and the pixel
// farthest from it as the ink (the solid core of a glyph, at that scale fully covered).
namespace TextPixels {
struct Sample {
    QColor background;
    QColor ink;
};
Sample sample(QWidget *host, const QRect &area);
// The area a child widget covers, in the host's coordinates.
QRect areaOf(QWidget *host, QWidget *child);
// `top` (maybe translucent) laid over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom);
// The largest difference of one channel.
int distance(const QColor &a, const QColor &b);
}
