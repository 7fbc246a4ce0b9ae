/*
 * Finds which cells around the camera can be seen over the terrain and its occluders, and from
 * which of them the line of sight has come down to the water. MapVisInitialize must run first, as
 * the rest works on the one state it allocates. MapVisUpdate fills a grid of cell heights from
 * cached chunks, casts rays from the camera's cell to the window's edge, and cuts the marked cells
 * to the view as a pyramid of bit levels. Grid and rays are kept until something they depend on
 * changes. z falls with height, so the higher of two things has the smaller value.
 */
#include "Engine/Map/MapVis.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/Terrain/BlockGrid.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

constexpr int MAP_CHUNK_SIZE        = 32;  // samples a chunk
constexpr int BLOCKS_PER_CHUNK      = 16;  // cells a chunk, each axis
constexpr int CAMERA_CHUNK          = MAP_VIS_CAMERA_CHUNK;
constexpr int WINDOW_SAMPLES        = MAP_VIS_CHUNKS * MAP_CHUNK_SIZE;  // 800
constexpr unsigned GRID_STRIDE      = MAP_CX_DWORDS * 32;              // 416 intervals a row
// One more than the 25 chunks a window spans, so no two chunks of a window share a cache slot.
constexpr unsigned CACHE_SIDE       = 26;
constexpr float SAMPLE_SIZE         = 96.0f;
constexpr float CELL_SIZE           = 192.0f;
constexpr float DEFAULT_OFFSET      = 240.0f;
constexpr float EDGE_WALL           = -FLT_MAX;  // cells of the window outside the map
constexpr float WINDOW_WALL         = -INFINITY; // the window's outer ring
// Rays start this far above the camera, so small climbs need no new rays.
constexpr float EYE_MARGIN          = 50.0f;
// A cell hidden in fewer steps than this makes CastRays send a second ray.
constexpr int HIDDEN_STEPS          = 10;

// In numbers top is normally the smaller of the two. A cell is hidden when the line of sight
// passes above its top.
struct Interval {
    float top;     // the highest z anything standing in the cell may reach
    float bottom;  // the cell's lowest ground
};

// One slot of the chunk cache. cx and cy name the chunk it holds now, and top is the smallest top
// among its cells.
struct CacheEntry {
    Interval cells[BLOCKS_PER_CHUNK][BLOCKS_PER_CHUNK];
    float top;
    BOOL valid;
    int cx, cy;
};

