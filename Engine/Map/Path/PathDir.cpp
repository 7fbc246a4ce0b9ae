// The directional walk's advance: from a point along a direction through the trapezoids, across
// open edges and portals, until the distance is used up or a wall is met.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"

namespace {

enum : u32 {
    EDGE_TOP    = 0,
    EDGE_RIGHT  = 1,
    EDGE_BOTTOM = 2,
    EDGE_LEFT   = 3,
    EDGES       = 4,
    EDGE_NONE   = 4,
};

const u32 OPPOSITE[EDGES] = {EDGE_BOTTOM, EDGE_LEFT, EDGE_TOP, EDGE_RIGHT};
const unsigned CROSSING_LIMIT = 500;
const float INF = std::numeric_limits<float>::infinity();

// Logged once per process: later failures of a bound are silent.
BOOL s_boundLogged;

struct Edge {
    float x, y, dx, dy;
};

struct Barrier {
    float x0, y0, x1, y1;
    u32 edge;
    u32 map;
    const PathTrapezoid *trapezoid;
};

struct Walker {
    PathState *path;
    Barrier barrier;
    float remaining;
    float dir[2];
    Edge edges[EDGES];
    u32 exitEdge;
    u32 map;
    AgentPoint *begin;
    AgentPoint *write;
    AgentPoint *end;
    AgentPoint start;
    float pos[2];
    const PathTrapezoid *trapezoid;
};

enum class Cross { WALL, CROSSED };

void ComputeEdges(Walker *w) {
    const PathTrapezoid *t = w->trapezoid;
    w->edges[EDGE_TOP] = {t->xLeftTop, t->yTop, t->xRightTop - t->xLeftTop, 0};
    w->edges[EDGE_RIGHT] = {t->xRightTop, t->yTop, t->xRightBottom - t->xRightTop,
                            t->yBottom - t->yTop};
    w->edges[EDGE_BOTTOM] = {t->xRightBottom, t->yBottom, t->xLeftBottom - t->xRightBottom, 0};
    w->edges[EDGE_LEFT] = {t->xLeftBottom, t->yBottom, t->xLeftTop - t->xLeftBottom,
                           t->yTop - t->yBottom};
}

void LogBound(const Walker *w, unsigned bound) {
    if (s_boundLogged)
        return;
    s_boundLogged = TRUE;
    LogMsg(LOG_TYPE_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d",
           (int)MsMapGetMissionId(), std::bit_cast<u32>(w->start.x), std::bit_cast<u32>(w->start.y),
           (int)w->start.plane, std::bit_cast<u32>(w->dir[0]), std::bit_cast<u32>(w->dir[1]), bound);
}

void Emit(Walker *w) {
    AgentPoint point{w->pos[0], w->pos[1], w->map, w->trapezoid};
    if (w->write > w->begin) {
        AgentPoint *last = w->write - 1;
        if (last->x == point.x && last->y == point.y) {
            if (last->plane != point.plane)
                *last = point;
            return;
        }
    }
    if (w->write < w->end)
        *w->write++ = point;
}

// Picks the exit edge of the current trapezoid and moves towards it; FALSE when none.
BOOL StepInTrapezoid(Walker *w, u32 *outEdge) {
    const PathTrapezoid *t = w->trapezoid;
    u32 candidates[3] = {w->dir[1] > 0 ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
    u32 entered = w->exitEdge == EDGE_NONE ? EDGE_NONE : OPPOSITE[w->exitEdge];
    float edgeT[EDGES] = {}, rayT[EDGES] = {};
    BOOL valid[EDGES] = {};
    u32 tie[EDGES] = {};
    unsigned tieCount = 0;
    float best = -INF;
    for (u32 e : candidates) {
        if (e == entered)
            continue;
        const Edge &edge = w->edges[e];
        const float p0[2] = {edge.x, edge.y}, d0[2] = {edge.dx, edge.dy};
        if (!MathLineIntersect2d(p0, d0, w->pos, w->dir, &edgeT[e], &rayT[e]))
            continue;
        valid[e] = TRUE;
        if (edgeT[e] < -0.001f || edgeT[e] > 1.001f || rayT[e] < best - 0.01f)
            continue;
        if (rayT[e] > best + 0.01f) {
            best = rayT[e];
            tieCount = 0;
        }
        tie[tieCount++] = e;
    }
    u32 chosen = EDGE_NONE;
    if (!tieCount) {
        // No edge is hit within its ends: the nearest miss.
        float bestMiss = INF;
        for (u32 e : candidates) {
            if (e == entered || !valid[e])
                continue;
            float miss = edgeT[e] > 1.001f ? edgeT[e] - 1 : (edgeT[e] < -0.001f ? -edgeT[e] : 0);
            if (miss < bestMiss) {
                bestMiss = miss;
                chosen = e;
            }
        }
    } else if (tieCount == 1) {
        chosen = tie[0];
    } else {
        // An exit through a corner: the edge leading most along the walk away from the corner.
        BOOL bottom = std::fabs(w->pos[1] - t->yBottom) <= std::fabs(w->pos[1] - t->yTop);
        float cy = bottom ? t->yBottom : t->yTop;
        float xl = bottom ? t->xLeftBottom : t->xLeftTop, xr = bottom ? t->xRightBottom : t->xRightTop;
        float cx = std::fabs(w->pos[0] - xr) <= std::fabs(w->pos[0] - xl) ? xr : xl;
        float bestScore = -INF;
        for (unsigned i = 0; i < tieCount; ++i) {
            u32 e = tie[i];
            if ((e == EDGE_LEFT || e == EDGE_RIGHT) && t->yTop == t->yBottom)
                continue;
            const Edge &edge = w->edges[e];
            float vx = edge.dx, vy = edge.dy;
            if (!(std::fabs(edge.x - cx) <= 0.01f && std::fabs(edge.y - cy) <= 0.01f)) {
                vx = -vx;
                vy = -vy;
            }
            float len = vx * vx + vy * vy;
            float score = -INF;
            if (len > 0) {
                MathFastRecipSqrt(&len);
                score = (w->dir[0] * vx + w->dir[1] * vy) * len;
            }
            if (chosen == EDGE_NONE || score > bestScore) {
                bestScore = score;
                chosen = e;
            }
        }
        if (chosen == EDGE_NONE)
            chosen = tie[0];
    }
    if (chosen == EDGE_NONE)
        return FALSE;

    float tRay = rayT[chosen];
    float px = w->pos[0] + tRay * w->dir[0], py = w->pos[1] + tRay * w->dir[1];
    BOOL clamped = FALSE;
    if (chosen == EDGE_TOP || chosen == EDGE_BOTTOM) {
        float lo = chosen == EDGE_TOP ? t->xLeftTop : t->xLeftBottom;
        float hi = chosen == EDGE_TOP ? t->xRightTop : t->xRightBottom;
        float cx = std::min(std::max(px, lo), hi);
        clamped = cx != px;
        px = cx;
        py = chosen == EDGE_TOP ? t->yTop : t->yBottom;
    } else {
        BOOL right = chosen == EDGE_RIGHT;
        if (py > t->yTop) {
            px = right ? t->xRightTop : t->xLeftTop;
            py = t->yTop;
            clamped = TRUE;
        } else if (py < t->yBottom) {
            px = right ? t->xRightBottom : t->xLeftBottom;
            py = t->yBottom;
            clamped = TRUE;
        }
    }
    if (clamped) {
        float dx = px - w->pos[0], dy = py - w->pos[1];
        tRay = std::sqrt(dx * dx + dy * dy);
    } else if (tRay < 0) {
        tRay = 0;
    }
    if (tRay <= w->remaining) {
        w->pos[0] = px;
        w->pos[1] = py;
        w->remaining -= tRay;
    } else {
        w->pos[0] += w->remaining * w->dir[0];
        w->pos[1] += w->remaining * w->dir[1];
        w->remaining = 0;
    }
    *outEdge = chosen;
    return TRUE;
}

void SetWall(Walker *w, float x0, float y0, float x1, float y1, u32 edge) {
    w->barrier = Barrier{x0, y0, x1, y1, edge, w->map, w->trapezoid};
}

// The opening of a horizontal edge towards a neighbour.
void Overlap(const Walker *w, float a0, float b0, float a1, float b1, float yHere, float yThere,
             float *lo, float *hi) {
    *lo = std::max(a0, a1);
    *hi = std::min(b0, b1);
    if (std::fabs(yHere - yThere) >= 0.01f)
        LogMsg(LOG_TYPE_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)",
               (int)MsMapGetMissionId(), std::bit_cast<u32>(w->start.x),
               std::bit_cast<u32>(w->start.y), (int)w->start.plane, std::bit_cast<u32>(w->dir[0]),
               std::bit_cast<u32>(w->dir[1]));
}

// Leaves through the top (top = TRUE) or bottom edge.
Cross CrossHorizontal(Walker *w, BOOL top) {
    const PathTrapezoid *t = w->trapezoid;
    PathTrapezoid *const *next = top ? t->above : t->below;
    float y = top ? t->yTop : t->yBottom;
    float xl = top ? t->xLeftTop : t->xLeftBottom;
    float xr = top ? t->xRightTop : t->xRightBottom;
    u32 edge = top ? EDGE_TOP : EDGE_BOTTOM;
    float x = w->pos[0];
    auto wall = [&](float a, float b) {
        // Walls run clockwise: left to right on a top edge, right to left on a bottom one.
        if (top)
            SetWall(w, a, y, b, y, edge);
        else
            SetWall(w, b, y, a, y, edge);
        return Cross::WALL;
    };
    auto enter = [&](PathTrapezoid *n) {
        w->trapezoid = n;
        return Cross::CROSSED;
    };
    if (!next[0])
        return wall(xl, xr);
    float l0, r0;
    const PathTrapezoid *n0 = next[0];
    Overlap(w, xl, xr, top ? n0->xLeftBottom : n0->xLeftTop, top ? n0->xRightBottom : n0->xRightTop,
            y, top ? n0->yBottom : n0->yTop, &l0, &r0);
    if (!next[1]) {
        if (l0 <= x && x <= r0)
            return enter(next[0]);
        return x > r0 ? wall(r0, xr) : wall(xl, l0);
    }
    float l1, r1;
    const PathTrapezoid *n1 = next[1];
    Overlap(w, xl, xr, top ? n1->xLeftBottom : n1->xLeftTop, top ? n1->xRightBottom : n1->xRightTop,
            y, top ? n1->yBottom : n1->yTop, &l1, &r1);
    if (x < l0)
        return wall(xl, l0);
    if (x > r1)
        return wall(r1, xr);
    if (x == r0 && x == l1)
        return enter(w->dir[0] <= 0 ? next[0] : next[1]);
    if (x <= r0)
        return enter(next[0]);
    if (x >= l1)
        return enter(next[1]);
    return wall(r0, l1);
}

// Leaves through the right (right = TRUE) or left side: a portal into another map, or a wall.
Cross CrossSide(Walker *w, BOOL right) {
    const PathTrapezoid *t = w->trapezoid;
    u16 index = right ? t->portalRight : t->portalLeft;
    if (index != PATH_NO_PORTAL) {
        ASSERT(w->map < w->path->staticData->map.Count());
        const PathMap &map = w->path->staticData->map[w->map];
        ASSERT(index < map.portalCount);
        const PathPortal &portal = map.portals[index];
        if (!(w->path->mapFlags[portal.otherMap] & PATH_MAP_BLOCKED) && portal.pair &&
            !(portal.sides & PATH_PORTAL_SIDE_NO_CROSS)) {
            const PathPortal *pair = portal.pair;
            for (u32 i = 0; i < pair->trapezoidCount; ++i) {
                const PathTrapezoid *n = pair->trapezoids[i];
                // The side of n that faces us.
                float ax = right ? n->xLeftBottom : n->xRightTop, ay = right ? n->yBottom : n->yTop;
                float bx = right ? n->xLeftTop : n->xRightBottom, by = right ? n->yTop : n->yBottom;
                float dx = bx - ax, dy = by - ay;
                float len = dx * dx + dy * dy;
                if (!(len > 0))
                    continue;
                float s = ((w->pos[0] - ax) * dx + (w->pos[1] - ay) * dy) / len;
                if (s < -0.01f || s > 1.01f)
                    continue;
                w->trapezoid = n;
                w->map = pair->map;
                Emit(w);
                return Cross::CROSSED;
            }
        }
    }
    if (right)
        SetWall(w, t->xRightTop, t->yTop, t->xRightBottom, t->yBottom, EDGE_RIGHT);
    else
        SetWall(w, t->xLeftBottom, t->yBottom, t->xLeftTop, t->yTop, EDGE_LEFT);
    return Cross::WALL;
}

BOOL InsideWidenedMap(const float pos[2]) {
    float rect[4];
    MsMapGetRect(rect);
    return rect[0] - 1024 <= pos[0] && pos[0] < rect[2] + 1024 && rect[1] - 1024 <= pos[1] &&
           pos[1] < rect[3] + 1024;
}

BOOL Advance(Walker *w) {
    w->exitEdge = EDGE_NONE;
    unsigned crossings = 0;
    for (;;) {
        u32 edge = EDGE_NONE;
        if (!StepInTrapezoid(w, &edge))
            return FALSE;
        ASSERT(edge != EDGE_NONE);
        if (w->remaining == 0) {
            if (InsideWidenedMap(w->pos))
                Emit(w);
            return TRUE;
        }
        Cross result;
        switch (edge) {
        case EDGE_TOP: result = CrossHorizontal(w, TRUE); break;
        case EDGE_BOTTOM: result = CrossHorizontal(w, FALSE); break;
        case EDGE_RIGHT: result = CrossSide(w, TRUE); break;
        default: result = CrossSide(w, FALSE); break;
        }
        if (result == Cross::WALL) {
            Emit(w);
            return TRUE;
        }
        ComputeEdges(w);
        w->exitEdge = edge;
        if (++crossings > CROSSING_LIMIT) {
            LogBound(w, CROSSING_LIMIT);
            return FALSE;
        }
    }
}

}  // namespace

