// Ground overlays: textured decals laid onto the terrain or a prop's walkable surface (selection
// rings, area markers, targeting circles). Callers own them through HMapOverlay handles; the
// current map keeps every overlay in its list, re-projects the ground under each one when it
// moves or the camera moves, and draws them in its main pass.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Path/PathData.h"

DECLARE_HANDLE(HMapOverlay);
constexpr u32 MAP_OVERLAY_KEY = HandleKey("ovrl");

constexpr unsigned MAP_OVERLAY_PARAMS = 7;
// Layer parameters.
enum : u32 {
    MAP_OVERLAY_PARAM_ALPHA_DEPTH     = 0,  // in (0, 1] with the alpha pulse
    MAP_OVERLAY_PARAM_ALPHA_PHASE     = 1,  // seconds
    MAP_OVERLAY_PARAM_ALPHA_FREQUENCY = 2,  // Hz, >= 0
    MAP_OVERLAY_PARAM_SCALE_DEPTH     = 3,  // in (0, 1] with the scale pulse
    MAP_OVERLAY_PARAM_SCALE_PHASE     = 4,  // seconds
    MAP_OVERLAY_PARAM_SCALE_FREQUENCY = 5,  // Hz, >= 0
    MAP_OVERLAY_PARAM_ROTATION_SPEED  = 6,  // radians per second
};
// Layer flags.
enum : u32 {
    MAP_OVERLAY_LAYER_ALPHA_PULSE = 0x01,
    MAP_OVERLAY_LAYER_TEX_FLAGS2  = 0x02,  // the material's second texture-flag set
    MAP_OVERLAY_LAYER_SCALE_PULSE = 0x04,
    MAP_OVERLAY_LAYER_TEX_OP      = 0x08,  // passed into the layer's texture operation
    MAP_OVERLAY_LAYER_ROTATE      = 0x10,
};

struct MapOverlayParam {
    u32 layerIndex;
    u32 param;
    float value;
};

// rect is relative to the position and must not be empty; one texture per layer (at least one
// layer); layerFlags may be NULL (all 0). The current map must exist.
HMapOverlay MapOverlayCreate(const Rect2f *rect, u32 layerCount, const HGrTexture *textures,
                             const u32 *layerFlags);
// A circle of the radius, at least 1.
HMapOverlay MapOverlayCreateRadius(float radius, u32 layerCount, const HGrTexture *textures,
                                   const u32 *layerFlags);
// A new reference to the layer's texture.
HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, u32 layer);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
// The four bytes of the colour word in memory order (blue, green, red, alpha).
void MapOverlaySetColor(HMapOverlay overlay, const u8 argb[4]);
void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha);
// Every entry is stored, then the whole parameter set must be consistent (fatal otherwise).
void MapOverlaySetLayerParams(HMapOverlay overlay, u32 count, const MapOverlayParam *entries);
// direction is (sin, cos) of the texture's rotation.
void MapOverlaySetPosition(HMapOverlay overlay, const AgentPoint *position, const float direction[2]);
// 0 < scale <= 1: the texture shrinks to scale within the overlay.
void MapOverlaySetScale(HMapOverlay overlay, float scale);
// Callers give a rectangle at least one unit wide and high, and a radius of at least 1.
void MapOverlaySetRect(HMapOverlay overlay, const Rect2f *rect);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layer, HGrTexture texture);

// ---- the map's side ----------------------------------------------------------------------------------
struct OverlayManager;
struct MapContext;
OverlayManager *MapOverlaysCreate();
// Overlays still held by their owners are unlinked and lose their graphics objects; their handles
// stay valid until closed, and they are never drawn again.
void MapOverlaysDestroy(OverlayManager *overlays);
// The camera moved: every overlay is re-projected before it is next drawn.
void MapOverlaysInvalidate(OverlayManager *overlays);
// elapsed seconds advance the overlays' clock; visible overlays with ground under them are
// appended to models.
void MapOverlaysRender(OverlayManager *overlays, MapContext *map, float elapsed,
                       TArray<HGrModel> *models);