// Everything kept between updates. An infinite globalTop means the grid must be built, and an
// infinite eyeHeight means the rays must be cast, since any finite camera height is below it in
// value.
struct VisState {
    TArray<u32> level[MAP_VIS_TYPES][MAP_VIS_LEVELS];
    // Maps 16 bits to 8, one for each pair of neighbours, set if either bit is.
    u8 pair[65536];
    Interval grid[MAP_CY][GRID_STRIDE];
    CacheEntry cache[CACHE_SIDE * CACHE_SIDE];
    // What the rays marked, before the cut to the view. Type 0 holds the seen cells, type 1 those
    // where the horizon had come down to the water.
    u32 rays[MAP_VIS_TYPES][MAP_CY][MAP_CX_DWORDS];
    float occluderOffset = DEFAULT_OFFSET;
    BOOL visDataOn = TRUE;
    float globalTop = INFINITY;
    float eyeHeight = INFINITY;
    float waterZ = 0;
    int winX = INT_MIN, winY = INT_MIN;
    int camX = -1, camY = -1;
    // The part of the window that lies on the map.
    int inter[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in samples
    float worldX0 = 0, worldTop = 0;
    float stopHeight = 0;
};

VisState *s_vis;

VisState *Vis() {
    ASSERT(s_vis);
    return s_vis;
}

// ---- occluder grid -------------------------------------------------------------------------------
void FillChunk(VisState *vis, MapContext *map, CacheEntry *entry, int cx, int cy) {
    // The 33 x 33 heights of the chunk and its far edges; nothing counts as lower than z = 0.
    float heights[MAP_CHUNK_SIZE + 1][MAP_CHUNK_SIZE + 1] = {};
    // Without client terrain the heights stay 0, and the chunk counts as flat ground at z = 0.
    ClientTerrain *terrain = map->terrain;
    if (terrain && terrain->type == TERRAIN_TYPE_CLIENT) {
        Rect2u rect = {(u32)(MAP_CHUNK_SIZE * cx), (u32)(MAP_CHUNK_SIZE * cy),
                       (u32)(MAP_CHUNK_SIZE * cx + MAP_CHUNK_SIZE + 1),
                       (u32)(MAP_CHUNK_SIZE * cy + MAP_CHUNK_SIZE + 1)};
        // The terrain has one more sample than intervals on each axis, hence the + 1. Samples past
        // its edge keep the height 0.
        rect.x1 = rect.x1 < terrain->dims.x + 1 ? rect.x1 : terrain->dims.x + 1;
        rect.y1 = rect.y1 < terrain->dims.y + 1 ? rect.y1 : terrain->dims.y + 1;
        if (rect.x0 < rect.x1 && rect.y0 < rect.y1) {
            BlockGridIter iter;
            MapTerrainTileIterate(&iter, &rect);
            for (u32 y = rect.y0; y < rect.y1; ++y)
                for (u32 x = rect.x0; x < rect.x1; ++x) {
                    // Takes the height from the first four bytes of the block entry.
                    float h;
                    memcpy(&h, iter.cur, sizeof h);
                    heights[y - rect.y0][x - rect.x0] = h < 0 ? h : 0;
                    BlockGridIterNext(&iter);
                }
        }
    }
    float tops[MAP_VISDATA_CELLS];
    for (int j = 0; j < BLOCKS_PER_CHUNK; ++j)
        for (int i = 0; i < BLOCKS_PER_CHUNK; ++i) {
            // A cell covers 3 x 3 samples and shares its border samples with its neighbours. Cell
            // 15 reads samples 30 to 32, which is why the chunk needs 33.
            float lo = heights[2 * j][2 * i], hi = lo;
            for (int y = 2 * j; y <= 2 * j + 2; ++y)
                for (int x = 2 * i; x <= 2 * i + 2; ++x) {
                    lo = heights[y][x] < lo ? heights[y][x] : lo;
                    hi = heights[y][x] > hi ? heights[y][x] : hi;
                }
            // lo is the highest ground. With heights from -300 to -100 and an offset of 240, the
            // top is -540 and the bottom -100.
            tops[j * BLOCKS_PER_CHUNK + i] = lo - vis->occluderOffset;
            entry->cells[j][i].bottom = hi;
        }
    // Must come before the tops are copied into the cells, as it works on this array.
    if (vis->visDataOn && map->visData) {
        const u32 chunk[2] = {(u32)cx, (u32)cy};
        MapVisDataApplyHeights(map->visData, chunk, tops);
    }
    // The chunk's top includes the vis-data heights: rays stop only above every occluder.
    entry->top = INFINITY;
    for (int j = 0; j < BLOCKS_PER_CHUNK; ++j)
        for (int i = 0; i < BLOCKS_PER_CHUNK; ++i) {
            float top = tops[j * BLOCKS_PER_CHUNK + i];
            entry->cells[j][i].top = top;
            entry->top = top < entry->top ? top : entry->top;
        }
}

// Copies each chunk of the window that lies on the map into the grid, filling its cache slot if
// needed, and then walls off the rest. winX, winY and inter must already be those of the new
// window.
void BuildGrid(VisState *vis, MapContext *map) {
    vis->globalTop = INFINITY;
    const int *in = vis->inter;
    for (int cy = in[1] / MAP_CHUNK_SIZE; cy < in[3] / MAP_CHUNK_SIZE; ++cy)
        for (int cx = in[0] / MAP_CHUNK_SIZE; cx < in[2] / MAP_CHUNK_SIZE; ++cx) {
            // Chunk 27 falls into slot 1. A slot may still hold a chunk from an earlier window, so
            // the coordinates are compared as well.
            CacheEntry *entry = &vis->cache[(cy % CACHE_SIDE) * CACHE_SIDE + cx % CACHE_SIDE];
            if (!entry->valid || entry->cx != cx || entry->cy != cy) {
                entry->valid = TRUE;
                entry->cx = cx;
                entry->cy = cy;
                FillChunk(vis, map, entry, cx, cy);
            }
            // Cells are two samples wide, so sample offsets into the window are halved.
            int row = (MAP_CHUNK_SIZE * cy - vis->winY) / 2, col = (MAP_CHUNK_SIZE * cx - vis->winX) / 2;
            for (int j = 0; j < BLOCKS_PER_CHUNK; ++j)
                memcpy(&vis->grid[row + j][col], entry->cells[j], sizeof entry->cells[j]);
            vis->globalTop = entry->top < vis->globalTop ? entry->top : vis->globalTop;
        }
    int c0 = (in[0] - vis->winX) / 2, c1 = (in[2] - vis->winX) / 2;
    int r0 = (in[1] - vis->winY) / 2, r1 = (in[3] - vis->winY) / 2;
    for (int y = 1; y < (int)MAP_CY - 1; ++y)
        for (int x = 1; x < (int)MAP_CX - 1; ++x)
            if (y < r0 || y >= r1 || x < c0 || x >= c1)
                vis->grid[y][x] = {EDGE_WALL, EDGE_WALL};
    // The ring is infinitely high and stops any ray that gets this far. It differs from EDGE_WALL,
    // so it never counts as the map's edge with water beyond. One loop serves both axes because
    // the window is square.
    for (unsigned i = 0; i < MAP_CX; ++i) {
        vis->grid[0][i] = vis->grid[MAP_CY - 1][i] = {WINDOW_WALL, WINDOW_WALL};
        vis->grid[i][0] = vis->grid[i][MAP_CX - 1] = {WINDOW_WALL, WINDOW_WALL};
    }
}

// ---- rays ----------------------------------------------------------------------------------------
void SetBit(u32 (*grid)[MAP_CX_DWORDS], unsigned x, unsigned y) {
    grid[y][x / 32] |= 1u << (x % 32);
}

// Follows the horizon, the lowest height still visible, outwards from the eye. Ground that rises
// above the horizon lifts it and sets a new slope. Between such cells the horizon goes on in a
// straight line.
struct Ray {
    VisState *vis;
    float w;       // the eye height
    float v;       // the horizon height
    float slope;
    int n;         // major steps so far
    BOOL water;    // the horizon has reached the water plane
    int hidden;    // the fewest steps at which a cell was hidden
    BOOL ended;

