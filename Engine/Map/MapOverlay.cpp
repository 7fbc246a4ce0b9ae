// Overlay objects: creation, the setters, the layer material and the parameter rules, and the
// map's list of them.
#include <cmath>

#include "Base/Os/Mem.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/MapOverlayInt.h"

namespace {

// Indexed by MAP_OVERLAY_PARAM_*. The values satisfy MapOverlayValidateParams under any layer
// flags; the last one, an eighth of a turn per second, makes a full turn in 8 seconds.
constexpr float kDefaultParams[MAP_OVERLAY_PARAMS] = {0.5f, 0, 0.5f, 0.1f, 0, 2.0f, 0.7853982f};

// NaN sides count as empty.
bool MathRectIsEmpty(const Rect2f *rect) {
    // Comparisons with NaN are false, so the negated test catches it where x1 <= x0 would let it
    // through.
    return !(rect->x1 > rect->x0 && rect->y1 > rect->y0);
}

// Appends at the tail, so the list keeps creation order. The list takes no reference; the
// destructor removes the overlay from it.
void Link(OverlayManager *mgr, CMapOverlay *overlay) {
    overlay->m_manager = mgr;
    overlay->m_prev = mgr->tail;
    overlay->m_next = nullptr;
    if (mgr->tail)
        mgr->tail->m_next = overlay;
    else
        mgr->head = overlay;
    mgr->tail = overlay;
}

// Does nothing for an overlay that is in no list, so the destructor can call it after
// MapOverlaysDestroy has already unlinked the object.
void Unlink(CMapOverlay *overlay) {
    OverlayManager *mgr = overlay->m_manager;
    if (!mgr)
        return;
    if (overlay->m_prev)
        overlay->m_prev->m_next = overlay->m_next;
    else
        mgr->head = overlay->m_next;
    if (overlay->m_next)
        overlay->m_next->m_prev = overlay->m_prev;
    else
        mgr->tail = overlay->m_prev;
    overlay->m_prev = overlay->m_next = nullptr;
    overlay->m_manager = nullptr;
}

// Clearing the pointers matters because this can run twice on one overlay, first from
// MapOverlaysDestroy and later from the destructor. The layers' textures are not touched here.
void ReleaseGraphics(CMapOverlay *overlay) {
    HandleCloseSafe(overlay->m_model);
    HandleCloseSafe(overlay->m_geoset);
    HandleCloseSafe(overlay->m_material);
    overlay->m_model = nullptr;
    overlay->m_geoset = nullptr;
    overlay->m_material = nullptr;
    overlay->m_checksum = 0;
}

// The radius and texture scale follow the rectangle.
void SetRectShape(CMapOverlay *overlay, const Rect2f &rect) {
    overlay->m_rect = rect;
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // Half the diagonal: a 6 by 8 rectangle gives 5.
    overlay->m_radius = 0.5f * std::sqrt(w * w + h * h);
    // One texture spans the rectangle, with the second axis flipped: 6 by 8 gives 1/6 and -0.125.
    // Both sides must be non-zero.
    overlay->m_texScale[0] = 1.0f / w;
    overlay->m_texScale[1] = -1.0f / h;
}

void SetCircleShape(CMapOverlay *overlay, float r) {
    overlay->m_rect = {-r, -r, r, r};
    overlay->m_radius = r;
    // One texture spans the diameter, so a radius of 4 gives 0.125. Unlike the rectangle's, the
    // second axis is not flipped.
    overlay->m_texScale[0] = overlay->m_texScale[1] = 0.5f / r;
}

// Builds five parallel arrays with one entry per layer and replaces the overlay's material. A
// model that already exists is not told; MapOverlaySetLayerTexture passes the new material on
// itself.
void BuildMaterial(CMapOverlay *overlay) {
    const unsigned count = overlay->m_layerArray.Count();
    TArray<HGrTexture> textures;
    TArray<unsigned> ops;
    TArray<u32> texFlags;
    TArray<int> texArray, texTransform;
    for (unsigned i = 0; i < count; ++i) {
        const MapOverlayLayer &layer = overlay->m_layerArray[i];
        textures.Add(layer.texture);
        ops.Add((layer.flags & MAP_OVERLAY_LAYER_TEX_OP) | 7);
        texFlags.Add(layer.flags & MAP_OVERLAY_LAYER_TEX_FLAGS2 ? 0x99Au : 0x980u);
        texArray.Add(-1);
        // Layer i uses texture transform i, which is why Create limits the layer count to
        // GR_MODEL_TEX_TRANSFORMS.
        texTransform.Add((int)i);
    }
    // The ground's triangles come in both windings (a terrain tile's two halves turn opposite
    // ways, a prop's collision layer is as modelled): a decal lying on them is never culled.
    HGrMaterial material = GrMaterialCreate(count, textures.Ptr(), ops.Ptr(), texFlags.Ptr(),
                                            texArray.Ptr(), texTransform.Ptr(),
                                            64 | GR_MATERIAL_DISABLE_CULLING, 4);
    HandleCloseSafe(overlay->m_material);
    overlay->m_material = material;
}

// Common part of both creation functions: links the overlay into the current map, fills its layers
// and builds the material. The shape is left to the caller, which must set it before giving out
// the handle.
CMapOverlay *Create(u32 layerCount, const HGrTexture *textures, const u32 *layerFlags) {
    ASSERT(layerCount);
    ASSERT(textures);
    ASSERT(layerCount <= GR_MODEL_TEX_TRANSFORMS);
    MapContext *map = MapRequire();
    CMapOverlay *overlay = new CMapOverlay();
    Link(map->overlays, overlay);
    overlay->m_layerArray.SetCount(layerCount);
    for (u32 i = 0; i < layerCount; ++i) {
        MapOverlayLayer &layer = overlay->m_layerArray[i];
        ASSERT(textures[i]);
        // The layer holds its own reference, so the caller keeps and closes the one it passed.
        layer.texture = HandleDuplicate(textures[i]);
        layer.flags = layerFlags ? layerFlags[i] : 0;
        for (unsigned p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            layer.params[p] = kDefaultParams[p];
    }
    // Must follow the loop, since the material is built from the layers' textures and flags.
    BuildMaterial(overlay);
    return overlay;
}

HMapOverlay MakeHandle(CMapOverlay *overlay) {
    return HandleCreate<HMapOverlay>(overlay, "HMapOverlay", MAP_OVERLAY_KEY);
}

}  // namespace

// Runs before or after the map is freed. In the second case the overlay is already unlinked and
// without graphics objects, and only the layers' textures are left to close.
CMapOverlay::~CMapOverlay() {
    Unlink(this);
    ReleaseGraphics(this);
    for (MapOverlayLayer &layer : m_layerArray)
        HandleCloseSafe(layer.texture);
}

CMapOverlay *MapOverlayFromHandle(HMapOverlay overlay) {
    CMapOverlay *object = static_cast<CMapOverlay *>(HandleGetObject(overlay, MAP_OVERLAY_KEY));
    ASSERT(object);
    return object;
}

// ---- creation ----------------------------------------------------------------------------------------
HMapOverlay MapOverlayCreate(const Rect2f *rect, u32 layerCount, const HGrTexture *textures,
                             const u32 *layerFlags) {
    ASSERT(rect);
    ASSERT(!MathRectIsEmpty(rect));
    Rect2f r = *rect;
    // Widens a thin rectangle by moving its far side: x from 2 to 2.25 becomes 2 to 3. This keeps
    // the divisions in SetRectShape finite, and the caller's rectangle stays unchanged.
    r.x1 = std::fmax(r.x1, r.x0 + 1);
    r.y1 = std::fmax(r.y1, r.y0 + 1);
    ASSERT(MathRectIsValid(r));
    CMapOverlay *overlay = Create(layerCount, textures, layerFlags);
    SetRectShape(overlay, r);
    return MakeHandle(overlay);
}

HMapOverlay MapOverlayCreateRadius(float radius, u32 layerCount, const HGrTexture *textures,
                                   const u32 *layerFlags) {
    CMapOverlay *overlay = Create(layerCount, textures, layerFlags);
    // fmax also turns a NaN radius into 1.
    SetCircleShape(overlay, std::fmax(radius, 1.0f));
    // A plain assignment loses nothing, as a new overlay has no flags set. DIRTY comes with the
    // first MapOverlaySetPosition.
    overlay->m_flags = MAP_OVERLAY_FLAG_CIRCLE;
    return MakeHandle(overlay);
}

// ---- getters and setters -----------------------------------------------------------------------------
HGrTexture MapOverlayGetLayerTexture(HMapOverlay handle, u32 index) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    const u32 m_count = overlay->m_layerArray.Count();
    ASSERT(index < m_count);
    // The caller must close this reference. It stays valid when the layer is later given another
    // texture.
    return HandleDuplicate(overlay->m_layerArray[index].texture);
}

