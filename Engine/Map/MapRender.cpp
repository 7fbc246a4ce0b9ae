// The reflection pass, the main pass and the one-off frame.
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Services/PostProc/PostProc.h"

// The view and the occluders need a device; without models or quads nothing is asked of it.
static void SetView(TArray<HGrModel> *models, unsigned first) {
    if (models->Count() > first)
        GrModelsSetView(models->Count() - first, models->Ptr() + first);
}

// The sky's own camera. A look-at multiplies into the view in force, and the camera's view would
// then be applied twice: the dome lands off-centre and leaves part of the sky undrawn.
static void SetSkyView(const Coord3f *eye, const Coord3f *target, const Coord3f *up) {
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
}

// The quads are chosen for the eye of the pass, so the reflection hands in its mirrored eye.
static void AddOccluders(MapContext *map, const Coord3f *eye) {
    TArray<Coord3f> points;
    u32 count = 0;
    OccludersGetQuads(map->occluders, eye, &points, &count);
    // The points lie four to a quad in one flat list, which the cast presents as count quads.
    if (count)
        GrTransformAddOccluders(count, (const Coord3f(*)[4])points.Ptr());
}

// Collects what the water reflects, seen from a camera mirrored in the water plane, and hands the
// list to the water. It borrows map->renderModels, which must be empty on entry and is emptied
// again at the end. The view transform is restored, but ModelViewSet keeps the mirrored camera, so
// a main pass must set its own afterwards.
void MapRenderBackground(float time, u32 extraCount, const HGrModel *extraModels) {
    MapContext *map = MapRequire();
    if (!(map->renderFlags & MAP_RENDER_REFLECTION) || !EnvGetNeedsReflection(map->environment))
        return;
    u32 mask = EnvGetReflectionFlags(map->environment);

    GrTransformPush(GR_TRANSFORM_VIEW);
    float w = MapWaterGetLevel(map->water);
    const Coord3f &eye = map->eye, &target = map->target;
    // Mirroring in the plane z = w turns z into 2w - z: with water at -100, an eye at -500 goes to
    // 300.
    Coord3f mirroredEye = {eye.x, eye.y, 2 * w - eye.z};
    Coord3f mirroredTarget = {target.x, target.y, 2 * w - target.z};
    Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &mirroredEye, &mirroredTarget, &up);
    Coord3f direction = {mirroredTarget.x - mirroredEye.x, mirroredTarget.y - mirroredEye.y,
                         mirroredTarget.z - mirroredEye.z};
    ModelViewSet(mirroredEye.x, mirroredEye.y, mirroredEye.z, direction.x, direction.y, direction.z);

    ASSERT(!map->renderModels.Count());
    TArray<HGrModel> *models = &map->renderModels;
    u32 reflections = MapPrefGet(MAP_PREF_REFLECTIONS);
    // Setting 3 reflects everything, 2 takes what the environment's mask allows, and 1 takes at
    // most the terrain.
    if (reflections >= 2) {
        if (extraModels && extraCount && ((mask & 1) || reflections == 3))
            models->AddN(extraModels, extraCount);
        if ((mask & 2) || reflections == 3) {
            PropsRender(map->props, 1, time, map->frameCounter, models, nullptr);
            ZonesRender(map->zones, 1, time, EnvGetSwayFactor(map->environment), map->frameCounter,
                        models);
        }
    }
    if ((reflections >= 1 && (mask & 4)) || reflections == 3)
        TerrainRender(map->terrain, 1, models);
    AddOccluders(map, &mirroredEye);
    SetView(models, 0);

    // The eye has no horizontal offset, so the dome stays centred on the camera, while its height
    // is still the mirrored one.
    Coord3f skyEye = {0, 0, 2 * w - eye.z};
    Coord3f skyTarget = {target.x - eye.x, target.y - eye.y, 2 * w - target.z};
    SetSkyView(&skyEye, &skyTarget, &up);
    // Only models from here on get the sky's view. The earlier ones already have theirs.
    unsigned first = models->Count();
    EnvRender(map->environment, &eye, models);
    SetView(models, first);

    MapWaterFinishReflection(map->water, models);
    // Both this pass and MapRenderFrame assert that the list starts empty.
    models->SetCount(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Fills models in two groups. Props, zones, overlays, terrain and shore take the camera's view,
// then sky and water take the sky's view and light zone 2. The view must be set on each group
// before the transform changes. A null clear means the caller does not ask whether to clear.
void MapRenderScene(float time, TArray<HGrModel> *models, TArray<HGrModel> *extraModels,
                    int *clear, u32 *clearColor) {
    ASSERT(models);
    ASSERT(!clear || clearColor);
    MapContext *map = MapRequire();
    float sway = EnvGetSwayFactor(map->environment);
    PropsRender(map->props, 0, time, map->frameCounter, models, extraModels);
    ZonesRender(map->zones, 0, time, sway, map->frameCounter, models);
    if (map->renderFlags & MAP_RENDER_OVERLAYS)
        MapOverlaysRender(map->overlays, map, time, models);
    TerrainRender(map->terrain, 0, models);
    if (map->renderFlags & MAP_RENDER_REFLECTION)
        ShoreRender(map->shore, models);
    if (MapPrefGet(MAP_PREF_DEBUG) == 1)
        MapVisDebugAddLine(models);
    PathAddDebugModels(map->path, models);
    OccludersAddDebugModels(map->occluders, models);
    AddOccluders(map, &map->eye);
    SetView(models, 0);
    if (extraModels)
        SetView(extraModels, 0);

    // The sky follows the camera horizontally, not vertically.
    GrTransformPush(GR_TRANSFORM_VIEW);
    Coord3f skyEye = {0, 0, map->eye.z};
    // Both points drop the camera's x and y and keep their own z, so the viewing direction stays
    // that of the camera.
    Coord3f skyTarget = {map->target.x - map->eye.x, map->target.y - map->eye.y, map->target.z};
    SetSkyView(&skyEye, &skyTarget, &map->up);
    unsigned first = models->Count();
    EnvRender(map->environment, &map->eye, models);
    if (map->renderFlags & MAP_RENDER_REFLECTION)
        MapWaterRender(map->water, models);
    SetView(models, first);
    EnvSelectLightZone(map->environment, 2);
    if (models->Count() > first)
        GrModelsSetCurrentLightZone(models->Count() - first, models->Ptr() + first);
    // Zone 0 is selected again so that zone 2 does not carry over to later models.
    EnvSelectLightZone(map->environment, 0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    if (MapPrefGet(MAP_PREF_DEBUG) == 1)
        MapVisDebugAddQuad(models);

    if (clear) {
        // The colour is packed with fog[2] in the red position: fog bytes 0x10, 0x20, 0x30 give
        // 0xFF302010. Without this flag clearColor is not written.
        if (map->renderFlags & MAP_RENDER_REFLECTION) {
            u8 fog[3];
            EnvGetFogColor(map->environment, fog);
            *clear = 1;
            *clearColor = 0xFF000000u | ((u32)fog[2] << 16) | ((u32)fog[1] << 8) | fog[0];
        } else {
            *clear = 0;
        }
    }
}

// Draws a single frame from another camera, then puts the map's own camera back through MapUpdate.
// Both passes run with time 0, so animations do not advance.
void MapRenderFrame(const Coord3f *eye, const Coord3f *target, const Coord3f *up,
                    HGrTexture renderTarget) {
    MapContext *map = MapRequire();
    // Copied by value, because the MapUpdate below replaces the map's camera.
    Coord3f savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    map->updateFlags &= ~MAP_UPDATE_DONE;
    ASSERT(!map->renderModels.Count());
    Coord3f direction;
    MapUpdate(0, eye, target, up, &direction);
    ModelSetHighDetail(TRUE);
    ModelSetSyncTextureLoad(1);
    MapRenderBackground(0, 0, nullptr);
    // Needed after the reflection pass, which may have left the mirrored camera set.
    ModelViewSet(eye->x, eye->y, eye->z, direction.x, direction.y, direction.z);
    // Remembers only whether overlays were on, so that the restore cannot switch them on for a map
    // that had them off.
    u32 overlays = map->renderFlags & MAP_RENDER_OVERLAYS;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    int clear = 0;
    u32 clearColor = 0;
    MapRenderScene(0, &map->renderModels, nullptr, &clear, &clearColor);
    map->renderFlags |= overlays;
    ModelSetHighDetail(FALSE);
    ModelSetSyncTextureLoad(0);
    // A given target is drawn directly, without post-processing, and the device goes back to its
    // default target afterwards.
    if (renderTarget) {
        GrDeviceSetRenderTarget(nullptr, renderTarget, TRUE);
        GrDeviceClear(nullptr, 3, &clearColor);
        GrDeviceRenderModels(nullptr, map->renderModels.Count(), map->renderModels.Ptr(), 0);
        GrDeviceEndSubFrame(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    } else {
        PostProcRenderScene(&map->renderModels, nullptr, clear, &clearColor);
    }
    map->updateFlags &= ~MAP_UPDATE_DONE;
    map->renderModels.SetCount(0);
    MapUpdate(0, &savedEye, &savedTarget, &savedUp, nullptr);
}
