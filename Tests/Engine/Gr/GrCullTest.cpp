// The frustum's footprint on a grid, against the exact footprint: the convex hull of the five
// frustum points in x-y, clipped to each row's slab in double.
#include "Engine/Gr/GrCull.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "Base/Rtl/Log.h"
#include "Tests/Engine/Gr/GrTransformFixture.h"

namespace {

class GrCullTest : public GrTransformTest {};

// The x range of the hull of the points within y0..y1; FALSE when the slab misses it. Every
// segment between two points lies in the hull, and the clipped hull's extremes are ends of such
// segments clipped to the slab.
bool ExactRow(const Coord3f *p, double y0, double y1, double *lo, double *hi) {
    *lo = 1e30;
    *hi = -1e30;
    // Starting j at i also visits each point by itself, as a segment of no length, so a corner
    // inside the slab counts on its own.
    for (int i = 0; i < 5; i++) {
        for (int j = i; j < 5; j++) {
            double ax = p[i].x, ay = p[i].y, bx = p[j].x, by = p[j].y;
            double t0 = 0, t1 = 1;
            double dy = by - ay;
            // A level segment never crosses the slab's edges and would divide by zero below. It
            // lies either wholly inside, where its full length counts, or wholly outside.
            if (dy == 0) {
                if (ay < y0 || ay > y1)
                    continue;
            } else {
                // These are the positions along the segment where it meets the two edges, in
                // either order, as the segment may run downwards. From (0, 0) to (10, 20) with the
                // slab 5 to 10 they are 0.25 and 0.5, giving x from 2.5 to 5.
                double ta = (y0 - ay) / dy, tb = (y1 - ay) / dy;
                t0 = std::max(t0, std::min(ta, tb));
                t1 = std::min(t1, std::max(ta, tb));
                // Equal ends are kept, so a segment that just touches the slab still counts.
                if (t0 > t1)
                    continue;
            }
            for (double t : {t0, t1}) {
                double x = ax + t * (bx - ax);
                *lo = std::min(*lo, x);
                *hi = std::max(*hi, x);
            }
        }
    }
    // If no segment met the slab, the starting values are still in place and lo stays above hi.
    return *lo <= *hi;
}

// Compares the footprint of the current view with ExactRow, so Camera must have been called first.
// The text in what names the case in failures.
void CheckAgainstExact(const float step[2], const char *what) {
    const Coord3f *p = GrViewState().points;
    int overall[4];
    // An empty range allows a null row array, which gives the overall bounds first. They come as x
    // min, y min, x max, y max in cells, with the max ends exclusive.
    const int none[2] = {0, 0};
    GrCullGridFootprint(step, none, nullptr, overall);
    // Two extra rows on either side show that rows outside the footprint come back empty.
    const int range[2] = {overall[1] - 2, overall[3] + 2};
    int rows[64][2];
    // Must precede the second call, which writes one entry per row into the fixed array.
    ASSERT_LE(range[1] - range[0], 64);
    GrCullGridFootprint(step, range, rows, nullptr);
    for (int i = range[0]; i < range[1]; i++) {
        const int *row = rows[i - range[0]];
        double lo, hi;
        bool meets = ExactRow(p, (double)i * step[1], (double)(i + 1) * step[1], &lo, &hi);
        if (i < overall[1] || i >= overall[3]) {
            // At most the row's edge touches the footprint.
            EXPECT_FALSE(ExactRow(p, i * step[1] + 1e-3, (i + 1) * step[1] - 1e-3, &lo, &hi))
                << what << " row " << i;
            EXPECT_EQ(row[0], 0);
            EXPECT_EQ(row[1], 0);
            continue;
        }
        // Rounding can put a row inside the overall bounds although the exact footprint misses it,
        // and then there is no range to compare.
        if (!meets)
            continue;
        // The row must cover the exact range and may be at most one cell wider at each end. With a
        // step of 16 and an exact range of -20 to 37, the row may start at -2 or -3 and end at 3
        // or 4.
        EXPECT_LE(row[0] * (double)step[0], lo + 1e-3) << what << " row " << i;
        EXPECT_GE(row[1] * (double)step[0], hi - 1e-3) << what << " row " << i;
        EXPECT_GE(row[0], (int)std::floor(lo / step[0]) - 1) << what << " row " << i;
        EXPECT_LE(row[1], (int)std::ceil(hi / step[0]) + 1) << what << " row " << i;
    }
}

TEST_F(GrCullTest, RowsContainTheExactFootprintWithinACell) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(0, 1);
    // The steps differ, so mixing up x and y would show.
    const float step[2] = {16, 12};
    for (int i = 0; i < 200; i++) {
        float yaw = unit(rng) * 6.2831853f;
        // Positive pitch looks down, because dir.z is the negated sine. The range is -0.6 to 0.95
        // radians.
        float pitch = (unit(rng) * 1.55f - 0.6f);  // from looking a little up to nearly down
        Coord3f eye = {unit(rng) * 100 - 50, unit(rng) * 100 - 50, 5 + unit(rng) * 60};
        Coord3f dir = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                       -std::sin(pitch)};
        Coord3f target = {eye.x + dir.x, eye.y + dir.y, eye.z + dir.z};
        // These are half sizes of the view rectangle at the far distance, which is the last
        // argument of Camera.
        float w = 20 + unit(rng) * 60, h = w * (0.4f + unit(rng) * 0.6f);
        const float rect[4] = {-w, -h, w, h};
        Camera(eye, target, {0, 0, 1}, rect, 100 + unit(rng) * 100);
        CheckAgainstExact(step, ("camera " + std::to_string(i)).c_str());
    }
}

