// Zone shapes: a 2-D BSP per polygon for point, circle and segment tests, and the coverage masks
// (2 bits per 192-unit cell) computed from it.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Zones/ZonesInt.h"

using IZones::Zone;

// Positive in front, negative behind, zero on the line. For a node running along positive x, a
// point with larger y is behind. The value is scaled by the node's length, so callers use its sign
// and not its size. A polygon's inside is the front of its edges.
static float Side(const ZoneBspNode &n, float x, float y) {
    return (x - n.x) * n.dy - (y - n.y) * n.dx;
}

// A new node has no children. A missing front child stands for inside and a missing back child for
// outside, so these -1 values carry the answers of the queries.
static int AddNode(ZoneList *list, const ZoneSegment &s) {
    ZoneBspNode node{s.x, s.y, s.dx, s.dy, -1, -1};
    return (int)list->nodes.Add(node);
}

// The segment's parameter where it meets the node's line; FALSE when parallel.
static BOOL Intersect(const ZoneBspNode &n, const ZoneSegment &s, float *t) {
    const float p0[2] = {s.x, s.y}, d0[2] = {s.dx, s.dy};
    const float p1[2] = {n.x, n.y}, d1[2] = {n.dx, n.dy};
    float t1;
    return MathLineIntersect2d(p0, d0, p1, d1, t, &t1);
}

// The two pieces of s split at t: the first goes behind when s starts behind the node.
static void Split(const ZoneBspNode &n, const ZoneSegment &s, float t, ZoneSegment *front,
                  ZoneSegment *back) {
    // With t = 0.25 and dx = 8, a covers the first 2 units and b the remaining 6. A start exactly
    // on the line counts as in front.
    ZoneSegment a{s.x, s.y, t * s.dx, t * s.dy};
    ZoneSegment b{s.x + t * s.dx, s.y + t * s.dy, s.dx - t * s.dx, s.dy - t * s.dy};
    if (Side(n, s.x, s.y) < 0) {
        *back = a;
        *front = b;
    } else {
        *front = a;
        *back = b;
    }
}

// Adds one edge below start, cutting it at each node line that crosses it. Pieces whose side
// already has a child wait on the shared stack; the others become new nodes. The stack is empty
// again on return.
static void Insert(ZoneList *list, int start, const ZoneSegment &segment) {
    TArray<ZoneBspWork> &stack = list->bspStack;
    stack.Add({start, segment});
    while (stack.Count()) {
        ZoneBspWork work = stack.Pop();
        int index = work.node;
        ZoneSegment s = work.segment;
        for (;;) {
            // A copy, not a reference: AddNode may grow the node array and move it. For the same
            // reason each child index is obtained first and written through a fresh lookup.
            ZoneBspNode n = list->nodes[(unsigned)index];
            float t;
            // Crossings within 0.0001 of either end are not cut, which avoids sliver pieces from
            // edges that merely meet at a vertex.
            if (Intersect(n, s, &t) && t > 0.0001f && t < 0.9999f) {
                ZoneSegment front, back;
                Split(n, s, t, &front, &back);
                if (n.front == -1) {
                    int child = AddNode(list, front);
                    list->nodes[(unsigned)index].front = child;
                } else {
                    stack.Add({n.front, front});
                }
                if (n.back == -1) {
                    int child = AddNode(list, back);
                    list->nodes[(unsigned)index].back = child;
                } else {
                    stack.Add({n.back, back});
                }
                break;
            }
            // An uncut edge follows its midpoint, which is clear of the line even when one end
            // touches it. An edge lying along the line goes behind.
            if (Side(n, s.x + s.dx / 2, s.y + s.dy / 2) <= 0) {
                if (n.back == -1) {
                    int child = AddNode(list, s);
                    list->nodes[(unsigned)index].back = child;
                    break;
                }
                index = n.back;
            } else {
                if (n.front == -1) {
                    int child = AddNode(list, s);
                    list->nodes[(unsigned)index].front = child;
                    break;
                }
                index = n.front;
            }
        }
    }
}