void MapOverlayHide(HMapOverlay handle) {
    // Hiding and showing change this one bit and leave DIRTY as it was.
    MapOverlayFromHandle(handle)->m_flags |= MAP_OVERLAY_FLAG_HIDDEN;
}

void MapOverlayShow(HMapOverlay handle) {
    MapOverlayFromHandle(handle)->m_flags &= ~MAP_OVERLAY_FLAG_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay handle, const u8 argb[4]) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    // Index 0 is the lowest byte and index 3, the alpha, the highest: 10 20 30 FF in hex gives
    // 0xFF302010.
    const u32 color = (u32)argb[0] | ((u32)argb[1] << 8) | ((u32)argb[2] << 16) | ((u32)argb[3] << 24);
    if (color == overlay->m_color)
        return;
    overlay->m_color = color;
    // Before the first projection there is no model, and the colour is only stored.
    if (overlay->m_model)
        GrModelSetSubmodelColor(overlay->m_model, 0, &color);
}

void MapOverlaySetAlpha(HMapOverlay handle, u8 alpha) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    if ((overlay->m_color >> 24) == alpha)
        return;
    // Replaces the top byte alone: 0xFF302010 with alpha 0x80 becomes 0x80302010.
    overlay->m_color = (overlay->m_color & 0x00FFFFFF) | ((u32)alpha << 24);
    if (overlay->m_model)
        GrModelSetSubmodelColor(overlay->m_model, 0, &overlay->m_color);
}

