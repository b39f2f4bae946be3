/*
 * Samples a curve that is a straight vertical line at a count of zero and winds into a spiral as
 * the count grows; path() joins the samples with line segments.
 */
#include "inbox_screens/InboxThread.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
double clampedCount(double outstanding)
{
    // NaN fails every comparison, so it needs its own test.
    return (std::isnan(outstanding) || outstanding < 0) ? 0.0 : outstanding;
}
}

double InboxThread::straightness(double outstanding)
{
    // 0 gives 1, and 5 gives about 0.37.
    return std::exp(-clampedCount(outstanding) / 5.0);
}

double InboxThread::turns(double outstanding)
{
    // 0 gives 1 turn, 7 gives 5.35, and the cap of 10 is reached from about 73.
    return std::min(1.45 * std::log2(clampedCount(outstanding) + 1.0) + 1.0, 10.0);
}

std::vector<QPointF> InboxThread::points(const QRectF &rect) const
{
    const double e = straightness(outstanding);
    const double n = turns(outstanding);
    std::vector<QPointF> result;
    result.reserve(segments + 1);
    for (int i = 0; i <= segments; ++i) {
        const double t = double(i) / segments;
        const double r = 0.46 * (1.0 - 0.88 * t);
        const double theta = 2.0 * std::numbers::pi * n * t - std::numbers::pi / 2.0;
        // e blends the two shapes: at 1 the spiral term vanishes and x stays centred.
        const double x = rect.x() + rect.width() * (0.5 + (1.0 - e) * r * std::cos(theta));
        const double y = rect.y() + rect.height() * (e * (0.04 + 0.92 * t) + (1.0 - e) * (0.5 + r * std::sin(theta)));
        result.emplace_back(x, y);
    }
    return result;
}

QPainterPath InboxThread::path(const QRectF &rect) const
{
    const auto pts = points(rect);
    QPainterPath path(pts.front());
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    return path;
}