BOOL PathDirWalk(PathState *path, const AgentPoint &start, const float direction[2],
                 float distance, unsigned mode, unsigned maxCount, unsigned *pathCount,
                 AgentPoint *pathArray) {
    ASSERT(path && pathCount && pathArray);
    // Only the single advance exists so far: sliding along walls lands later.
    ASSERT(mode != 0);
    *pathCount = 0;
    Walker w{};
    w.path = path;
    w.start = start;
    AgentPoint located;
    w.trapezoid = PathLocatePoint(path, start, &located);
    if (!w.trapezoid)
        return TRUE;
    w.pos[0] = located.x;
    w.pos[1] = located.y;
    w.map = start.plane;

    // Never walk exactly along an axis.
    const float nearOne = std::bit_cast<float>(0x3F7FFFEFu);
    float dx = direction[0], dy = direction[1];
    if (std::fabs(dy) < 0.001f) {
        dx = dx <= 0 ? -nearOne : nearOne;
        dy = 0.001f;
    } else if (std::fabs(dx) < 0.001f) {
        dx = 0.001f;
        dy = dy <= 0 ? -nearOne : nearOne;
    }
    w.dir[0] = dx;
    w.dir[1] = dy;
    w.begin = w.write = pathArray;
    w.end = pathArray + maxCount;
    ComputeEdges(&w);
    w.remaining = distance > 0 ? distance : 0;  // also turns a NaN into no distance
    if (!Advance(&w))
        return FALSE;
    *pathCount = (unsigned)(w.write - w.begin);
    return TRUE;
}
