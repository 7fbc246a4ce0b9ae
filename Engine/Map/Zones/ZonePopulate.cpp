// Ground-cover population of one level chunk: five fixed sites tried by every layer of every zone
// over the chunk, with numbers drawn from a generator seeded by the chunk, so that a chunk always
// receives the same items.
#include <cmath>
#include <cstring>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Zones/ZonesInt.h"

using IZones::Zone;

namespace {

// Lower corners of the five sites as fractions of the chunk's side; each site is a box 0.4 of a
// side wide, and the boxes do not overlap. Site 0 spans y from 0.8 to 1.2 and site 1 spans x from
// 0.8 to 1.2, so these two reach into the next chunk, where that chunk's own boxes leave the space
// free. Changing a pair upsets this tiling and the neighbour checks in ZoneTestClearance.
constexpr float SITES[SLOTS_PER_CHUNK][2] = {
    {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f},
};

// Each entry is the single-precision value nearest to the four-decimal number written.
constexpr float NOISE[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f, 0.3134f, 0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.4450f, 0.9774f, 0.4402f, 0.0601f, 0.0001f, 0.8146f, 0.7065f, 0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.9130f, 0.7358f, 0.7350f, 0.0031f, 0.4273f, 0.8366f, 0.6424f, 0.9750f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f, 0.0128f, 0.7540f, 0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.7770f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.3750f, 0.1143f, 0.8891f, 0.9503f, 0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.7920f, 0.5244f, 0.1978f, 0.2423f, 0.7357f, 0.9890f, 0.3080f, 0.8184f, 0.1633f, 0.6970f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.5370f, 0.9423f, 0.4055f, 0.8440f, 0.8534f, 0.0535f, 0.1396f, 0.3668f, 0.9520f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.3350f, 0.7022f, 0.8385f, 0.0352f, 0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.7220f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f, 0.9141f, 0.7990f, 0.5490f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.3080f, 0.3616f, 0.6376f, 0.6362f, 0.6364f, 0.5782f, 0.9566f, 0.6150f, 0.7316f, 0.5220f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f, 0.1052f, 0.7022f, 0.7686f, 0.7614f, 0.0000f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.6340f, 0.7505f, 0.4118f, 0.4060f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f, 0.5673f, 0.5659f, 0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.3850f, 0.4412f, 0.8482f, 0.4455f, 0.3593f, 0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.0170f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f, 0.5867f, 0.9075f, 0.8004f, 0.0873f, 0.6122f, 0.2420f},
};

// One layer to try, paired with how far its zone covers the chunk, so that PopulateLayers can skip
// the circle test under full coverage.
struct LayerItem {
    Zone *zone;
    ZoneLayer *layer;
    unsigned coverage;
};

Coord3f Cross(const Coord3f &a, const Coord3f &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector comes back as zero, which ZoneOrientProp relies on to detect a degenerate frame.
Coord3f FastNormalize(const Coord3f &v) {
    float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (len2 == 0)
        return {0, 0, 0};
    // Works in place: from here on len2 holds the reciprocal of the length, not the squared
    // length.
    MathFastRecipSqrt(&len2);
    return {v.x * len2, v.y * len2, v.z * len2};
}

int FirstCellX(const ZoneMap &map, unsigned level) {
    return map.levels[level].bounds[0];
}

}  // namespace

// Bilinear lookup in NOISE, wrapped every 16 entries by the masks, so a scale of 0.5 repeats every
// 32 steps of ix. ZoneNoise(1, 0, 0.5f) lands halfway between 0.0607 and 0.5044 and gives about
// 0.2826. Floor, not truncation, keeps negative coordinates continuous: ix of -1 gives i = -1,
// which wraps to column 15 with fx = 0.5.
float ZoneNoise(int ix, int iy, float scale) {
    float x = (float)ix * scale, y = (float)iy * scale;
    int i = (int)std::floor(x), j = (int)std::floor(y);
    float fx = x - (float)i, fy = y - (float)j;
    unsigned i0 = (unsigned)i & 15, i1 = (unsigned)(i + 1) & 15;
    unsigned j0 = (unsigned)j & 15, j1 = (unsigned)(j + 1) & 15;
    float top = NOISE[j0][i0] + fx * (NOISE[j0][i1] - NOISE[j0][i0]);
    float bottom = NOISE[j1][i0] + fx * (NOISE[j1][i1] - NOISE[j1][i0]);
    return top + fy * (bottom - top);
}

