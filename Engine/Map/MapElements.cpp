// The element table: each kind's create, destroy, load and bloat, and the map types' lists.
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Path/Path.h"

// ---- kinds that are stand-ins: an element pointer in the record, create/import/destroy ----------
#define MAP_ELEMENT_CALLBACKS(Prefix, field)                                                      \
    [[maybe_unused]] static BOOL Prefix##CreateCb(const float *, unsigned, unsigned, MsProgress *, \
                                                  MapContext *map) {                             \
        map->field = Prefix##Create();                                                           \
        return TRUE;                                                                             \
    }                                                                                            \
    static void Prefix##DestroyCb(unsigned, MapContext *map) {                                   \
        if (map->field)                                                                          \
            Prefix##Destroy(map->field);                                                         \
        map->field = nullptr;                                                                    \
    }                                                                                            \
    static BOOL Prefix##LoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes,             \
                               const void *data, const char16_t *deps, MsProgress *,             \
                               MapContext *map) {                                                \
        map->field = Prefix##Import(bytes, data, deps);                                          \
        return map->field != nullptr;                                                            \
    }

// ---- Terrain: sized to the map rectangle, which the parameters before it have set ----------------
static Rect2f ParamsRect(const MapParams *params) {
    // Builds the rectangle by position from the four floats at the start of the stored parameters.
    // The result means something only once the parameters kind has been created or loaded.
    return {params->rect[0], params->rect[1], params->rect[2], params->rect[3]};
}
// ---- Zones: over the map rectangle, which the parameters before it have set -----------------------
static BOOL ZonesCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    // The rectangle and flags come from map->params, so kind 12, the parameters, has to run before
    // this one. The lists below put it straight after the header.
    Rect2f rect = ParamsRect(&map->params);
    map->zones = ZonesCreate(&rect, map->params.flags);
    return map->zones != nullptr;
}
static void ZonesDestroyCb(unsigned, MapContext *map) {
    // Testing the slot and then clearing it lets this run on a map whose zones were never made,
    // and makes a second call do nothing.
    if (map->zones)
        ZonesDestroy(map->zones);
    map->zones = nullptr;
}
static BOOL ZonesLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                        const char16_t *deps, MsProgress *, MapContext *map) {
    // A missing chunk is refused before the import, and map->zones is left as it was.
    if (!data)
        return FALSE;
    Rect2f rect = ParamsRect(&map->params);
    map->zones = ZonesImport(&rect, map->params.flags, bytes, data, deps);
    return map->zones != nullptr;
}

// The zones, which precede the terrain, place their cover on it.
static void LinkZones(MapContext *map) {
    // A map can have terrain without zones: the server list does not contain the zones kind, and
    // there this step does nothing.
    if (map->zones)
        ZonesLinkTerrain(map->zones, map->terrain);
}
static BOOL TerrainCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    map->terrain = TerrainCreate(&rect, map->params.flags);
    // The link is made from the terrain's side because the lists run zones (3) before terrain (2).
    // When the zones are made there is no terrain to hand them yet.
    LinkZones(map);
    return TRUE;
}
static void TerrainDestroyCb(unsigned, MapContext *map) {
    if (map->terrain)
        TerrainDestroy(map->terrain);
    map->terrain = nullptr;
}
static BOOL TerrainLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                          const char16_t *deps, MsProgress *progress, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    // The last argument is 0 here, while TerrainBloatCb passes TERRAIN_IMPORT_NO_TEXTURES for the
    // copy that only feeds the bloat.
    map->terrain = TerrainImport(&rect, map->params.flags, bytes, data, deps, progress, 0);
    if (!map->terrain)
        return FALSE;
    // Reached only with a terrain in the slot, since a failed import has already returned. Created
    // and loaded terrain are linked to the zones in the same way.
    LinkZones(map);
    return TRUE;
}

