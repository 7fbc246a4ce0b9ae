// The map container: the current map in slot PROP_SLOT_MAP, creation, the per-frame update,
// preferences, suspend and resume.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEnv.h"

// Indexed by the MAP_PREF_ kinds and zero at start. The values lie outside the map record, so they
// survive a change of map.
static u32 s_prefs[4];

MapContext *MapGetCurrent() {
    return (MapContext *)PropGetSlot(PROP_SLOT_MAP);
}

// For calls that cannot work without a map; those that tolerate its absence use MapGetCurrent and
// test the result.
MapContext *MapRequire() {
    MapContext *map = MapGetCurrent();
    ASSERT(map);
    return map;
}

// ---- registration ----------------------------------------------------------------------------------
static void DestroySlot(void *state) {
    MapFree((MapContext *)state);
}

// The Proc wrappers test for a current map before forwarding, because the calls behind them work
// on that map. Here FALSE means rect was left untouched.
static BOOL ProcGetRect(float rect[4]) {
    if (!MapGetCurrent())
        return FALSE;
    MapGetRect(rect);
    return TRUE;
}

static u32 ProcGetMissionId() {
    return MapGetCurrent() ? MapGetMissionId() : 0;
}

static HGrTextureCube ProcGetCubeMapAt(const Coord3f *point) {
    return MapGetCurrent() ? MapGetCubeMapAt(point) : nullptr;
}

static HGrTexture ProcGetTerrainLightTexture(const Coord2u *sample) {
    return MapGetCurrent() ? MapGetTerrainLightTexture(sample) : nullptr;
}

// The answer without a map is 0, which a caller cannot tell from ground at altitude 0.
static float ProcGetAltitude(float x, float y, float radius) {
    if (!MapGetCurrent())
        return 0;
    const AgentPoint point = {x, y, 0, nullptr};
    return MapGetAltitude(&point, radius);
}

// Without a current map there are no rows: nothing was computed for what is being drawn.
static const u32 *ProcVisGetLevel(unsigned visType, unsigned level, const u32 **end) {
    if (!MapGetCurrent()) {
        *end = nullptr;
        return nullptr;
    }
    return MapVisGetLevel((int)visType, (int)level, end);
}

void MapRegister() {
    PropRegisterDestroy(PROP_SLOT_MAP, DestroySlot);
    MapVisInitialize();
    // Static storage keeps the table alive after this function returns, since only its address is
    // handed over. The water entries go in directly, without a wrapper that tests for a map.
    static const MsMapProcs procs = {ProcGetRect, ProcGetMissionId, ProcVisGetLevel,
                                     ProcGetCubeMapAt, ProcGetTerrainLightTexture,
                                     MapWaterUpdate, MapWaterSetPatternFile,
                                     MapWaterSetPerturbationFile, ProcGetAltitude};
    MsSetMapProcs(&procs);
    // The sound engine's occlusion tests ask the map through these.
    SndSetMapQueries(MapIsCreated, MapQueryLineOfSight);
}

// ---- creation --------------------------------------------------------------------------------------
BOOL MapCreate(const char16_t *filename, u32 word, MsProgressCallback callback, void *param) {
    ASSERT(filename);
    MapVisReset();
    MsProgress progress;
    MsProgressInit(&progress, callback, param);
    MapContext *map = MapOpen(filename, MAP_TYPE_CLIENT, word, nullptr, &progress);
    if (!map) {
        if (!MapIsPlayback())
            LogMsg(LOG_TYPE_ERROR, "Creating default map");
        if (callback)
            callback(0, param, progress.m_tasks.Top().start);
        // The stand-by map is a square of 6144 by 6144 and gets the same progress record as the
        // failed load.
        const float size[2] = {6144.0f, 6144.0f};
        map = MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress);
        ASSERT(map);
    }
    // The new map is complete before the old one goes. Freeing the old one resets the texture
    // variant, so the new map's is applied again.
    if (MapContext *old = MapGetCurrent()) {
        MapFree(old);
        MapParamsApplyVariant(&map->params);
    }
    // Until this line the slot still names the old map, even after it was freed. Code between the
    // two steps must therefore use the local pointer, as the variant call does, and not
    // MapGetCurrent.
    PropSetSlot(PROP_SLOT_MAP, map);
    progress.m_tasks.Free();
    return TRUE;
}

// Works without a map too: the debug data are freed and the sounds stopped in either case, and the
// slot ends up null.
void MapDestroy() {
    MapVisDebugFree();
    SndStopAll(500);
    if (MapContext *map = MapGetCurrent())
        MapFree(map);
    PropSetSlot(PROP_SLOT_MAP, nullptr);
}