// Weight that PopulateLayers multiplies into the layer's density. The random pattern takes one
// number from the generator and the others take none, so the pattern also changes which numbers
// the later draws receive. The noise patterns can pass 1, which the caller treats as a gap.
float ZonePatternValue(u32 pattern, int ix, int iy, CRandomLcg *random) {
    switch (pattern) {
    case ZONE_PATTERN_RANDOM:
        return random->NextFloat();
    case ZONE_PATTERN_NOISE_MIX:
        return ZoneNoise(ix, iy, 0.5f) + ZoneNoise(ix, iy, 0.125f);
    case ZONE_PATTERN_NOISE_2X:
        return 2.0f * ZoneNoise(ix, iy, 0.5f);
    case ZONE_PATTERN_NOISE_25X:
        return 2.5f * ZoneNoise(ix, iy, 0.5f);
    default:
        return 1.0f;
    }
}

// ---- tests -----------------------------------------------------------------------------------------
u32 ZoneTestPlacement(ZonesElement *zones, const Coord2f *p, float r, float a, u32 f,
                      Coord3f *normal) {
    const Rect2f &m = zones->map.mapRect;
    // Written as a negated test so that a NaN coordinate is rejected as well. The lower edges
    // belong to the map and the upper ones do not.
    if (!(p->x >= m.x0 && p->x < m.x1 && p->y >= m.y0 && p->y < m.y1))
        return ZONE_TEST_REJECT;
    ClientTerrain *terrain = zones->list.terrain;
    if (!terrain)
        return 0;
    float xa = std::max(p->x - r, m.x0), xb = std::min(p->x + r + 96.0f, m.x1);
    float ya = std::max(p->y - r - 96.0f, m.y0), yb = std::min(p->y + r, m.y1);
    // Tile rows count downward from the map's top edge, so y is flipped against mapRect.y1. With a
    // map from x0 = 0 to y1 = 960 and a circle of radius 10 at (100, 500), the columns run from 0
    // up to but not including 3 and the rows from 4 up to 6.
    Rect2u rect = {MathFloorToUnsigned((xa - m.x0) / 96.0f), MathFloorToUnsigned((m.y1 - yb) / 96.0f),
                   MathCeilToUnsigned((xb - m.x0) / 96.0f), MathCeilToUnsigned((m.y1 - ya) / 96.0f)};
    ASSERT(MathRectIsValid(rect));
    Rect2u lattice;
    TerrainGetSampleRect(terrain, &lattice);
    rect.x1 = std::min(rect.x1, lattice.x1);
    rect.y1 = std::min(rect.y1, lattice.y1);
    // An empty rectangle accepts the position and leaves normal untouched, as a missing terrain
    // does; ZoneOrientProp then sees a zero z and finds a normal itself.
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return 0;
    unsigned cells = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);

    u32 typeCount = 0;
    const u32 *types = TerrainGetTileTypes(terrain, &typeCount);
    BlockGridIter it;
    TerrainByteIterate(&it, terrain, &rect);
    for (unsigned c = 0; c < cells; ++c, BlockGridIterNext(&it)) {
        u32 id = *it.cur;
        // An id beyond the table counts as type 0, which passes unless flag 0x400 demands type bit
        // 0x40.
        u32 type = id < typeCount ? types[id] : 0;
        if (((type & 0x2) && !(f & 0x200)) || ((f & 0x400) && !(type & 0x40)))
            return ZONE_TEST_REJECT;
    }
    if (!(f & 0x1)) {
        TerrainTileIterate(&it, terrain, &rect);
        for (unsigned c = 0; c < cells; ++c, BlockGridIterNext(&it)) {
            float h;
            memcpy(&h, it.cur, sizeof h);
            // The up axis is negative z, so a larger h is lower ground. With a = 0, flag 0x100
            // needs every h to be at least 120, either bit of 0xC0 needs at least 0, and no flag
            // needs at most -16. One failing cell rejects the position.
            if (f & 0x100) {
                if (h < a + 120.0f)
                    return ZONE_TEST_REJECT;
            } else if (f & 0xC0) {
                if (h < a)
                    return ZONE_TEST_REJECT;
            } else if (h > a - 16.0f) {
                return ZONE_TEST_REJECT;
            }
        }
    }
    TerrainGetNormalAt(terrain, p, normal);
    // Comparing squares gives a slope test without a root, and the normal's length cancels out.
    // Flag 0x10 rejects when z is under 1.73 times the horizontal part, which is ground steeper
    // than about 30 degrees; flag 0x8 rejects when z is over 0.577 times it, which is ground
    // flatter than about 60 degrees.
    float nz2 = normal->z * normal->z, nxy2 = normal->x * normal->x + normal->y * normal->y;
    if (f & 0x10) {
        if (nz2 < nxy2 * 2.9929001f)
            return ZONE_TEST_REJECT;
    } else if (f & 0x8) {
        if (nxy2 * 0.332929f < nz2)
            return ZONE_TEST_REJECT;
    }
    if (r <= 76.8f && TerrainIsInShadow(terrain, p))
        return ZONE_TEST_SHADOW;
    return 0;
}