// Expands to MapWaterCreateCb, MapWaterDestroyCb and MapWaterLoadCb, all working on map->water.
// KIND(MapWater, ...) in the table finds them by pasting the same prefix, so the two spellings
// must agree.
MAP_ELEMENT_CALLBACKS(MapWater, water)
// ---- Sight: only the Bloated stage carries a tree ---------------------------------------------------
static BOOL SightCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    map->sight = SightCreate(&rect);
    return TRUE;
}
static void SightDestroyCb(unsigned, MapContext *map) {
    SightDestroy(map->sight);
    map->sight = nullptr;
}
static BOOL SightLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                        const void *data, const char16_t *, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    // At any other stage the chunk's bytes are ignored and the load succeeds with an element made
    // from the rectangle alone, just as SightCreateCb makes it.
    if (stage != MAP_STAGE_BLOAT) {
        map->sight = SightCreate(&rect);
        return TRUE;
    }
    // Size and pointer are kept in agreement: with no data the size passed is 0, whatever the
    // caller gave. Whether that is acceptable is left to SightBloat, whose null result fails the
    // load.
    map->sight = SightBloat(&rect, data ? bytes : 0, data);
    return map->sight != nullptr;
}
// ---- PathEngine: the bridge, loaded from the chunk as it stands -----------------------------------
static BOOL PeCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->pathEngine = PeCreate();
    return TRUE;
}
static void PeDestroyCb(unsigned, MapContext *map) {
    PeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}
static BOOL PeLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                     const char16_t *, MsProgress *, MapContext *map) {
    map->pathEngine = PeLoad(bytes, data);
    return map->pathEngine != nullptr;
}

// ---- Shore: over the map rectangle; no bloat step, the chunk is copied ------------------------------
static BOOL ShoreCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    // Shore takes the four floats of the parameters directly, with no Rect2f in between, but
    // depends on the parameters having been set just as the others do.
    map->shore = ShoreCreate(map->params.rect);
    return TRUE;
}
static void ShoreDestroyCb(unsigned, MapContext *map) {
    ShoreDestroy(map->shore);
    map->shore = nullptr;
}
static BOOL ShoreLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                        const char16_t *deps, MsProgress *, MapContext *map) {
    // An empty chunk is let through to the import. Only a chunk that claims a size but brings no
    // data is refused, so 0 bytes with null passes and 16 bytes with null fails.
    if (bytes && !data)
        return FALSE;
    map->shore = ShoreImport(map->params.rect, bytes, (const u8 *)data, deps);
    return map->shore != nullptr;
}

// ---- CubeMap: no bloat step, the chunk is copied ----------------------------------------------------
static BOOL CubeMapCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->cubeMap = CubeMapCreate();
    return TRUE;
}
static void CubeMapDestroyCb(unsigned, MapContext *map) {
    if (map->cubeMap)
        CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}
static BOOL CubeMapLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                          const void *data, const char16_t *deps, MsProgress *, MapContext *map) {
    // This kind has no bloat step of its own, yet its load expects to be called for the bloated
    // stage.
    ASSERT(stage == MAP_STAGE_BLOAT);
    map->cubeMap = CubeMapLoad(bytes, data, deps);
    return map->cubeMap != nullptr;
}

// ---- Occluders: no bloat step, the chunk is copied -------------------------------------------------
static BOOL OccludersCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->occluders = OccludersCreate();
    return TRUE;
}
static void OccludersDestroyCb(unsigned, MapContext *map) {
    if (map->occluders)
        OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}
static BOOL OccludersLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                            const void *data, const char16_t *, MsProgress *, MapContext *map) {
    ASSERT(stage == MAP_STAGE_BLOAT);
    map->occluders = OccludersLoad(bytes, data);
    return map->occluders != nullptr;
}

// ---- Collision: a running map keeps an empty element; only the bloat parses the shapes ------------
static BOOL CollisionCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->collision = CollisionCreate();
    return TRUE;
}
static void CollisionDestroyCb(unsigned, MapContext *map) {
    if (map->collision)
        CollisionDestroy(map->collision);
    map->collision = nullptr;
}
static BOOL CollisionLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                            const void *data, const char16_t *, MsProgress *, MapContext *map) {
    ASSERT(stage == MAP_STAGE_BLOAT);
    // FALSE is what keeps the running map's element empty. CollisionBloatCb passes TRUE for its
    // own copy, because the path build reads the shapes from that one.
    map->collision = CollisionLoad(bytes, data, FALSE);
    return map->collision != nullptr;
}