BOOL MapIsCreated() {
    return MapGetCurrent() != nullptr;
}

// ---- per-frame update ------------------------------------------------------------------------------
static BOOL IsFinite(const Coord3f *v) {
    return std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
}

static BOOL SameFloat(float a, float b) {
    return a == b;  // a NaN is never the same
}

static BOOL SameCoord(const Coord3f &a, const Coord3f &b) {
    return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
}

// Advances the elements in dependency order: environment and water first, then shore and
// visibility, which take the water height, then lighting, terrain, props and zones, and sound
// last. The stored camera is replaced only near the end, so until then map->eye, target and up
// still hold the previous update's values.
void MapUpdate(float elapsed, const Coord3f *eyeIn, const Coord3f *targetIn, const Coord3f *upIn,
               Coord3f *outDirection) {
    MapContext *map = MapRequire();
    Coord3f eye = *eyeIn, target = *targetIn, up = *upIn;
    if (!IsFinite(&eye) || !IsFinite(&target) || !IsFinite(&up)) {
        // A broken camera would reach every element's grid lookups: keep the last good one.
        if (!map->cameraWarned)
            LogMsg(LOG_TYPE_ERROR, "MapUpdate() camera not finite, keeping the last one");
        // Set on the first bad camera, so a run of bad frames logs a single line.
        map->cameraWarned = TRUE;
        eye = map->eye;
        target = map->target;
        up = map->up;
    }
    map->frameCounter++;
    MapSoundUpdate(map->sound, &target);

    Coord3f direction = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    float length = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // The length is still squared here. A difference of (3, 4, 0) gives 25, the root about 5 and
    // the direction about (0.6, 0.8, 0). With eye and target equal the division is skipped and the
    // direction stays zero.
    if (length > 0) {
        MathFastSqrt(&length);
        direction = {direction.x / length, direction.y / length, direction.z / length};
    }
    if (outDirection)
        *outDirection = direction;

    EnvUpdate(map->environment, map->water, elapsed, &target, &direction);
    float waterZ = MapWaterGetLevel(map->water);
    ShoreUpdate(map->shore, elapsed, waterZ, &eye);

    int recomputed = 0, reflectionVisible = 0;
    MapVisUpdate(eye.x, eye.y, eye.z, -EnvGetWaterAltitude(map->environment), &recomputed,
                 &reflectionVisible);
    // Only the reflection bit follows this frame's visibility result; the other render flags are
    // kept.
    map->renderFlags = reflectionVisible ? map->renderFlags | MAP_RENDER_REFLECTION
                                         : map->renderFlags & ~MAP_RENDER_REFLECTION;

    // MAP_UPDATE_DONE is set at the end of this function, so a map's first update still finds it
    // clear and marks everything visible.
    if (!(map->updateFlags & MAP_UPDATE_DONE))
        MapVisSetAllVisible();
    // Happens once per map. The flag is set even when no device exists, so a device created later
    // is not restarted from here.
    if (!(map->updateFlags & MAP_UPDATE_RESTARTED)) {
        if (GrDeviceExists())
            GrDeviceRestart(nullptr);
        map->updateFlags |= MAP_UPDATE_RESTARTED;
    }

    EnvLighting lighting;
    Coord3f sun;
    EnvGetLighting(map->environment, 0, &lighting);
    EnvGetSunDirection(map->environment, &sun);
    if (map->terrain)
        TerrainSetLighting(map->terrain, lighting.sun, lighting.sunIntensity, lighting.ambient,
                           lighting.ambientIntensity, &sun);
    ShoreSetLighting(map->shore, &sun, lighting.sun, lighting.sunIntensity, lighting.ambient,
                     lighting.ambientIntensity);

    // False only when an earlier update has finished and visibility was recomputed in this one.
    // The first update therefore runs the tasks even though visibility may just have been
    // computed.
    BOOL runTasks = !((map->updateFlags & MAP_UPDATE_DONE) && recomputed);
    TerrainUpdate(map->terrain, &eye, &target, runTasks);
    PropsUpdate(map->props, &eye, &target, EnvGetDrawDistance(map->environment));
    ZonesUpdate(map->zones, &eye, &target);

    // The listener sits at the eye but at most 360 units from the target, measured along the view
    // line. With the eye at x = 0 and the target at x = 1000, it moves to x = 640. While the map
    // is suspended it stays at the eye, whatever the distance.
    Coord3f listener = eye;
    if (!map->suspended) {
        Coord3f d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
        if (d.x * d.x + d.y * d.y + d.z * d.z > 360.0f * 360.0f)
            listener = {target.x - 360 * direction.x, target.y - 360 * direction.y,
                        target.z - 360 * direction.z};
    }
    SndSetListener(&listener, &direction);
    SndUpdate();

    // The comparison is exact, so the smallest movement invalidates the overlays, while a camera
    // at rest keeps them. A rejected camera was replaced by the stored one and so counts as
    // unmoved.
    if (!SameCoord(eye, map->eye) || !SameCoord(target, map->target) || !SameCoord(up, map->up)) {
        MapOverlaysInvalidate(map->overlays);
        map->eye = eye;
        map->target = target;
        map->up = up;
    }
    map->updateFlags |= MAP_UPDATE_DONE;
    // Only the value 1 draws here; other non-zero debug values do not.
    if (s_prefs[MAP_PREF_DEBUG] == 1)
        MapVisDebugDraw();
}

