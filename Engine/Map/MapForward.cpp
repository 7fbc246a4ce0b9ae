// The calls that forward to one element of the current map, the mission getters and the
// walkable-tile debug texture.
#include <algorithm>
#include <cmath>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Path/Path.h"

// Gives callers access to the current map without holding its record: each call fetches the map
// and passes one element pointer on to that element's module. Most go through MapRequire and use
// its result unchecked, while a few take MapGetCurrent and do nothing when there is no map. Calls
// that name a prop by id first turn the id into an index with FindProp. Some work is done here as
// well: finding the nearest prop on a segment, gathering a prop's state, and building the debug
// texture of walkable tiles from the path data.
HGrTextureCube MapGetCubeMapAt(const Coord3f *point) {
    return CubeMapGetNearest(MapRequire()->cubeMap, point);
}

// Tolerates having no current map and then returns null, unlike MapGetCubeMapAt.
HGrTextureCube MapGetCubeMapTexture(u32 kind) {
    MapContext *map = MapGetCurrent();
    return map ? CubeMapGetFirst(map->cubeMap, kind) : nullptr;
}

void MapShowTerrain(BOOL shown) {
    TerrainSetShown(MapRequire()->terrain, shown);
}

void MapEnvFade(u32 fromTag, u32 toTag, float seconds) {
    EnvFade(MapRequire()->environment, fromTag, toTag, seconds);
}

BOOL MapStartFireworks(const char16_t *const textures[ENV_FIREWORKS_ROWS],
                       const char16_t *skyTexture, const char16_t *sound, BOOL colorSet) {
    return EnvStartFireworks(MapRequire()->environment, textures, skyTexture, sound, colorSet);
}

void MapStopFireworks() {
    EnvStopFireworks(MapRequire()->environment);
}

void MapGetEnvColors(int type, EnvLighting *out) {
    // Only types 0 and 1 are handled; any other value ends in FATAL and leaves out unwritten.
    switch (type) {
    case 0:
    case 1:
        EnvGetLighting(MapRequire()->environment, type, out);
        break;
    default:
        FATAL("No valid case for switch variable 'type'");
    }
}

void MapSetEnvLight(int zone) {
    EnvSelectLightZone(MapRequire()->environment, zone);
}

float MapGetWaterLevel() {
    return MapWaterGetLevel(MapRequire()->water);
}

int MapGetEnvValue() {
    return EnvGetWaterKind(MapRequire()->environment);
}

HGrTexture MapGetTerrainLightTexture(const Coord2u *sample) {
    return TerrainGetLightTexture(MapRequire()->terrain, sample, nullptr);
}

BOOL MapPathDataValid() {
    return PathIsValid(MapRequire()->path);
}

void MapTogglePathDisplay(u32 param) {
    PathToggleDebugDisplay(MapRequire()->path, &param);
}

void MapApplyTerrainPrefs() {
    // Does nothing without a map, so it can be called when preferences change before one is open.
    if (MapContext *map = MapGetCurrent())
        TerrainApplyPrefs(map->terrain);
}

// The prop index of an id, or -1.
static int FindProp(MapContext *map, u32 propId) {
    // The index is what the Props calls take, so callers must test for -1 before casting it back
    // to unsigned.
    u32 index = PropsFindById(map->props, propId);
    return index == PROPS_NO_PROP ? -1 : (int)index;
}

void MapPropRestoreBlitTexture(u32 propId, unsigned slot) {
    MapContext *map = MapRequire();
    int index = FindProp(map, propId);
    // An id that is not in this map is ignored without a message; the other calls that take a prop
    // id do the same.
    if (index != -1)
        PropsRestoreBlitTexture(map->props, (unsigned)index, slot);
}

void MapPropPlaySequence(u32 propId, u32 sequence, u32 flags) {
    MapContext *map = MapRequire();
    int index = FindProp(map, propId);
    if (index != -1)
        PropsPlaySequence(map->props, (unsigned)index, sequence, flags);
}

// Sets the prop's colour adjustment from the five values; no file is involved here.
void MapPropSetModelFile(u32 propId, float brightness, float contrast, float hue,
                         float saturation, float value) {
    MapContext *map = MapRequire();
    int index = FindProp(map, propId);
    if (index != -1)
        PropsSetColorAdjust(map->props, (unsigned)index, brightness, contrast, hue, saturation,
                            value);
}

void MapPropSetVariant(u32 propId, u32 param, PropsVariantCallback callback) {
    MapContext *map = MapRequire();
    int index = FindProp(map, propId);
    if (index != -1)
        PropsSetVariant(map->props, (unsigned)index, param, callback);
}

