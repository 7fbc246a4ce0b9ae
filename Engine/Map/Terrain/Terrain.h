// The map's terrain: a height field of samples 96 units apart, cut into chunks of 32 x 32 samples.
// Sample (sx, sy) lies at (rect.x0 + 96 sx, rect.y1 - 96 sy) of the map rectangle.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/BlockGrid.h"

struct ClientTerrain;
struct EnvLighting;

enum : unsigned {
    TERRAIN_IMPORT_NO_TEXTURES = 0x1,
};

enum : u32 {
    TERRAIN_ELEMENT_MAGIC   = 0x87821134,
    TERRAIN_ELEMENT_VERSION = 17,
    TERRAIN_MAX_TILES       = 63,
};
// Map flag: the first dependency name is the terrain's shine texture.
constexpr u32 TERRAIN_FLAG_SHINE_TEXTURE = 0x8;

enum : unsigned {
    TERRAIN_PREF_REFLECTIONS = 1,
    TERRAIN_PREF_TEX_QUALITY = 2,
    TERRAIN_REFLECTIONS_TERM = 4,
    TERRAIN_TEX_QUALITY_TERM = 5,
    TERRAIN_BUDGETS          = 3,
};

// ---- the record ----------------------------------------------------------------------------------
// An empty terrain for the map rectangle: the side rounded to whole samples (0 gives 64), raised
// to a multiple of 32, at most 4,096; the rectangle keeps x0 and y1 and is resized to the samples.
ClientTerrain *TerrainCreate(const Rect2f *mapRect, u32 flags);
// The terrain of an expanded terrain element; deps are the element's dependency names, each
// NUL-terminated, ended by an empty name. NULL with a log line when the element, its names or the
// map rectangle are not what a valid element holds. With TERRAIN_IMPORT_NO_TEXTURES no texture
// file is opened and no texture made (the terrain a map's bloat builds its paths over).
ClientTerrain *TerrainImport(const Rect2f *mapRect, u32 flags, u32 bytes, const void *data,
                             const char16_t *deps, MsProgress *progress, unsigned options);
// Expands a downloaded (Stripped) terrain element into the form TerrainImport reads, appending it
// to out. FALSE with a log line when the element is malformed or its size is not the map
// rectangle's; out then holds what it held before.
BOOL TerrainBloat(const Rect2f *mapRect, u32 bytes, const void *data, MsProgress *progress,
                  TArray<u8> *out);
void TerrainDestroy(ClientTerrain *terrain);

// ---- process-wide preferences --------------------------------------------------------------------
u32 TerrainGetPref(unsigned kind);
// Existing terrains pick a change up in TerrainApplyPrefs.
void TerrainSetPref(unsigned kind, u32 value);
void TerrainApplyPrefs(ClientTerrain *terrain);
// The level-of-detail factor: 1, or 2 for high detail (0 counts as 1).
void TerrainSetDetailLevel(u32 factor);
u32 TerrainGetDetailLevel();
// The distance scale of the chunks' levels of detail, never below 0.1; terrain may be null.
void TerrainSetLodScale(ClientTerrain *terrain, float scale);
float TerrainGetLodScaleRecip();
void TerrainResetPrefsForTest();

// ---- per terrain ---------------------------------------------------------------------------------
// Answers the new update flags.
u32 TerrainSetShown(ClientTerrain *terrain, BOOL shown);
// budget < TERRAIN_BUDGETS.
void TerrainSetBudget(ClientTerrain *terrain, u32 budget);
void TerrainToggleDebugFlag(ClientTerrain *terrain);