// Builds the tree from vertices that must already be in list->vertices, starting at firstVertex.
// The edges between consecutive vertices are shuffled before insertion, and the closing edge from
// the last vertex to the first goes in at the end.
void ZoneBspBuild(ZoneList *list, Zone *zone) {
    ASSERT(zone->vertexCount > 2);
    const Coord2f *p = list->vertices.Ptr(zone->firstVertex);
    unsigned edges = zone->vertexCount - 1;
    std::vector<ZoneSegment> e(edges);
    for (unsigned i = 0; i < edges; ++i)
        e[i] = {p[i].x, p[i].y, p[i + 1].x - p[i].x, p[i + 1].y - p[i].y};
    // A fixed seed: the same tree, and the same answers, on every run.
    CRandomLcg random;
    random.Seed(0);
    for (unsigned j = 0; j < edges; ++j)
        std::swap(e[j], e[random.Next() % edges]);
    zone->bspRoot = AddNode(list, e[0]);
    for (unsigned i = 1; i < edges; ++i)
        Insert(list, zone->bspRoot, e[i]);
    const Coord2f &last = p[zone->vertexCount - 1];
    Insert(list, zone->bspRoot, {last.x, last.y, p[0].x - last.x, p[0].y - last.y});
    list->bspStack.SetCount(0);
}

// Descends to a missing child and reads the answer from its side: front is inside, back is
// outside. A point exactly on a line goes behind.
BOOL ZoneContainsPoint(const ZoneList *list, const Zone *zone, const Coord2f *point) {
    int index = zone->bspRoot;
    for (;;) {
        const ZoneBspNode &n = list->nodes[(unsigned)index];
        if (Side(n, point->x, point->y) <= 0) {
            if (n.back == -1)
                return FALSE;
            index = n.back;
        } else {
            if (n.front == -1)
                return TRUE;
            index = n.front;
        }
    }
}

// A circle clear of a node's line follows its centre; one that overlaps the line must pass in both
// subtrees. Uses the list's shared circleStack, so the list cannot be const and calls must not
// overlap.
BOOL ZoneContainsCircle(ZoneList *list, const Zone *zone, const Coord2f *p, float radius) {
    TArray<int> &stack = list->circleStack;
    stack.SetCount(0);
    stack.Add(zone->bspRoot);
    BOOL inside = TRUE;
    while (inside && stack.Count()) {
        int index = stack.Pop();
        while (index != -1) {
            const ZoneBspNode &n = list->nodes[(unsigned)index];
            float inv = n.dx * n.dx + n.dy * n.dy;
            MathFastRecip(&inv);
            // Projects the centre onto the node's line; ox and oy are then the offset from the
            // line, whose squared length is compared with the radius. The line is taken as
            // endless, not cut at the edge's ends.
            float u = ((p->y - n.y) * n.dy + (p->x - n.x) * n.dx) * inv;
            float ox = p->x - n.x - n.dx * u;
            float oy = p->y - n.y - n.dy * u;
            if (ox * ox + oy * oy < radius * radius) {
                // Overlapping the line with either child missing ends the search with FALSE.
                if (n.front == -1 || n.back == -1) {
                    inside = FALSE;
                    break;
                }
                stack.Add(n.front);
                stack.Add(n.back);
                break;
            }
            if (Side(n, p->x, p->y) <= 0) {
                if (n.back == -1) {
                    inside = FALSE;
                    break;
                }
                index = n.back;
            } else {
                // A missing front child ends this descent with the circle still inside; the
                // subtrees waiting on the stack must agree too.
                index = n.front;
            }
        }
    }
    stack.SetCount(0);
    return inside;
}