// Checks only the parameters that a layer's flags put to use; a layer without a pulse flag may
// hold any values for that pulse.
BOOL MapOverlayValidateParams(const CMapOverlay *overlay) {
    const float *shared = nullptr;
    for (const MapOverlayLayer &layer : overlay->m_layerArray) {
        const float *p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            // Written so that NaN fails.
            if (!(p[0] > 0 && p[0] <= 1) || !(p[2] >= 0))
                return FALSE;
            // The pulsing layers share the model's one colour.
            if (shared && (shared[0] != p[0] || shared[1] != p[1] || shared[2] != p[2]))
                return FALSE;
            // Comparing each pulsing layer with the one before it is enough, since equality
            // carries along the chain. Frequencies of 0.5 and 1 on two such layers fail.
            shared = p;
        }
        // Scale pulses are checked layer by layer and may differ, as each layer has its own
        // texture transform.
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            if (!(p[3] > 0 && p[3] <= 1) || !(p[5] >= 0))
                return FALSE;
        }
    }
    return TRUE;
}

void MapOverlaySetLayerParams(HMapOverlay handle, u32 count, const MapOverlayParam *entries) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    ASSERT(!count || entries);
    TArray<MapOverlayLayer> &m_layerArray = overlay->m_layerArray;
    for (const MapOverlayParam *ptr = entries; ptr < entries + count; ++ptr) {
        ASSERT(ptr->layerIndex < m_layerArray.Count());
        ASSERT(ptr->param < MAP_OVERLAY_PARAMS);
        m_layerArray[ptr->layerIndex].params[ptr->param] = ptr->value;
    }
    // Checked only after the whole batch, because a change to the shared alpha pulse is
    // inconsistent until every pulsing layer has it. Moving two such layers from 0.5 to 1 Hz
    // therefore takes one call with both entries.
    const BOOL validated = MapOverlayValidateParams(overlay);
    ASSERT(validated);
}