// Iterators over a sample rectangle (x1 <= dims.x + 1, y1 <= dims.y + 1): heights, tile ids.
void TerrainTileIterate(BlockGridIter *out, ClientTerrain *terrain, const Rect2u *rect);
void TerrainByteIterate(BlockGridIter *out, ClientTerrain *terrain, const Rect2u *rect);
// The dims.x x dims.y heights, row by row.
void TerrainGetGridData(ClientTerrain *terrain, Coord2u *dims, TArray<float> *heights);
// The type flags of the tile at a sample.
u32 TerrainGetTileAt(ClientTerrain *terrain, const Coord2u *sample);
const u32 *TerrainGetTileTypes(ClientTerrain *terrain, u32 *count);
// The type flags of the tile under a world point; FALSE and 0 outside the terrain.
BOOL TerrainGetTileType(ClientTerrain *terrain, float x, float y, u32 *type);

// ---- lighting ------------------------------------------------------------------------------------
// Each asks for the chunks of the active rectangle to be lit again.
void TerrainSetLightAmbient(ClientTerrain *terrain, float ambient);
void TerrainSetLightDiffuse(ClientTerrain *terrain, float diffuse);
void TerrainSetLightElevation(ClientTerrain *terrain, float radians);
// Relights a sample rectangle (x1, y1 exclusive; clamped to the lattice) from the height grid.
void TerrainLightRect(ClientTerrain *terrain, const Rect2u *rect);

// ---- altitude and ground --------------------------------------------------------------------------
// A circle is {x, y, radius}; a radius below 1 counts as 1. A circle with a NaN or an infinity is
// a miss: FALSE, altitude 0 and a zero normal.
// The least z (highest ground) of the full-resolution terrain under the circle and the averaged
// normal of the triangles it touches. A miss: FALSE, altitude 0, normal zero; a terrain with
// TERRAIN_FLAG_GROUND_FLOOR answers TRUE, 0 and (0, 0, -1) wherever the ground would be below 0.
BOOL TerrainQueryAltitude(ClientTerrain *terrain, const float circle[3], float *altitude,
                          Coord3f *normal);
// The same over the triangles the chunks draw (chunks with no mesh yet count at full resolution);
// may finish a chunk's pending work first.
BOOL TerrainQueryMeshAltitude(ClientTerrain *terrain, const float circle[3], float *altitude);
// The unit normal of the tile triangle under the point; a point off the terrain takes its
// nearest edge point.
void TerrainGetNormalAt(ClientTerrain *terrain, const Coord2f *point, Coord3f *out);
// The ground normal under the circle, samples weighted by 1 - d^2 / r^2; below 96 units of radius
// the normal at the centre.
void TerrainQueryGround(ClientTerrain *terrain, const float circle[3], Coord3f *out);
// {max x0, max y0, min x1, min y1}; no emptiness test.
Rect2f *TerrainRectIntersect(Rect2f *out, const Rect2f *a, const Rect2f *b);

// ---- display ---------------------------------------------------------------------------------------
// Display mode 0 normal, 1 the layers with the debug texture, 2 shiny chunks black, 3 black,
// 4 the light alone; a change rebuilds the active chunks' textures, the same mode changes nothing.
void TerrainSetTextureMode(ClientTerrain *terrain, unsigned mode);
// Takes the caller's reference (NULL clears); the active chunks are textured again.
void TerrainSetDebugTexture(ClientTerrain *terrain, HGrTexture texture);

// ---- lattice -------------------------------------------------------------------------------------
// element 0: a chunk's side (3,072, 3,072); 1: a tile's (96, 96).
void TerrainGetElementSize(ClientTerrain *terrain, float out[2], unsigned element);
// Every lattice point, the edge row and column included: {0, 0, dims.x + 1, dims.y + 1}.
void TerrainGetSampleRect(ClientTerrain *terrain, Rect2u *out);
// The lattice point nearest a world point within half a tile of the terrain; FALSE beyond that.
BOOL TerrainQuerySample(ClientTerrain *terrain, const Coord2f *point, Coord2u *outSample);
// The lattice rectangle (maxima exclusive) under a world rectangle (y up) whose centre is snapped
// to the lattice; with alignment (a power of two) above 1 its bounds move out to multiples of it,
// the maxima no further than dims. outCentre and outSize may be NULL. FALSE when it is empty or
// the rectangle holds a NaN, an infinity or a coordinate beyond 1e8.
BOOL TerrainQueryVertexRect(ClientTerrain *terrain, const Rect2f *worldRect, u32 alignment,
                            Rect2u *vertexRect, Coord2u *outCentre, Coord2u *outSize);
