#pragma once

#include <QPainterPath>
#include <QRectF>

// Rounded shapes of the components: rounded rectangles whose corners ease into the
// straight edges (continuous curvature) and capsules.
namespace ContinuousShape {
QPainterPath roundedRect(const QRectF &rect, double radius);
// Fully rounded ends: the corner radius is half the shorter side.
QPainterPath capsule(const QRectF &rect);
}