void MapOverlaySetPosition(HMapOverlay handle, const AgentPoint *position, const float direction[2]) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    ASSERT(position);
    ASSERT(direction);
    const AgentPoint &p = overlay->m_position;
    // An unchanged placement returns without setting DIRTY, so callers may repeat the same
    // position without causing a new projection.
    if (p.x == position->x && p.y == position->y && p.plane == position->plane &&
        overlay->m_direction[0] == direction[0] && overlay->m_direction[1] == direction[1])
        return;
    overlay->m_position = *position;
    overlay->m_direction[0] = direction[0];
    overlay->m_direction[1] = direction[1];
    overlay->m_flags |= MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetScale(HMapOverlay handle, float scale) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    ASSERT(scale <= 1.0f);
    // A zero or negative scale would give the texture an infinite or mirrored size.
    ASSERT(scale > 0.0f);
    // Kept as the inverse: 0.5 is stored as 2. The limits above keep the result at 1 or more.
    overlay->m_invScale = 1.0f / scale;
    overlay->m_flags |= MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetRect(HMapOverlay handle, const Rect2f *rect) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    ASSERT(rect);
    // Taken as given, without the widening done in MapOverlayCreate, so the minimum size is the
    // caller's duty: SetRectShape divides by both sides.
    SetRectShape(overlay, *rect);
    overlay->m_flags = (overlay->m_flags & ~MAP_OVERLAY_FLAG_CIRCLE) | MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetRadius(HMapOverlay handle, float radius) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    // Here too the minimum is the caller's duty; the radius is a divisor and is not raised to 1 as
    // at creation.
    SetCircleShape(overlay, radius);
    overlay->m_flags |= MAP_OVERLAY_FLAG_CIRCLE | MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetLayerTexture(HMapOverlay handle, u32 layerIndex, HGrTexture texture) {
    CMapOverlay *overlay = MapOverlayFromHandle(handle);
    const TArray<MapOverlayLayer> &m_layerArray = overlay->m_layerArray;
    ASSERT(layerIndex < m_layerArray.Count());
    ASSERT(texture);
    MapOverlayLayer &layer = overlay->m_layerArray[layerIndex];
    HGrTexture old = layer.texture;
    // Duplicate first, close afterwards: if the caller passes the texture the layer already has,
    // closing first could drop its last reference.
    layer.texture = HandleDuplicate(texture);
    HandleCloseSafe(old);
    // An overlay whose map is gone keeps its textures but builds nothing more.
    if (overlay->m_manager) {
        // The material was built from the old texture list, so it is remade, and an existing model
        // must be switched to it.
        BuildMaterial(overlay);
        if (overlay->m_model)
            GrModelSetMaterial(overlay->m_model, overlay->m_material);
    }
    overlay->m_flags |= MAP_OVERLAY_FLAG_DIRTY;
}

// ---- the map's list ----------------------------------------------------------------------------------
OverlayManager *MapOverlaysCreate() {
    return new OverlayManager();
}

void MapOverlaysDestroy(OverlayManager *mgr) {
    if (!mgr)
        return;
    // Agent views may still hold handles: the objects outlive the map, unlinked and without
    // graphics objects, until their last handle closes.
    while (CMapOverlay *overlay = mgr->head) {
        // Moves head to the next overlay, which is what ends the loop. It also clears m_manager,
        // so neither the destructor nor MapOverlaySetLayerTexture will use the manager deleted
        // below.
        Unlink(overlay);
        ReleaseGraphics(overlay);
    }
    delete mgr;
}

void MapOverlaysInvalidate(OverlayManager *mgr) {
    // Only records the request on the manager; the overlays' own DIRTY flags are not touched here.
    mgr->invalidateAll = 1;
}
