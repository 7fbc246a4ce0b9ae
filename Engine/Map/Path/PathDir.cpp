// The directional walk: from a point along a direction through the trapezoids, across open edges
// and portals, until the distance is used up or a wall is met; in sliding mode it then follows
// the outline of the walkable space, corner by corner, until it can walk on in its direction.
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
// Next edge to examine after entering a neighbour through edge e (row: reverse), and after a
// side examined away from its ends.
const u32 NEXT_EDGE[2][EDGES] = {{EDGE_LEFT, EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM},
                                 {EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT, EDGE_TOP}};
const unsigned CROSSING_LIMIT = 500;
const unsigned ZERO_SEGMENT_LIMIT = 500;
const unsigned SLIDE_SEGMENT_LIMIT = 500;
const unsigned CYCLE_LIMIT = 500;
const unsigned TRACE_EDGE_LIMIT = 20;
const float INF = std::numeric_limits<float>::infinity();

// Logged once per process: later failures of a bound are silent.
BOOL s_boundLogged;

struct Edge {
    float x, y, dx, dy;
};

// A wall segment, oriented with the walkable side on its right. reverse: the slide runs from its
// end back to its start.
struct Barrier {
    u32 reverse;
    float x0, y0, x1, y1;
    float vx, vy;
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

enum class Cross { WALL, CROSSED, FAILED };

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

// The walk's own line, for data it cannot follow.
void LogWalk(const Walker *w) {
    LogMsg(LOG_TYPE_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)",
           (int)MsMapGetMissionId(), std::bit_cast<u32>(w->start.x),
           std::bit_cast<u32>(w->start.y), (int)w->start.plane, std::bit_cast<u32>(w->dir[0]),
           std::bit_cast<u32>(w->dir[1]));
}

