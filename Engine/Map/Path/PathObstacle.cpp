// Obstacle circles on a grid of 1,024-unit cells: built from zone placements when a map is
// bloated, stored as record 13 and asked whether a point or a moving circle meets one.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Services/GridLineWalk.h"

namespace {

// Sorts circles into the cells their grown boxes touch, then lays the per-cell lists end to end in
// one circle array, each cell holding a first index and a count. PathObstaclesWrite and
// PathObstaclesRead carry that same layout to and from bytes. PathObstaclesContain looks into the
// one cell under the point, and PathObstaclesQuery follows the cells along a movement line.
// Columns count from the left edge and rows from the top edge, so build and lookups must use the
// same rectangle.
const float CELL = 1024.0f;
// A cell also lists circles whose box comes within this margin of it, so a moving circle with a
// radius up to 100 finds them in the cells its centre line crosses, though they may lie in the
// next cell.
const float GROW = 100.0f;
// The stored cell count is one byte; the circle indices and the grid sides below are two bytes
// each.
const u32 CELL_CIRCLE_LIMIT = 255;
const u32 CIRCLE_LIMIT = 65535;
const u32 GRID_LIMIT = 65535;
const float INF = std::numeric_limits<float>::infinity();

BOOL RectIsUsable(const float rect[4]) {
    for (unsigned i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i]))
            return FALSE;
    return rect[0] <= rect[2] && rect[1] <= rect[3];
}

// Cell index range [first, last] of an interval measured from the grid's origin edge.
void CellSpan(float from, float to, u32 limit, u32 *first, u32 *last) {
    float a = std::floor(from / CELL);
    // An interval that ends on a cell border does not enter the next cell: 1000 to 2048 gives
    // first = 0 and last = 2 - 1 = 1. limit must be at least 1, or limit - 1 wraps round.
    float b = std::ceil(to / CELL) - 1;
    *first = a < 0 ? 0 : (u32)std::min(a, (float)(limit - 1));
    *last = b < 0 ? 0 : (u32)std::min(b, (float)(limit - 1));
}

}  // namespace

BOOL PathObstaclesBuild(const float rect[4], unsigned count, const PathPlacement *placements,
                        PathObstacleSet *out) {
    ASSERT(rect && out && (placements || !count));
    out->cells.SetCount(0);
    out->circles.SetCount(0);
    out->width = out->height = 0;
    if (!RectIsUsable(rect)) {
        LogMsg(LOG_TYPE_ERROR, "Path: obstacle grid over an unusable map rectangle");
        return FALSE;
    }
    float w = std::ceil((rect[2] - rect[0]) / CELL);
    float h = std::ceil((rect[3] - rect[1]) / CELL);
    if (w > GRID_LIMIT || h > GRID_LIMIT || w * h > (float)0x7FFFFFFF) {
        LogMsg(LOG_TYPE_ERROR, "Path: obstacle grid of %.0f x %.0f cells does not fit", w, h);
        return FALSE;
    }
    out->width = (u32)w;
    out->height = (u32)h;
    std::vector<std::vector<PathCircle>> lists((size_t)out->width * out->height);
    unsigned skipped = 0;
    for (unsigned i = 0; i < count; ++i) {
        const PathPlacement &p = placements[i];
        if (p.radius == 0)
            continue;
        // Written so that a radius that is not a number is skipped as well as a negative one.
        if (!(p.radius >= 0)) {
            ++skipped;
            continue;
        }
        float r = p.radius + GROW;
        float bx0 = std::max(p.x - r, rect[0]), bx1 = std::min(p.x + r, rect[2]);
        float by0 = std::max(p.y - r, rect[1]), by1 = std::min(p.y + r, rect[3]);
        if (!(bx0 <= bx1 && by0 <= by1)) {
            // Wholly outside the map (or not a number): it can never be met.
            ++skipped;
            continue;
        }
        if (bx0 == bx1 || by0 == by1)
            continue;
        u32 row0, row1, col0, col1;
        // Rows run downwards, so the box's top gives the first row: with the map top at 4096, by1
        // = 4000 and by0 = 2500 the interval is 96 to 1596, rows 0 to 1.
        CellSpan(rect[3] - by1, rect[3] - by0, out->height, &row0, &row1);
        CellSpan(bx0 - rect[0], bx1 - rect[0], out->width, &col0, &col1);
        for (u32 row = row0; row <= row1; ++row)
            for (u32 col = col0; col <= col1; ++col)
                lists[(size_t)row * out->width + col].push_back(PathCircle{p.x, p.y, p.radius});
    }
    if (skipped)
        LogMsg(LOG_TYPE_ERROR, "Path: %u obstacle placements skipped (bad radius or outside the map)",
               skipped);

    BOOL truncated = FALSE;
    out->cells.SetCount((unsigned)lists.size());
    for (size_t c = 0; c < lists.size(); ++c) {
        PathObstacleCell &cell = out->cells[(unsigned)c];
        cell.first = out->circles.Count();
        cell.count = 0;
        for (const PathCircle &circle : lists[c]) {
            // At a limit the rest of this cell's list is dropped, so earlier placements win. Once
            // the total is full, later cells get a count of 0 and a first of 65535, which still
            // fits the record.
            if (cell.count == CELL_CIRCLE_LIMIT || out->circles.Count() == CIRCLE_LIMIT) {
                truncated = TRUE;
                break;
            }
            out->circles.Add(circle);
            ++cell.count;
        }
    }
    if (truncated)
        LogMsg(LOG_TYPE_ERROR,
               "Path: obstacle set over its limits (255 a cell, 65535 in all); the first are kept");
    return TRUE;
}