// ---- Locations ---------------------------------------------------------------------------------------
static BOOL LocationsCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->locations = LocationsCreate();
    return TRUE;
}
static void LocationsDestroyCb(unsigned, MapContext *map) {
    if (map->locations)
        LocationsDestroy(map->locations);
    map->locations = nullptr;
}
static BOOL LocationsLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                            const void *data, const char16_t *, MsProgress *, MapContext *map) {
    ASSERT(stage == MAP_STAGE_BLOAT);
    map->locations = LocationsLoad(bytes, data);
    return map->locations != nullptr;
}

// ---- Sound: no bloat step, the chunk is copied -----------------------------------------------------
static BOOL MapSoundCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->sound = MapSoundCreate();
    return TRUE;
}
static void MapSoundDestroyCb(unsigned, MapContext *map) {
    if (map->sound)
        MapSoundDestroy(map->sound);
    map->sound = nullptr;
}
static BOOL MapSoundLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                           const void *data, const char16_t *deps, MsProgress *, MapContext *map) {
    ASSERT(stage == MAP_STAGE_BLOAT);
    map->sound = MapSoundLoad(bytes, data, deps);
    return map->sound != nullptr;
}

// ---- Props: over the map rectangle, which the parameters before it have set ----------------------
static BOOL PropsCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    map->props = PropsCreate(&rect);
    // A null result fails the creation here, as it does for zones and path.
    return map->props != nullptr;
}
static void PropsDestroyCb(unsigned, MapContext *map) {
    if (map->props)
        PropsDestroy(map->props);
    map->props = nullptr;
}
static BOOL PropsLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                        const char16_t *deps, MsProgress *, MapContext *map) {
    // Props need a real chunk: an empty one is refused as well as a missing one, which is stricter
    // than the shore's test.
    if (!bytes || !data)
        return FALSE;
    Rect2f rect = ParamsRect(&map->params);
    // The last argument is FALSE for the running map, where PropsBloatCb passes TRUE for the copy
    // it keeps in the bloat state.
    map->props = PropsImport(&rect, bytes, data, deps, FALSE);
    return map->props != nullptr;
}

// Imports what a bloat step left for its kind (what it wrote, or the source it asked to copy)
// into the bloat state, replacing an element imported before.
template <class T>
static BOOL ImportInto(T **slot, T *(*import)(u32, const void *, const char16_t *),
                       void (*destroy)(T *), u32 bytes, const void *data, const TArray<u8> *out,
                       const char16_t *deps) {
    if (*slot)
        destroy(*slot);
    *slot = out->Count() ? import(out->Count(), out->Ptr(), deps) : import(bytes, data, deps);
    return *slot != nullptr;
}

// ---- Header ----------------------------------------------------------------------------------------
static BOOL HeaderLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                         const char16_t *, MsProgress *, MapContext *) {
    // The null test comes first, so MapHeaderLoad is not called without data. The map argument is
    // unused: the callback's only effect on the caller is the success or failure it reports.
    return data && MapHeaderLoad(bytes, data);
}

