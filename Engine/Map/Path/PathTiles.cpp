// The walkable tile map: one byte per 96-unit tile of the map rectangle, cleared where a
// trapezoid of path map 0 covers it.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"

namespace {

// Paints trapezoids into a byte map row by row, with row 0 at the top of the map. PathFloodTiles
// sizes the array from the map rectangle, sets each byte to 1 and lets PathRasterTiles clear the
// covered ones. PathRasterTiles writes nothing but zeros, so its caller must fill the array first,
// and overlapping trapezoids give the same result in any order.
const float TILE = 96;

// The tile count of an extent, or 0 when it is not a usable size.
unsigned TileCount(float extent) {
    float n = extent / TILE;
    // The count is rounded, not cut off: 1000 / 96 = 10.4 gives 10 tiles. The negated test sends a
    // value that is not a number to 0.
    if (!(n >= -0.5f && n <= (float)PATH_TILES_MAX_SIDE))
        return 0;
    return MathRoundToUnsigned(n);
}

}  // namespace

void PathRasterTiles(const PathState *path, const float corner[2], const u32 dims[2], u8 *tiles) {
    ASSERT(path && corner && dims && (tiles || !dims[0] || !dims[1]));
    if (!path->staticData->map.Count())
        return;
    const PathMap &map = path->staticData->map[0];
    const i64 columns = dims[0], rows = dims[1];
    for (u32 i = 0; i < map.trapezoidCount; ++i) {
        const PathTrapezoid &t = map.trapezoids[i];
        if (t.yTop == t.yBottom || !std::isfinite(t.xLeftTop) || !std::isfinite(t.xRightTop) ||
            !std::isfinite(t.xLeftBottom) || !std::isfinite(t.xRightBottom) ||
            !std::isfinite(t.yTop) || !std::isfinite(t.yBottom))
            continue;
        float rowTop = corner[1] - t.yTop, rowEnd = corner[1] - t.yBottom;
        float left = t.xLeftTop - corner[0], right = t.xRightTop - corner[0];
        const float height = t.yTop - t.yBottom;
        // The x shift of a side for one row down: 192 units over a height of 384 gives 96 * 0.5 =
        // 48.
        const float stepLeft = TILE * ((t.xLeftBottom - t.xLeftTop) / height);
        const float stepRight = TILE * ((t.xRightBottom - t.xRightTop) / height);
        // Loaded trapezoids may lie anywhere: skip the rows above the array at once.
        if (rowTop < -TILE) {
            // rowTop = -1000 skips floor(10.4) = 10 rows to -40; both sides move by the same
            // number of rows to stay on their slopes.
            float skip = std::floor(-rowTop / TILE);
            rowTop += TILE * skip;
            left += stepLeft * skip;
            right += stepRight * skip;
        }
        for (; rowTop < rowEnd; rowTop += TILE, left += stepLeft, right += stepRight) {
            // Kept as double until clamped, because a loaded coordinate can be too large for an
            // integer cast.
            double row = std::floor((double)rowTop / TILE);
            if (row >= (double)rows)
                break;
            float span = right - left;
            if (row < 0 || !(span >= 0))
                continue;
            // Bytes from the left tile on while the span, less 96 a byte, stays >= 0.
            double first = std::floor((double)left / TILE);
            // With left = 100 and span = 200 this clears tiles 1 to 1 + 2 = 3.
            double last = first + std::floor((double)span / TILE);
            if (last < 0 || first >= (double)columns)
                continue;
            i64 from = first < 0 ? 0 : (i64)first;
            i64 to = last >= (double)columns ? columns - 1 : (i64)last;
            u8 *line = tiles + (i64)row * columns;
            for (i64 c = from; c <= to; ++c)
                line[c] = 0;
        }
    }
}

void PathFloodTiles(PathState *path, Coord2u *tileDims, TArray<u8> *tileMap) {
    ASSERT(path);
    ASSERT(tileDims);
    ASSERT(tileMap);
    float rect[4];
    MsMapGetRect(rect);
    tileDims->x = TileCount(rect[2] - rect[0]);
    tileDims->y = TileCount(rect[3] - rect[1]);
    // A grid with a zero side ends up empty without a message; one that is too large is logged
    // first.
    if (!tileDims->x || !tileDims->y || (u64)tileDims->x * tileDims->y > PATH_TILES_MAX) {
        if (tileDims->x && tileDims->y)
            LogMsg(LOG_TYPE_ERROR, "PathFloodTiles: %u x %u tiles is too many", tileDims->x,
                   tileDims->y);
        tileDims->x = tileDims->y = 0;
    }
    tileMap->SetCount(tileDims->x * tileDims->y);
    for (u8 &b : *tileMap)
        b = 1;
    const float corner[2] = {rect[0], rect[3]};
    const u32 dims[2] = {tileDims->x, tileDims->y};
    PathRasterTiles(path, corner, dims, tileMap->Ptr());
}