void PathObstaclesWrite(const PathObstacleSet *set, TArray<u8> *out) {
    ASSERT(set->width <= GRID_LIMIT && set->height <= GRID_LIMIT && set->circles.Count() <= CIRCLE_LIMIT);
    unsigned at = out->Count();
    unsigned cells = set->cells.Count();
    // Appends 6 bytes of header, 3 a cell and 12 a circle. A grid of 2 x 1 cells with 3 circles
    // takes 6 + 6 + 36 = 48 bytes.
    out->SetCount(at + 6 + 3 * cells + 12 * set->circles.Count());
    u8 *p = out->Ptr(at);
    StoreU16Le(p, (u16)set->width);
    StoreU16Le(p + 2, (u16)set->height);
    StoreU16Le(p + 4, (u16)set->circles.Count());
    p += 6;
    for (const PathObstacleCell &cell : set->cells) {
        ASSERT(cell.count <= CELL_CIRCLE_LIMIT && cell.first <= CIRCLE_LIMIT);
        p[0] = (u8)cell.count;
        StoreU16Le(p + 1, (u16)cell.first);
        p += 3;
    }
    for (const PathCircle &c : set->circles) {
        StoreU32Le(p, std::bit_cast<u32>(c.x));
        StoreU32Le(p + 4, std::bit_cast<u32>(c.y));
        StoreU32Le(p + 8, std::bit_cast<u32>(c.radius));
        p += 12;
    }
}

BOOL PathObstaclesRead(const u8 *data, u32 bytes, PathObstacleSet *out) {
    if (bytes < 6) {
        LogMsg(LOG_TYPE_ERROR, "Path: damaged data (obstacle sizes)");
        return FALSE;
    }
    u32 width = LoadU16Le(data), height = LoadU16Le(data + 2), count = LoadU16Le(data + 4);
    u64 cells = (u64)width * height;
    // Worked in 64 bits, since 65535 * 65535 cells at 3 bytes each would wrap 32. The size must
    // match exactly, which also bounds the reads below.
    if (6 + 3 * cells + 12 * (u64)count != bytes) {
        LogMsg(LOG_TYPE_ERROR, "Path: damaged data (obstacle sizes)");
        return FALSE;
    }
    const u8 *p = data + 6;
    out->width = width;
    out->height = height;
    out->cells.SetCount((unsigned)cells);
    for (unsigned i = 0; i < cells; ++i, p += 3) {
        PathObstacleCell &cell = out->cells[i];
        cell.count = p[0];
        cell.first = LoadU16Le(p + 1);
        // Lets the queries index circles without a check of their own. On this failure out already
        // holds the new sizes, so it is only complete when TRUE is returned.
        if (cell.first + cell.count > count) {
            LogMsg(LOG_TYPE_ERROR, "Path: damaged data (obstacle cell run)");
            return FALSE;
        }
    }
    out->circles.SetCount(count);
    for (unsigned i = 0; i < count; ++i, p += 12)
        out->circles[i] = PathCircle{std::bit_cast<float>(LoadU32Le(p)),
                                     std::bit_cast<float>(LoadU32Le(p + 4)),
                                     std::bit_cast<float>(LoadU32Le(p + 8))};
    return TRUE;
}

