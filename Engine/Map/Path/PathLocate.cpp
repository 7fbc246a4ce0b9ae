// Point location: the exact walk of a path map's query graph and the search for the nearest
// trapezoid within 50 units.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/Path.h"

namespace {

// Finds the trapezoid a point lies in, or the closest one if it lies in none. PathLocatePoint
// first tries FindTrapezoid, which follows the side tests of the query graph to a sink, and on a
// miss tries FindBufferTrapezoid, which takes both branches near a dividing line and compares real
// distances; it then moves the point onto the trapezoid found. Both searches work on the
// locateStack of the PathState, and the second also on its nodeCache, so two searches must not run
// on one PathState at once.
const unsigned LOCATE_POP_LIMIT = 49999;
const float BUFFER = 50.0f;
const float BUFFER_SQ = 2500.0f;
const float INF = std::numeric_limits<float>::infinity();

// Positive when p lies to the left of the direction a to b. For a = (0, 10), b = (0, 0) and p =
// (1, 5) the result is 0 - 1 * -10 = 10, so along a side taken from top to bottom a larger x gives
// a positive value.
float Cross(const float p[2], float ax, float ay, float bx, float by) {
    return (p[1] - ay) * (bx - ax) - (p[0] - ax) * (by - ay);
}

float SegmentDistSq(const float p[2], float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float len = dx * dx + dy * dy;
    float t = 0;
    if (len > 0) {
        float recip = len;
        MathFastRecip(&recip);
        t = ((p[0] - ax) * dx + (p[1] - ay) * dy) * recip;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    float ex = ax + t * dx - p[0], ey = ay + t * dy - p[1];
    return ex * ex + ey * ey;
}

const PathMap *MapOf(PathState *path, const AgentPoint &point) {
    if (point.plane >= path->staticData->map.Count())
        return nullptr;
    return &path->staticData->map[point.plane];
}

// The nearest point of segment a..b to p, with squared distance.
void NearestOnSegment(const float p[2], float ax, float ay, float bx, float by, float out[2],
                      float *distSq) {
    const float a[2] = {ax, ay}, b[2] = {bx, by};
    float t = 0;
    *distSq = MathPointSegmentDistSqT2d(p, a, b, &t);
    out[0] = ax + t * (bx - ax);
    out[1] = ay + t * (by - ay);
}

}  // namespace

BOOL PathPointInTrapezoid(const float p[2], const PathTrapezoid *t) {
    // The horizontal edges are excluded, the slanted sides below are included. The negated form
    // also turns away a y that is not a number.
    if (!(t->yBottom < p[1] && p[1] < t->yTop))
        return FALSE;
    if (Cross(p, t->xLeftTop, t->yTop, t->xLeftBottom, t->yBottom) < 0)
        return FALSE;
    return Cross(p, t->xRightTop, t->yTop, t->xRightBottom, t->yBottom) <= 0;
}

float PathTrapezoidDistSq(const float p[2], const PathTrapezoid *t) {
    if (PathPointInTrapezoid(p, t))
        return 0;
    float best = SegmentDistSq(p, t->xLeftTop, t->yTop, t->xRightTop, t->yTop);
    best = std::min(best, SegmentDistSq(p, t->xRightTop, t->yTop, t->xRightBottom, t->yBottom));
    best = std::min(best, SegmentDistSq(p, t->xRightBottom, t->yBottom, t->xLeftBottom, t->yBottom));
    best = std::min(best, SegmentDistSq(p, t->xLeftBottom, t->yBottom, t->xLeftTop, t->yTop));
    return best;
}

float PathTurn(const float a[2], const float b[2]) {
    if ((a[0] == 0 && a[1] == 0) || (b[0] == 0 && b[1] == 0))
        return 0;
    float c = a[0] * b[1] - b[0] * a[1];
    if (-0.01f < c && c < 0.01f)
        return 0;
    // A small product can come from short vectors as well as from a small angle, so it is judged
    // again at unit length: (100, 0) with (1, 0.005) gives c = 0.5 but n near 0.005, and counts as
    // straight.
    if (-1 < c && c < 1) {
        float la = std::sqrt(a[0] * a[0] + a[1] * a[1]);
        float lb = std::sqrt(b[0] * b[0] + b[1] * b[1]);
        float n = (a[0] / la) * (b[1] / lb) - (b[0] / lb) * (a[1] / la);
        if (-0.01f < n && n < 0.01f)
            return 0;
    }
    return c;
}

const PathTrapezoid *FindTrapezoid(PathState *path, const AgentPoint &point) {
    const PathMap *map = MapOf(path, point);
    if (!map)
        return nullptr;
    const float p[2] = {point.x, point.y};
    TArray<const PathQueryNode *> &stack = path->locateStack;
    stack.SetCount(0);
    stack.Add(map->root);
    unsigned pops = 0;
    while (stack.Count()) {
        if (++pops > LOCATE_POP_LIMIT) {
            LogMsg(LOG_TYPE_PERF, "Path: FindTrapezoid loop count exceeded");
            stack.SetCount(0);
            return nullptr;
        }
        const PathQueryNode *node = stack.Pop();
        if (!node)
            continue;
        if (node->type == SINK_NODE) {
            stack.SetCount(0);
            return ((const PathSinkNode *)node)->trapezoid;
        }
        if (node->type == Y_NODE) {
            const PathYNode *y = (const PathYNode *)node;
            float d = p[1] - y->y;
            // A point level with the node is ordered by x; if that ties too, both children go on
            // the stack and child0 is popped first.
            if (d == 0)
                d = p[0] - y->x;
            if (d > 0) {
                stack.Add(y->child0);
            } else if (d < 0) {
                stack.Add(y->child1);
            } else {
                stack.Add(y->child1);
                stack.Add(y->child0);
            }
            continue;
        }
        ASSERT(node->type == X_NODE);
        const PathXNode *x = (const PathXNode *)node;
        float c = (p[1] - x->y) * x->dx - (p[0] - x->x) * x->dy;
        if (c < 0) {
            stack.Add(x->child0);
        } else if (c > 0) {
            stack.Add(x->child1);
        } else {
            // On the line itself both sides are tried, child1 first; child0 is left for when that
            // branch ends in a null child.
            stack.Add(x->child0);
            stack.Add(x->child1);
        }
    }
    return nullptr;
}

const PathTrapezoid *FindBufferTrapezoid(PathState *path, const AgentPoint &point) {
    const PathMap *map = MapOf(path, point);
    if (!map)
        return nullptr;
    ASSERT(path->nodeCache.Count() == 0);
    const float p[2] = {point.x, point.y};
    TArray<const PathQueryNode *> &stack = path->locateStack;
    stack.SetCount(0);
    stack.Add(map->root);
    const PathTrapezoid *best = nullptr;
    float bestDist = INF;
    unsigned pops = 0;
    while (stack.Count()) {
        if (++pops > LOCATE_POP_LIMIT) {
            LogMsg(LOG_TYPE_PERF, "Path: FindBufferTrapezoid loop count exceeded");
            best = nullptr;
            break;
        }
        const PathQueryNode *node = stack.Pop();
        // A node can be reached by several paths, and with both branches open that would multiply
        // the work; the cache lets each id through once.
        if (!node || !path->nodeCache.Add(node->id))
            continue;
        if (node->type == Y_NODE) {
            const PathYNode *y = (const PathYNode *)node;
            float d = p[1] - y->y;
            if (d <= BUFFER)
                stack.Add(y->child1);
            if (d >= -BUFFER)
                stack.Add(y->child0);
        } else if (node->type == X_NODE) {
            const PathXNode *x = (const PathXNode *)node;
            float c = (p[1] - x->y) * x->dx - (p[0] - x->x) * x->dy;
            float r = x->dx * x->dx + x->dy * x->dy;
            MathFastRecipSqrt(&r);
            // The signed distance from the dividing line in units, since r has become 1 / length
            // of (dx, dy). At s = 30 both children are searched, at s = 60 only child1.
            float s = c * r;
            if (s <= BUFFER)
                stack.Add(x->child0);
            if (s >= -BUFFER)
                stack.Add(x->child1);
        } else {
            ASSERT(node->type == SINK_NODE);
            const PathTrapezoid *t = ((const PathSinkNode *)node)->trapezoid;
            float d2 = PathTrapezoidDistSq(p, t);
            // Distance 0 cannot be beaten, so the search ends here. Otherwise the first of equally
            // near trapezoids wins, and one at 50 units or more is not taken.
            if (d2 == 0) {
                best = t;
                break;
            }
            if (d2 < bestDist && d2 < BUFFER_SQ) {
                best = t;
                bestDist = d2;
            }
        }
    }
    stack.SetCount(0);
    // Emptied on every way out of the loop, as the next search expects an empty cache.
    path->nodeCache.Clear();
    return best;
}

// On a miss out keeps the given position with a null trapezoid; on an exact hit the position is
// unchanged.
const PathTrapezoid *PathLocatePoint(PathState *path, const AgentPoint &point, AgentPoint *out) {
    *out = AgentPoint{point.x, point.y, point.plane, nullptr};
    const PathTrapezoid *t = FindTrapezoid(path, point);
    if (t) {
        out->trapezoid = t;
        return t;
    }
    t = FindBufferTrapezoid(path, point);
    if (!t)
        return nullptr;
    const float p[2] = {point.x, point.y};
    float best[2] = {point.x, point.y};
    float bestDist = INF;
    auto offer = [&](float ax, float ay, float bx, float by) {
        float q[2], d;
        NearestOnSegment(p, ax, ay, bx, by, q, &d);
        if (d < bestDist) {
            bestDist = d;
            best[0] = q[0];
            best[1] = q[1];
        }
    };
    offer(t->xLeftTop, t->yTop, t->xRightTop, t->yTop);
    offer(t->xLeftBottom, t->yBottom, t->xRightBottom, t->yBottom);
    // Sides between horizontal edges shrunk by 0.01 at both ends, so the point lands inside.
    float lt = t->xLeftTop, rt = t->xRightTop, lb = t->xLeftBottom, rb = t->xRightBottom;
    // An edge narrower than 0.02 is not shrunk, as its ends would pass each other.
    if (rt - lt >= 0.02f) {
        lt += 0.01f;
        rt -= 0.01f;
    }
    if (rb - lb >= 0.02f) {
        lb += 0.01f;
        rb -= 0.01f;
    }
    // For a square from (0, 0) to (100, 100) and the point (-20, 50), the top edge offers 400 +
    // 2500 = 2900 and the left side about 20.01 squared = 400.4, so the point becomes (0.01, 50).
    for (int side = 0; side < 2; ++side) {
        float ax = side == 0 ? rt : lt, bx = side == 0 ? rb : lb;
        float q[2], d;
        NearestOnSegment(p, ax, t->yTop, bx, t->yBottom, q, &d);
        q[1] = std::min(std::max(q[1], t->yBottom), t->yTop);
        if (d < bestDist) {
            bestDist = d;
            best[0] = q[0];
            best[1] = q[1];
        }
    }
    out->x = best[0];
    out->y = best[1];
    out->trapezoid = t;
    return t;
}
