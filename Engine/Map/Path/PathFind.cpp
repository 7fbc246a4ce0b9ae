// Route search: best-first over trapezoids (across horizontal edges and portals), then a funnel
// over the crossed edges that pulls the route tight and writes its turning points.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"

namespace {

// Starts the nearest-distance search in PathFind and marks "no point offered yet" in RunCorners,
// since no finite coordinate compares equal to it.
const float INF = std::numeric_limits<float>::infinity();
// Counts passes of the loop in RunCorners, including those repeated after the walk moves back to
// an earlier node, so it bounds work rather than route length.
const unsigned CORNER_STEP_LIMIT = 3000;
const char NODE_TAG[] = "PathNode";

// The negated test sends zero, negatives and NaN to 0, so MathFastSqrt sees positive input only.
float FastSqrt(float v) {
    if (!(v > 0))
        return 0;
    MathFastSqrt(&v);
    return v;
}

// Has no zero check: callers must rule out zero first, as CrossHorizontal does with c.y != g.y and
// CrossSlanted with len > 0.
float FastRecip(float v) {
    MathFastRecip(&v);
    return v;
}

// The low bound is tested first, so with lo above hi a small v gives lo and other numbers give hi.
float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Settings shared by one search. The goal may be rewritten by PathLocatePoint before the first
// expansion, and costLimit bounds the distance travelled, without the estimate for the rest.
struct Search {
    PathState *path;
    AgentPoint goal;
    float costLimit;
};

// Keeps at most one node per trapezoid, found through trapezoidNodes by id. A known node is
// rewritten in place unless the new estimate is worse, so pointers to it stay valid. The entry
// must carry n itself, because CleanUp finds the slot to reset through entry.trapezoid.
void Push(Search *s, const PathTrapezoid *n, PathNode *parent, const AgentPoint &entry, float cost,
          float estimate) {
    PathState *path = s->path;
    PathNode *node = path->trapezoidNodes[n->id];
    if (node) {
        // The link holds the negated estimate, so it is negated again to compare. An equal
        // estimate still replaces the old entry and parent.
        if (estimate > -node->link.GetPriority())
            return;
        // The node must leave the open list before its priority changes; it is added again below
        // with the new one.
        if (node->link.IsLinked())
            path->openList.Remove(node->link.GetIndex());
    } else {
        node = new (path->nodePool.Alloc(sizeof(PathNode), NODE_TAG)) PathNode{};
        path->trapezoidNodes[n->id] = node;
        // Each node is listed once, on creation, which lets CleanUp free it exactly once however
        // often it is updated.
        path->usedNodes.Add(node);
    }
    node->closed = 0;
    node->cost = cost;
    node->link.SetPriority(-estimate);
    node->parent = parent;
    node->entry = entry;
    path->openList.Add(node);
}

// Prices entering n at e: the parent's cost plus the straight distance between the two entry
// points, then an estimate of the distance left to the goal.
void Visit(Search *s, PathNode *from, const PathTrapezoid *n, const AgentPoint &e) {
    const AgentPoint &c = from->entry;
    const AgentPoint &g = s->goal;
    float dx = e.x - c.x, dy = e.y - c.y;
    float cost = from->cost + FastSqrt(dx * dx + dy * dy);
    // The estimate takes the goal's nearest point on the top edge and on the bottom edge and keeps
    // the shorter distance. With the goal at (5,5), a top edge x 0..4 at y 10 and a bottom edge x
    // 0..4 at y 2, the distances are about 5.10 and 3.16, so h is 3.16.
    float tx = Clamp(g.x, n->xLeftTop, n->xRightTop) - g.x, ty = n->yTop - g.y;
    float bx = Clamp(g.x, n->xLeftBottom, n->xRightBottom) - g.x, by = n->yBottom - g.y;
    float h = std::min(FastSqrt(tx * tx + ty * ty), FastSqrt(bx * bx + by * by));
    // A trapezoid whose height range holds the goal's y gets a small bonus, which favours it among
    // near-equal estimates; h may drop to -0.01.
    if (n->yBottom <= g.y && g.y <= n->yTop)
        h -= 0.01f;
    // The limit is strict and looks at the cost so far only, so an entry exactly at the limit is
    // refused.
    if (cost < s->costLimit)
        Push(s, n, from, e, cost, cost + h);
}

// True for a trapezoid not met yet or still open. Closed ones are final: Expand skips them before
// doing any geometry.
BOOL Considered(const PathState *path, const PathTrapezoid *n) {
    const PathNode *node = path->trapezoidNodes[n->id];
    return !node || !node->closed;
}

AgentPoint CrossHorizontal(const AgentPoint &c, const AgentPoint &g, float y, float left, float right,
                           u32 plane, const PathTrapezoid *n) {
    // Equal heights would divide by zero, so -1 selects the fallback, as does an edge lying away
    // from the goal.
    float t = c.y != g.y ? (y - c.y) * FastRecip(g.y - c.y) : -1;
    float x;
    if (t >= 0)
        x = Clamp(c.x + t * (g.x - c.x), left, right);
    else
        x = (float)((double)0.1f * Clamp(g.x, left, right) + (double)0.9f * Clamp(c.x, left, right));
    return AgentPoint{x, y, plane, n};
}

// The counterpart of CrossHorizontal for a portal stretch from a to b, where s runs from 0 at a to
// 1 at b.
AgentPoint CrossSlanted(const AgentPoint &c, const AgentPoint &g, const float a[2], const float b[2],
                        u32 plane, const PathTrapezoid *n) {
    const float d[2] = {b[0] - a[0], b[1] - a[1]};
    const float p0[2] = {c.x, c.y}, d0[2] = {g.x - c.x, g.y - c.y};
    float t0 = 0, t1 = 0;
    float s;
    if (MathLineIntersect2d(p0, d0, a, d, &t0, &t1) && t1 >= 0) {
        s = std::min(t1, 1.0f);
    } else {
        // Without a usable intersection, goal and c are projected onto the stretch and mixed 1 to
        // 9. For a (0,10), b (0,0), c (-5,8) and goal (-5,-2), sg is 1 and sc 0.2, so s is 0.28
        // and y is 7.2.
        float len = d[0] * d[0] + d[1] * d[1];
        if (len > 0) {
            float inv = FastRecip(len);
            float sg = Clamp(((g.x - a[0]) * d[0] + (g.y - a[1]) * d[1]) * inv, 0, 1);
            float sc = Clamp(((c.x - a[0]) * d[0] + (c.y - a[1]) * d[1]) * inv, 0, 1);
            s = (float)((double)0.1f * sg + (double)0.9f * sc);
        } else {
            // A stretch of zero length has one point to offer, which is a.
            s = 0;
        }
    }
    return AgentPoint{a[0] + s * d[0], a[1] + s * d[1], plane, n};
}

// The shared stretch of T's side and n's facing side, from its top end A to its bottom end B.
BOOL PortalStretch(const PathTrapezoid *t, const PathTrapezoid *n, BOOL right, float a[2],
                   float b[2]) {
    // The lower of the two tops bounds the stretch, and x comes from the trapezoid owning that
    // corner. With t spanning y 0..10 and n spanning 4..15, a lies at 10 on t and b at 4 on n.
    if (n->yTop <= t->yTop) {
        a[0] = right ? n->xLeftTop : n->xRightTop;
        a[1] = n->yTop;
    } else {
        a[0] = right ? t->xRightTop : t->xLeftTop;
        a[1] = t->yTop;
    }
    if (n->yBottom >= t->yBottom) {
        b[0] = right ? n->xLeftBottom : n->xRightBottom;
        b[1] = n->yBottom;
    } else {
        b[0] = right ? t->xRightBottom : t->xLeftBottom;
        b[1] = t->yBottom;
    }
    // False when the height ranges miss each other; touching at a single height still counts as
    // shared.
    return b[1] <= a[1];
}

// The portal of a side that routes may cross, or NULL.
const PathPortal *OpenPortal(const PathState *path, u32 plane, u16 index) {
    if (index == PATH_NO_PORTAL)
        return nullptr;
    ASSERT(plane < path->staticData->map.Count());
    const PathMap &map = path->staticData->map[plane];
    ASSERT(index < map.portalCount);
    const PathPortal *portal = &map.portals[index];
    // A portal is closed by its own side flag, by a block on the map behind it, or by having no
    // paired portal to supply the trapezoids there.
    if ((portal->sides & PATH_PORTAL_SIDE_NO_CROSS) ||
        (path->mapFlags[portal->otherMap] & PATH_MAP_BLOCKED) || !portal->pair)
        return nullptr;
    return portal;
}

// Offers every neighbour that is not closed to Visit. The node's own entry point is the origin of
// each crossing, so the result depends on where the route came in.
void Expand(Search *s, PathNode *node) {
    const PathTrapezoid *t = node->entry.trapezoid;
    const AgentPoint &c = node->entry;
    u32 plane = c.plane;
    // Across the top edge (up) or the bottom edge into a neighbour of the same map.
    auto across = [&](PathTrapezoid *const next[2], BOOL up) {
        for (int i = 0; i < 2; ++i) {
            const PathTrapezoid *n = next[i];
            if (!n || !Considered(s->path, n))
                continue;
            float y = up ? n->yBottom : n->yTop;
            // The crossing may use only the x range that both trapezoids share along the edge.
            float left = up ? std::max(t->xLeftTop, n->xLeftBottom) : std::max(t->xLeftBottom, n->xLeftTop);
            float right =
                up ? std::min(t->xRightTop, n->xRightBottom) : std::min(t->xRightBottom, n->xRightTop);
            Visit(s, node, n, CrossHorizontal(c, s->goal, y, left, right, plane, n));
        }
    };
    across(t->above, TRUE);
    across(t->below, FALSE);
    for (int side = 0; side < 2; ++side) {
        BOOL right = side == 1;
        const PathPortal *portal = OpenPortal(s->path, plane, right ? t->portalRight : t->portalLeft);
        if (!portal)
            continue;
        const PathPortal *pair = portal->pair;
        for (u32 i = 0; i < pair->trapezoidCount; ++i) {
            const PathTrapezoid *n = pair->trapezoids[i];
            if (!Considered(s->path, n))
                continue;
            float a[2], b[2];
            if (!PortalStretch(t, n, right, a, b))
                continue;
            // The new entry takes the plane of the paired portal's map, whereas crossings of
            // horizontal edges keep the current plane.
            Visit(s, node, n, CrossSlanted(c, s->goal, a, b, pair->map, n));
        }
    }
}

// Reverses the parent chain ending at node, so that parent names the next node to the goal.
void ReverseChain(PathNode *node) {
    PathNode *prev = nullptr;
    // A chain goal, b, start becomes start, b, goal, and the goal's parent ends up NULL. Nodes off
    // the route keep their old links.
    while (node) {
        PathNode *next = node->parent;
        node->parent = prev;
        prev = node;
        node = next;
    }
}

// One side of the funnel. crossingCount is the length of the crossings list when the point was
// taken, so NewApex can cut the list back to the portals passed up to there.
struct Side {
    AgentPoint point;
    unsigned crossingCount;
};

// Working state of the funnel: the apex, the two sides with their directions from it, and the
// output cursor. A zero direction means the side has not been opened since the last apex.
struct Corners {
    PathState *path;
    Side left, right;
    float leftDir[2], rightDir[2];
    AgentPoint apex;
    u32 map;
    float lastX, lastY;
    u32 lastPlane;
    AgentPoint start, goal;
    AgentPoint *begin, *write, *end;
};

// Appends a point unless it repeats the last one offered. Once the array is full, further points
// are dropped without an error, so a route can be cut short at maxCount.
void Offer(Corners *c, const AgentPoint &p) {
    if (p.x == c->lastX && p.y == c->lastY && p.plane == c->lastPlane)
        return;
    c->lastX = p.x;
    c->lastY = p.y;
    c->lastPlane = p.plane;
    if (c->write > c->begin && c->write[-1].x == p.x && c->write[-1].y == p.y) {
        c->write[-1] = p;  // a change of plane at one spot leaves one point
        return;
    }
    if (c->write < c->end)
        *c->write++ = p;
}

// Writes the crossings between the apex and the new apex p, then p.
void EmitTo(Corners *c, const AgentPoint &p) {
    const float o[2] = {c->apex.x, c->apex.y};
    const float d0[2] = {p.x - c->apex.x, p.y - c->apex.y};
    // Each recorded portal crossing is placed where the straight line from the apex to p meets its
    // stretch, so the route has a point on every change of map.
    for (const PathCrossing &x : c->path->crossings) {
        AgentPoint q{x.x, x.y, x.plane, x.trapezoid};
        if (x.dx != 0 || x.dy != 0) {
            const float p1[2] = {x.x, x.y}, d1[2] = {x.dx, x.dy};
            float t0 = 0, s = 0;
            if (!MathLineIntersect2d(o, d0, p1, d1, &t0, &s))
                s = 0;
            // A small overshoot is kept as computed; beyond it s snaps to the nearer end of the
            // stretch.
            if (s > 1.01f)
                s = 1;
            else if (s < -0.01f)
                s = 0;
            q.x = x.x + s * x.dx;
            q.y = x.y + s * x.dy;
        }
        Offer(c, q);
    }
    Offer(c, p);
    // The crossings are now written, so the list restarts empty for the new apex.
    c->path->crossings.SetCount(0);
}

// Makes a side's point the new apex; the current node moves back to that point's trapezoid.
PathNode *NewApex(Corners *c, const Side &side) {
    // Crossings past the side's point are dropped here; the walk records them again as it passes
    // those portals from the new apex. This must precede EmitTo, which writes whatever is in the
    // list.
    c->path->crossings.SetCountFewer(std::min(side.crossingCount, c->path->crossings.Count()));
    EmitTo(c, side.point);
    c->apex = side.point;
    c->map = side.point.plane;
    c->left = c->right = Side{side.point, c->path->crossings.Count()};
    c->leftDir[0] = c->leftDir[1] = c->rightDir[0] = c->rightDir[1] = 0;
    // The point carries the trapezoid its edge leads into, so the walk resumes there. The nodes
    // must therefore live until RunCorners returns.
    return c->path->trapezoidNodes[side.point.trapezoid->id];
}

// The left (L) and right (R) ends of the edge from T into N, seen in the direction of travel.
BOOL PortalEnds(Corners *c, u32 tPlane, const PathTrapezoid *t, const PathTrapezoid *n, AgentPoint *l,
                AgentPoint *r) {
    // Both ends carry n, which NewApex uses to find the node to resume from. Heading up, the
    // smaller x is on the left.
    if (n == t->above[0] || n == t->above[1]) {
        *l = AgentPoint{std::max(n->xLeftBottom, t->xLeftTop), t->yTop, tPlane, n};
        *r = AgentPoint{std::min(n->xRightBottom, t->xRightTop), t->yTop, tPlane, n};
        return TRUE;
    }
    // Heading down, left and right swap, so the larger x is on the left.
    if (n == t->below[0] || n == t->below[1]) {
        *l = AgentPoint{std::min(n->xRightTop, t->xRightBottom), t->yBottom, tPlane, n};
        *r = AgentPoint{std::max(n->xLeftTop, t->xLeftBottom), t->yBottom, tPlane, n};
        return TRUE;
    }
    // T's own map: after an apex moved back over a portal the pass's map may be another one.
    ASSERT(tPlane < c->path->staticData->map.Count());
    const PathMap &map = c->path->staticData->map[tPlane];
    for (int side = 0; side < 2; ++side) {
        BOOL right = side == 0;
        u16 index = right ? t->portalRight : t->portalLeft;
        if (index == PATH_NO_PORTAL)
            continue;
        ASSERT(index < map.portalCount);
        const PathPortal &portal = map.portals[index];
        if (!portal.pair)
            continue;
        for (u32 i = 0; i < portal.pair->trapezoidCount; ++i) {
            if (portal.pair->trapezoids[i] != n)
                continue;
            float a[2], b[2];
            PortalStretch(t, n, right, a, b);
            c->map = portal.otherMap;
            // Stored as the top end plus the vector to the bottom end. It is added before
            // RunCorners reads the count, so a side taken at this portal includes the portal's own
            // crossing.
            c->path->crossings.Add(PathCrossing{a[0], a[1], b[0] - a[0], b[1] - a[1], c->map, n});
            AgentPoint top{a[0], a[1], c->map, n}, bottom{b[0], b[1], c->map, n};
            *l = right ? top : bottom;
            *r = right ? bottom : top;
            return TRUE;
        }
    }
    return FALSE;
}

// Walks the reversed chain from startNode, narrowing a funnel seen from the apex. When the sides
// cross or the end falls outside them, a side point becomes the next apex and is written out.
// Leaving early keeps the points written so far, without the end point.
void RunCorners(Search *s, PathNode *startNode, PathNode *endNode, const AgentPoint &end,
                unsigned maxCount, unsigned *pathCount, AgentPoint *pathArray) {
    PathState *path = s->path;
    Corners c{};
    c.path = path;
    path->crossings.SetCount(0);
    c.apex = startNode->entry;
    c.left = c.right = Side{c.apex, 0};
    c.map = c.apex.plane;
    c.lastX = c.lastY = INF;
    c.lastPlane = 0xFFFFFFFF;
    c.start = startNode->entry;
    c.goal = end;
    c.begin = c.write = pathArray;
    c.end = pathArray + maxCount;
    PathNode *cur = startNode;
    for (unsigned step = 0;; ++step) {
        if (step >= CORNER_STEP_LIMIT) {
            // A chain that never tightens: answer what was emitted.
            LogMsg(LOG_TYPE_PERF, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)",
                   (int)MsMapGetMissionId(), std::bit_cast<u32>(c.start.x),
                   std::bit_cast<u32>(c.start.y), (int)c.start.plane, std::bit_cast<u32>(end.x),
                   std::bit_cast<u32>(end.y), (int)end.plane);
            break;
        }
        if (cur->parent && cur != endNode) {
            const PathTrapezoid *t = cur->entry.trapezoid;
            const PathTrapezoid *n = cur->parent->entry.trapezoid;
            AgentPoint l, r;
            if (!PortalEnds(&c, cur->entry.plane, t, n, &l, &r)) {
                LogMsg(LOG_TYPE_PERF, "Next pathing trapezoid not found");
                break;
            }
            const float vl[2] = {l.x - c.apex.x, l.y - c.apex.y};
            const float vr[2] = {r.x - c.apex.x, r.y - c.apex.y};
            Side newLeft = c.left, newRight = c.right;
            float nl[2] = {c.leftDir[0], c.leftDir[1]}, nr[2] = {c.rightDir[0], c.rightDir[1]};
            unsigned count = path->crossings.Count();
            // A side moves only when the new end does not widen the funnel; a zero turn counts as
            // acceptable. Results stay in locals until the crossing test has passed.
            if (!(PathTurn(vl, c.leftDir) < 0)) {
                newLeft = Side{l, count};
                nl[0] = vl[0];
                nl[1] = vl[1];
            }
            if (!(PathTurn(vr, c.rightDir) > 0)) {
                newRight = Side{r, count};
                nr[0] = vr[0];
                nr[1] = vr[1];
            }
            // Tests the old direction, so the first edge after a new apex cannot count as crossed.
            BOOL hadLeft = c.leftDir[0] != 0 || c.leftDir[1] != 0;
            if (hadLeft && PathTurn(nl, nr) > 0) {
                // The sides crossed: the side that held becomes the apex.
                if (c.left.point.x == newLeft.point.x && c.left.point.y == newLeft.point.y) {
                    cur = NewApex(&c, c.left);
                } else if (c.right.point.x == newRight.point.x && c.right.point.y == newRight.point.y) {
                    cur = NewApex(&c, c.right);
                } else {
                    // Both sides moved in this step, so the nearer new end decides which old side
                    // becomes the apex, and the same node is tried again.
                    float dlx = newLeft.point.x - c.apex.x, dly = newLeft.point.y - c.apex.y;
                    float drx = newRight.point.x - c.apex.x, dry = newRight.point.y - c.apex.y;
                    PathNode *keep = cur;
                    NewApex(&c, dlx * dlx + dly * dly < drx * drx + dry * dry ? c.left : c.right);
                    cur = keep;
                }
                ASSERT(cur);
                continue;
            }
            c.left = newLeft;
            c.right = newRight;
            c.leftDir[0] = nl[0];
            c.leftDir[1] = nl[1];
            c.rightDir[0] = nr[0];
            c.rightDir[1] = nr[1];
            cur = cur->parent;
            continue;
        }
        const float v[2] = {end.x - c.apex.x, end.y - c.apex.y};
        // The last node is reached, but the end may still lie outside the funnel. Then that side
        // becomes the apex and the walk goes on from its node; otherwise the end is in direct
        // view.
        if (PathTurn(v, c.leftDir) < 0) {
            cur = NewApex(&c, c.left);
        } else if (PathTurn(v, c.rightDir) > 0) {
            cur = NewApex(&c, c.right);
        } else {
            EmitTo(&c, end);
            break;
        }
        ASSERT(cur);
    }
    path->crossings.SetCount(0);
    *pathCount = (unsigned)(c.write - c.begin);
}