void MapCyclePropsVisMode() {
    PropsCycleVisMode(MapRequire()->props);
}

// Tests every prop and keeps the nearest hit. hit and outIndex are written only when the result is
// TRUE, so the caller must not read them after FALSE.
BOOL MapFindPropOnSegment(const Coord3f *start, const Coord3f *end, Coord3f *hit, u32 *outIndex) {
    MapContext *map = MapRequire();
    const Coord3f delta = {end->x - start->x, end->y - start->y, end->z - start->z};
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    // Written as a negated comparison so that NaN fails too. A zero length would divide by zero
    // just below, and an infinite one would give no usable direction.
    if (!(length > 0) || !std::isfinite(length))
        return FALSE;
    // The queries take a unit direction and a distance along it; the nearest hit so far bounds
    // the search, so a later prop wins only when it is nearer.
    const Coord3f direction = {delta.x / length, delta.y / length, delta.z / length};
    // Starting at the segment's length drops hits beyond end. With a length of 100 and props hit
    // at 60, 80 and 40 in that order, nearest goes 100, 60, 60, 40 and the third prop wins.
    float nearest = length;
    BOOL found = FALSE;
    unsigned count = PropsGetCount(map->props);
    for (unsigned i = 0; i < count; ++i) {
        // The bounds test gets a copy because it takes a pointer and may change the value, while
        // nearest must hold only accepted hits. It runs first to spare the model test for props
        // the segment misses.
        float reach = nearest;
        if (!PropsIntersectBounds(map->props, i, start, &direction, &reach))
            continue;
        float dist = nearest;
        // The strict comparison keeps the first of two props at equal distance, leaves out a hit
        // exactly at end, and rejects a NaN distance.
        if (!PropsIntersectModel(map->props, i, start, &direction, &dist) || !(dist < nearest))
            continue;
        nearest = dist;
        *hit = {start->x + dist * direction.x, start->y + dist * direction.y,
                start->z + dist * direction.z};
        *outIndex = i;
        found = TRUE;
    }
    return found;
}

BOOL MapQueryTerrainIntersect(const Coord3f *origin, const Coord3f *direction, float *distance) {
    return TerrainQueryIntersect(MapRequire()->terrain, origin, direction, distance);
}

unsigned MapQueryTerrainLine(const Coord2f *from, const Coord2f *to, TArray<Coord3f> *lineVertices) {
    TerrainQueryLine(MapRequire()->terrain, from, to, lineVertices);
    // This is the size of the whole array after the query.
    return lineVertices->Count();
}

const void *MapGetTerrainTextureData(u32 *count) {
    // Bridges the int count of the terrain call to the caller's u32; starting at 0 gives a defined
    // count if the call leaves it alone.
    int n = 0;
    const u16 *colours = TerrainGetTextureData(MapRequire()->terrain, &n);
    *count = (u32)n;
    return colours;
}

void MapQueryGroundAt(const AgentPoint *point, float radius, Coord3f *out) {
    MapContext *map = MapRequire();
    // A point on any plane other than 0 gets the fixed result 0, 0, -1 and the terrain is not
    // asked.
    if (point->plane) {
        *out = {0, 0, -1};
        return;
    }
    const float circle[3] = {point->x, point->y, radius};
    TerrainQueryGround(map->terrain, circle, out);
}

const char16_t *MapGetPropFileName(u32 propIndex) {
    return PropsGetFileName(MapRequire()->props, propIndex);
}

const u32 *MapGetTerrainTileTypes(u32 *count) {
    return TerrainGetTileTypes(MapRequire()->terrain, count);
}

void MapSetTerrainBudget(u32 budget) {
    // The budget is checked by this assertion alone and then passed on unchanged.
    ASSERT(budget < MAP_TERRAIN_BUDGETS);
    TerrainSetBudget(MapRequire()->terrain, budget);
}

void MapToggleTerrainDebug() {
    TerrainToggleDebugFlag(MapRequire()->terrain);
}

void MapResetDebugGrid() {
    MapVisToggleVisData();
}

u32 MapGetMissionId() {
    return MapRequire()->missionId;
}

void MapSetMissionId(u32 missionId) {
    MapRequire()->missionId = missionId;
}

void MapTerrainTileIterate(BlockGridIter *iterator, const Rect2u *rect) {
    TerrainTileIterate(iterator, MapRequire()->terrain, rect);
}

void MapTerrainByteIterate(BlockGridIter *iterator, const Rect2u *rect) {
    TerrainByteIterate(iterator, MapRequire()->terrain, rect);
}

void MapGetDefaultCamera(Coord3f *eye, Coord3f *target) {
    MapContext *map = MapRequire();
    *eye = map->mission.eye;
    *target = map->mission.target;
}