// Adds the placed item's clearance radius to the candidate's own radius. Circles that just touch
// do not conflict.
static BOOL Conflicts(const ZoneProp &t, const Coord2f *p, float r) {
    float dx = p->x - t.position.x, dy = p->y - t.position.y;
    float reach = t.layer->clearanceRadius + r;
    return dx * dx + dy * dy < reach * reach;
}

BOOL ZoneTestClearance(ZonesElement *zones, const Coord2f *p, float r, unsigned level, int x, int y) {
    const ZoneMap &map = zones->map;
    // Walks up from the chunk to its parent at each coarser level and tests the items there. Items
    // of the same level are not compared, because the site boxes already keep them apart, and
    // finer levels are not consulted, so coarse items take precedence.
    for (unsigned i = level + 1; i < ZONE_LEVEL_COUNT; ++i) {
        // Which quarter of the parent the child lies in, taken before the shift: bit 0 is the
        // right half, bit 1 the upper half. The shift floors negatives, so x = -3 is the right
        // half of parent -2.
        unsigned q = (unsigned)(x & 1) + 2 * (unsigned)(y & 1);
        x >>= 1;
        y >>= 1;
        unsigned n, mask;
        ZoneProp *props = ZoneMapGetSlot(zones, i, x, y, &n, &mask);
        for (unsigned k = 0; k < n; ++k)
            if (Conflicts(props[k], p, r))
                return TRUE;
        // Site 0 of the chunk below spills over its top edge into the lower right quarter of this
        // one. The bounds check keeps y - 1 inside the level's grid.
        if (q == 1 && y > map.levels[i].bounds[1]) {
            props = ZoneMapGetSlot(zones, i, x, y - 1, &n, &mask);
            if (n && (mask & 1) && Conflicts(props[0], p, r))
                return TRUE;
        }
        // Site 1 of the chunk to the left spills over its right edge into the lower left quarter
        // of this one.
        if (q == 0 && x > FirstCellX(map, i)) {
            props = ZoneMapGetSlot(zones, i, x - 1, y, &n, &mask);
            if (n && (mask & 2)) {
                const ZoneProp &t = (mask & 1) && n > 1 ? props[1] : props[0];
                if (Conflicts(t, p, r))
                    return TRUE;
            }
        }
    }
    return FALSE;
}