void CleanUp(PathState *path) {
    // The list links live inside the nodes, so it is emptied before they are destroyed. The slot
    // is reset while entry can still be read.
    path->openList.Clear();
    for (PathNode *node : path->usedNodes) {
        path->trapezoidNodes[node->entry.trapezoid->id] = nullptr;
        node->~PathNode();
        path->nodePool.Free(node);
    }
    path->usedNodes.SetCount(0);
}

}  // namespace

// Locates both ends, expands open nodes until the goal's trapezoid is taken off the list, then
// reverses the chain and lets RunCorners write the route. If the goal is not reached, it ends in a
// trapezoid covering the goal's x and y, or else walks straight towards the goal. A start outside
// the trapezoids gives a count of 0.
void PathFind(PathState *path, const AgentPoint &start, const AgentPoint &goal, float costLimit,
              unsigned maxCount, unsigned *pathCount, AgentPoint *pathArray) {
    ASSERT(maxCount);
    ASSERT(path && pathCount && pathArray);
    *pathCount = 0;
    const PathTrapezoid *startTrap = FindBufferTrapezoid(path, start);
    if (!startTrap)
        return;
    Search s{path, goal, costLimit};
    const PathTrapezoid *goalTrap = PathLocatePoint(path, goal, &s.goal);
    // Within one trapezoid the goal alone is the route, and costLimit is not consulted.
    if (goalTrap == startTrap) {
        pathArray[0] = s.goal;
        *pathCount = 1;
        return;
    }
    AgentPoint entry{start.x, start.y, start.plane, startTrap};
    Push(&s, startTrap, nullptr, entry, 0, 0);
    PathNode *startNode = path->trapezoidNodes[startTrap->id];
    const PathTrapezoid *best = nullptr;
    float bestDist = INF;
    u32 bestPlane = 0;
    BOOL done = FALSE;
    while (path->openList.Count()) {
        PathNode *node = path->openList.Remove(0);
        node->closed = 1;
        const PathTrapezoid *t = node->entry.trapezoid;
        // The goal is recognised on removal, not when first pushed, so a better entry found
        // meanwhile can still replace the earlier one.
        if (t == goalTrap) {
            ReverseChain(node);
            RunCorners(&s, startNode, node, s.goal, maxCount, pathCount, pathArray);
            done = TRUE;
            break;
        }
        const float g[2] = {s.goal.x, s.goal.y};
        float d2 = PathTrapezoidDistSq(g, t);
        // Remembers the closed trapezoid nearest the goal for the case where the search runs dry;
        // on a tie the earlier one stays.
        if (d2 < bestDist) {
            best = t;
            bestDist = d2;
            bestPlane = node->entry.plane;
        }
        Expand(&s, node);
    }
    if (!done) {
        const float g[2] = {s.goal.x, s.goal.y};
        if (best && PathPointInTrapezoid(g, best)) {
            // The goal's x and y lie in a reached trapezoid of another map: end there.
            PathNode *node = path->trapezoidNodes[best->id];
            ASSERT(node);
            ReverseChain(node);
            AgentPoint end{s.goal.x, s.goal.y, bestPlane, best};
            RunCorners(&s, startNode, node, end, maxCount, pathCount, pathArray);
        } else {
            CleanUp(path);
            float d[2] = {s.goal.x - start.x, s.goal.y - start.y};
            float len = d[0] * d[0] + d[1] * d[1];
            // Scales d to unit length: (3,4) has len 25, which becomes about 0.2 and gives
            // (0.6,0.8). A zero vector is left as it is.
            if (len > 0) {
                MathFastRecipSqrt(&len);
                d[0] *= len;
                d[1] *= len;
            }
            PathDirWalk(path, start, d, costLimit, 1, maxCount, pathCount, pathArray);
            return;
        }
    }
    CleanUp(path);
}
