/*
 * Traces a line through a grid by intersecting it with the four sides of the current cell, and
 * offers two helpers for 2-D point sets. GridLineWalkInit must run first, since it sets the cell
 * size and clears the clip. A begin call then places the point, and Start moves it onto the grid
 * and builds the cell's sides. Each GridLineWalkStep advances the point to the side it leaves by
 * and shifts those sides by one cell.
 */
#include "Engine/Services/GridLineWalk.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "Base/Rtl/Math.h"

namespace {

// The sides run clockwise with y up, and each d spans the whole side, so edge parameters 0 to 1
// cover exactly that side. The left side starts at the minimum corner and the right side at the
// maximum corner, which GridLineWalkGetCellBounds relies on.
void RectEdges(GridLineWalkEdge edges[4], const float rect[4]) {
    float w = rect[2] - rect[0];
    float h = rect[3] - rect[1];
    edges[GRID_EDGE_TOP]    = {{rect[0], rect[3]}, {w, 0}};
    edges[GRID_EDGE_BOTTOM] = {{rect[2], rect[1]}, {-w, 0}};
    edges[GRID_EDGE_LEFT]   = {{rect[0], rect[1]}, {0, h}};
    edges[GRID_EDGE_RIGHT]  = {{rect[2], rect[3]}, {0, -h}};
}

// The line parameter where the walk's line crosses the edge within both the edge and [0, limit].
BOOL HitEdge(const GridLineWalk *walk, const GridLineWalkEdge &edge, float limit, float *t) {
    float lineT, edgeT;
    if (!MathLineIntersect2d(walk->m_point, walk->m_dir, edge.p, edge.d, &lineT, &edgeT))
        return FALSE;
    // The negated form also rejects a parameter that is not a number.
    if (!(edgeT >= 0 && edgeT <= 1 && lineT >= 0 && lineT <= limit))
        return FALSE;
    *t = lineT;
    return TRUE;
}

void Advance(GridLineWalk *walk, float t) {
    walk->m_point[0] += t * walk->m_dir[0];
    walk->m_point[1] += t * walk->m_dir[1];
    walk->m_remaining -= t;
}

BOOL CrossEdge(GridLineWalk *walk, unsigned edge) {
    float t;
    if (!HitEdge(walk, walk->m_edges[edge], walk->m_remaining, &t))
        return FALSE;
    Advance(walk, t);
    return TRUE;
}

BOOL CellAllowed(const GridLineWalk *walk, u32 col, u32 row) {
    if (walk->m_clipped)
        return col >= walk->m_clipCells[0] && col < walk->m_clipCells[2] &&
               row >= walk->m_clipCells[1] && row < walk->m_clipCells[3];
    return col < walk->m_dims[0] && row < walk->m_dims[1];
}

// A point on the far border gives cell == count: with 4 columns of width 10, x 40 gives 4 and
// becomes 3. Count must not be 0, or count - 1 would wrap.
u32 FloorCell(float value, u32 count) {
    u32 cell = MathFloorToUnsigned(value);
    return cell < count ? cell : count - 1;
}

BOOL Start(GridLineWalk *walk) {
    const float *b = walk->m_bounds;
    float *p = walk->m_point;
    if (!(p[0] >= b[0] && p[0] < b[2] && p[1] >= b[1] && p[1] < b[3])) {
        if (walk->m_dir[0] == 0 && walk->m_dir[1] == 0)
            return FALSE;
        GridLineWalkEdge edges[4];
        RectEdges(edges, b);
        // Each hit lowers the limit for the sides still to test, so best ends as the nearest
        // crossing.
        float best = walk->m_remaining;
        BOOL hit = FALSE;
        for (unsigned edge : {GRID_EDGE_TOP, GRID_EDGE_BOTTOM, GRID_EDGE_RIGHT, GRID_EDGE_LEFT}) {
            float t;
            if (HitEdge(walk, edges[edge], best, &t)) {
                best = t;
                hit = TRUE;
            }
        }
        if (!hit)
            return FALSE;
        Advance(walk, best);
    }
    // Advancing may round the point slightly outside the bounds; clamping keeps the offsets below
    // from turning negative before the unsigned conversion.
    p[0] = p[0] < b[0] ? b[0] : (p[0] > b[2] ? b[2] : p[0]);
    p[1] = p[1] < b[1] ? b[1] : (p[1] > b[3] ? b[3] : p[1]);
    if (!walk->m_dims[0] || !walk->m_dims[1])
        return FALSE;
    u32 col = FloorCell((p[0] - b[0]) / walk->m_cellSize[0], walk->m_dims[0]);
    u32 row = FloorCell((b[3] - p[1]) / walk->m_cellSize[1], walk->m_dims[1]);
    if (walk->m_clipped && !CellAllowed(walk, col, row))
        return FALSE;
    walk->m_cell[0] = col;
    walk->m_cell[1] = row;
    float x0 = (float)col * walk->m_cellSize[0] + b[0];
    float y1 = b[3] - (float)row * walk->m_cellSize[1];
    const float rect[4] = {x0, y1 - walk->m_cellSize[1], x0 + walk->m_cellSize[0], y1};
    RectEdges(walk->m_edges, rect);
    return TRUE;
}

}  // namespace