// ---- props -----------------------------------------------------------------------------------------
void ZoneOrientProp(ClientTerrain *terrain, const Coord2f *p, const Coord3f *normal, u32 f, float yaw,
                    ZoneProp *prop) {
    Coord3f n = *normal;
    // A zero z means that ZoneTestPlacement returned before it read a normal. Without a terrain
    // the ground counts as flat, with up along negative z.
    if (n.z == 0) {
        if (terrain)
            TerrainGetNormalAt(terrain, p, &n);
        else
            n = {0, 0, -1};
    }
    prop->up = {0, 0, -1};
    prop->forward = yaw == 0 ? Coord3f{0, 1, 0} : Coord3f{std::cos(yaw), std::sin(yaw), 0};
    if (f & 0x8) {
        // Flat ground has no horizontal direction to face, so the yaw-based forward set above
        // stays.
        if (n.x == 0 && n.y == 0)
            return;
        prop->forward = FastNormalize({n.x, n.y, 0});
        return;
    }
    if (!(f & 0x24))
        return;
    // Flag 0x20 alone tilts the item by 35% of the ground normal and 65% of straight up; flag 0x4
    // uses the full normal and wins when both are set.
    if (!(f & 0x4))
        n = FastNormalize({0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f});
    Coord3f d = {std::cos(yaw), std::sin(yaw), 0};
    // The cross product vanishes when the normal is parallel to the yaw direction; the upright
    // defaults then remain.
    Coord3f s = FastNormalize(Cross(n, d));
    if (s.x == 0 && s.y == 0 && s.z == 0)
        return;
    Coord3f rr = FastNormalize(Cross(s, n));
    prop->forward = {rr.y, s.y, n.y};
    prop->up = {rr.z, s.z, n.z};
}

// Looks a model up once, on its first accepted placement. MakeProp reads kind, info and
// impostorDistance from the result, so this must run before it.
static void ResolveModel(ZonesElement *zones, ZoneLayer *layer, ZoneLayerModel *model) {
    if (model->resolved)
        return;
    model->resolved = TRUE;
    if (layer->level == 0) {
        model->kind = ZoneKindFind(&zones->models, model->name);
        return;
    }
    model->info = ZoneModelInfoGet(&zones->models, model->name);
    model->impostorDistance = std::min(model->info->impostorDistance, layer->fadeDistance);
}

static void MakeProp(ZonesElement *zones, ZoneProp *prop, BOOL chunkRecorded, const Coord2f *p,
                     const Coord3f *normal, ZoneLayer *layer, float altitude, unsigned index,
                     BOOL inShadow, CRandomLcg *random) {
    ZoneMap &map = zones->map;
    ClientTerrain *terrain = zones->list.terrain;
    ZoneLayerModel &lm = layer->models[index];
    u32 f = lm.flags;
    // The index is stored in a byte, which the import's limit of 256 models per layer keeps
    // sufficient.
    ASSERT(index < 256);
    *prop = ZoneProp{};
    prop->modelIndex = (u8)index;
    prop->mipLevel = (u8)layer->level;
    prop->layer = layer;
    prop->frameStamp = 0xFFFFFFFF;
    prop->fadeTimer = 1.5f;
    prop->opacity = 1.0f;
    prop->scale = 1.0f;
    prop->position.x = p->x;
    prop->position.y = p->y;
    if (f & 0x40) {
        prop->position.z = altitude;
    } else if (terrain) {
        const float circle[3] = {p->x, p->y, 0};
        TerrainQueryAltitude(terrain, circle, &prop->position.z, nullptr);
    }
    // When placements are being recorded no graphics model is created, but the same random numbers
    // are drawn, so the recorded items match the displayed ones.
    BOOL record = map.recordArray != nullptr;
    if (layer->level) {
        if (!record) {
            prop->model = ModelCreate(lm.name, &prop->position, inShadow ? 0x40 : 0, nullptr);
            ModelSetRenderLayer(prop->model, 8);
        }
        ZoneOrientProp(terrain, p, normal, f, random->NextFloat() * 6.2831855f, prop);
        if (layer->scale != 0) {
            // A draw of 0.75 gives t = 1.5, and with a layer scale of 0.2 the result is 1.1. Flag
            // 0x800 keeps t at or below 1 for draws up to 1, so such items only shrink. The
            // rounding snaps the scale to steps of 0.004.
            float t = (f & 0x800) ? random->NextFloat() : 2.0f * random->NextFloat();
            prop->scale = (float)MathRoundToInt(((t - 1.0f) * layer->scale + 1.0f) * 250.0f) * 0.004f;
        }
        // Must come before ModelSetOpacity below, which passes on the opacity left in prop.
        ZoneMapInitOpacity(zones, prop);
        if (!record) {
            ModelSetPosition(prop->model, &prop->position, &prop->forward, &prop->up);
            ModelSetScale(prop->model, prop->scale);
            ModelSetImpostorDistance(prop->model, lm.impostorDistance);
            ModelSetOpacity(prop->model, MathRoundToUnsigned(prop->opacity * 255.0f));
        }
    } else {
        ZoneOrientProp(terrain, p, normal, f, random->NextFloat() * 6.2831855f, prop);
        prop->kind = lm.kind ? lm.kind->index : 0;
    }
    if (record && !chunkRecorded && !(f & 0x2)) {
        // Level-0 items have no model info, hence no radius.
        float radius = lm.info ? prop->scale * lm.info->radius : 0.0f;
        if (!(map.recordSkipZeroRadius && radius == 0))
            map.recordArray->Add(
                ZonePlacement{lm.name, prop->position, prop->forward, prop->up, radius, prop->scale});
    }
}