// ---- Map Parameters and Mission (embedded in the record) -------------------------------------------
static BOOL ParamsCreateCb(const float *size, unsigned, unsigned, MsProgress *, MapContext *map) {
    // The only create callback that uses the size argument. The other kinds learn the map's extent
    // from the parameters set here, which is why this one must run before them.
    MapParamsCreate(size, &map->params);
    return TRUE;
}
static BOOL ParamsLoadCb(unsigned, const char16_t *fileName, unsigned, u32, u32 bytes,
                         const void *data, const char16_t *, MsProgress *, MapContext *map) {
    // The parameters are stored inside the record and not behind a pointer, so there is nothing to
    // free and the table gives this kind no destroy callback.
    return data && MapParamsLoad(fileName, bytes, data, &map->params);
}
static BOOL ParamsBloatCb(unsigned stage, unsigned, u32 bytes, const void *data, const char16_t *,
                          MapBloatState *state, MsProgress *, TArray<u8> *) {
    // A step called for a stage other than MAP_STAGE_BLOAT reports success and does nothing. The
    // later bloat steps open with the same test.
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    // Fills state->params, from which the terrain, zones, props, path and sight steps take their
    // rectangle and some their flags. It has to run before them, and it writes nothing to the
    // output array.
    return MapParamsRead(u"FILT", bytes, data, &state->params);
}

static BOOL MissionCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    // The mission is embedded in the record like the parameters, so it too has no destroy
    // callback.
    MapMissionCreate(&map->mission);
    return TRUE;
}
static BOOL MissionLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                          const void *data, const char16_t *, MsProgress *, MapContext *map) {
    ASSERT(stage == MAP_STAGE_BLOAT);
    return data && MapMissionLoad(bytes, data, &map->mission);
}

// ---- Path -------------------------------------------------------------------------------------------
static BOOL PathCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    const float start[2] = {0, 0};
    // A new path gets the map's key from the parameters and one point, at the origin. The
    // parameters must therefore be set before this runs.
    map->path = PathCreate(map->params.key, 1, start);
    return map->path != nullptr;
}
static void PathDestroyCb(unsigned, MapContext *map) {
    if (map->path)
        PathDestroy(map->path);
    map->path = nullptr;
}
static BOOL PathLoadCb(unsigned stage, const char16_t *, unsigned, u32, u32 bytes,
                       const void *data, const char16_t *, MsProgress *progress, MapContext *map) {
    ASSERT(stage == MAP_STAGE_BLOAT);
    // An earlier path is released before the slot is overwritten, so loading over a created path
    // does not leak it. The old path is gone even if the new load then fails, and the slot is left
    // null.
    if (map->path)
        PathDestroy(map->path);
    // A chunk that is not a bloated path payload is refused: the map is then bloated again.
    map->path = data ? PathBloat(map->params.key, bytes, data, progress) : nullptr;
    return map->path != nullptr;
}

// ---- bloat steps ------------------------------------------------------------------------------------
static void RequireNotServer(unsigned mapType) {
    // A string literal is never null, so joining it with && leaves the condition unchanged and
    // only adds the text to the asserted expression.
    ASSERT(mapType != MAP_TYPE_SERVER && "Only servers can bloat server maps");
}

static BOOL TerrainBloatCb(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                           const char16_t *deps, MapBloatState *state, MsProgress *progress,
                           TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    // Terrain may be bloated for these two map types only; the assert names them instead of just
    // excluding the server as RequireNotServer does.
    ASSERT((mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_EDIT_BLOATED) &&
           "Clients cannot bloat server maps");
    Rect2f rect = ParamsRect(&state->params);
    // The work is split into two equal shares of progress: 0.5 for the bloat and 0.5 for importing
    // its result, together the whole step.
    MsProgressPush(progress, 0.5f);
    BOOL ok = TerrainBloat(&rect, bytes, data, progress, out);
    // Popped before the result is tested, so that the early return on failure leaves no share
    // pushed.
    MsProgressPop(progress);
    if (!ok)
        return FALSE;
    // The bloat's terrain only feeds the path bloat: no texture is loaded for it.
    MsProgressPush(progress, 0.5f);
    // The zones step must already have filled the state, because the terrain is linked to its
    // zones below. The client and edit lists ensure this by placing 3 before 2.
    ASSERT(state->zones);
    if (state->terrain)
        TerrainDestroy(state->terrain);
    // Imports the bytes just written to the output, not the source chunk, so the later steps work
    // on the same terrain that the bloated map will carry.
    state->terrain = TerrainImport(&rect, state->params.flags, out->Count(), out->Ptr(), deps,
                                   progress, TERRAIN_IMPORT_NO_TEXTURES);
    MsProgressPop(progress);
    if (!state->terrain)
        return FALSE;
    // Has to happen before the path and sight steps, which ask these zones for placements; the
    // zones place their cover on the terrain given here.
    ZonesLinkTerrain(state->zones, state->terrain);
    return TRUE;
}