const MapMissionStart *MapGetMissionStart(u32 type, u32 index) {
    ASSERT(type < MAP_MISSION_START_TYPES);
    const TArray<MapMissionStart> &starts = MapRequire()->mission.starts[type];
    // An index past the end gives null, so a caller can step up from 0 until it gets null. The
    // pointer leads into the map's own array and must not be kept after the map is freed.
    return index < starts.Count() ? &starts[index] : nullptr;
}

u32 MapGetMissionStartCount(u32 type) {
    ASSERT(type < MAP_MISSION_START_TYPES);
    return MapRequire()->mission.starts[type].Count();
}

// open TRUE unblocks the prop's path map on that layer, FALSE blocks it. An unknown prop, a map
// without path data and a layer without a path map are ignored.
void MapSetPropPathBlocked(u32 propId, u32 layer, BOOL open) {
    MapContext *map = MapRequire();
    int index = FindProp(map, propId);
    if (index == -1 || !map->path)
        return;
    unsigned pathMap = PathGetPropMap(map->path, (u32)index, layer);
    // Path map 0 stands for none, so it must not reach the block and unblock calls.
    if (!pathMap)
        return;
    if (open)
        PathUnblockMap(map->path, pathMap);
    else
        PathBlockMap(map->path, pathMap);
}

float MapQueryObstacle(const float position[2], const float vector[2], float radius,
                       const float clip[4], float obstacleCenter[2], float *obstacleRadius) {
    MapContext *map = MapRequire();
    // The path calls that need the map's extent get it from params.rect, since the path element is
    // passed separately from the parameters.
    return PathQueryObstacle(map->path, map->params.rect, position, vector, radius, clip,
                             obstacleCenter, obstacleRadius);
}

BOOL MapPathIsPointValid(const AgentPoint *point) {
    MapContext *map = MapRequire();
    return PathIsPointValid(map->path, map->params.rect, *point);
}

BOOL MapPathContainsPoint(const AgentPoint *point) {
    return PathContainsPoint(MapRequire()->path, *point);
}

void MapGetElementSize(float out[2], unsigned element) {
    MapContext *map = MapRequire();
    if (element < MAP_ELEMENTS) {
        TerrainGetElementSize(map->terrain, out, element);
        return;
    }
    // Zeroed ahead of FATAL so that out holds defined values on this way out as well.
    out[0] = out[1] = 0;
    FATAL("element < MAP_ELEMENTS");
}

float *MapGetRect(float out[4]) {
    // Copies the four values x0, y0, x1, y1 and returns out, so the call can be used inside an
    // expression.
    const float *rect = MapRequire()->params.rect;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = rect[i];
    return out;
}

void MapGetTerrainInfo(Rect2u *out) {
    TerrainGetSampleRect(MapRequire()->terrain, out);
}

BOOL MapQueryTerrainVertexRect(const Rect2f *worldRect, u32 alignment, Rect2u *vertexRect,
                               Coord2u *outCentre, Coord2u *outSize) {
    ASSERT(vertexRect);
    return TerrainQueryVertexRect(MapRequire()->terrain, worldRect, alignment, vertexRect,
                                  outCentre, outSize);
}

void MapSetSightEnabled(u32 key, BOOL on) {
    MapContext *map = MapRequire();
    // The sight element may be missing, in which case the call has no effect.
    if (map->sight)
        SightSetSolidEnabled(map->sight, key, (u32)on);
}

u32 MapGetPropCount() {
    return PropsGetCount(MapRequire()->props);
}

// out is cleared before any test, so FALSE leaves it zeroed rather than half filled.
BOOL MapGetPropState(u32 propIndex, MapPropState *out) {
    ASSERT(out);
    *out = {};
    MapContext *map = MapRequire();
    PropsPropInfo info;
    // The range test comes first so that an index past the last prop does not reach
    // PropsGetPropInfo.
    if (propIndex >= PropsGetCount(map->props) || !PropsGetPropInfo(map->props, propIndex, &info))
        return FALSE;
    out->id = info.id;
    out->sequence = info.sequence;
    out->sequenceFlags = info.sequenceFlags;
    out->colorIndex = info.colorIndex;
    out->variantParam = info.variantParam;
    // One bit per layer, hence 32 for a u32 mask. The path test sits in the loop condition, so a
    // map without path data leaves both masks 0.
    for (u32 layer = 0; map->path && layer < 32; ++layer) {
        const unsigned pathMap = PathGetPropMap(map->path, propIndex, layer);
        if (!pathMap)
            continue;
        // pathOpen is a subset of pathLayers: with path maps on layers 0 and 3 and the one on 3
        // blocked, pathLayers is 9 and pathOpen is 1.
        out->pathLayers |= 1u << layer;
        if (!PathIsMapBlocked(map->path, pathMap))
            out->pathOpen |= 1u << layer;
    }
    // 0 also covers a map without sight data and a prop without an id.
    out->sightState = map->sight && info.id != PROPS_NO_PROP ? SightGetSolidState(map->sight, info.id) : 0;
    return TRUE;
}

