// Shores: bands of surf on the water along the map's coast lines. The element (map element kind 16)
// owns the coast lines as chains of 2-D points; a grid of chunk cells around the eye holds their
// band geometry, two wave layers per cell, moved with the eye, animated and lit every frame.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

struct ShoreElement;

constexpr u32 SHORE_MAGIC = 0x53484F52;
constexpr u32 SHORE_VERSION = 3;

// rect: the map rectangle {x0, y0, x1, y1}.
ShoreElement *ShoreCreate(const float rect[4]);
// The element chunk (Bloated form) with its double-terminated dependency names (may be NULL);
// NULL when the chunk is refused.
ShoreElement *ShoreImport(const float rect[4], u32 length, const u8 *data, const char16_t *names);
void ShoreDestroy(ShoreElement *shore);

// Moves the window of built cells with the eye, then animates the waves.
void ShoreUpdate(ShoreElement *shore, float elapsed, float waterZ, const Coord3f *eye);
// Colours B, G, R; the light travels along direction.
void ShoreSetLighting(ShoreElement *shore, const Coord3f *direction, const u8 diffuse[3],
                      float diffuseIntensity, const u8 ambient[3], float ambientIntensity);
// Appends both wave layers of every built cell that level 4 of the main view's visibility shows.
void ShoreRender(ShoreElement *shore, TArray<HGrModel> *models);

// ---- band geometry ---------------------------------------------------------------------------------

// Outward direction at a point: the normalised sum of the surrounding edges turned a quarter turn
// from x towards y.
void ShoreChainNormal(float out[2], unsigned pointCount, const float points[][2], BOOL loop,
                      unsigned index);
// The band of one chain inside the cell rect {x0, y0, x1, y1} (x0 <= x < x1, y0 <= y < y1), or
// NULL when no segment starts inside it (or the band would not fit 16-bit indices).
HGrGeoset ShoreBuildStrip(const float rect[4], unsigned pointCount, const float points[][2],
                          float height, BOOL loop, const u32 textureSize[2], float opacity);

// One wave layer at phase in [0, 1): texture transform index of the model and the colour of
// submodel index; u is the layer's texture offset. A NULL model is skipped.
void ShoreSetWave(HGrModel model, unsigned index, float phase, float u, const u8 color[3]);
// The texture offset v and the alpha byte of a phase.
void ShoreWaveValues(float phase, float *v, unsigned *alpha);