// Pushes the segment down the tree, splitting it where its ends lie on opposite sides. The return
// value tells whether a piece reached the inside, and whollyInside turns FALSE once a piece
// reaches the outside, so TRUE with whollyInside FALSE means that the segment crosses the
// boundary.
BOOL ZoneClassifySegment(ZoneList *list, const Zone *zone, const ZoneSegment *segment,
                         BOOL *whollyInside) {
    BOOL anyInside = FALSE;
    *whollyInside = TRUE;
    TArray<ZoneBspWork> &stack = list->bspStack;
    stack.SetCount(0);
    stack.Add({zone->bspRoot, *segment});
    while (stack.Count()) {
        ZoneBspWork work = stack.Pop();
        int index = work.node;
        ZoneSegment s = work.segment;
        for (;;) {
            // Unlike in Insert, nothing is added to the tree here, so the indices and the node
            // array stay fixed during the walk.
            const ZoneBspNode n = list->nodes[(unsigned)index];
            float sA = Side(n, s.x, s.y);
            float sB = Side(n, s.x + s.dx, s.y + s.dy);
            float t;
            if (((sA < 0 && sB > 0) || (sB < 0 && sA > 0)) && Intersect(n, s, &t)) {
                ZoneSegment front, back;
                Split(n, s, t, &front, &back);
                if (n.front == -1)
                    anyInside = TRUE;
                else
                    stack.Add({n.front, front});
                if (n.back == -1)
                    *whollyInside = FALSE;
                else
                    stack.Add({n.back, back});
                break;
            }
            if (sA <= 0) {
                if (n.back == -1) {
                    *whollyInside = FALSE;
                    break;
                }
                index = n.back;
            } else {
                if (n.front == -1) {
                    anyInside = TRUE;
                    break;
                }
                index = n.front;
            }
        }
    }
    return anyInside;
}

static unsigned CellValue(ZoneList *list, const Zone *zone, float X, float Y) {
    const ZoneSegment edges[4] = {
        {X, Y, ZONE_MASK_CELL, 0},
        {X, Y + ZONE_MASK_CELL, ZONE_MASK_CELL, 0},
        {X, Y + ZONE_MASK_CELL, 0, -ZONE_MASK_CELL},
        {X + ZONE_MASK_CELL, Y + ZONE_MASK_CELL, 0, -ZONE_MASK_CELL},
    };
    BOOL allInside = TRUE;
    for (const ZoneSegment &edge : edges) {
        BOOL wholly;
        BOOL any = ZoneClassifySegment(list, zone, &edge, &wholly);
        // An edge that crosses the boundary settles the cell as partial without looking at the
        // remaining edges.
        if (any && !wholly)
            return ZONE_COVER_PARTIAL;
        allInside = allInside && wholly;
    }
    if (allInside)
        return ZONE_COVER_FULL;
    const Coord2f corner{X, Y};
    return ZoneContainsPoint(list, zone, &corner) ? ZONE_COVER_PARTIAL : ZONE_COVER_NONE;
}