    // Tests one cell; FALSE ends the ray.
    BOOL Test(int cx, int cy) {
        // A negative index turns into a huge unsigned value and so ends up in the last column or
        // row, which is wall.
        unsigned x = (unsigned)cx < MAP_CX - 1 ? (unsigned)cx : MAP_CX - 1;
        unsigned y = (unsigned)cy < MAP_CY - 1 ? (unsigned)cy : MAP_CY - 1;
        const Interval &cell = vis->grid[y][x];
        // The horizon is at or above the top, so nothing in the cell can show. The ray goes on, as
        // later ground may rise into view.
        if (!(v > cell.top)) {
            hidden = n < hidden ? n : hidden;
            return TRUE;
        }
        if (v > cell.bottom) {
            float before = slope;
            v = cell.bottom;
            // At this height the horizon is no lower than the eye and lies above every top on the
            // map's part of the window. From there it can only stay level or rise, so no later
            // cell can be seen.
            if (v <= vis->stopHeight) {
                // A descending horizon that meets the map's edge sees the water beyond it.
                if (v == EDGE_WALL && before > 0)
                    SetBit(vis->rays[1], x, y);
                return FALSE;
            }
            ASSERT(n);
            // The slope is per major step from the eye. With the eye at -500 and ground at -300 on
            // step 4 it is 50, so on step 5 the horizon is at -250: a cell with top -240 is hidden
            // and one with top -540 is seen.
            slope = (v - w) / (float)n;
        }
        // Once set it stays set for the rest of the ray, so every cell seen after this also counts
        // for the water.
        if (v >= vis->waterZ)
            water = TRUE;
        SetBit(vis->rays[0], x, y);
        if (water)
            SetBit(vis->rays[1], x, y);
        return TRUE;
    }
};

// Casts one ray between grid corners; answers the hidden-step counter.
int CastRay(VisState *vis, int ox, int oy, int tx, int ty) {
    // With an infinite slope the horizon starts infinitely low, so the first cell is seen and sets
    // the first real slope.
    Ray ray = {vis, vis->eyeHeight, vis->eyeHeight, INFINITY, 0, FALSE, INT_MAX, FALSE};
    int dx = tx - ox, dy = ty - oy;
    int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    BOOL xMajor = abs(dx) >= abs(dy);
    // The ray runs along grid corners, and these offsets turn a corner into the cell just crossed.
    // From (10,10) towards (20,13) the first step reaches corner (11,10), and px = -1 gives cell
    // (10,10).
    int px, py, qx, qy;  // primary and secondary offsets
    if (sx > 0 && sy >= 0) {
        px = xMajor ? -1 : 0, py = xMajor ? 0 : -1, qx = -1, qy = 0;
    } else if (sx <= 0 && sy > 0) {
        px = xMajor ? 0 : -1, py = xMajor ? 0 : -1, qx = -1, qy = -1;
    } else if (sx < 0 && sy <= 0) {
        px = xMajor ? 0 : -1, py = xMajor ? -1 : 0, qx = 0, qy = -1;
    } else {
        // A ray without length ends up here and fails the assertion.
        ASSERT(sx >= 0 && sy < 0);
        px = xMajor ? -1 : 0, py = xMajor ? -1 : 0, qx = 0, qy = 0;
    }
    int major = xMajor ? abs(dx) : abs(dy), minor = xMajor ? abs(dy) : abs(dx);
    int x = ox, y = oy, error = 0;
    for (int i = 0; i < major; ++i) {
        if (xMajor)
            x += sx;
        else
            y += sy;
        // The horizon moves only on major steps. The cell tested after a minor step uses the same
        // step count.
        ray.v += ray.slope;
        if (ray.v <= vis->stopHeight)
            break;
        ray.n++;
        if (!ray.Test(x + px, y + py))
            break;
        // Spreads the minor steps evenly. For 10 major and 3 minor steps the error runs 3, 6, 9,
        // 12, so the first minor step follows the fourth major one and leaves an error of 2.
        error += minor;
        if (error >= major) {
            error -= major;
            if (xMajor)
                y += sy;
            else
                x += sx;
            if (!ray.Test(x + qx, y + qy))
                break;
        }
    }
    return ray.hidden;
}

// Sends rays to every cell of the window's outer ring and marks what they see. It needs the grid,
// the camera cell, eyeHeight and waterZ to be up to date.
void CastRays(VisState *vis) {
    memset(vis->rays, 0, sizeof vis->rays);
    // The higher of the eye and a point one unit above the highest top, fixed for all rays of this
    // cast.
    vis->stopHeight = vis->eyeHeight < vis->globalTop - 1 ? vis->eyeHeight : vis->globalTop - 1;
    const int last = MAP_CX - 1, camX = vis->camX, camY = vis->camY;
    int x = last, y = camY;
    BOOL previousLow = FALSE;
    for (unsigned k = 0; k < 4 * (MAP_CX - 1); ++k) {
        // a and b pick corners by the side on which the ring cell lies. For a cell to the right,
        // below the camera's row, a is 1 and b is 0: the ray leaves the camera cell at its top
        // right corner and arrives at the ring cell's bottom left.
        int a = x > camX || (x == camX && y < camY);
        int b = y < camY || (y == camY && x < camX);
        int hidden = CastRay(vis, camX + 1 - b, camY + 1 - a, x + b, y + a);
        BOOL low = hidden < HIDDEN_STEPS;
        // Near occluders make the result depend on the starting corner, so a second ray joins the
        // opposite corners. It is also cast for the cell after a low one.
        if (low || previousLow)
            CastRay(vis, camX + b, camY + a, x + 1 - b, y + 1 - a);
        previousLow = low;
        // Around the ring: down the right edge, along the bottom, up the left, along the top.
        if (x == last && y < last && (y >= camY || k >= 3 * (MAP_CX - 1)))
            ++y;
        else if (y == last && x > 0)
            --x;
        else if (x == 0 && y > 0)
            --y;
        else
            ++x;
    }
    // The walk has to close exactly where it began, or some ring cell was missed or taken twice.
    ASSERT(x == last && y == camY);
}

// ---- levels --------------------------------------------------------------------------------------
unsigned DwordsOf(unsigned level) {
    // Rounded up to whole dwords: 400 cells take 13 and 100 cells take 4.
    return ((MAP_CX >> level) + 31) / 32;
}

// Level 0 is the ray bits cut to the view's columns in each row. Each further level halves both
// axes, and a bit is set if any of the four below it is. Null spans keep the whole window.
void BuildLevels(VisState *vis, const int (*spans)[2], int columnOrigin) {
    for (unsigned type = 0; type < MAP_VIS_TYPES; ++type) {
        u32 *dest = vis->level[type][0].Ptr();
        for (unsigned y = 0; y < MAP_CY; ++y, dest += MAP_CX_DWORDS) {
            int start = 0, end = GRID_STRIDE;
            if (spans) {
                // The spans run towards growing world y, while grid rows run from the window's top
                // edge down, so they are read backwards.
                const int *span = spans[MAP_CY - 1 - y];
                start = span[0] - columnOrigin > 0 ? span[0] - columnOrigin : 0;
                end = span[1] > columnOrigin + (int)MAP_CX ? (int)GRID_STRIDE : span[1] - columnOrigin;
            }
            for (unsigned d = 0; d < MAP_CX_DWORDS; ++d) {
                int lo = (int)d * 32, hi = lo + 32;
                u32 mask = 0;
                if (start < end && start < hi && end > lo) {
                    int from = start > lo ? start - lo : 0, to = end < hi ? end - lo : 32;
                    // For columns 40 to 69 the second dword gets 24 bits from bit 8, 0xFFFFFF00,
                    // and the third gets 0x3F. A full dword is its own case because a 32-bit value
                    // cannot be shifted by 32.
                    mask = (to - from == 32 ? ~0u : ((1u << (to - from)) - 1)) << from;
                }
                dest[d] = vis->rays[type][y][d] & mask;
            }
        }
        ASSERT(dest == vis->level[type][0].Term());
        for (unsigned level = 1; level < MAP_VIS_LEVELS; ++level) {
            const u32 *src = vis->level[type][level - 1].Ptr();
            u32 *out = vis->level[type][level].Ptr();
            unsigned din = DwordsOf(level - 1), dout = DwordsOf(level), rows = MAP_CY >> level;
            for (unsigned y = 0; y < rows; ++y) {
                const u32 *r0 = src + 2 * y * din, *r1 = r0 + din;
                u32 *o = out + y * dout;
                // Cleared first, since the halves below are joined with OR.
                memset(o, 0, dout * 4);
                for (unsigned d = 0; d < din; ++d) {
                    // A source dword of two joined rows shrinks to 16 bits. Even dwords fill the
                    // low half of the output and odd ones the high half.
                    u32 word = (u32)(vis->pair[r0[d] >> 16] | vis->pair[r1[d] >> 16]) << 8 |
                               vis->pair[r0[d] & 0xFFFF] | vis->pair[r1[d] & 0xFFFF];
                    o[d / 2] |= word << (16 * (d % 2));
                }
            }
        }
    }
}

}  // namespace