static BOOL ZonesBloatCb(unsigned stage, unsigned, u32 bytes, const void *data,
                         const char16_t *deps, MapBloatState *state, MsProgress *,
                         TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    // Refused before the old zones are touched, so a missing chunk leaves the state unchanged.
    if (!data)
        return FALSE;
    Rect2f rect = ParamsRect(&state->params);
    if (!ZonesBloat(&rect, state->params.flags, bytes, data, out))
        return FALSE;
    // The download context makes no graphics objects.
    if (state->zones)
        ZonesDestroy(state->zones);
    // Reads back what ZonesBloat has just written. If the import fails the slot holds null and not
    // the destroyed element, and the step reports failure.
    state->zones = ZonesImportEx(&rect, state->params.flags, out->Count(), out->Ptr(), deps,
                                 ZONES_IMPORT_NO_GRAPHICS);
    return state->zones != nullptr;
}

static BOOL PropsBloatCb(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                         const char16_t *deps, MapBloatState *state, MsProgress *progress,
                         TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    RequireNotServer(mapType);
    if (!bytes || !data)
        return FALSE;
    // Progress is shared 0.9 to 0.1 between the bloat and the import of its result. Each share is
    // popped before its outcome is tested, so pushes and pops stay paired on failure.
    MsProgressPush(progress, 0.9f);
    BOOL ok = PropsBloat(bytes, data, deps, progress, out);
    MsProgressPop(progress);
    if (!ok)
        return FALSE;
    MsProgressPush(progress, 0.1f);
    if (state->props)
        PropsDestroy(state->props);
    Rect2f rect = ParamsRect(&state->params);
    // The imported copy stays in the state for the path and sight steps, both of which refuse to
    // run without props.
    state->props = PropsImport(&rect, out->Count(), out->Ptr(), deps, TRUE);
    MsProgressPop(progress);
    return state->props != nullptr;
}

// The path build reads the bloat's own terrain, props, zones and collision through these.
static void PathTerrainGrid(ClientTerrain *terrain, Coord2u *dims, TArray<float> *samples) {
    *dims = {0, 0};
    // With no terrain the grid stays 0 by 0, as set above, and the sample array is not touched.
    if (terrain)
        TerrainGetGridData(terrain, dims, samples);
}
static void PathCollisionData(CollisionElement *collision, TArray<PathPoint> *points,
                              TArray<Coord2f> *pairs) {
    if (!collision)
        return;
    // The collision element delivers the second list as PathPoint2, while the path build wants
    // Coord2f. The ends are collected here and converted one by one in the same order, so
    // positions in the list still match.
    TArray<PathPoint2> ends;
    CollisionGetPathData(collision, points, &ends);
    for (const PathPoint2 &end : ends)
        pairs->Add(Coord2f{end.x, end.y});
}
static void PathPropsData(Props *props, TArray<PathPoint> *points, TArray<Coord2f> *pairs) {
    if (props)
        PropsGetPathingPoints(props, points, pairs);
}
static const u16 *PathPropsMaps(Props *props, unsigned *count) {
    *count = 0;
    // The count is zeroed first, so without props the caller gets null together with a count of 0.
    return props ? PropsGetPathMapProps(props, count) : nullptr;
}
// Obstacles are the ground cover from level 2 on; items without a radius block nothing.
static void PathZonePlacements(ZonesElement *zones, TArray<PathPlacement> *placements) {
    // Zones are optional for the path build; without them no placement is added.
    if (!zones)
        return;
    TArray<ZonePlacement> cover;
    // The 2 is the level the obstacles start from. SightBloatCb makes the same call with 1, so the
    // two builds do not ask for the same cover.
    ZonesGetPlacements(zones, 2, TRUE, &cover);
    // Only x, y and the radius are handed on; the height and orientation of the cover are dropped.
    for (const ZonePlacement &p : cover)
        placements->Add(PathPlacement{p.position.x, p.position.y, p.radius});
}
// The entries are matched to the fields of PathImportCalls by position, so they must keep the
// order of its declaration.
static const PathImportCalls s_pathImportCalls = {
    PathTerrainGrid, PathCollisionData, PathPropsData, PathPropsMaps, PathZonePlacements,
};

