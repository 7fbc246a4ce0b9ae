/*
 * Stands in for the terrain with answers that do not depend on position. Altitude and intersection
 * queries take hit and distance from the shared answers, bulk queries return empty results, and
 * render and update calls only log. The preferences are the one thing stored here, in a file-wide
 * array that serves all terrains.
 */
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Stubs/StubCommon.h"

MAP_STUB_ELEMENT_DEFINE(Terrain, ClientTerrain)

static u32 s_prefs[3];

void TerrainSetShown(ClientTerrain *, BOOL shown) {
    MAP_STUB_LOG("TerrainSetShown(%d)", shown);
}
void TerrainSetLighting(ClientTerrain *, const EnvLighting *, const Coord3f *) {
    MAP_STUB_LOG("TerrainSetLighting()");
}
void TerrainUpdate(ClientTerrain *, const Coord3f *, const Coord3f *, BOOL runTasks) {
    MAP_STUB_LOG("TerrainUpdate(%d)", runTasks);
}
void TerrainRender(ClientTerrain *, unsigned pass, TArray<HGrModel> *) {
    MAP_STUB_LOG("TerrainRender(%u)", pass);
}
// The circle is only logged, so each position gets the same altitude. On a miss neither output is
// written.
BOOL TerrainQueryAltitude(ClientTerrain *, const float circle[3], float *altitude, Coord3f *normal) {
    MAP_STUB_LOG("TerrainQueryAltitude(%g, %g, %g)", circle[0], circle[1], circle[2]);
    if (!MapStubGetAnswers()->terrainHit)
        return FALSE;
    *altitude = MapStubGetAnswers()->terrainAltitude;
    // The normal is optional; callers that need only the altitude pass null.
    if (normal)
        *normal = {0, 0, -1};
    return TRUE;
}
// The distance is both input and output: it comes in as the nearest hit so far and is replaced
// only by a nearer one.
BOOL TerrainQueryIntersect(ClientTerrain *, const Coord3f *, const Coord3f *, float *distance) {
    MAP_STUB_LOG("TerrainQueryIntersect()");
    // An equal distance counts as a miss: with 50 coming in, an answer of 50 is refused and 49 is
    // taken.
    if (!MapStubGetAnswers()->terrainHit || MapStubGetAnswers()->terrainDistance >= *distance)
        return FALSE;
    *distance = MapStubGetAnswers()->terrainDistance;
    return TRUE;
}
// Unlike TerrainQueryIntersect, this does not read the incoming distance, so the caller need not
// set it and a hit overwrites it.
BOOL TerrainIntersectSegment(ClientTerrain *, const Coord3f *, const Coord3f *, float *distance) {
    MAP_STUB_LOG("TerrainIntersectSegment()");
    if (!MapStubGetAnswers()->terrainHit)
        return FALSE;
    *distance = MapStubGetAnswers()->terrainDistance;
    return TRUE;
}
// Answers TRUE for coordinates of any value, so callers never see a position off the map.
BOOL TerrainGetTileType(ClientTerrain *, float x, float y, u32 *type) {
    MAP_STUB_LOG("TerrainGetTileType(%g, %g)", x, y);
    *type = MapStubGetAnswers()->terrainTileType;
    return TRUE;
}
// Writes the same vector that TerrainQueryAltitude gives as its normal.
void TerrainQueryGround(ClientTerrain *, const float circle[3], Coord3f *out) {
    MAP_STUB_LOG("TerrainQueryGround(%g, %g, %g)", circle[0], circle[1], circle[2]);
    *out = {0, 0, -1};
}
// Zero points found, so the output array stays unwritten.
unsigned TerrainQueryLine(ClientTerrain *, const Coord3f *, const Coord3f *, unsigned maxCount,
                          Coord3f *) {
    MAP_STUB_LOG("TerrainQueryLine(%u)", maxCount);
    return 0;
}
// Null comes with a count of zero, so a loop bounded by the count does not touch the pointer.
const void *TerrainGetTextureData(ClientTerrain *, u32 *count) {
    MAP_STUB_LOG("TerrainGetTextureData()");
    *count = 0;
    return nullptr;
}
const u32 *TerrainGetTileTypes(ClientTerrain *, u32 *count) {
    MAP_STUB_LOG("TerrainGetTileTypes()");
    *count = 0;
    return nullptr;
}
void TerrainTileIterate(ClientTerrain *, void *, const Rect2u *) {
    MAP_STUB_LOG("TerrainTileIterate()");
}
void TerrainByteIterate(ClientTerrain *, void *, const Rect2u *) {
    MAP_STUB_LOG("TerrainByteIterate()");
}
void TerrainGetElementSize(ClientTerrain *, float out[2], unsigned element) {
    MAP_STUB_LOG("TerrainGetElementSize(%u)", element);
    // Elements are square: 3072 for element 0 and 96 for any other number, so 32 of the small ones
    // span a large one.
    out[0] = out[1] = element == 0 ? 3072.0f : 96.0f;
}
// An empty rectangle, all corners zero.
void TerrainGetSampleRect(ClientTerrain *, Rect2u *out) {
    MAP_STUB_LOG("TerrainGetSampleRect()");
    *out = {};
}
// The rectangle is cleared even though the answer is FALSE.
BOOL TerrainQueryVertexRect(ClientTerrain *, const float *, Rect2u *vertexRect) {
    MAP_STUB_LOG("TerrainQueryVertexRect()");
    *vertexRect = {};
    return FALSE;
}
HGrTexture TerrainGetLightTexture(ClientTerrain *, const Coord2u *sample) {
    MAP_STUB_LOG("TerrainGetLightTexture(%u, %u)", sample->x, sample->y);
    return nullptr;
}
void TerrainSetBudget(ClientTerrain *, u32 budget) {
    MAP_STUB_LOG("TerrainSetBudget(%u)", budget);
}
void TerrainSetPref(unsigned kind, u32 value) {
    MAP_STUB_LOG("TerrainSetPref(%u, %u)", kind, value);
    // A kind of 3 or more is logged but not stored, which keeps the write inside the array.
    if (kind < 3)
        s_prefs[kind] = value;
}
// Uses the same bound as the setter, so an unknown kind reads 0, as does one that was never set.
u32 TerrainGetPref(unsigned kind) {
    return kind < 3 ? s_prefs[kind] : 0;
}
void TerrainSetDetailLevel(unsigned level) {
    MAP_STUB_LOG("TerrainSetDetailLevel(%u)", level);
}
// The terrain may be null; the log shows 1 or 0 for it.
void TerrainSetLodScale(ClientTerrain *terrain, float scale) {
    MAP_STUB_LOG("TerrainSetLodScale(%d, %g)", terrain ? 1 : 0, scale);
}
// Takes the caller's reference.
void TerrainSetDebugTexture(ClientTerrain *, HGrTexture texture) {
    MAP_STUB_LOG("TerrainSetDebugTexture(%d)", texture ? 1 : 0);
    // Nothing here keeps the texture, so the reference handed over is given up at once; otherwise
    // it would leak.
    HandleCloseSafe(texture);
}
void TerrainSetTextureMode(ClientTerrain *, unsigned mode) {
    MAP_STUB_LOG("TerrainSetTextureMode(%u)", mode);
}
void TerrainApplyPrefs(ClientTerrain *) {
    MAP_STUB_LOG("TerrainApplyPrefs()");
}
void TerrainToggleDebugFlag(ClientTerrain *) {
    MAP_STUB_LOG("TerrainToggleDebugFlag()");
}
BOOL TerrainTextureBloat(u32 bytes, const void *, TArray<u8> *) {
    MAP_STUB_LOG("TerrainTextureBloat(%u)", bytes);
    return TRUE;
}
