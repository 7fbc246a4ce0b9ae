// The overlay object and the map's overlay list, for this module's files and tests.
#pragma once

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/MapOverlay.h"

enum : u32 {
    MAP_OVERLAY_FLAG_CIRCLE = 0x1,
    MAP_OVERLAY_FLAG_DIRTY  = 0x2,
    MAP_OVERLAY_FLAG_HIDDEN = 0x4,
};

struct MapOverlayLayer {
    HGrTexture texture;  // own reference
    u32 flags;
    float params[MAP_OVERLAY_PARAMS];
};

class CMapOverlay : public CRefObj {
public:
    ~CMapOverlay() override;

    u32 m_checksum = 0;
    u32 m_color = 0xFFFFFFFF;
    float m_direction[2] = {0, 1};  // sin, cos
    u32 m_flags = 0;
    HGrGeoset m_geoset = nullptr;
    TArray<MapOverlayLayer> m_layerArray;
    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
    // Nowhere until first placed: the first position always counts as a move.
    AgentPoint m_position = AGENT_INVALID_POSITION;
    float m_radius = 0;
    Rect2f m_rect = {0, 0, 0, 0};
    float m_texScale[2] = {0, 0};
    float m_invScale = 1.0f;
    // The list this overlay is linked in; NULL once its map was freed.
    OverlayManager *m_manager = nullptr;
    CMapOverlay *m_prev = nullptr;
    CMapOverlay *m_next = nullptr;
};

struct OverlayManager {
    double time = 0;
    CMapOverlay *head = nullptr;
    CMapOverlay *tail = nullptr;
    int invalidateAll = 0;
};

CMapOverlay *MapOverlayFromHandle(HMapOverlay overlay);
// Re-collects the ground under the overlay and remakes its model when the ground changed.
void MapOverlayProject(CMapOverlay *overlay, MapContext *map);
// The layer's texture transform and the pulsing alpha at time t (seconds).
void MapOverlayAnimate(CMapOverlay *overlay, double t);
// FALSE when the layer parameters break a rule of their flags.
BOOL MapOverlayValidateParams(const CMapOverlay *overlay);
