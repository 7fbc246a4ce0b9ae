/*
 * Computes which ground grid cells the view frustum covers when seen along z. The frustum's five
 * corners give the overall cell rectangle; for single rows, its silhouette is reduced to a few
 * half-plane lines, and each row is clipped against them. Column and row ranges are half open, and
 * they are rounded outward so that partly covered cells are included.
 */
#include "Engine/Gr/GrCull.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned MAX_LINE_COUNT = 5;
constexpr float TOLERANCE = 0.1f;

// The frustum's edges: the planes meeting there, the end points, and per plane two points that
// bound the plane's span when it stands vertically.
struct Edge {
    u8 planeA, planeB;
    u8 p, q;
    // Used only for a plane whose normal has z = 0. A side plane has one corner besides the edge's
    // ends, so its index is repeated; plane 4 has two.
    u8 refA[2], refB[2];
};
// The frustum is a pyramid: point 0 is joined to points 1 to 4, which form the ring around plane
// 4.
constexpr Edge EDGES[8] = {
    {0, 1, 0, 1, {4, 4}, {2, 2}}, {1, 2, 0, 2, {1, 1}, {3, 3}}, {2, 3, 0, 3, {2, 2}, {4, 4}},
    {3, 0, 0, 4, {3, 3}, {1, 1}}, {0, 4, 1, 4, {0, 0}, {3, 2}}, {1, 4, 2, 1, {0, 0}, {4, 4}},
    {2, 4, 3, 2, {0, 0}, {1, 4}}, {3, 4, 4, 3, {0, 0}, {2, 1}},
};

float DistSq2d(const Coord3f &a, const Coord3f &b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// A vertical plane's edge is on the outline only when both its reference points lie within the
// edge's length of both ends.
BOOL SpansVerticalPlane(const Coord3f &p, const Coord3f &q, const Coord3f *points, const u8 ref[2]) {
    float len = DistSq2d(p, q);
    for (unsigned i = 0; i < 2; i++) {
        const Coord3f &r = points[ref[i]];
        if (DistSq2d(p, r) > len || DistSq2d(q, r) > len)
            return FALSE;
    }
    return TRUE;
}

// Outline lines {a, b, c}: inside where a x + b y + c <= 0.
unsigned BuildLines(const float (*planes)[4], const Coord3f *points, Coord3f lines[MAX_LINE_COUNT]) {
    unsigned count = 0;
    unsigned *lineCount = &count;
    for (const Edge &edge : EDGES) {
        const Coord3f &p = points[edge.p], &q = points[edge.q];
        if (p.x == q.x && p.y == q.y)
            continue;
        const float *na = planes[edge.planeA], *nb = planes[edge.planeB];
        // If both planes face up or both face down, the edge lies inside the outline. It is on the
        // silhouette when the normals' z signs differ or one is zero.
        if ((na[2] < 0 && nb[2] < 0) || (na[2] > 0 && nb[2] > 0))
            continue;
        if (na[2] == 0 && !SpansVerticalPlane(p, q, points, edge.refA))
            continue;
        if (nb[2] == 0 && !SpansVerticalPlane(p, q, points, edge.refB))
            continue;
        float a = p.y - q.y, b = q.x - p.x;
        // The scale cancels in the later division by a, so the row limits do not depend on an
        // exact root.
        float scale = a * a + b * b;
        MathFastRecipSqrt(&scale);
        a *= scale;
        b *= scale;
        // A line parallel to the x axis limits no x within a row; the overall row range already
        // cuts there.
        if (a == 0)
            continue;
        float c = -(a * p.x + b * p.y);
        // Face the line away from the two planes' outward normals.
        float sx = na[0] + nb[0], sy = na[1] + nb[1];
        float ex = q.x - p.x, ey = q.y - p.y;
        // Afterwards (a, b) points to the same side of the edge as the summed normals, so the
        // expression grows outward. For p = (0, 0), q = (0, 2) and a sum of (1, 0), a starts at -1
        // and is flipped to 1, leaving x <= 0 inside.
        if ((sx * ey - sy * ex > 0) != (a * ey - b * ex > 0)) {
            a = -a;
            b = -b;
            c = -c;
        }
        // Edges that project to the very same line take one place. Five projected corners have an
        // outline of at most five sides, which is what the array holds.
        BOOL present = FALSE;
        for (unsigned i = 0; i < count; i++)
            present |= lines[i].x == a && lines[i].y == b && lines[i].z == c;
        if (present)
            continue;
        ASSERT(*lineCount < MAX_LINE_COUNT);
        lines[count++] = {a, b, c};
    }
    return count;
}

}  // namespace