static BOOL PathBloatCb(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                        const char16_t *, MapBloatState *state, MsProgress *progress,
                        TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    RequireNotServer(mapType);
    // Terrain and props are required, so their steps must have run. Zones and collision may be
    // null, because the reader functions above accept that. A chunk without data passes only if
    // its size is 0.
    if (!state->terrain || !state->props || (!data && bytes))
        return FALSE;
    // Registered before PathImport, which reaches the terrain, props, zones and collision passed
    // to it through these functions.
    PathSetImportCalls(&s_pathImportCalls);
    Rect2f rect = ParamsRect(&state->params);
    const float r[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    u32 flags = state->params.flags;
    // The top byte of the flags is passed separately, ahead of the whole value: flags of
    // 0x05000012 give 5 as the first argument and 0x05000012 as the third.
    return PathImport(flags >> 24, r, flags, bytes, data, state->terrain, state->props,
                      state->zones, state->collision, progress, out);
}

static BOOL SightBloatCb(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                         const char16_t *, MapBloatState *state, MsProgress *,
                         TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    RequireNotServer(mapType);
    // Props are required here, unlike the zones, which are simply left out of the lists when
    // absent.
    if (!state->props || (!data && bytes))
        return FALSE;
    // The props' and ground cover's placements, which the sight build reads without their modules.
    std::vector<SightPlacementIn> props, zones;
    for (unsigned i = 0, n = PropsGetCount(state->props); i < n; ++i) {
        PropsPropInfo info;
        // A prop whose info cannot be read is skipped, so the list may be shorter than the count.
        // With 10 props and one failure, 9 are passed on, and a position in the list is then no
        // longer the prop's index.
        if (!PropsGetPropInfo(state->props, i, &info))
            continue;
        const float *p = info.position, *f = info.forward, *u = info.up;
        props.push_back({info.fileName, {p[0], p[1], p[2]}, {f[0], f[1], f[2]}, {u[0], u[1], u[2]},
                         info.scale, info.flags, info.id});
    }
    if (state->zones) {
        TArray<ZonePlacement> items;
        // Level 1 here, against 2 in PathZonePlacements.
        ZonesGetPlacements(state->zones, 1, TRUE, &items);
        for (const ZonePlacement &item : items)
            zones.push_back({item.modelFileName, item.position, item.forward, item.up, item.scale,
                             0, SIGHT_NO_KEY});
    }
    Rect2f rect = ParamsRect(&state->params);
    // The sizes are taken from the finished vectors. An empty vector gives a count of 0, and its
    // data() may then be null, so the count decides whether the pointer may be read.
    return SightImport(&rect, (unsigned)props.size(), props.data(), (unsigned)zones.size(),
                       zones.data(), bytes, data, out);
}

static BOOL LocationsBloatCb(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                             const char16_t *, MapBloatState *, MsProgress *, TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    RequireNotServer(mapType);
    // Needs only the chunk and nothing from the bloat state, so its place in the lists does not
    // depend on the other bloat steps.
    return LocationsBloat(bytes, data, out);
}

static BOOL CollisionBloatCb(unsigned stage, unsigned mapType, u32 bytes, const void *data,
                             const char16_t *, MapBloatState *state, MsProgress *,
                             TArray<u8> *out) {
    if (stage != MAP_STAGE_BLOAT)
        return TRUE;
    ASSERT((mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_EDIT_BLOATED) &&
           "Cannot bloat server collision data");
    // The chunk is the same in both stages; the bloat state gets the parsed shapes.
    out->AddN((const u8 *)data, bytes);
    if (state->collision)
        CollisionDestroy(state->collision);
    // Parses the copy in the output array, with TRUE so that the shapes are kept.
    // PathCollisionData reads them, so in the client and edit lists this kind (14) stands before
    // the path (8).
    state->collision = CollisionLoad(out->Count(), out->Ptr(), TRUE);
    return state->collision != nullptr;
}

static BOOL PeBloatCb(unsigned, unsigned, u32, const void *, const char16_t *, MapBloatState *,
                      MsProgress *, TArray<u8> *) {
    // Succeeds at every stage and leaves the output empty. Unlike the other steps it does not look
    // at the stage or the map type.
    return TRUE;
}

// ---- Environment: over the map rectangle, which the parameters before it have set ---------------
// The zones, loaded before, sway their cover with the environment's wind.
static void LinkZonesToEnv(MapContext *map) {
    // Called after both creating and loading the environment. It needs both elements, so it does
    // nothing on a map without zones or after a failed environment import.
    if (map->environment && map->zones)
        ZonesLinkEnvironment(map->zones, map->environment);
}
static BOOL EnvCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    map->environment = EnvCreate(&rect);
    LinkZonesToEnv(map);
    return TRUE;
}
static void EnvDestroyCb(unsigned, MapContext *map) {
    EnvDestroy(map->environment);
    map->environment = nullptr;
}
static BOOL EnvLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                      const char16_t *deps, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    // Takes the terrain and water already in the map, so kinds 2 and 6 must come before 9, as they
    // do in the client and edit lists.
    map->environment = EnvImport(&rect, bytes, data, deps, map->terrain, map->water);
    LinkZonesToEnv(map);
    return map->environment != nullptr;
}