void MapToggleOccluderDisplay() {
    OccludersToggleDisplay(MapRequire()->occluders);
}

// ---- walkable-tile debug texture -------------------------------------------------------------------
static unsigned NextPow2(unsigned value) {
    // Gives the smallest power of two not below value: 33 gives 64, 64 stays 64, and both 0 and 1
    // give 1. The result exists only for values up to 2^31.
    unsigned p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

void MapBuildPathTextureImage(const Coord2u &dims, const TArray<u8> &tiles, Coord2u *size,
                              TArray<u16> *texels) {
    // Both dims must be nonzero, because the tile area per texel becomes a divisor below;
    // MapBuildPathTexture checks this before calling.
    unsigned w = NextPow2(dims.x), h = NextPow2(dims.y);
    // Only the width is raised: 100 by 200 tiles give 128 by 256 and then 256 by 256, while 200 by
    // 100 stay at 256 by 128.
    if (w < h)
        w = h;
    *size = {w, h};
    texels->SetCount(w * h);
    // Each texel covers dims/size of a tile per axis (at most one): weigh the tiles by overlap.
    float sx = (float)dims.x / (float)w, sy = (float)dims.y / (float)h;
    for (unsigned v = 0; v < h; ++v) {
        for (unsigned u = 0; u < w; ++u) {
            // The texel's edges in tile units. With 100 tiles on 128 texels sx is 0.78125, so
            // texel 1 runs from 0.78125 to 1.5625 and takes 0.21875 from tile 0 and 0.5625 from
            // tile 1.
            float x0 = u * sx, x1 = (u + 1) * sx, y0 = v * sy, y1 = (v + 1) * sy;
            float sum = 0;
            // Truncating y0 starts at the tile that contains it. The dims.y bound keeps rounding
            // at the far edge from reading past the last row; the inner loop does the same for
            // columns.
            for (unsigned ty = (unsigned)y0; ty < dims.y && (float)ty < y1; ++ty) {
                float oy = std::min(y1, (float)ty + 1) - std::max(y0, (float)ty);
                for (unsigned tx = (unsigned)x0; tx < dims.x && (float)tx < x1; ++tx) {
                    float ox = std::min(x1, (float)tx + 1) - std::max(x0, (float)tx);
                    // The tile raster leaves 1 where no trapezoid lies: 0 is walkable.
                    sum += ox * oy * (tiles[ty * dims.x + tx] ? 0.0f : 1.0f);
                }
            }
            // Dividing by the texel's area gives the walkable share. If only tile 0 is walkable in
            // the example above, that is 0.21875 / 0.78125 = 0.28, and 15 times that rounds to 4.
            // The clamp below catches rounding above 15, and the shift puts the value in the red
            // bits of RGB565: 4 becomes 0x2000.
            unsigned value = MathRoundToUnsigned(15.0f * sum / (sx * sy));
            (*texels)[v * w + u] = (u16)(std::min(value, 15u) << 11);
        }
    }
}

void MapBuildPathTexture() {
    MapContext *map = MapRequire();
    // Works as a toggle: when the texture is showing, this call takes it off the terrain, restores
    // texture mode 0 and builds nothing.
    if (map->pathTextureShown) {
        map->pathTextureShown = 0;
        TerrainSetDebugTexture(map->terrain, nullptr);
        TerrainSetTextureMode(map->terrain, 0);
        return;
    }
    Coord2u dims = {0, 0};
    TArray<u8> tiles;
    PathFloodTiles(map->path, &dims, &tiles);
    // Without tiles there is nothing to show, so the flag stays 0 and the next call tries again.
    if (!dims.x || !dims.y)
        return;
    Coord2u size;
    TArray<u16> texels;
    MapBuildPathTextureImage(dims, tiles, &size, &texels);
    // The texture takes an image block, the array of level pointers, not the texels themselves.
    void *levels[1] = {texels.Ptr()};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_RGB565, &size, 1, 0);
    // Set only once the texture has been requested, so the next call takes the branch that hides
    // it.
    map->pathTextureShown = 1;
    TerrainSetDebugTexture(map->terrain, texture);
    TerrainSetTextureMode(map->terrain, 1);
}