BOOL ZoneBuildMask(ZoneList *list, Zone *zone, const float bounds[4]) {
    const Rect2f &map = list->mapRect;
    float x0 = std::max(bounds[0], map.x0), y0 = std::max(bounds[1], map.y0);
    float x1 = std::min(bounds[2], map.x1), y1 = std::min(bounds[3], map.y1);
    int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    // A zone that misses the map gets an empty mask.
    if (x0 <= x1 && y0 <= y1) {
        // Rounds outward, so a cell that the clipped bounds merely touch in part is included: x
        // from 100 to 500 covers cells 0 to 2.
        cx0 = MathFloorToInt(x0 / ZONE_MASK_CELL);
        cy0 = MathFloorToInt(y0 / ZONE_MASK_CELL);
        cx1 = MathCeilToInt(x1 / ZONE_MASK_CELL);
        cy1 = MathCeilToInt(y1 / ZONE_MASK_CELL);
    }
    // Rounds the width up to a multiple of 4 so that each row fills whole bytes: 6 cells become 8,
    // two bytes per row. ReadMaskRect refuses widths that break this.
    int width = (cx1 - cx0 + 3) / 4 * 4;
    cx1 = cx0 + width;
    u64 bytes = (u64)width * (u64)(cy1 - cy0) / 4;
    // Offsets into maskBytes are 32 bits, so the sum is checked in 64 bits before the array grows.
    if ((u64)list->maskBytes.Count() + bytes > 0xFFFFFFFFull) {
        LogMsg(LOG_TYPE_ERROR, "Zones: coverage masks pass 4 GiB");
        return FALSE;
    }
    zone->maskOffset = list->maskBytes.Count();
    zone->maskRect[0] = cx0;
    zone->maskRect[1] = cy0;
    zone->maskRect[2] = cx1;
    zone->maskRect[3] = cy1;
    list->maskBytes.SetCount(zone->maskOffset + (unsigned)bytes);
    // The loop below ORs its values in, so the new bytes must start at zero.
    list->maskBytes.Zero(zone->maskOffset, (unsigned)bytes);
    unsigned bit = 0;
    for (int y = cy0; y < cy1; ++y) {
        for (int x = cx0; x < cx1; ++x, ++bit) {
            unsigned value = CellValue(list, zone, ZONE_MASK_CELL * (float)x, ZONE_MASK_CELL * (float)y);
            // Four cells share a byte, the first in the top two bits: cell 1 is shifted left by 4.
            // ZoneChunkCoverage reads them back with the same shift.
            list->maskBytes[zone->maskOffset + bit / 4] |= (u8)(value << (6 - 2 * (bit % 4)));
        }
    }
    return TRUE;
}

static int FloorDiv2(int v) {
    // Rounds toward negative infinity where plain division would round toward zero: -1 gives -1
    // and -3 gives -2.
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

unsigned ZoneChunkCoverage(const ZoneList *list, const Zone *zone, unsigned level, int cx, int cy) {
    int r[4];
    // Converts the chunk to mask cells. A level-1 chunk is one cell and a level-4 chunk is 8 by 8;
    // at level 3, cx = -1 covers cells -4 to -1. A level-0 chunk is half a cell wide and takes the
    // value of the cell it lies in.
    if (level >= 1) {
        int s = 1 << (level - 1);
        r[0] = cx * s;
        r[1] = cy * s;
        r[2] = r[0] + s;
        r[3] = r[1] + s;
    } else {
        r[0] = FloorDiv2(cx);
        r[1] = FloorDiv2(cy);
        r[2] = r[0] + 1;
        r[3] = r[1] + 1;
    }
    const int *m = zone->maskRect;
    int c[4] = {std::max(r[0], m[0]), std::max(r[1], m[1]), std::min(r[2], m[2]), std::min(r[3], m[3])};
    // No overlap with the mask means no coverage; this also handles the empty mask of a zone that
    // misses the map.
    if (c[0] >= c[2] || c[1] >= c[3])
        return ZONE_COVER_NONE;
    unsigned rowCells = (unsigned)(m[2] - m[0]);
    BOOL anyFull = FALSE;
    for (int y = c[1]; y < c[3]; ++y) {
        for (int x = c[0]; x < c[2]; ++x) {
            unsigned bit = (unsigned)(y - m[1]) * rowCells + (unsigned)(x - m[0]);
            unsigned value = (list->maskBytes[zone->maskOffset + bit / 4] >> (6 - 2 * (bit % 4))) & 3;
            if (value == ZONE_COVER_PARTIAL)
                return ZONE_COVER_PARTIAL;
            anyFull = anyFull || value == ZONE_COVER_FULL;
        }
    }
    if (!anyFull)
        return ZONE_COVER_NONE;
    // Part of the chunk lies outside the mask, where the zone has no coverage, so full cells
    // inside are not enough to call the chunk full.
    if (c[0] != r[0] || c[1] != r[1] || c[2] != r[2] || c[3] != r[3])
        return ZONE_COVER_PARTIAL;
    return ZONE_COVER_FULL;
}