// Packs the level into the top four bits and each coordinate into 30 bits. Negative coordinates
// keep their low bits, so keys stay distinct while coordinates fit in 30 signed bits.
static u64 ChunkKey(unsigned level, int cx, int cy) {
    return ((u64)level << 60) | ((u64)((u32)cx & 0x3FFFFFFF) << 30) | ((u32)cy & 0x3FFFFFFF);
}

static void PopulateLayers(ZonesElement *zones, unsigned level, const LayerItem *items,
                           unsigned itemCount, int cx, int cy) {
    ZoneMap &map = zones->map;
    const float size = 96.0f * (float)(1u << level);
    const float x0 = (float)cx * size, y0 = (float)cy * size;
    const float spread = size * 0.4f;
    ZoneProp props[SLOTS_PER_CHUNK];
    unsigned count = 0, taken = 0;
    BOOL chunkRecorded = FALSE;
    if (map.recordArray)
        chunkRecorded = map.recordedChunks.count(ChunkKey(level, cx, cy)) != 0;
    for (unsigned it = 0; it < itemCount; ++it) {
        Zone *zone = items[it].zone;
        ZoneLayer *layer = items[it].layer;
        CRandomLcg random;
        // Reseeded for each layer, so a layer's numbers do not depend on how many the layers
        // before it drew. For cx = 1, cy = 2, level 3 and seed 5 the value is 0x1203005.
        random.Seed((((((u32)cx << 4) ^ (u32)cy) << 8 ^ level) << 12) ^ zone->seed);
        float r = layer->spacingRadius;
        // The offset runs from r to spread - r, which keeps the whole circle in its site's box
        // while 2r fits in the spread. At level 0 the spread is 38.4, so r = 5 gives offsets from
        // 5 to 33.4.
        float jitter = spread - 2.0f * r;
        int ix = cx ^ (int)zone->seed, iy = cy ^ (int)zone->seed;
        for (unsigned k = 0; k < SLOTS_PER_CHUNK; ++k) {
            // Sites are shared by all the layers: the first to fill one keeps it, so the order of
            // items decides who wins. It also bounds count by SLOTS_PER_CHUNK.
            if (taken & (1u << k))
                continue;
            float w = ZonePatternValue(layer->pattern, ix, iy, &random);
            // A weight above 1 leaves a gap rather than a certain placement. At 2.5 times the
            // noise, 0.45 gives 1.125 and is skipped, while 0.3 gives 0.75, and a density of 0.8
            // then accepts draws up to 0.6.
            if (w > 1.0f)
                continue;
            float d = random.NextFloat();
            if (layer->density * w < d)
                continue;
            float ox, oy;
            if (layer->pattern == ZONE_PATTERN_GRID) {
                ox = oy = jitter + r;
            } else {
                ox = random.NextFloat() * jitter + r;
                oy = random.NextFloat() * jitter + r;
            }
            Coord2f p = {x0 + SITES[k][0] * size + ox, y0 + SITES[k][1] * size + oy};
            if (items[it].coverage != ZONE_COVER_FULL &&
                !ZoneContainsCircle(&zones->list, zone, &p, r))
                continue;
            if (level < ZONE_LEVEL_COUNT - 1 && ZoneTestClearance(zones, &p, r, level, cx, cy))
                continue;
            float choice = random.NextFloat();
            // A layer without models places nothing.
            if (!layer->modelCount)
                continue;
            unsigned index = layer->modelCount - 1;
            // The choice values act as ascending upper limits: with 0.3, 0.7 and 1.0 a draw of 0.5
            // picks index 1. A draw above every limit falls to the last model.
            for (unsigned i = 0; i < layer->modelCount; ++i)
                if (layer->models[i].choice >= choice) {
                    index = i;
                    break;
                }
            Coord3f normal = {0, 0, 0};
            u32 result = ZoneTestPlacement(zones, &p, r, zone->altitude, layer->models[index].flags,
                                           &normal);
            if (result & ZONE_TEST_REJECT)
                continue;
            ResolveModel(zones, layer, &layer->models[index]);
            MakeProp(zones, &props[count++], chunkRecorded, &p, &normal, layer, zone->altitude, index,
                     (result & ZONE_TEST_SHADOW) ? TRUE : FALSE, &random);
            taken |= 1u << k;
        }
    }
    // Marks the chunk even when nothing was placed, so that populating it again during a recording
    // adds no second copy of its items.
    if (map.recordArray && !chunkRecorded)
        map.recordedChunks.insert(ChunkKey(level, cx, cy));
    if (count)
        ZoneMapStoreSlot(zones, level, cx, cy, count, taken, props);
}