// ---- Light: created first, so that a failed load destroys what it began ----------------------------
static BOOL LightCreateCb(const float *, unsigned, unsigned, MsProgress *, MapContext *map) {
    map->light = MapLightCreate();
    return TRUE;
}
static void LightDestroyCb(unsigned, MapContext *map) {
    MapLightDestroy(map->light);
    map->light = nullptr;
}
static BOOL LightLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                        const char16_t *, MsProgress *, MapContext *map) {
    map->light = MapLightCreate();
    if (MapLightLoad(map->light, bytes, data))
        return TRUE;
    // Goes through the destroy callback so that the slot is cleared as well as the light freed.
    // The callback ignores its first argument, so the 0 has no meaning.
    LightDestroyCb(0, map);
    return FALSE;
}

// ---- VisData: a map without the chunk has none ------------------------------------------------------
static BOOL VisDataEmptyCb(const float *, unsigned, unsigned, MsProgress *, MapContext *) {
    // Succeeds without touching map->visData; only VisDataLoadCb puts something in that slot.
    return TRUE;
}
static void VisDataDestroyCb(unsigned, MapContext *map) {
    MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}
static BOOL VisDataLoadCb(unsigned, const char16_t *, unsigned, u32, u32 bytes, const void *data,
                          const char16_t *, MsProgress *, MapContext *map) {
    Rect2f rect = ParamsRect(&map->params);
    map->visData = MapVisDataLoad(&rect, bytes, data);
    return map->visData != nullptr;
}

// ---- the tables -----------------------------------------------------------------------------------
#define KIND(Prefix, bloat, name) {Prefix##CreateCb, Prefix##DestroyCb, Prefix##LoadCb, nullptr, bloat, name}