TEST_F(GrCullTest, StraightDownUsesTheFarEdges) {
    const float rect[4] = {-40, -30, 40, 30}, step[2] = {10, 10};
    Camera({0, 0, 50}, {0, 0, 0}, {0, 1, 0}, rect, 50);
    int overall[4];
    int rows[8][2];
    const int range[2] = {-4, 4};
    GrCullGridFootprint(step, range, rows, overall);
    // The far plane lies on the ground 50 below the eye, so the rectangle is the footprint itself:
    // 40 / 10 gives 4 cells each way in x and 30 / 10 gives 3 in y.
    EXPECT_EQ(std::vector<int>(overall, overall + 4), (std::vector<int>{-4, -3, 4, 3}));
    EXPECT_EQ(rows[0][0], 0);  // row -4 lies below
    EXPECT_EQ(rows[0][1], 0);
    // Entry i holds row i - 4, so these are rows -3 to 2, which the rectangle spans at full width.
    for (int i = 1; i < 7; i++) {
        EXPECT_EQ(rows[i][0], -4) << i;
        EXPECT_EQ(rows[i][1], 4) << i;
    }
    EXPECT_EQ(rows[7][1], 0);  // row 3 lies above
    CheckAgainstExact(step, "down");
}

TEST_F(GrCullTest, HorizontalCameraKeepsToItsWedge) {
    const float rect[4] = {-50, -20, 50, 20}, step[2] = {10, 10};
    Camera({0, 0, 10}, {0, 1, 10}, {0, 0, 1}, rect, 100);
    int rows[10][2];
    const int range[2] = {0, 10};
    GrCullGridFootprint(step, range, rows, nullptr);
    // Row i spans y 10 i .. 10 (i + 1), where the wedge is |x| <= y / 2.
    for (int i = 0; i < 10; i++) {
        // The wedge is widest at the row's far edge. Row 4 reaches y = 50 and a half width of 25,
        // or 2.5 cells, so it must start at -3 or lower, and the next line allows no lower than
        // -3.
        EXPECT_LE(rows[i][0], -(i + 1) * 5 / 10.0) << i;
        EXPECT_GE(rows[i][0], -(i + 1) / 2 - 1) << i;
        // The camera looks along x = 0, so both sides must round outwards alike.
        EXPECT_EQ(rows[i][0], -rows[i][1]) << i;
    }
    CheckAgainstExact(step, "horizontal");
    // Rows wholly beyond the footprint are empty.
    const int beyond[2] = {20, 23};
    // The array still holds the wedge from the call above, so zeros here also prove that empty
    // rows are written and not skipped.
    GrCullGridFootprint(step, beyond, rows, nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rows[i][0] | rows[i][1], 0);
}

