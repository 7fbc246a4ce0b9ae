// Lights and light zones. Directional and omni lights live in zones; while models are drawn, the
// lights that reach each draw are chosen from its zones and bound to the back end's 32 light
// slots, which are cached so that an unchanged light is not sent again. A zone may keep its
// ranged omni lights in a spatial grid so that a draw looks only at those near it.
#pragma once

#include <math.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HGrLight);
DECLARE_HANDLE(HGrLightZone);

constexpr u32 GR_LIGHT_KEY      = HandleKey("grlt");
constexpr u32 GR_LIGHT_ZONE_KEY = HandleKey("grlz");

enum : unsigned {
    GR_LIGHT_DIRECTIONAL,
    GR_LIGHT_OMNI,
    GR_LIGHTTYPES,
};

// Zone options.
enum : u32 {
    GR_LIGHT_ZONE_EXCLUSIVE = 1,  // the default zone is not added to its selections
};

// The range of a light that reaches everything.
constexpr float UNATTENUATING_NEAR_DIST = INFINITY;
constexpr u32 GR_LIGHT_SLOTS = 32;

HGrLightZone GrLightZoneCreate(u32 option);
HGrLight GrLightCreateInZone(HGrLightZone zone, unsigned type, const unsigned char rgb[3],
                             float intensity);
// In the default zone (made by the first call, and made current when no zone is).
HGrLight GrLightCreate(unsigned type, const unsigned char rgb[3], float intensity);
// Colours are byte x intensity / 255 per channel.
void GrLightSetDiffuse(HGrLight light, const unsigned char rgb[3], float intensity);
void GrLightSetAmbient(HGrLight light, const unsigned char rgb[3], float intensity);
// Directional lights; byWorld: through the current world matrix first.
void GrLightSetDirection(HGrLight light, const Coord3f *dir, BOOL byWorld);
// Omni lights.
void GrLightSetPosition(HGrLight light, const Coord3f *pos, BOOL byWorld);
void GrLightSetRange(HGrLight light, float nearDist, float farDist);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
// Gives the zone (NULL: the default zone) a grid over bounds {x0, y0, x1, y1} for its ranged
// omni lights.
void GrLightZoneSetBounds(HGrLightZone zone, const float bounds[4], unsigned chunkTiles);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneSetDefaultCurrent();
HGrLightZone GrLightZoneGetCurrent();
// A new zone with the same option, grid and a copy of every light.
HGrLightZone GrLightZoneClone(HGrLightZone zone);

// The lights of one draw from the extra zone, the zone (NULL: the current one) and, unless that
// is the default zone or exclusive, the default zone. selected receives the draw's slot bits, used
// gathers the batch's. FALSE when the slots run out (the caller starts a new batch).
BOOL GrLightSelect(u32 deviceIndex, HGrLightZone zone, HGrLightZone extraZone,
                   const GrBound *bounds, BOOL includeOmni, u32 *selected, u32 *used);
// The back end's light state counts as lost.
void GrLightResetSlots();
// At present: the frame's largest light count of one zone into the light counter.
void GrLightFrameStats();

// Fills the device's light hooks.
void GrLightRegister();