// ---- api -----------------------------------------------------------------------------------------
void MapVisInitialize() {
    // A second call keeps the state and its cache, and only clears the levels and builds the table
    // again.
    if (!s_vis)
        s_vis = new VisState();
    VisState *vis = s_vis;
    for (unsigned type = 0; type < MAP_VIS_TYPES; ++type)
        for (unsigned level = 0; level < MAP_VIS_LEVELS; ++level) {
            unsigned cols = MAP_CX >> level, rows = MAP_CY >> level;
            // The window must halve evenly down to the last level, or its edge cells would be lost
            // there.
            ASSERT(cols << level == MAP_CX);
            ASSERT(rows << level == MAP_CY);
            vis->level[type][level].SetCount(rows * DwordsOf(level));
            memset(vis->level[type][level].Ptr(), 0, vis->level[type][level].Count() * 4);
        }
    for (unsigned j = 0; j < 65536; ++j) {
        u8 bits = 0;
        // For j = 9, binary 1001, the two lowest pairs each have a bit set, so the entry is 3.
        for (unsigned k = 0; k < 8; ++k)
            if ((j >> (2 * k)) & 3)
                bits |= (u8)(1u << k);
        vis->pair[j] = bits;
    }
}

// Makes the next update with finite input refill the chunks, rebuild the grid and cast the rays.
// The occluder offset goes back to its default, so a different one has to be set after this call.
void MapVisReset() {
    VisState *vis = Vis();
    for (CacheEntry &entry : vis->cache)
        entry.valid = FALSE;
    vis->eyeHeight = INFINITY;
    vis->globalTop = INFINITY;
    vis->occluderOffset = DEFAULT_OFFSET;
}