TEST_F(GrCullTest, AViewAlongItsUpVectorStaysFinite) {
    // Straight down with up along the view, and a camera sitting on its target.
    const float rect[4] = {-40, -30, 40, 30}, step[2] = {192, 192};
    // An up vector along the view has no sideways part, and an eye on its target gives no
    // direction at all. Plain normalising would divide by zero in both situations.
    struct Case {
        Coord3f eye, target, up;
    } cases[] = {
        {{0, 0, -2000}, {0, 0, 0}, {0, 0, -1}},
        {{5, 7, 300}, {5, 7, 0}, {0, 0, 1}},
        {{1, 2, 3}, {1, 2, 3}, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        Camera(c.eye, c.target, c.up, rect, 3000);
        const Coord3f *p = GrViewState().points;
        for (int i = 0; i < 5; i++)
            ASSERT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].y) && std::isfinite(p[i].z))
                << c.eye.z << " point " << i;
        CheckAgainstExact(step, "vertical");
    }
}

TEST_F(GrCullTest, ABrokenViewCoversNothingAndIsLogged) {
    const float step[2] = {10, 10}, nan = std::nanf("");
    const float rows3[3][4] = {{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float huge[3][4] = {{1e30f, 0, 0, 0}, {0, 1e30f, 0, 0}, {0, 0, 1, 0}};
    const float rect[4] = {-40, -30, 40, 30};
    // One matrix brings in a NaN, the other finite values so large that the footprint cannot be
    // expressed in cells.
    for (const auto *m : {rows3, huge}) {
        LogQueue log = LogQueueCreate(0);
        // Sets a good view afresh each time, so that the second matrix does not multiply onto the
        // NaN left by the first.
        Camera({0, 0, 50}, {0, 0, 0}, {0, 1, 0}, rect, 50);
        GrTransformMultiply(GR_TRANSFORM_VIEW, m[0], m[1], m[2]);
        // Starting from ones shows that the call itself writes the zeros.
        int overall[4] = {1, 1, 1, 1}, rows[2][2] = {{1, 1}, {1, 1}};
        const int range[2] = {0, 2};
        GrCullGridFootprint(step, range, rows, overall);
        EXPECT_EQ(std::vector<int>(overall, overall + 4), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(rows[0][0] | rows[0][1] | rows[1][0] | rows[1][1], 0);
        bool logged = false;
        unsigned severity;
        // Reads until the queue is empty, since the expected line need not be the first.
        while (const char16_t *text = LogQueueRead(log, &severity))
            logged |= std::u16string(text).find(u"GrCull: view footprint") != std::u16string::npos;
        EXPECT_TRUE(logged);
        LogQueueDestroy(log);
    }
}

TEST_F(GrCullTest, MisuseIsFatal) {
    const float step[2] = {10, 10}, flat[2] = {0, 10};
    const int range[2] = {0, 2}, empty[2] = {3, 3};
    int overall[4];
    // Null rows are accepted for an empty range, as CheckAgainstExact uses them, but not for one
    // with two rows to fill.
    EXPECT_EXIT(GrCullGridFootprint(step, range, nullptr, overall), testing::ExitedWithCode(1),
                "horzLineData \\|\\| \\(horzLineRange.min == horzLineRange.max\\)");
    EXPECT_EXIT(GrCullGridFootprint(step, empty, nullptr, nullptr), testing::ExitedWithCode(1),
                "horzLineData \\|\\| overallBounds");
    // Everything but the zero x step is valid here, so the step check must be the one that stops.
    EXPECT_EXIT(GrCullGridFootprint(flat, empty, nullptr, overall), testing::ExitedWithCode(1),
                "gridStep.x > 0");
}

}  // namespace