// A row's position is its kind number, the one used in the lists below: 0 is the header, 12 the
// parameters and 22 PathEngine. Rows cannot be moved or removed without renumbering, so the old
// and obsolete kinds keep rows of null callbacks. Each row holds create, destroy, load, a fourth
// slot that only the header fills, bloat and the name.
static const MapChunkInfo s_chunkInfo[MAP_CHUNK_KINDS] = {
    {nullptr, nullptr, HeaderLoadCb, MapHeaderWrite, nullptr, "Header"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, "Editor (old)"},
    KIND(Terrain, TerrainBloatCb, "Terrain"),
    KIND(Zones, ZonesBloatCb, "Zones"),
    KIND(Props, PropsBloatCb, "Props"),
    {nullptr, nullptr, nullptr, nullptr, nullptr, "Obsolete (1)"},
    KIND(MapWater, nullptr, "Water"),
    {MissionCreateCb, nullptr, MissionLoadCb, nullptr, nullptr, "Mission"},
    {PathCreateCb, PathDestroyCb, PathLoadCb, nullptr, PathBloatCb, "Path"},
    KIND(Env, nullptr, "Environment"),
    KIND(Locations, LocationsBloatCb, "Locations"),
    {nullptr, nullptr, nullptr, nullptr, nullptr, "Obsolete (2)"},
    {ParamsCreateCb, nullptr, ParamsLoadCb, nullptr, ParamsBloatCb, "Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, "Editor"},
    KIND(Collision, CollisionBloatCb, "Collision"),
    KIND(Light, nullptr, "Light"),
    KIND(Shore, nullptr, "Shore"),
    KIND(Sight, SightBloatCb, "Sight"),
    KIND(MapSound, nullptr, "Sound"),
    KIND(CubeMap, nullptr, "CubeMap"),
    {VisDataEmptyCb, VisDataDestroyCb, VisDataLoadCb, nullptr, nullptr, "VisData"},
    KIND(Occluders, nullptr, "Occluders"),
    KIND(Pe, PeBloatCb, "PathEngine"),
};


// The order carries the dependencies: parameters (12) before whatever needs the rectangle, zones
// (3) before terrain (2), props (4), zones, collision (14) and terrain before path (8), terrain
// and water (6) before environment (9), and props and zones before sight (17).
static const MapListElement s_clientList[] = {
    {0, 0}, {12, 0}, {4, 0}, {3, 0}, {14, 0}, {19, 0}, {2, 0}, {7, 0}, {6, 0}, {8, 0},
    {9, 0}, {10, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0},
};
// The client list with the two editor kinds, 1 and 13, added; the rest keeps its order. Both have
// only null callbacks in the table, so a walk through this list must test a callback before
// calling it.
static const MapListElement s_editList[] = {
    {0, 0}, {12, 0}, {1, 0}, {4, 0}, {3, 0}, {14, 0}, {19, 0}, {2, 0}, {7, 0}, {6, 0}, {8, 0},
    {9, 0}, {10, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0},
};
// Has no zones, collision, water or environment, so code shared with the other types must cope
// with those slots being null. Props and terrain carry MAP_LIST_NO_DEPS here and in no other list.
static const MapListElement s_serverList[] = {
    {0, 0}, {12, 0}, {4, MAP_LIST_NO_DEPS}, {2, MAP_LIST_NO_DEPS}, {7, 0}, {8, 0}, {10, 0},
    {17, 0}, {22, 0},
};

// Indexed by map type, so the rows must follow the numbering of the MAP_TYPE values. The second
// and fourth rows share the edit list and differ only in their stage, raw against bloated.
static const MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {arrsize(s_clientList), s_clientList, MAP_STAGE_BLOAT, 3},
    {arrsize(s_editList), s_editList, MAP_STAGE_RAW, 1},
    {arrsize(s_serverList), s_serverList, MAP_STAGE_BLOAT, 1},
    {arrsize(s_editList), s_editList, MAP_STAGE_BLOAT, 1},
};

const MapChunkInfo *MapGetChunkInfo(unsigned kind) {
    // The bound is the table's own size, so the highest kind accepted is 22 if the table has just
    // the rows written above. An obsolete kind such as 5 still gets a valid row, but one whose
    // callbacks are all null.
    ASSERT(kind < arrsize(s_chunkInfo));
    return &s_chunkInfo[kind];
}

const MapTypeInfo *MapGetTypeInfo(unsigned mapType) {
    ASSERT(mapType < MAP_TYPES);
    // Points into static, constant data: the result stays valid for the whole run and the caller
    // must not free it.
    return &s_mapTypes[mapType];
}