BOOL PathObstaclesContain(const PathObstacleSet *set, const float rect[4], const float point[2]) {
    float px = point[0], py = point[1];
    if (!(rect[0] < px && px < rect[2] && rect[1] < py && py < rect[3]))
        return FALSE;
    float col = std::floor((px - rect[0]) / CELL);
    float row = std::floor((rect[3] - py) / CELL);
    // The set may have been loaded with a size that does not fit this rectangle, so the cell is
    // checked before use.
    if (!(col >= 0 && row >= 0 && col < (float)set->width && row < (float)set->height))
        return FALSE;
    const PathObstacleCell &cell = set->cells[(u32)row * set->width + (u32)col];
    for (u32 i = 0; i < cell.count; ++i) {
        const PathCircle &c = set->circles[cell.first + i];
        float dx = px - c.x, dy = py - c.y;
        if (c.radius * c.radius > dx * dx + dy * dy)
            return TRUE;
    }
    return FALSE;
}

// Returns the hit time in multiples of vector, which may exceed 1, or infinity for no hit; the
// circle met goes to outCenter and outRadius.
float PathObstaclesQuery(const PathObstacleSet *set, const float rect[4], const float position[2],
                         const float vector[2], float radius, const float clip[4],
                         float outCenter[2], float *outRadius) {
    outCenter[0] = outCenter[1] = INF;
    *outRadius = 0;
    if (vector[0] == 0 && vector[1] == 0)
        return INF;
    if (!set->width || !set->height || !RectIsUsable(rect))
        return INF;
    // Exact 1,024-unit cells from the left and top edges, as the set was built.
    const float bounds[4] = {rect[0], rect[3] - CELL * (float)set->height,
                             rect[0] + CELL * (float)set->width, rect[3]};
    const u32 dims[2] = {set->width, set->height};
    GridLineWalk walk;
    GridLineWalkInit(&walk, bounds, dims);
    if (!GridLineWalkBegin(&walk, position, vector, clip))
        return INF;
    float vv = vector[0] * vector[0] + vector[1] * vector[1];
    do {
        // In a do loop continue goes to the condition, so the walk still moves on.
        if (walk.m_cell[0] >= set->width || walk.m_cell[1] >= set->height)
            continue;
        const PathObstacleCell &cell = set->cells[walk.m_cell[1] * set->width + walk.m_cell[0]];
        float best = INF;
        for (u32 i = 0; i < cell.count; ++i) {
            const PathCircle &c = set->circles[cell.first + i];
            float dx = position[0] - c.x, dy = position[1] - c.y;
            float b = dx * vector[0] + dy * vector[1];
            // The dot product is not negative when the mover is going away from the centre or
            // straight across, so it can leave a circle it overlaps.
            if (b >= 0)
                continue;
            float s = c.radius + radius;
            float dd = dx * dx + dy * dy;
            if (dd < s * s) {
                outCenter[0] = c.x;
                outCenter[1] = c.y;
                *outRadius = c.radius;
                return 0;
            }
            // The smaller root of |d + t * v| = s is the first contact. From (0, 0) along (10, 0)
            // with radius 2, a circle of radius 8 at (50, 0) gives b = -500, disc = 250000 - 100 *
            // 2400 = 10000 and t = (500 - 100) / 100 = 4. A path that only touches the circle has
            // disc = 0 and does not count.
            float disc = b * b - vv * (dd - s * s);
            float t = INF;
            if (disc > 0) {
                t = (-b - std::sqrt(disc)) / vv;
                if (!(t >= 0))
                    t = INF;
            }
            if (t < best) {
                best = t;
                outCenter[0] = c.x;
                outCenter[1] = c.y;
                *outRadius = c.radius;
            }
        }
        if (best < INF)
            return best;
    } while (GridLineWalkStep(&walk));
    return INF;
}