void ZonePopulateChunk(ZonesElement *zones, unsigned level, int cx, int cy) {
    ZoneList *list = &zones->list;
    const ZoneMapLevel &lv = zones->map.levels[level];
    if (!list->hasPartition)
        return;
    // A partition cell is as wide as a level-4 chunk, so a level-2 chunk shifts by 2: with
    // bounds[0] = -8, cx = -3 falls in column 1. Rows count from the top, hence the subtraction
    // from bounds[3].
    int px = (cx - lv.bounds[0]) >> (4 - level);
    int py = (lv.bounds[3] - cy - 1) >> (4 - level);
    if (px < 0 || py < 0)
        return;
    const u32 cellRect[4] = {(u32)px, (u32)py, (u32)px + 1, (u32)py + 1};
    list->candidates.SetCount(0);
    PartitionQuery(&list->partition, cellRect);
    PartitionCollectObjects(&list->partition, &list->candidates);
    LayerItem items[64];
    std::vector<LayerItem> more;
    unsigned itemCount = 0;
    for (void *object : list->candidates) {
        Zone *zone = (Zone *)object;
        if (!zone->def)
            continue;
        unsigned coverage = ZoneChunkCoverage(list, zone, level, cx, cy);
        if (!coverage)
            continue;
        for (ZoneLayer &layer : zone->def->layers)
            if (layer.level == level) {
                // The first 64 layers stay on the stack and only the rest go into the vector.
                if (itemCount < 64)
                    items[itemCount] = {zone, &layer, coverage};
                else
                    more.push_back({zone, &layer, coverage});
                ++itemCount;
            }
    }
    if (itemCount > 64) {
        // Puts the first 64 back in front so that the layers keep their order, which decides who
        // gets a site.
        more.insert(more.begin(), items, items + 64);
        PopulateLayers(zones, level, more.data(), itemCount, cx, cy);
    } else if (itemCount) {
        PopulateLayers(zones, level, items, itemCount, cx, cy);
    }
    list->candidates.SetCount(0);
}