// ---- preferences -----------------------------------------------------------------------------------
u32 MapPrefGet(unsigned kind) {
    return s_prefs[kind];
}

// Answers three kinds only; high detail has no case and ends in FATAL. Texture quality is asked of
// the terrain instead of being read from s_prefs.
u32 MapGetPref(unsigned pref) {
    switch (pref) {
    case MAP_PREF_DEBUG:
    case MAP_PREF_REFLECTIONS:
        return s_prefs[pref];
    case MAP_PREF_TEX_QUALITY:
        return TerrainGetPref(MAP_PREF_TEX_QUALITY);
    default:
        FATAL("No valid case for switch variable 'pref'");
        return 0;
    }
}

// Can run before a map exists: the detail levels are set without one, and only the terrain's LOD
// scale takes the current map's terrain, or null.
static void SetHighDetail(BOOL on) {
    MapContext *map = MapGetCurrent();
    unsigned level = on ? 2 : 1;
    EnvSetDetailScale(on ? 1.55f : 1.0f);
    ZonesSetDetailLevel(level);
    PropsSetDetailLevel(level);
    TerrainSetDetailLevel(level);
    TerrainSetLodScale(map ? map->terrain : nullptr, on ? 10.0f : 1.0f);
    ModelSetMaxLod(on);
    ModelSetHighDetail(on);
}

// Unknown kinds are ignored, unlike in MapGetPref. Reflections and texture quality must lie below
// their TERM values and are passed on to the terrain as well as stored.
void MapSetPref(unsigned kind, u32 value) {
    switch (kind) {
    case MAP_PREF_DEBUG:
        s_prefs[kind] = value;
        break;
    case MAP_PREF_REFLECTIONS:
        ASSERT(value < MAP_PREF_REFLECTIONS_TERM);
        s_prefs[kind] = value;
        TerrainSetPref(kind, value);
        break;
    case MAP_PREF_TEX_QUALITY:
        ASSERT(value < MAP_PREF_TEX_QUALITY_TERM);
        s_prefs[kind] = value;
        TerrainSetPref(kind, value);
        break;
    case MAP_PREF_HIGH_DETAIL:
        // Compares on and off, not the numbers: going from 0 to 1 switches the detail, going from
        // 1 to 2 only stores the value. The store must come after this test, which needs the old
        // value.
        if (!value != !s_prefs[kind])
            SetHighDetail(value != 0);
        s_prefs[kind] = value;
        break;
    default:
        break;
    }
}

// Clears the stored values directly and bypasses MapSetPref, so nothing is passed to the terrain
// or the detail settings.
void MapResetPrefsForTest() {
    for (u32 &pref : s_prefs)
        pref = 0;
}

// ---- suspend and resume ----------------------------------------------------------------------------
void MapSuspendElements() {
    MapContext *map = MapRequire();
    // MapUpdate reads this flag and then leaves the sound listener at the eye.
    map->suspended = 1;
    TerrainSetBudget(map->terrain, 1);
    PropsSetActive(map->props, FALSE);
    ZonesSetActive(map->zones, FALSE);
    MapSoundSetEnabled(map->sound, FALSE, TRUE);
}

void MapResumeElements() {
    MapContext *map = MapGetCurrent();
    if (!map)
        return;
    map->suspended = 0;
    TerrainSetBudget(map->terrain, 0);
    // Suspending does not hide the terrain, yet resuming shows it, so terrain hidden in the
    // meantime becomes visible again.
    TerrainSetShown(map->terrain, TRUE);
    PropsSetActive(map->props, TRUE);
    ZonesSetActive(map->zones, TRUE);
    MapSoundSetEnabled(map->sound, TRUE, TRUE);
}