// Affects only chunks filled from now on. Those already cached keep the tops made with the old
// offset.
void MapVisSetOccluderOffset(float offset) {
    Vis()->occluderOffset = offset;
}

// Cached tops may already include the vis data, so they are thrown away.
void MapVisToggleVisData() {
    Vis()->visDataOn = !Vis()->visDataOn;
    MapVisReset();
}

BOOL MapVisGetVisData() {
    return Vis()->visDataOn;
}

// Brings the grid, rays and levels up to date for a camera position. A position that is not finite
// leaves them all as they were, and reflectionVisible then repeats the last result.
void MapVisUpdate(float camX, float camY, float camZ, float waterZ, int *recomputed,
                  int *reflectionVisible) {
    VisState *vis = Vis();
    *recomputed = 0;
    MapContext *map = MapGetCurrent();
    ASSERT(map);
    if (isfinite(camX) && isfinite(camY) && isfinite(camZ) && isfinite(waterZ)) {
        const float *rect = map->params.rect;
        float x = camX < rect[0] ? rect[0] : camX > rect[2] ? rect[2] : camX;
        float y = camY < rect[1] ? rect[1] : camY > rect[3] ? rect[3] : camY;
        // Columns count from the left edge and rows from the top edge down, so the row grows as y
        // falls.
        int col = MathFloorToInt((x - rect[0]) / SAMPLE_SIZE);
        int row = MathFloorToInt((rect[3] - y) / SAMPLE_SIZE);
        // The window moves by whole chunks, which keeps the camera in the same chunk of it and
        // lets cached chunks be copied unchanged. Near the map's edge the origin may be negative.
        int winX = (col / MAP_CHUNK_SIZE - CAMERA_CHUNK) * MAP_CHUNK_SIZE;
        int winY = (row / MAP_CHUNK_SIZE - CAMERA_CHUNK) * MAP_CHUNK_SIZE;
        int width = MathRoundToInt((rect[2] - rect[0]) / SAMPLE_SIZE);
        int height = MathRoundToInt((rect[3] - rect[1]) / SAMPLE_SIZE);
        vis->inter[0] = winX > 0 ? winX : 0;
        vis->inter[1] = winY > 0 ? winY : 0;
        vis->inter[2] = width < winX + WINDOW_SAMPLES ? width : winX + WINDOW_SAMPLES;
        vis->inter[3] = height < winY + WINDOW_SAMPLES ? height : winY + WINDOW_SAMPLES;
        for (int v : vis->inter)
            ASSERT(v % MAP_CHUNK_SIZE == 0);
        vis->worldX0 = rect[0] + winX * SAMPLE_SIZE;
        vis->worldTop = rect[3] - winY * SAMPLE_SIZE;
        if (winX != vis->winX || winY != vis->winY || vis->globalTop == INFINITY) {
            // Stored before BuildGrid, which places the chunks by them.
            vis->winX = winX;
            vis->winY = winY;
            BuildGrid(vis, map);
            // A new grid makes the old rays worthless, so the test below must succeed.
            vis->eyeHeight = INFINITY;
            *recomputed = 1;
        }
        int cameraX = (col - winX) / 2, cameraY = (row - winY) / 2;
        cameraX = cameraX < 1 ? 1 : cameraX > (int)MAP_CX - 2 ? MAP_CX - 2 : cameraX;
        cameraY = cameraY < 1 ? 1 : cameraY > (int)MAP_CY - 2 ? MAP_CY - 2 : cameraY;
        ASSERT(cameraX >= CAMERA_CHUNK * BLOCKS_PER_CHUNK);
        ASSERT(cameraX < (CAMERA_CHUNK + 1) * BLOCKS_PER_CHUNK);
        ASSERT(cameraY >= CAMERA_CHUNK * BLOCKS_PER_CHUNK);
        ASSERT(cameraY < (CAMERA_CHUNK + 1) * BLOCKS_PER_CHUNK);
        // A rise within the margin keeps the rays: cast at z = -1000 they hold up to -1050. A
        // descent also keeps them, from the higher eye.
        if (cameraX != vis->camX || cameraY != vis->camY || camZ < vis->eyeHeight ||
            waterZ != vis->waterZ) {
            vis->camX = cameraX;
            vis->camY = cameraY;
            vis->waterZ = waterZ;
            vis->eyeHeight = camZ - EYE_MARGIN;
            CastRays(vis);
            *recomputed = 1;
        }
        // Without a device there is no frustum: the whole window counts.
        if (GrDeviceExists()) {
            static int spans[MAP_CY][2];
            const float step[2] = {CELL_SIZE, CELL_SIZE};
            // The spans are asked for in world cells, so the window's top edge is turned into a
            // world row and covers MAP_CY rows below it.
            int top = MathRoundToInt(vis->worldTop / CELL_SIZE);
            const int rows[2] = {top - (int)MAP_CY, top};
            GrCullGridFootprint(step, rows, spans, nullptr);
            BuildLevels(vis, spans, MathRoundToInt(vis->worldX0 / CELL_SIZE));
        } else {
            BuildLevels(vis, nullptr, 0);
        }
    }
    *reflectionVisible = 0;
    // The coarsest level is enough, because a bit anywhere below it is carried up.
    for (u32 d : vis->level[1][MAP_VIS_LEVELS - 1])
        *reflectionVisible |= d != 0;
}

