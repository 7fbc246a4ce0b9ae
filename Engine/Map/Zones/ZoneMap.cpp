// The placement grid: a ring-buffer window of chunks per level around the camera, pools of prop
// blocks with free lists, the visible lists of both passes, rendering with its fades, and the
// whole-map population for the path and sight builders.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Zones/ZonesInt.h"

namespace {

// These figures repeat kBase in ZoneLayerFadeDistance. Cull radii are built from them and fade
// distances subtract from them, so changing one table alone could put the fade beyond the cull.
constexpr int LEVEL_BASE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
// The 4 extra chunks keep the half width of level 0 a multiple of 4, as the 4x4 clusters need:
// detail 1 gives 1920 / 96 + 4 = 24.
constexpr int LEVEL_ADD[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
constexpr unsigned POOL_GROWTH = 8192;
constexpr float JITTER[4] = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr unsigned VIS_CHUNKS = 25;
constexpr int VIS_CAMERA = 12;

int CellUnits(unsigned level) {
    return 96 << level;
}

int LevelBase(unsigned detail, unsigned level) {
    return level == 0 && detail >= 2 ? 3840 : LEVEL_BASE[level];
}

BOOL RectEmpty(const int r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

// Maps a chunk to its ring position. One subtraction is enough to wrap because the offset from
// origin and the ring start are both below the width: with width 48, origin 10 and ring 40, column
// 20 lands on 50 - 48 = 2. Chunks outside the window would give a wrong slot, so callers must stay
// within it.
unsigned SlotIndex(const ZoneMapLevel &lv, int i, int j) {
    unsigned x = (unsigned)(i - lv.origin[0]) + lv.ring[0];
    if (x >= lv.width)
        x -= lv.width;
    unsigned y = (unsigned)(j - lv.origin[1]) + lv.ring[1];
    if (y >= lv.height)
        y -= lv.height;
    return x + lv.width * y;
}

BOOL InWindow(const ZoneMapLevel &lv, int i, int j) {
    return i >= lv.window[0] && i < lv.window[2] && j >= lv.window[1] && j < lv.window[3];
}

float PlanarDistSq(const Coord3f &a, const Coord3f &b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

void PopulateRect(ZonesElement *zones, unsigned level, const int r[4]) {
    if (RectEmpty(r))
        return;
    for (int j = r[1]; j < r[3]; ++j)
        for (int i = r[0]; i < r[2]; ++i)
            ZonePopulateChunk(zones, level, i, j);
    if (level != 0 || zones->map.recordArray)
        return;
    ZoneMap &map = zones->map;
    const ZoneMapLevel &lv = map.levels[0];
    for (int j = r[1]; j < r[3]; j += 4)
        for (int i = r[0]; i < r[2]; i += 4) {
            unsigned slot = SlotIndex(lv, i, j);
            // Turns the ring position into a 4x4 cluster: with width 48, slot 249 is column 9, row
            // 5, so cluster 2 + 12 * 1 = 14. Rect corners must lie on multiples of 4 in the ring.
            unsigned index = (slot % lv.width) / 4 + (lv.width / 4) * ((slot / lv.width) / 4);
            ZoneCluster *cluster = &map.clusters[index];
            ZoneClusterRelease(cluster);
            ZoneClusterBuild(zones, i, j, cluster);
        }
}

// Chunks are found through the current origin and ring, so a moving window must release its
// outgoing chunks before either changes.
void ReleaseRect(ZonesElement *zones, unsigned level, const int r[4]) {
    if (RectEmpty(r))
        return;
    ZoneMap &map = zones->map;
    ZoneMapLevel &lv = map.levels[level];
    for (int j = r[1]; j < r[3]; ++j)
        for (int i = r[0]; i < r[2]; ++i) {
            u32 &slot = lv.slots[SlotIndex(lv, i, j)];
            unsigned n = slot >> 29;
            if (!n)
                continue;
            ZonePool &pool = map.pools[n - 1];
            u32 block = slot & 0xFFFFFF;
            ZoneProp *props = &pool.props[(size_t)block * n];
            for (unsigned k = 0; k < n; ++k)
                if (props[k].mipLevel && props[k].model) {
                    HandleClose(props[k].model);
                    props[k].model = nullptr;
                }
            // A free block links to the next one through the frameStamp of its first prop. The end
            // marker -1 survives the trip through u32 and back in ZoneMapStoreSlot.
            props[0].frameStamp = (u32)pool.freeHead;
            pool.freeHead = (int)block;
            slot = 0;
        }
    if (level != 0 || map.clusters.empty())
        return;
    for (int j = r[1]; j < r[3]; j += 4)
        for (int i = r[0]; i < r[2]; i += 4) {
            unsigned slot = SlotIndex(lv, i, j);
            unsigned index = (slot % lv.width) / 4 + (lv.width / 4) * ((slot / lv.width) / 4);
            ZoneClusterRelease(&map.clusters[index]);
        }
}

void Intersect(int out[4], const int a[4], const int b[4]) {
    out[0] = std::max(a[0], b[0]);
    out[1] = std::max(a[1], b[1]);
    out[2] = std::min(a[2], b[2]);
    out[3] = std::min(a[3], b[3]);
}

// The cells of outer outside inner (inner within outer): the columns left and right of inner over
// outer's rows, then the rows below and above inner over inner's columns.
template <class Fn>
void ForStrips(const int outer[4], const int inner[4], Fn fn) {
    const int left[4] = {outer[0], outer[1], inner[0], outer[3]};
    const int right[4] = {inner[2], outer[1], outer[2], outer[3]};
    const int bottom[4] = {inner[0], outer[1], inner[2], inner[1]};
    const int top[4] = {inner[0], inner[3], inner[2], outer[3]};
    fn(left);
    fn(right);
    fn(bottom);
    fn(top);
}

const u32 *VisRows(unsigned visType, unsigned level, const u32 **end) {
    *end = nullptr;
    return MsMapVisGetLevel(visType, level, end);
}

BOOL VisBit(const u32 *rows, const u32 *end, unsigned visLevel, int col, int row) {
    if (!rows)
        return FALSE;
    // The grid spans 25 map chunks of 16 cells at visibility level 0, which is 400 cells, halved
    // with each level. Rows are padded to whole words: 400 cells take 13, so column 70 in row 2 is
    // bit 6 of word 28. Cells outside the grid count as hidden.
    int cells = (int)((VIS_CHUNKS * 16) >> visLevel);
    if (col < 0 || row < 0 || col >= cells || row >= cells)
        return FALSE;
    unsigned dwords = ((unsigned)cells + 31) / 32;
    const u32 *word = rows + (unsigned)row * dwords + (unsigned)col / 32;
    ASSERT(word >= rows && word < end);
    return (*word >> (col % 32)) & 1;
}

void CollectLevel(ZonesElement *zones, unsigned level) {
    ZoneMap &map = zones->map;
    const ZoneMapLevel &lv = map.levels[level];
    unsigned visLevel = level - 1;
    const u32 *normalEnd, *reflectEnd;
    const u32 *normal = VisRows(0, visLevel, &normalEnd);
    const u32 *reflect = VisRows(1, visLevel, &reflectEnd);
    if (!normal && !reflect)
        return;
    // A map chunk is 32 tiles wide, which makes 16 cells at level 1 and 2 at level 4. Level 0 must
    // not come here, as visLevel would wrap below zero.
    int per = 1 << (5 - level);
    for (int j = lv.window[1]; j < lv.window[3]; ++j)
        for (int i = lv.window[0]; i < lv.window[2]; ++i) {
            u32 slot = lv.slots[SlotIndex(lv, i, j)];
            unsigned n = slot >> 29;
            if (!n)
                continue;
            // Shifts the map column so that the camera's chunk lands on grid chunk 12, the middle
            // of 25. At level 1 with bounds[0] 0 and camera chunk 3, column 50 becomes 50 + 9 * 16
            // = 194. Rows count down from the upper y bound of the map, as camChunk[1] does.
            int col = (i - lv.bounds[0]) + (VIS_CAMERA - map.camChunk[0]) * per;
            int row = (lv.bounds[3] - 1 - j) + (VIS_CAMERA - map.camChunk[1]) * per;
            BOOL main = VisBit(normal, normalEnd, visLevel, col, row);
            BOOL refl = VisBit(reflect, reflectEnd, visLevel, col, row);
            if (!main && !refl)
                continue;
            // The lists keep raw pointers into the pool, so a pool that grows or a block that is
            // released makes them stale until the next collection.
            ZoneProp *props = &map.pools[n - 1].props[(size_t)(slot & 0xFFFFFF) * n];
            for (unsigned k = 0; k < n; ++k) {
                if (main)
                    map.placements[0].Add(&props[k]);
                if (refl)
                    map.placements[1].Add(&props[k]);
            }
        }
}

void CollectClusters(ZonesElement *zones) {
    ZoneMap &map = zones->map;
    const ZoneMapLevel &lv = map.levels[0];
    const u32 *normalEnd, *reflectEnd;
    const u32 *normal = VisRows(0, 1, &normalEnd);
    const u32 *reflect = VisRows(1, 1, &reflectEnd);
    if ((!normal && !reflect) || map.clusters.empty())
        return;
    for (int j = lv.window[1]; j < lv.window[3]; j += 4)
        for (int i = lv.window[0]; i < lv.window[2]; i += 4) {
            unsigned slot = SlotIndex(lv, i, j);
            ZoneCluster *cluster =
                &map.clusters[(slot % lv.width) / 4 + (lv.width / 4) * ((slot / lv.width) / 4)];
            if (!cluster->model)
                continue;
            int col = (i - lv.bounds[0]) / 4 + (VIS_CAMERA - map.camChunk[0]) * 8;
            int row = (lv.bounds[3] - 1 - j) / 4 + (VIS_CAMERA - map.camChunk[1]) * 8;
            if (VisBit(normal, normalEnd, 1, col, row))
                map.clusterList[0].Add(cluster);
            if (VisBit(reflect, reflectEnd, 1, col, row))
                map.clusterList[1].Add(cluster);
        }
}

// One up to the layer's fadeDistance, zero from cullRadius on, and linear between. Detail 1, level
// 1, fade class 1 puts these at 3416 and 4416, so a prop 3916 away gets 0.5.
float DistanceFade(const ZoneMap &map, const ZoneProp *prop) {
    float s = prop->layer->fadeDistance;
    float r = map.levels[prop->mipLevel].cullRadius;
    float d2 = PlanarDistSq(prop->position, map.eye);
    if (d2 >= r * r)
        return 0.0f;
    if (d2 <= s * s)
        return 1.0f;
    // The root replaces d2 in place, so it holds the plain distance from here on. The clamp below
    // keeps the result in the range ZoneMapUpdateOpacity asserts, even if the root is slightly
    // off.
    MathFastSqrt(&d2);
    float t = (r - d2) / (r - s);
    return std::min(1.0f, std::max(0.0f, t));
}

int FloorDiv96(float v) {
    // Floor puts -10 on tile -1, where a plain integer cast would give 0. NaN fails the first
    // comparison and takes the lower limit. The limits also let two results be subtracted without
    // overflowing an int.
    float t = std::floor(v / 96.0f);
    // A camera far outside any map still lands on a tile.
    if (!(t > -1.0e9f))
        return -1000000000;
    return t < 1.0e9f ? (int)t : 1000000000;
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------------
void ZoneMapInit(ZonesElement *zones) {
    ZoneMap &map = zones->map;
    // Without windows (the download context) the levels still serve the whole-map placements.
    if (!zones->list.hasPartition)
        return;
    const Rect2f &m = map.mapRect;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        ZoneMapLevel &lv = map.levels[level];
        float c = (float)CellUnits(level);
        lv.bounds[0] = MathRoundToInt(m.x0 / c);
        lv.bounds[1] = MathRoundToInt(m.y0 / c);
        lv.bounds[2] = MathRoundToInt(m.x1 / c);
        lv.bounds[3] = MathRoundToInt(m.y1 / c);
        int base = LevelBase(map.detailLevel, level);
        // On levels 1 to 4 the camera can sit up to one chunk past the window centre, so a radius
        // of half - 1 chunks stays covered. Detail 1, level 1 gives 4416 / 192 + 1 = 24 and a
        // radius of 23 * 192 = 4416.
        lv.half = (int)map.detailLevel * base / CellUnits(level) + LEVEL_ADD[level];
        lv.width = lv.height = 2 * (unsigned)lv.half;
        lv.cullRadius = (float)((lv.half - 1) * CellUnits(level));
        lv.slots.assign((size_t)lv.width * lv.height, 0);
    }
    map.clusters.assign((size_t)(map.levels[0].width / 4) * (map.levels[0].height / 4), ZoneCluster{});
    for (ZonePool &pool : map.pools) {
        pool.props.reserve(0);
        pool.freeHead = -1;
    }
    for (unsigned p = 0; p < 2; ++p) {
        map.placements[p].SetGrowStep(64);
        map.clusterList[p].SetGrowStep(64);
    }
    // Outside the map, so that the first update moves every window.
    map.eye = {m.x0 - (m.x1 - m.x0), m.y1 + (m.y1 - m.y0), 0};
    zones->m_propsInvalid = TRUE;
}

void ZoneMapReleaseAll(ZonesElement *zones) {
    ZoneMap &map = zones->map;
    if (!zones->list.hasPartition)
        return;
    for (int level = ZONE_LEVEL_COUNT - 1; level >= 0; --level) {
        ZoneMapLevel &lv = map.levels[level];
        ReleaseRect(zones, (unsigned)level, lv.window);
        // An emptied window lets this be called again, as ZoneMapDestroy may do, without putting
        // any block on the free list twice.
        for (int &v : lv.window)
            v = 0;
    }
    for (ZoneCluster &cluster : map.clusters)
        ZoneClusterRelease(&cluster);
    for (ZoneKindGeometry &kind : map.kindGeometry)
        if (kind.geoset)
            HandleClose(kind.geoset);
    map.kindGeometry.clear();
    if (map.atlas) {
        HandleClose(map.atlas);
        map.atlas = nullptr;
    }
    for (unsigned p = 0; p < 2; ++p) {
        map.placements[p].SetCount(0);
        map.clusterList[p].SetCount(0);
    }
    zones->m_propsInvalid = TRUE;
}

void ZoneMapDestroy(ZonesElement *zones) {
    ZoneMapReleaseAll(zones);
}

// ---- slots -----------------------------------------------------------------------------------------
void ZoneMapStoreSlot(ZonesElement *zones, unsigned level, int cx, int cy, unsigned propCount,
                      unsigned siteMask, const ZoneProp *props) {
    ASSERT(propCount);
    ASSERT(propCount <= SLOTS_PER_CHUNK);
    ZoneMap &map = zones->map;
    ZoneMapLevel &lv = map.levels[level];
    // The slot must be empty as well: it is simply overwritten below, and the block it held would
    // never return to the free list.
    ASSERT(InWindow(lv, cx, cy));
    ZonePool &pool = map.pools[propCount - 1];
    u32 block;
    if (pool.freeHead >= 0) {
        block = (u32)pool.freeHead;
        pool.freeHead = (int)pool.props[(size_t)block * propCount].frameStamp;
    } else {
        block = (u32)(pool.props.size() / propCount);
        ASSERT(block < 0x1000000);
        // Growth is 8192 blocks at a time, whatever the block size. It can move the storage, so
        // pointers from ZoneMapGetSlot or in the visible lists do not outlast it.
        if (pool.props.size() == pool.props.capacity())
            pool.props.reserve(pool.props.size() + (size_t)POOL_GROWTH * propCount);
        pool.props.resize(pool.props.size() + propCount);
    }
    std::copy(props, props + propCount, &pool.props[(size_t)block * propCount]);
    // The top three bits hold the prop count, the next five the site mask and the low 24 the
    // block. Three props with mask 22 in block 5 give 0x76000005. A count is never 0 here, which
    // lets a slot of 0 mean an empty chunk.
    lv.slots[SlotIndex(lv, cx, cy)] = (u32)propCount << 29 | (u32)siteMask << 24 | block;
}

ZoneProp *ZoneMapGetSlot(ZonesElement *zones, unsigned level, int cx, int cy, unsigned *propCount,
                         unsigned *siteMask) {
    ZoneMap &map = zones->map;
    ZoneMapLevel &lv = map.levels[level];
    *propCount = 0;
    *siteMask = 0;
    if (!InWindow(lv, cx, cy))
        return nullptr;
    u32 slot = lv.slots[SlotIndex(lv, cx, cy)];
    *propCount = slot >> 29;
    ASSERT(*propCount <= SLOTS_PER_CHUNK);
    *siteMask = (slot >> 24) & 0x1F;
    if (!*propCount)
        return nullptr;
    return &map.pools[*propCount - 1].props[(size_t)(slot & 0xFFFFFF) * *propCount];
}

// ---- windows ---------------------------------------------------------------------------------------
void ZoneMapSetCenter(ZonesElement *zones, unsigned level, int x, int y) {
    ZoneMapLevel &lv = zones->map.levels[level];
    int wanted[4] = {x - lv.half, y - lv.half, x + lv.half, y + lv.half};
    int next[4];
    Intersect(next, wanted, lv.bounds);
    if (RectEmpty(next))
        next[0] = next[1] = next[2] = next[3] = 0;
    int *old = lv.window;
    if (std::equal(next, next + 4, old))
        return;
    int overlap[4];
    Intersect(overlap, old, next);
    // With an overlap only the strips change. Outgoing chunks are released under the old mapping,
    // then origin and ring move by the same step so that kept chunks stay in their slots, and
    // incoming chunks are populated last.
    if (!RectEmpty(overlap) && !RectEmpty(old)) {
        ForStrips(old, overlap, [&](const int r[4]) { ReleaseRect(zones, level, r); });
        int dx = next[0] - old[0], dy = next[1] - old[1];
        lv.origin[0] += dx;
        lv.origin[1] += dy;
        // Adding the width before the second remainder handles negative steps: ring 0 moved by -1
        // with width 48 becomes 47.
        lv.ring[0] = (unsigned)((((int)lv.ring[0] + dx) % (int)lv.width + (int)lv.width) % (int)lv.width);
        lv.ring[1] = (unsigned)((((int)lv.ring[1] + dy) % (int)lv.height + (int)lv.height) % (int)lv.height);
        // old is lv.window itself, so this installs the new window. It must come before
        // populating, as ZoneMapStoreSlot asserts that the chunk is inside.
        std::copy(next, next + 4, old);
        ForStrips(next, overlap, [&](const int r[4]) { PopulateRect(zones, level, r); });
        return;
    }
    ReleaseRect(zones, level, old);
    lv.origin[0] = next[0];
    lv.origin[1] = next[1];
    lv.ring[0] = lv.ring[1] = 0;
    std::copy(next, next + 4, old);
    PopulateRect(zones, level, next);
}

// Moves the windows first and collects afterwards, since populating and releasing can invalidate
// collected pointers. When neither the eye's x and y nor the target changed and the lists are
// still valid, nothing is collected.
void ZoneMapUpdate(ZonesElement *zones, const Coord3f *eye, const Coord3f *target) {
    ZoneMap &map = zones->map;
    if (!map.windows)
        return;
    BOOL changed = FALSE;
    if (eye->x != map.eye.x || eye->y != map.eye.y) {
        int otx = FloorDiv96(map.eye.x), oty = FloorDiv96(map.eye.y);
        map.eye = *eye;
        changed = TRUE;
        int tx = FloorDiv96(eye->x), ty = FloorDiv96(eye->y);
        if (tx != otx || ty != oty) {
            // After a jump of more than 32 tiles every level is recentred; shorter moves touch
            // just the levels whose own chunk changed. Coarse levels go before finer ones, the
            // order the whole-map pass uses too.
            if (std::abs(tx - otx) > 32 || std::abs(ty - oty) > 32) {
                for (unsigned level = 4; level >= 1; --level)
                    ZoneMapSetCenter(zones, level, tx >> level, ty >> level);
                ZoneMapSetCenter(zones, 0, tx & ~3, ty & ~3);
            } else {
                for (unsigned level = 4; level >= 1; --level)
                    if ((tx >> level) != (otx >> level) || (ty >> level) != (oty >> level))
                        ZoneMapSetCenter(zones, level, tx >> level, ty >> level);
                if (tx / 4 != otx / 4 || ty / 4 != oty / 4)
                    ZoneMapSetCenter(zones, 0, 4 * (tx / 4), 4 * (ty / 4));
            }
        }
    } else if (target->x != map.target.x || target->y != map.target.y || target->z != map.target.z) {
        changed = TRUE;
    }
    map.eye.z = eye->z;
    map.target = *target;
    if (!changed && !zones->m_propsInvalid)
        return;
    Coord3f d = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    map.distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With eye and target at the same point the reciprocal is skipped and the direction becomes
    // zero.
    float inv = map.distance;
    if (inv > 0)
        MathFastRecip(&inv);
    map.direction = {d.x * inv, d.y * inv, d.z * inv};
    const Rect2f &m = map.mapRect;
    // Clamping the eye ties the camera's chunk to the map even when the camera is outside. The
    // shift by 5 groups 32 tiles: 7000 units from the left edge is tile 72, so chunk 2.
    float ex = std::min(std::max(eye->x, m.x0), m.x1), ey = std::min(std::max(eye->y, m.y0), m.y1);
    map.camChunk[0] = FloorDiv96(ex - m.x0) >> 5;
    map.camChunk[1] = FloorDiv96(m.y1 - ey) >> 5;
    for (unsigned p = 0; p < 2; ++p)
        map.placements[p].SetCount(0);
    for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level)
        CollectLevel(zones, level);
    for (unsigned p = 0; p < 2; ++p)
        map.clusterList[p].SetCount(0);
    CollectClusters(zones);
    zones->m_propsInvalid = FALSE;
}

// ---- fades and render ------------------------------------------------------------------------------
float ZoneMapPropTime(u32 stamp, u32 frame, float elapsed, unsigned updated) {
    // A prop drawn by both passes gets zero time in the second, so it advances once per frame.
    if (stamp == frame)
        return 0;
    // The factor rotates with frame and prop: frame 5 and the first prop pick entry 2, so 0.1
    // becomes 0.099.
    return elapsed * JITTER[((frame & 0xFF) + 1 + updated) % 4];
}

// The timer delays the fade in both directions. While blocked it runs down to 0 before opacity
// drops by 2 per time unit to 0.2; once clear it runs up to 0.5 before opacity climbs by 4 per
// time unit. Full recovery sets the timer to 1.5, so the next fade needs that much blocking first,
// while a recovery cut short waits 0.5 at most.
void ZoneMapSeeThroughStep(ZoneProp *prop, BOOL blocked, float t) {
    float &timer = prop->fadeTimer;
    if (blocked) {
        if (timer == 0) {
            if (prop->opacity > 0.2f)
                prop->opacity = std::max(0.2f, prop->opacity - 2.0f * t);
        } else {
            timer = std::max(0.0f, timer - t);
        }
    } else if (timer < 0.5f) {
        timer = std::min(0.5f, timer + t);
    } else if (prop->opacity < 1.0f) {
        prop->opacity = std::min(1.0f, prop->opacity + 4.0f * t);
        if (prop->opacity >= 1.0f)
            timer = 1.5f;
    }
}

void ZoneMapInitOpacity(ZonesElement *zones, ZoneProp *prop) {
    ASSERT(prop->mipLevel > 0);
    prop->opacity = DistanceFade(zones->map, prop);
}

void ZoneMapUpdateOpacity(ZonesElement *zones, ZoneProp *prop, float t, unsigned modelCount,
                          const HGrModel *models) {
    ASSERT(prop->mipLevel > 0);
    ZoneMap &map = zones->map;
    float before = prop->opacity;
    float s = prop->layer->fadeDistance;
    float d2 = PlanarDistSq(prop->position, map.eye);
    // Past the fade distance, distance alone sets the opacity. Nearer than that, level 1 is solid
    // and only levels 2 and up can turn see-through.
    if (d2 > s * s) {
        prop->opacity = DistanceFade(map, prop);
    } else if (prop->mipLevel == 1) {
        prop->opacity = 1.0f;
    } else {
        BOOL blocked = FALSE;
        const ZoneModelInfo *info = prop->layer->models[prop->modelIndex].info;
        if (modelCount && !map.frozen && info && !info->noSeeThrough && info->height > 36.0f) {
            // The plan test of the eye-to-target line against the spacing circle comes first, so
            // the ray tests run only for props near that line. dist starts afresh for each model
            // because the call takes it by pointer.
            const float circle[3] = {prop->position.x, prop->position.y, prop->layer->spacingRadius};
            const float p[2] = {map.eye.x, map.eye.y};
            const float dd[2] = {map.target.x - map.eye.x, map.target.y - map.eye.y};
            float t0, t1;
            if (MathSegmentCircleIntersect2d(circle, p, dd, &t0, &t1))
                for (unsigned i = 0; i < modelCount && !blocked; ++i) {
                    float dist = map.distance;
                    if (GrModelIntersectRay(models[i], &map.eye, &map.direction, 0, &dist, 0))
                        blocked = TRUE;
                }
        }
        ZoneMapSeeThroughStep(prop, blocked, t);
    }
    ASSERT(prop->opacity <= 1.0f);
    ASSERT(prop->opacity >= 0.0f);
    if (prop->opacity != before && prop->model)
        ModelSetOpacity(prop->model, MathRoundToUnsigned(prop->opacity * 255.0f));
}

void ZoneMapRender(ZonesElement *zones, unsigned pass, float elapsed, float rate, u32 frame,
                   TArray<HGrModel> *models) {
    ASSERT(!zones->m_propsInvalid);
    ZoneMap &map = zones->map;
    if (!map.windows)
        return;
    unsigned updated = 0;
    for (ZoneProp *prop : map.placements[pass]) {
        if (pass == 0) {
            float r = map.levels[prop->mipLevel].cullRadius;
            if (PlanarDistSq(prop->position, map.eye) >= r * r)
                continue;
        }
        float time = ZoneMapPropTime(prop->frameStamp, frame, elapsed, updated++);
        // Entries past this mark are the models this prop added, and the see-through test receives
        // just those. Their pointer is taken after ModelUpdate because the array may have grown
        // and moved.
        unsigned before = models->Count();
        if (prop->model)
            ModelUpdate(prop->model, time, models, pass == 1 ? 2 : 0);
        if (pass == 0)
            ZoneMapUpdateOpacity(zones, prop, elapsed, models->Count() - before,
                                 models->Count() > before ? models->Ptr(before) : nullptr);
        prop->frameStamp = frame;
    }
    for (ZoneCluster *cluster : map.clusterList[pass]) {
        ZoneClusterUpdateOpacity(zones, cluster);
        if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED)
            ZoneClusterSetLightTransform(cluster);
        if (cluster->opacity)
            models->Add(cluster->model);
    }
    ZoneClusterSetSway(zones, elapsed, rate);
}

// ---- whole map -------------------------------------------------------------------------------------
void ZoneMapGetPlacements(ZonesElement *zones, unsigned minLevel, BOOL skipZeroRadius,
                          TArray<ZonePlacement> *array) {
    ZoneMap &map = zones->map;
    if (!zones->list.hasPartition)
        return;
    map.recordArray = array;
    map.recordSkipZeroRadius = skipZeroRadius;
    // The sweep borrows the live ring storage, so the current windows are remembered and released
    // first and populated again at the end.
    int remembered[ZONE_LEVEL_COUNT][4];
    for (unsigned level = minLevel; level < ZONE_LEVEL_COUNT; ++level)
        std::copy(map.levels[level].window, map.levels[level].window + 4, remembered[level]);
    auto setWindow = [&](unsigned level, const int r[4]) {
        ZoneMapLevel &lv = map.levels[level];
        int clipped[4];
        Intersect(clipped, r, lv.bounds);
        if (RectEmpty(clipped))
            clipped[0] = clipped[1] = clipped[2] = clipped[3] = 0;
        ASSERT((unsigned)(clipped[2] - clipped[0]) <= lv.width);
        ASSERT((unsigned)(clipped[3] - clipped[1]) <= lv.height);
        // This only sets the window and populates nothing. Resetting origin and ring is valid
        // because the previous contents have been released by then.
        std::copy(clipped, clipped + 4, lv.window);
        lv.origin[0] = clipped[0];
        lv.origin[1] = clipped[1];
        lv.ring[0] = lv.ring[1] = 0;
    };
    auto releaseAll = [&]() {
        for (int level = ZONE_LEVEL_COUNT - 1; level >= (int)minLevel; --level) {
            ZoneMapLevel &lv = map.levels[level];
            ReleaseRect(zones, (unsigned)level, lv.window);
            for (int &v : lv.window)
                v = 0;
        }
    };
    releaseAll();
    const ZoneMapLevel &base = map.levels[minLevel];
    // Blocks are one full ring wide and lie edge to edge, so each chunk of minLevel is populated
    // once: bounds 0 to 100 with width 48 give starts at 0, 48 and 96, the last clipped to 4
    // columns.
    for (int y = base.bounds[1]; y < base.bounds[3]; y += (int)base.height)
        for (int x = base.bounds[0]; x < base.bounds[2]; x += (int)base.width) {
            int block[4] = {x, y, x + (int)base.width, y + (int)base.height};
            setWindow(minLevel, block);
            for (unsigned level = minLevel + 1; level < ZONE_LEVEL_COUNT; ++level) {
                const int *f = map.levels[level - 1].window;
                // Each coarser window covers the finer one plus a chunk on the low sides: 48 to 96
                // becomes 23 to 48. Neighbouring blocks can therefore overlap at the coarser
                // levels.
                int r[4] = {(f[0] >> 1) - 1, (f[1] >> 1) - 1, (f[2] + 1) >> 1, (f[3] + 1) >> 1};
                setWindow(level, r);
            }
            for (int level = ZONE_LEVEL_COUNT - 1; level >= (int)minLevel; --level)
                PopulateRect(zones, (unsigned)level, map.levels[level].window);
            releaseAll();
        }
    // Recording must be off before the remembered windows are populated again, or PopulateRect
    // would leave out their clusters.
    map.recordArray = nullptr;
    map.recordedChunks.clear();
    for (int level = ZONE_LEVEL_COUNT - 1; level >= (int)minLevel; --level) {
        setWindow((unsigned)level, remembered[level]);
        PopulateRect(zones, (unsigned)level, map.levels[level].window);
    }
    // The repopulated props may sit in other pool blocks, so the old visible lists must be
    // collected again before rendering.
    zones->m_propsInvalid = TRUE;
}
