#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <vector>

// The thread behind the inbox: a straight line down the middle for nothing outstanding,
// winding into a tightening spiral as the count grows.
class InboxThread {
public:
    static constexpr int segments = 640;

    explicit InboxThread(double outstanding = 0) : outstanding(outstanding) {}

    // How straight the thread is, exp(-m/5), and how many turns it makes, at most 10,
    // for the count clamped to 0 or more (not-a-number counts as 0).
    static double straightness(double outstanding);
    static double turns(double outstanding);

    // The 641 points of the open path in `rect`.
    std::vector<QPointF> points(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;

    double outstanding;
};