GridLineWalk *GridLineWalkInit(GridLineWalk *walk, const float bounds[4], const u32 dims[2]) {
    *walk = {};
    for (unsigned i = 0; i < 4; ++i)
        walk->m_bounds[i] = bounds[i];
    walk->m_dims[0] = dims[0];
    walk->m_dims[1] = dims[1];
    walk->m_cellSize[0] = (bounds[2] - bounds[0]) / (float)dims[0];
    walk->m_cellSize[1] = (bounds[3] - bounds[1]) / (float)dims[1];
    return walk;
}

BOOL GridLineWalkBeginSegment(GridLineWalk *walk, const float from[2], const float to[2]) {
    float dx = to[0] - from[0];
    float dy = to[1] - from[1];
    float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
        walk->m_dir[0] = dx / length;
        walk->m_dir[1] = dy / length;
        walk->m_remaining = length;
    } else {
        // Without a direction the walk can only report the cell the point lies in;
        // GridLineWalkStep then finds no side to cross.
        walk->m_dir[0] = walk->m_dir[1] = 0;
        walk->m_remaining = 0;
    }
    walk->m_point[0] = from[0];
    walk->m_point[1] = from[1];
    return Start(walk);
}

BOOL GridLineWalkBegin(GridLineWalk *walk, const float start[2], const float dir[2],
                       const float clip[4]) {
    walk->m_point[0] = start[0];
    walk->m_point[1] = start[1];
    walk->m_dir[0] = dir[0];
    walk->m_dir[1] = dir[1];
    walk->m_remaining = std::numeric_limits<float>::infinity();
    walk->m_clipped = TRUE;

    // A clip rectangle that misses the grid leaves no cell to walk.
    float inter[4];
    MathRectIntersect(inter, clip, walk->m_bounds);
    const float *b = walk->m_bounds;
    const float *size = walk->m_cellSize;
    if (inter[2] >= inter[0] && inter[3] >= inter[1] && std::isfinite(inter[0]) &&
        std::isfinite(inter[1]) && std::isfinite(inter[2]) && std::isfinite(inter[3])) {
        // Minima round down and maxima up so that partly covered cells count: with cells 10 wide
        // from 0, a clip from 12 to 25 gives columns 1 up to but excluding 3. Rows grow downwards,
        // so the first row comes from the maximum y.
        walk->m_clipCells[0] = MathFloorToUnsigned((inter[0] - b[0]) / size[0]);
        walk->m_clipCells[1] = MathFloorToUnsigned((b[3] - inter[3]) / size[1]);
        walk->m_clipCells[2] = MathCeilToUnsigned((inter[2] - b[0]) / size[0]);
        walk->m_clipCells[3] = MathCeilToUnsigned((b[3] - inter[1]) / size[1]);
    } else {
        walk->m_clipCells[0] = walk->m_clipCells[1] = walk->m_clipCells[2] = walk->m_clipCells[3] = 0;
    }
    return Start(walk);
}

