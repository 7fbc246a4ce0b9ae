// Overlays on the ground: collecting the terrain or prop triangles under each one, the layers'
// pulse, scale and rotation, and the main pass's list.
#include <algorithm>
#include <cmath>

#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlayInt.h"
#include "Engine/Map/Path/Path.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The scale pulse grows the texture scale at most 1,024-fold.
constexpr double kMinPulseDivisor = 1.0 / 512;

// The collision triangles of the prop layer the position stands on; FALSE (and the old geometry
// released) when the plane names no prop with a model.
void CollectProp(CMapOverlay *overlay, MapContext *map, BOOL *changed) {
    const AgentPoint &p = overlay->m_position;
    HModel model = nullptr;
    u32 prop = 0, layer = 0;
    // The plane comes with the agent's position: one the path data lack has no ground.
    if (map->path && p.plane < map->path->staticData->map.Count()) {
        PathGetProp(map->path, p.plane, &prop, &layer);
        // Path data name the prop: one past the props has no model.
        if (prop < PropsGetCount(map->props))
            model = PropsGetModel(map->props, prop);
    }
    if (!model) {
        HandleCloseSafe(overlay->m_geoset);
        overlay->m_geoset = nullptr;
        overlay->m_checksum = 0;
        *changed = TRUE;
        return;
    }
    float altitude = 0;
    MapQueryAltitude(&p, overlay->m_radius, &altitude, nullptr);
    const Coord3f position = {p.x, p.y, altitude};
    ModelQueryCollisionGeoset(model, &position, layer + 1, overlay->m_radius, &overlay->m_geoset,
                              &overlay->m_checksum, changed);
    HandleClose(model);
}

void CollectTerrain(CMapOverlay *overlay, MapContext *map, BOOL *changed) {
    const float x = overlay->m_position.x, y = overlay->m_position.y;
    if (overlay->m_flags & MAP_OVERLAY_FLAG_CIRCLE) {
        const float circle[3] = {x, y, overlay->m_radius};
        TerrainQueryGeometry(map->terrain, circle, &overlay->m_geoset, changed, &overlay->m_checksum);
        return;
    }
    const float s = overlay->m_direction[0], c = overlay->m_direction[1];
    const Rect2f &r = overlay->m_rect;
    const Coord2f local[4] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}};
    Coord2f corners[4];
    for (unsigned i = 0; i < 4; ++i) {
        corners[i].x = x + local[i].x * c - local[i].y * s;
        corners[i].y = y + local[i].x * s + local[i].y * c;
    }
    TerrainQueryGeometryRect(map->terrain, corners, &overlay->m_geoset, changed, &overlay->m_checksum);
}

}  // namespace

void MapOverlayProject(CMapOverlay *overlay, MapContext *map) {
    BOOL changed = FALSE;
    if (overlay->m_position.plane)
        CollectProp(overlay, map, &changed);
    else
        CollectTerrain(overlay, map, &changed);
    if (!overlay->m_geoset) {
        HandleCloseSafe(overlay->m_model);
        overlay->m_model = nullptr;
        return;
    }
    // The same triangles keep the model they were drawn with.
    if (overlay->m_model && !changed)
        return;
    HandleCloseSafe(overlay->m_model);
    overlay->m_model = GrModelCreate(1, &overlay->m_geoset, &overlay->m_material, nullptr,
                                     &overlay->m_color);
    // Lifted half a unit towards the camera, above the ground it was taken from.
    const Coord3f lift = {0, 0, -0.5f};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
    GrModelSetTransform(overlay->m_model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void MapOverlayAnimate(CMapOverlay *overlay, double t) {
    const AgentPoint &pos = overlay->m_position;
    const Rect2f &r = overlay->m_rect;
    const Coord3f centre = {-pos.x - r.x0 - (r.x1 - r.x0) / 2, -pos.y - r.y0 - (r.y1 - r.y0) / 2, 0};
    const Coord3f half = {0.5f, 0.5f, 0};
    for (unsigned i = 0; i < overlay->m_layerArray.Count(); ++i) {
        const MapOverlayLayer &layer = overlay->m_layerArray[i];
        const float *p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            const double a = 1 - (std::sin((t + p[1]) * kTwoPi * p[2]) + 1) * p[0] * 0.5;
            const u32 alpha = MathRoundToUnsigned((float)((overlay->m_color >> 24) * a));
            const u32 color = (overlay->m_color & 0x00FFFFFF) | (alpha << 24);
            GrModelSetSubmodelColor(overlay->m_model, 0, &color);
        }
        float s = overlay->m_direction[0], c = overlay->m_direction[1];
        if (layer.flags & MAP_OVERLAY_LAYER_ROTATE) {
            s = (float)std::sin(t * p[6]);
            c = (float)std::cos(t * p[6]);
        }
        float su = overlay->m_invScale * overlay->m_texScale[0];
        float sv = overlay->m_invScale * overlay->m_texScale[1];
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            // A full-depth pulse reaches 0 at the sine's peak: the texture shrinks to a speck
            // there, never to a division by zero.
            const double d = 2 - (std::sin((p[4] + t) * kTwoPi * p[5]) + 1) * p[3];
            const float k = (float)(2 / std::max(d, kMinPulseDivisor));
            su *= k;
            sv *= k;
        }
        const Coord3f scale = {su, sv, 1};
        const float row0[4] = {c, -s, 0, 0}, row1[4] = {s, c, 0, 0}, row2[4] = {0, 0, 1, 0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, &scale, &half);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &centre);
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTexTransform(overlay->m_model, i);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

void MapOverlaysRender(OverlayManager *mgr, MapContext *map, float elapsed, TArray<HGrModel> *models) {
    ASSERT(mgr);
    ASSERT(models);
    if (!mgr->head) {
        mgr->time = 0;
        mgr->invalidateAll = 0;
        return;
    }
    mgr->time += elapsed;
    for (CMapOverlay *overlay = mgr->head; overlay; overlay = overlay->m_next) {
        if ((overlay->m_flags & MAP_OVERLAY_FLAG_HIDDEN) || !(overlay->m_color >> 24)) {
            // Skipped now, so the camera's move still counts once it shows again.
            if (mgr->invalidateAll)
                overlay->m_flags |= MAP_OVERLAY_FLAG_DIRTY;
            continue;
        }
        if ((overlay->m_flags & MAP_OVERLAY_FLAG_DIRTY) || mgr->invalidateAll) {
            overlay->m_flags &= ~MAP_OVERLAY_FLAG_DIRTY;
            MapOverlayProject(overlay, map);
        }
        if (!overlay->m_model)
            continue;
        MapOverlayAnimate(overlay, mgr->time);
        models->Add(overlay->m_model);
    }
    mgr->invalidateAll = 0;
}