// TRUE where the chunk's light map is fully dark; FALSE off the terrain or without a light map.
BOOL TerrainIsInShadow(ClientTerrain *terrain, const Coord2f *point);

// ---- overlay geometry ------------------------------------------------------------------------------
// The terrain triangles under a circle {x, y, radius} or a convex quadrilateral (corners clockwise,
// y up), from the chunks of the active rectangle: as drawn where a chunk has a record, else at full
// resolution. The result is a position-only triangle list in *inOutGeoset, replaced only when the
// hash of its vertices differs from *inOutHash (*outChanged tells); an empty result releases the
// geoset (NULL) and sets the hash to 1. At most TERRAIN_GEOMETRY_MAX_VERTICES vertices are kept.
enum : u32 { TERRAIN_GEOMETRY_MAX_VERTICES = 16383 };
void TerrainQueryGeometry(ClientTerrain *terrain, const float circle[3], HGrGeoset *inOutGeoset,
                          BOOL *outChanged, u32 *inOutHash);
void TerrainQueryGeometryRect(ClientTerrain *terrain, const Coord2f corners[4],
                              HGrGeoset *inOutGeoset, BOOL *outChanged, u32 *inOutHash);
void TerrainGeometryFree();

// ---- segments and lines ---------------------------------------------------------------------------
// Where the segment first meets the full-resolution ground from above, as a fraction of it; with
// TERRAIN_FLAG_GROUND_FLOOR the plane z = 0 inside the terrain counts too. A miss: FALSE and 0.
BOOL TerrainIntersectSegment(ClientTerrain *terrain, const Coord3f *from, const Coord3f *to,
                             float *outFraction);
// The ray from origin along the unit direction for min(*inOutDistance, 40,000) units; a hit
// stores its distance.
BOOL TerrainQueryIntersect(ClientTerrain *terrain, const Coord3f *origin, const Coord3f *direction,
                           float *inOutDistance);
// The line from -> to laid on the terrain as drawn: the start point, then every crossing of a
// drawn triangle's edge (chunks without a record add nothing). Fewer than two points become the
// two end points at z 0. FALSE when the line misses the terrain.
BOOL TerrainQueryLine(ClientTerrain *terrain, const Coord2f *from, const Coord2f *to,
                      TArray<Coord3f> *lineVertices);
void TerrainLineFree();

// ---- calls whose work is not built yet: the answers of a terrain with no chunks --------------------
void TerrainUpdate(ClientTerrain *terrain, const Coord3f *eye, const Coord3f *target, BOOL runTasks);
void TerrainRender(ClientTerrain *terrain, unsigned pass, TArray<HGrModel> *models);
// The tile colours (RGB 565, one per tile id) and their count.
const u16 *TerrainGetTextureData(ClientTerrain *terrain, int *outCount);
// A new reference to the light map of the chunk holding the sample, or NULL; *outLevel (may be
// NULL) the chunk's level of detail, 0 without a chunk.
HGrTexture TerrainGetLightTexture(ClientTerrain *terrain, const Coord2u *sample, unsigned *outLevel);
// The shadow colour, its brightest channel at most 38; asks for the active rectangle to be lit again.
void TerrainSetShadowColor(ClientTerrain *terrain, const u8 rgb[3]);
// A raw terrain texture file (a 256 x 256 DXT3 image) in its converted form; FALSE, out empty,
// for anything else.
BOOL TerrainTextureBloat(u32 bytes, const void *data, TArray<u8> *out);
