#include "inbox_screens/ContinuousShape.h"

#include <algorithm>

namespace ContinuousShape {
QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner starts 1.28 r from the vertex and is one cubic whose handles sit on the
    // edges, which avoids the curvature jump of a circular arc; capped at half a side.
    const double reach = std::min({r * 1.28, rect.width() / 2, rect.height() / 2});
    const double handle = reach * 0.36;
    const double l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(rt - reach, t);
    path.cubicTo(rt - handle, t, rt, t + handle, rt, t + reach);
    path.lineTo(rt, b - reach);
    path.cubicTo(rt, b - handle, rt - handle, b, rt - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + handle, b, l, b - handle, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + handle, l + handle, t, l + reach, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}
}