// Either output may be null, but not both; without row data the row range must be empty.
void GrCullGridFootprint(const float pGridStep[2], const int pHorzLineRange[2], int (*horzLineData)[2],
                         int overallBounds[4]) {
    const struct {
        float x, y;
    } gridStep = {pGridStep[0], pGridStep[1]};
    const struct {
        int min, max;
    } horzLineRange = {pHorzLineRange[0], pHorzLineRange[1]};
    ASSERT(gridStep.x > 0);
    ASSERT(gridStep.y > 0);
    ASSERT(horzLineData || (horzLineRange.min == horzLineRange.max));
    ASSERT(horzLineData || overallBounds);

    const float (*planes)[4];
    const Coord3f *points;
    GrViewGetCorners(GrTransformGetViewObject(), &planes, &points);

    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (unsigned i = 1; i < 5; i++) {
        minX = points[i].x < minX ? points[i].x : minX;
        maxX = points[i].x > maxX ? points[i].x : maxX;
        minY = points[i].y < minY ? points[i].y : minY;
        maxY = points[i].y > maxY ? points[i].y : maxY;
    }
    const float recipX = 1 / gridStep.x, recipY = 1 / gridStep.y;
    // A broken view (not finite, or beyond the cell range) covers nothing rather than stopping.
    const float limit = 0x001FFFFF - 1;
    const float scaled[4] = {minX * recipX, minY * recipY, maxX * recipX, maxY * recipY};
    for (float v : scaled) {
        // Written as a negated range test so that NaN is refused too, before the conversion to
        // int.
        if (v >= -limit && v <= limit)
            continue;
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GrCull: view footprint (%f, %f)..(%f, %f) refused", (double)minX,
                        (double)minY, (double)maxX, (double)maxY);
        for (int i = horzLineRange.min; horzLineData && i < horzLineRange.max; i++)
            horzLineData[i - horzLineRange.min][0] = horzLineData[i - horzLineRange.min][1] = 0;
        for (unsigned i = 0; overallBounds && i < 4; i++)
            overallBounds[i] = 0;
        return;
    }
    const int overall[4] = {MathFloorToInt(minX * recipX), MathFloorToInt(minY * recipY),
                            MathCeilToInt(maxX * recipX), MathCeilToInt(maxY * recipY)};

    if (horzLineData) {
        Coord3f lines[MAX_LINE_COUNT];
        unsigned lineCount = BuildLines(planes, points, lines);
        for (int i = horzLineRange.min; i < horzLineRange.max; i++) {
            int *row = horzLineData[i - horzLineRange.min];
            if (i < overall[1] || i >= overall[3]) {
                row[0] = row[1] = 0;
                continue;
            }
            float y0 = (float)i * gridStep.y, y1 = y0 + gridStep.y;
            float x0 = minX, x1 = maxX;
            for (const Coord3f *curr = lines; curr != lines + lineCount; curr++) {
                ASSERT(curr->x);
                // Picks the edge of the row where the line is least strict, so no touched cell is
                // lost. For x + y - 10 <= 0 and a row from y = 2 to 3, y = 2 gives x <= 8, where y
                // = 3 would give 7.
                float y = curr->y > 0 ? y0 : y1;
                float x = (-curr->y * y - curr->z) / curr->x;
                // A negative a makes the line a lower limit for x, a positive one an upper limit;
                // the tightest of each remains.
                if (curr->x < 0)
                    x0 = x > x0 ? x : x0;
                else
                    x1 = x < x1 ? x : x1;
            }
            // Where a row barely touches a corner, rounding can make the limits cross slightly.
            ASSERT(x1 + TOLERANCE >= x0);
            // With a step of 2, limits 3 and 7 become 1 and 4, which covers cells 1 to 3.
            row[0] = MathFloorToInt(x0 * recipX);
            row[1] = MathCeilToInt(x1 * recipX);
        }
    }
    if (overallBounds)
        for (unsigned i = 0; i < 4; i++)
            overallBounds[i] = overall[i];
}
