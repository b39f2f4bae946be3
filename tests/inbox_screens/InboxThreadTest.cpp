/*
 * Tests the curve behind the inbox and the widget that paints it. InboxThread turns an outstanding
 * count into 641 points inside a rectangle: a straight line at zero, more tangled as the count
 * grows, up to a cap. Atmosphere places that curve in its own area and animates between counts.
 * The curve is checked by its numbers, the widget by sampled pixels and by its animation state.
 */
#include "inbox_screens/Atmosphere.h"
#include "inbox_screens/InboxThread.h"

#include <QAccessible>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Centre x is 10 + 300 / 2 = 160. The offset origin makes a curve that ignores the rectangle's
// position fail.
const QRectF kArea(10, 20, 300, 500);

TEST(InboxThreadTest, NothingOutstandingIsAStraightCentredLine)
{
    // Negative and NaN counts must behave like zero. NaN fails every ordered comparison, so a
    // clamp has to be written with that in mind.
    for (double count : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(count);
        const auto points = InboxThread(count).points(kArea);
        // 641 points make 640 equal steps, so index 320 is the exact middle. The line runs from y
        // = 40 to y = 500 with its middle at 270.
        ASSERT_EQ(points.size(), 641u);
        for (const QPointF &p : points)
            EXPECT_NEAR(p.x(), 160, 1e-9);
        EXPECT_NEAR(points.front().y(), 20 + 0.04 * 500, 1e-9);
        EXPECT_NEAR(points.back().y(), 20 + 0.96 * 500, 1e-9);
        EXPECT_NEAR(points[320].y(), 20 + 0.5 * 500, 1e-9);
    }
}

TEST(InboxThreadTest, StraightnessAndTurnsFollowTheCount)
{
    struct Case {
        double count, straightness, turns;
    };
    // Straightness is exp(-count / 5) and turns are 1 + 1.45 * log2(count + 1), at most 10. A
    // count of 3 gives 1 + 1.45 * 2 = 3.9; the cap is reached at about 72.87.
    const std::vector<Case> cases = {
        {0, 1.0, 1.0}, {1, std::exp(-0.2), 2.45}, {3, std::exp(-0.6), 3.9}, {5, 0.3679, 1.45 * std::log2(6) + 1},
        {10, 0.1353, 6.0162}, {72.87, std::exp(-72.87 / 5), 10.0}, {500, 0.0, 10.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_NEAR(InboxThread::straightness(c.count), c.straightness, 1e-4);
        EXPECT_NEAR(InboxThread::turns(c.count), c.turns, 1e-3);
    }
}

// Both counts are past the cap on turns, and the straightness left at 73 is below 0.000001, so the
// two curves agree within the tolerance.
TEST(InboxThreadTest, LargeCountsDrawTheSameCappedTangle)
{
    const auto a = InboxThread(73).points(kArea);
    const auto b = InboxThread(500).points(kArea);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x(), b[i].x(), 1e-3);
        EXPECT_NEAR(a[i].y(), b[i].y(), 1e-3);
    }
    // Both start at the top centre, lowered by 4 % of the height.
    EXPECT_NEAR(a.front().x(), 160, 1e-9);
    EXPECT_NEAR(a.front().y(), 20 + 0.04 * 500, 1e-6);
}

TEST(InboxThreadTest, PathIsOpenWithEveryPoint)
{
    const QPainterPath path = InboxThread(7).path(kArea);
    // One move and 640 lines. Closing the path would add an element and join the ends.
    EXPECT_EQ(path.elementCount(), 641);
    EXPECT_NE(path.elementAt(0), path.elementAt(640));
}

// Renders without showing the widget. A new QImage is uninitialised, so the pixel checks depend on
// every pixel being painted.
QImage shoot(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    w.render(&image);
    return image;
}

TEST(AtmosphereTest, NoCountIsPlainWhiteAndZeroIsTheCentreLine)
{
    Atmosphere none;
    none.resize(200, 400);
    const QImage white = shoot(none);
    for (int y = 0; y < white.height(); y += 7)
        for (int x = 0; x < white.width(); x += 7)
            ASSERT_EQ(white.pixel(x, y), qRgb(255, 255, 255));

    Atmosphere zero(0);
    zero.resize(200, 400);
    // Insets of 8 at the sides and 95 at top and bottom in a 200 by 400 widget put the centre line
    // at x = 100.
    EXPECT_EQ(zero.threadRect(), QRectF(8, 95, 184, 210));
    const QImage line = shoot(zero);
    EXPECT_NE(line.pixel(100, 200), qRgb(255, 255, 255));
    EXPECT_EQ(line.pixel(60, 200), qRgb(255, 255, 255));
    EXPECT_EQ(line.pixel(100, 60), qRgb(255, 255, 255)); // above the inset area
}

TEST(AtmosphereTest, CountChangesAnimateUnlessReduceMotion)
{
    Atmosphere moving(2);
    moving.setReduceMotion(false);
    moving.setOutstandingCount(12);
    EXPECT_TRUE(moving.animating());
    // The target is already 12, but no event loop has run, so the drawn value is still the old
    // one.
    EXPECT_DOUBLE_EQ(moving.drawnOutstanding(), 2);

    Atmosphere still(2);
    still.setReduceMotion(true);
    still.setOutstandingCount(12);
    EXPECT_FALSE(still.animating());
    EXPECT_DOUBLE_EQ(still.drawnOutstanding(), 12);

    // Inserting or removing the thread is never animated.
    Atmosphere inserted;
    inserted.setReduceMotion(false);
    inserted.setOutstandingCount(5);
    EXPECT_FALSE(inserted.animating());
    EXPECT_DOUBLE_EQ(inserted.drawnOutstanding(), 5);

    // Turning reduce motion on mid-animation lands on the new shape.
    moving.setReduceMotion(true);
    EXPECT_FALSE(moving.animating());
    EXPECT_DOUBLE_EQ(moving.drawnOutstanding(), 12);
}

// The thread is decoration: clicks must reach the controls it lies behind, and screen readers
// should skip it.
TEST(AtmosphereTest, TakesNoClicksAndIsHiddenFromAccessibility)
{
    Atmosphere background(3);
    EXPECT_TRUE(background.testAttribute(Qt::WA_TransparentForMouseEvents));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&background);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().invisible);
}
}