// The portal of a side, or NULL (logged) when the index lies past the map's portals: loaded data
// the walk cannot follow fail the walk rather than the process.
const PathPortal *SidePortal(const Walker *w, u32 map, u16 index) {
    const TArray<PathMap> &maps = w->path->staticData->map;
    if (map >= maps.Count() || index >= maps[map].portalCount) {
        LogWalk(w);
        return nullptr;
    }
    return &maps[map].portals[index];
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

// A wall hit: the slide along it runs backwards when it points against the walk.
void SetWall(Walker *w, float x0, float y0, float x1, float y1, u32 edge) {
    float vx = x1 - x0, vy = y1 - y0;
    float recip = vx * vx + vy * vy;
    MathFastRecipSqrt(&recip);
    u32 reverse = (vx * recip * w->dir[0] + vy * recip * w->dir[1]) <= 0 ? 1 : 0;
    w->barrier = Barrier{reverse, x0, y0, x1, y1, vx, vy, edge, w->map, w->trapezoid};
}

// The opening of a horizontal edge towards a neighbour.
void Overlap(const Walker *w, float a0, float b0, float a1, float b1, float yHere, float yThere,
             float *lo, float *hi) {
    *lo = std::max(a0, a1);
    *hi = std::min(b0, b1);
    if (std::fabs(yHere - yThere) >= 0.01f)
        LogWalk(w);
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
        const PathPortal *found = SidePortal(w, w->map, index);
        if (!found)
            return Cross::FAILED;
        const PathPortal &portal = *found;
        if (!(w->path->mapFlags[portal.otherMap] & PATH_MAP_BLOCKED) && portal.pair &&
            !(portal.sides & PATH_PORTAL_SIDE_NO_CROSS)) {
            const PathPortal *pair = portal.pair;
            for (u32 i = 0; i < pair->trapezoidCount; ++i) {
                const PathTrapezoid *n = pair->trapezoids[i];
                if (!n) {
                    LogWalk(w);
                    return Cross::FAILED;
                }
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
        if (result == Cross::FAILED)
            return FALSE;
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

// ---- sliding ---------------------------------------------------------------------------------------

// Moves along the barrier towards its end (its start when reverse), by at most the distance left.
void MoveAlongBarrier(Walker *w) {
    const Barrier &b = w->barrier;
    float tx = b.reverse ? b.x0 : b.x1, ty = b.reverse ? b.y0 : b.y1;
    if (b.edge == EDGE_TOP || b.edge == EDGE_BOTTOM) {
        float d = std::fabs(tx - w->pos[0]);
        if (d <= w->remaining) {
            w->pos[0] = tx;
            w->remaining -= d;
        } else {
            w->pos[0] += tx > w->pos[0] ? w->remaining : -w->remaining;
            w->remaining = 0;
        }
        return;
    }
    float dx = tx - w->pos[0], dy = ty - w->pos[1];
    float d = std::sqrt(dx * dx + dy * dy);
    if (d <= w->remaining) {
        w->pos[0] = tx;
        w->pos[1] = ty;
        w->remaining -= d;
    } else {
        w->pos[0] += dx / d * w->remaining;
        w->pos[1] += dy / d * w->remaining;
        w->remaining = 0;
    }
}

enum class Trace { NEXT, FOUND, FAILED };

// The state of one outline trace: a copy of the barrier moved edge by edge; `edge` is the one to
// examine next.
struct Tracer {
    const Walker *w;
    Barrier b;
    float x, y;
};

Trace Found(Tracer *tr, float x0, float y0, float x1, float y1) {
    tr->b.x0 = x0;
    tr->b.y0 = y0;
    tr->b.x1 = x1;
    tr->b.y1 = y1;
    return Trace::FOUND;
}

Trace Enter(Tracer *tr, const PathTrapezoid *t, u32 fromEdge) {
    if (!t) {
        LogWalk(tr->w);
        return Trace::FAILED;
    }
    tr->b.trapezoid = t;
    tr->b.edge = NEXT_EDGE[tr->b.reverse][fromEdge];
    return Trace::NEXT;
}

// The top or bottom edge: the wall part ahead of the position in the direction of the trace, or
// the neighbour whose opening lies ahead.
Trace TraceHorizontal(Tracer *tr, BOOL top) {
    const PathTrapezoid *t = tr->b.trapezoid;
    PathTrapezoid *const *next = top ? t->above : t->below;
    float y = top ? t->yTop : t->yBottom;
    float xl = top ? t->xLeftTop : t->xLeftBottom;
    float xr = top ? t->xRightTop : t->xRightBottom;
    u32 edge = top ? EDGE_TOP : EDGE_BOTTOM;
    // Top walls run left to right and bottom walls right to left.
    BOOL left = top ? tr->b.reverse : !tr->b.reverse;
    float x = tr->x;
    auto wall = [&](float a, float b) {
        tr->b.edge = edge;
        return top ? Found(tr, a, y, b, y) : Found(tr, b, y, a, y);
    };
    if (!next[0])
        return wall(xl, xr);
    const PathTrapezoid *n0 = next[0];
    float l0 = std::max(xl, top ? n0->xLeftBottom : n0->xLeftTop);
    float r0 = std::min(xr, top ? n0->xRightBottom : n0->xRightTop);
    if (x < l0 || (x == l0 && left && xl < l0))
        return wall(xl, l0);
    if (!next[1]) {
        if (x > r0 || (x == r0 && !left && r0 < xr))
            return wall(r0, xr);
        return Enter(tr, next[0], edge);
    }
    const PathTrapezoid *n1 = next[1];
    float l1 = std::max(xl, top ? n1->xLeftBottom : n1->xLeftTop);
    float r1 = std::min(xr, top ? n1->xRightBottom : n1->xRightTop);
    if (x > r1 || (x == r1 && !left && r1 < xr))
        return wall(r1, xr);
    if ((l0 <= x && x < r0) || (x == r0 && left))
        return Enter(tr, next[0], edge);
    if ((r0 < x && x < l1) || (x == l1 && left && r0 < l1) || (x == r0 && !left && r0 < l1))
        return wall(r0, l1);
    return Enter(tr, next[1], edge);
}

// A side: at one of its ends, the whole side as a wall or the way through its portal; elsewhere
// the trace goes on with the next edge of the same trapezoid.
Trace TraceSide(Tracer *tr, BOOL right) {
    const PathTrapezoid *t = tr->b.trapezoid;
    u32 edge = right ? EDGE_RIGHT : EDGE_LEFT;
    float topX = right ? t->xRightTop : t->xLeftTop, bottomX = right ? t->xRightBottom : t->xLeftBottom;
    BOOL atTop = std::fabs(tr->x - topX) <= 0.01f && std::fabs(tr->y - t->yTop) <= 0.01f;
    BOOL atBottom = std::fabs(tr->x - bottomX) <= 0.01f && std::fabs(tr->y - t->yBottom) <= 0.01f;
    if (!atTop && !atBottom) {
        tr->b.edge = NEXT_EDGE[tr->b.reverse][edge];
        return Trace::NEXT;
    }
    u16 index = right ? t->portalRight : t->portalLeft;
    if (index != PATH_NO_PORTAL) {
        const PathPortal *portal = SidePortal(tr->w, tr->b.map, index);
        if (!portal)
            return Trace::FAILED;
        const PathPortal *pair = portal->pair;
        if (pair && !(tr->w->path->mapFlags[portal->otherMap] & PATH_MAP_BLOCKED) &&
            !(portal->sides & PATH_PORTAL_SIDE_NO_CROSS)) {
            // Going down a side takes the first trapezoid reaching below the position at once;
            // going up, a trapezoid ending exactly there is taken only when none reaches below.
            BOOL down = right ? !tr->b.reverse : tr->b.reverse;
            const PathTrapezoid *found = nullptr;
            for (u32 i = 0; i < pair->trapezoidCount; ++i) {
                const PathTrapezoid *n = pair->trapezoids[i];
                if (!n) {
                    LogWalk(tr->w);
                    return Trace::FAILED;
                }
                if (n->yBottom < tr->y || (down && n->yBottom <= tr->y)) {
                    found = n;
                    break;
                }
                if (n->yBottom == tr->y)
                    found = n;
            }
            if (found) {
                tr->b.trapezoid = found;
                tr->b.map = pair->map;
                tr->b.edge = edge;
                return Trace::NEXT;
            }
        }
    }
    tr->b.edge = edge;
    if (right)
        return Found(tr, t->xRightTop, t->yTop, t->xRightBottom, t->yBottom);
    return Found(tr, t->xLeftBottom, t->yBottom, t->xLeftTop, t->yTop);
}

// Traces from the end of the barrier to the next wall segment of the outline.
BOOL NextBarrier(Walker *w, Barrier *out) {
    Tracer tr{w, w->barrier, w->pos[0], w->pos[1]};
    const PathTrapezoid *t = tr.b.trapezoid;
    if (!t) {
        LogWalk(w);
        return FALSE;
    }
    BOOL rev = tr.b.reverse;
    switch (tr.b.edge) {
    case EDGE_TOP: tr.b.edge = rev ? EDGE_LEFT : EDGE_RIGHT; break;
    case EDGE_BOTTOM: tr.b.edge = rev ? EDGE_RIGHT : EDGE_LEFT; break;
    case EDGE_RIGHT:
        if (!rev)
            tr.b.edge = t->xLeftBottom == t->xRightBottom && !t->below[0] ? EDGE_LEFT : EDGE_BOTTOM;
        else
            tr.b.edge = t->xLeftTop == t->xRightTop && !t->above[0] ? EDGE_LEFT : EDGE_TOP;
        break;
    default:
        ASSERT(tr.b.edge == EDGE_LEFT);
        if (!rev)
            tr.b.edge = t->xLeftTop == t->xRightTop && !t->above[0] ? EDGE_RIGHT : EDGE_TOP;
        else
            tr.b.edge = t->xLeftBottom == t->xRightBottom && !t->below[0] ? EDGE_RIGHT : EDGE_BOTTOM;
        break;
    }
    for (unsigned examined = 0; examined <= TRACE_EDGE_LIMIT; ++examined) {
        Trace result;
        switch (tr.b.edge) {
        case EDGE_TOP: result = TraceHorizontal(&tr, TRUE); break;
        case EDGE_RIGHT: result = TraceSide(&tr, TRUE); break;
        case EDGE_BOTTOM: result = TraceHorizontal(&tr, FALSE); break;
        default: result = TraceSide(&tr, FALSE); break;
        }
        if (result == Trace::FAILED)
            return FALSE;
        if (result == Trace::FOUND) {
            tr.b.vx = tr.b.x1 - tr.b.x0;
            tr.b.vy = tr.b.y1 - tr.b.y0;
            *out = tr.b;
            return TRUE;
        }
    }
    LogBound(w, TRACE_EDGE_LIMIT);
    return FALSE;
}

void TakeSegment(Walker *w, const Barrier &segment) {
    w->map = segment.map;
    w->trapezoid = segment.trapezoid;
    Emit(w);
}

// Slides along the barrier and the outline after it until the walk can go on in its direction,
// has to stop, or the distance is used up.
BOOL Slide(Walker *w) {
    MoveAlongBarrier(w);
    unsigned segments = 0;
    for (;;) {
        if (w->remaining == 0) {
            Emit(w);
            return TRUE;
        }
        const float vx = w->barrier.vx, vy = w->barrier.vy;
        Barrier next;
        for (unsigned zero = 0;; ++zero) {
            if (!NextBarrier(w, &next))
                return FALSE;
            if (next.vx != 0 || next.vy != 0)
                break;
            if (zero + 1 >= ZERO_SEGMENT_LIMIT) {
                LogBound(w, ZERO_SEGMENT_LIMIT);
                return FALSE;
            }
            w->barrier = next;
        }
        float nx = next.vx, ny = next.vy;
        float nn = nx * nx + ny * ny;
        if (nn >= 0.0001f) {
            float len = std::sqrt(nn);
            nx /= len;
            ny /= len;
            if (nx * w->dir[1] - ny * w->dir[0] < 0) {
                // The walk points into the walkable side of the next segment: walk on.
                TakeSegment(w, next);
                ComputeEdges(w);
                return TRUE;
            }
            float dot = w->dir[0] * nx + w->dir[1] * ny;
            if (w->barrier.reverse)
                dot = -dot;
            if (dot < 0) {
                // The outline turns back against the walk: stop at the corner.
                TakeSegment(w, next);
                w->remaining = 0;
                return TRUE;
            }
            if (next.map != w->map) {
                TakeSegment(w, next);
                ComputeEdges(w);
                return TRUE;
            }
        }
        // A corner of the slide. The trapezoids cut a slanted wall into pieces that lie on it only
        // to float precision: a turn whose shorter leg's far end lies within 0.01 of the longer
        // leg's line is one wall, not a corner.
        const float turn = std::fabs(next.vy * vx - vy * next.vx);
        const float longer = std::sqrt(std::max(vx * vx + vy * vy, nn));
        if (turn > 0.01f * longer)
            TakeSegment(w, next);
        w->barrier = next;
        if (++segments >= SLIDE_SEGMENT_LIMIT) {
            LogBound(w, SLIDE_SEGMENT_LIMIT);
            return FALSE;
        }
        MoveAlongBarrier(w);
    }
}

}  // namespace

BOOL PathDirWalk(PathState *path, const AgentPoint &start, const float direction[2],
                 float distance, unsigned mode, unsigned maxCount, unsigned *pathCount,
                 AgentPoint *pathArray) {
    ASSERT(path && pathCount && pathArray);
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
    if (mode == 0) {
        const PathTrapezoid *previous = nullptr;
        for (unsigned cycles = 0;;) {
            if (w.remaining == 0 || w.trapezoid == previous)
                break;
            previous = w.trapezoid;
            if (!Slide(&w))
                return FALSE;
            if (w.remaining == 0)
                break;
            if (cycles >= CYCLE_LIMIT) {
                LogBound(&w, CYCLE_LIMIT);
                return FALSE;
            }
            ++cycles;
            if (!Advance(&w))
                return FALSE;
        }
    }
    *pathCount = (unsigned)(w.write - w.begin);
    return TRUE;
}

BOOL PathWalkDirection(PathState *path, const AgentPoint &start, const float direction[2],
                       float distance, unsigned flags, unsigned maxCount, unsigned *pathCount,
                       AgentPoint *pathArray) {
    ASSERT(pathCount);
    ASSERT(pathArray);
    return PathDirWalk(path, start, direction, distance, flags, maxCount, pathCount, pathArray);
}