// Points into the live arrays, whose contents the next MapVisUpdate rewrites.
const u32 *MapVisGetLevel(int visType, int level, const u32 **end) {
    ASSERT(visType >= 0 && visType < (int)MAP_VIS_TYPES);
    ASSERT(level >= 0 && level < (int)MAP_VIS_LEVELS);
    const TArray<u32> &bits = Vis()->level[visType][level];
    if (end)
        *end = bits.Term();
    return bits.Ptr();
}

// Fills the levels only, and the next update with finite input overwrites them from the rays.
void MapVisSetAllVisible() {
    for (auto &type : Vis()->level)
        for (TArray<u32> &bits : type)
            memset(bits.Ptr(), 0xFF, bits.Count() * 4);
}

float MapVisGetWaterZ() {
    return Vis()->waterZ;
}

BOOL MapVisGetWindowWorld(float *x0, float *top, unsigned camera[2]) {
    const VisState *vis = Vis();
    // Before the first update there is no window, and the outputs are not written.
    if (vis->winX == INT_MIN || vis->camX < 0)
        return FALSE;
    *x0 = vis->worldX0;
    *top = vis->worldTop;
    camera[0] = (unsigned)vis->camX;
    camera[1] = (unsigned)vis->camY;
    return TRUE;
}

// Answers from the rays before the cut to the view, so a cell behind the camera can still count as
// seen.
BOOL MapVisGetCell(unsigned x, unsigned y, float *top, float *bottom) {
    MapVisGetCellForTest(x, y, top, bottom);
    return MapVisGetRayBitForTest(0, x, y);
}

void MapVisGetCellForTest(unsigned x, unsigned y, float *top, float *bottom) {
    ASSERT(x < MAP_CX && y < MAP_CY);
    *top = Vis()->grid[y][x].top;
    *bottom = Vis()->grid[y][x].bottom;
}

BOOL MapVisGetRayBitForTest(unsigned visType, unsigned x, unsigned y) {
    ASSERT(visType < MAP_VIS_TYPES && x < MAP_CX && y < MAP_CY);
    return (Vis()->rays[visType][y][x / 32] >> (x % 32)) & 1;
}

void MapVisGetWindowForTest(int origin[2], unsigned camera[2]) {
    origin[0] = Vis()->winX;
    origin[1] = Vis()->winY;
    camera[0] = (unsigned)Vis()->camX;
    camera[1] = (unsigned)Vis()->camY;
}

// The levels keep their old bits until they are next built.
void MapVisClearRaysForTest() {
    memset(Vis()->rays, 0, sizeof Vis()->rays);
}

void MapVisSetRayBitForTest(unsigned visType, unsigned x, unsigned y) {
    ASSERT(visType < MAP_VIS_TYPES && x < MAP_CX && y < MAP_CY);
    SetBit(Vis()->rays[visType], x, y);
}