BOOL GridLineWalkStep(GridLineWalk *walk) {
    int dCol = 0, dRow = 0;
    // Only sides the direction faces are tried, so the walk cannot go back through the side it
    // entered by. At a corner the row changes now, and the next call meets the column side at a
    // distance of about 0. If the remaining length ends inside the cell, no side is hit and the
    // walk is over.
    if (walk->m_dir[1] > 0 && CrossEdge(walk, GRID_EDGE_TOP))
        dRow = -1;
    else if (walk->m_dir[1] < 0 && CrossEdge(walk, GRID_EDGE_BOTTOM))
        dRow = 1;
    else if (walk->m_dir[0] > 0 && CrossEdge(walk, GRID_EDGE_RIGHT))
        dCol = 1;
    else if (walk->m_dir[0] < 0 && CrossEdge(walk, GRID_EDGE_LEFT))
        dCol = -1;
    else
        return FALSE;

    float shiftX = (float)dCol * walk->m_cellSize[0];
    float shiftY = (float)-dRow * walk->m_cellSize[1];
    for (GridLineWalkEdge &edge : walk->m_edges) {
        edge.p[0] += shiftX;
        edge.p[1] += shiftY;
    }
    // Leaving through column or row 0 wraps to the largest u32, which fails the upper bound in
    // CellAllowed.
    walk->m_cell[0] += (u32)dCol;
    walk->m_cell[1] += (u32)dRow;
    return CellAllowed(walk, walk->m_cell[0], walk->m_cell[1]);
}

float *GridLineWalkGetCellBounds(const GridLineWalk *walk, float out[4]) {
    out[0] = walk->m_edges[GRID_EDGE_LEFT].p[0];
    out[1] = walk->m_edges[GRID_EDGE_LEFT].p[1];
    out[2] = walk->m_edges[GRID_EDGE_RIGHT].p[0];
    out[3] = walk->m_edges[GRID_EDGE_RIGHT].p[1];
    return out;
}

BOOL PointInPolygon(const float point[2], const TArray<PolygonPoint> *polygon) {
    unsigned count = polygon->Count();
    if (!count)
        return FALSE;
    const PolygonPoint *pts = polygon->Ptr();
    float px = point[0], py = point[1];
    int winding = 0;
    for (unsigned i = 0; i < count; ++i) {
        const PolygonPoint &p0 = pts[i];
        const PolygonPoint &p1 = pts[i + 1 < count ? i + 1 : 0];
        // A cross product below 1 in magnitude counts as on the edge.
        float cross = (p1.x - p0.x) * (py - p0.y) - (px - p0.x) * (p1.y - p0.y);
        // The half-open test on y counts a corner shared by two sides once. For the square (0,0)
        // (10,0) (10,10) (0,10) and the point (5,5), the side at x 10 has a cross product of 50
        // and adds 1; the side at x 0 also has 50 but runs down, so it subtracts nothing.
        if (p0.y <= py) {
            if (p1.y > py && cross >= 1)
                ++winding;
        } else if (p1.y <= py && cross <= -1) {
            --winding;
        }
    }
    return winding != 0;
}

void PointsMeanSpread(const TArray<PolygonPoint> *points, float outMean[2], float *outSpread) {
    float sumX = 0, sumY = 0;
    for (const PolygonPoint &p : *points) {
        sumX += p.x;
        sumY += p.y;
    }
    float count = (float)points->Count();
    float meanX = sumX / count;
    float meanY = sumY / count;
    // Distances need the finished mean, hence a second pass: (0,0) and (4,0) have mean (2,0) and
    // spread 4.
    float spread = 0;
    for (const PolygonPoint &p : *points) {
        float dx = p.x - meanX, dy = p.y - meanY;
        float distSq = dx * dx + dy * dy;
        if (distSq > spread)
            spread = distSq;
    }
    outMean[0] = meanX;
    outMean[1] = meanY;
    *outSpread = spread;
}
