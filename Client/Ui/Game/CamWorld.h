// What the camera asks of the map, the agent views and the character, cinematic, mission and
// chat clients, gathered in one table so tests can put recording doubles over analytic terrain
// in its place. Every entry is set; the real table answers safely without a map.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/BlockGrid.h"

struct CamWorld {
    // ---- map (z down) --------------------------------------------------------------------------
    BOOL (*mapIsLoaded)();
    float *(*mapGetRect)(float out[4]);   // {x0, y0, x1, y1}
    void (*mapGetTerrainInfo)(Rect2u *samples);
    // An iterator over the terrain's per-sample altitudes (4-byte floats) of a sample rectangle.
    void (*mapTerrainTileIterate)(BlockGridIter *iter, const Rect2u *samples);
    // The terrain profile from one point to the other, both end samples included.
    unsigned (*mapQueryTerrainLine)(const Coord2f *from, const Coord2f *to, TArray<Coord3f> *out);
    float (*mapQueryTerrainAltitude)(const float xy[2]);
    // Non-zero when the segment is blocked; *fraction is the part before the first hit.
    BOOL (*mapQueryLineOfSight)(const Coord3f *from, const Coord3f *to, u32 flags, float *fraction);
    // The walkable surface's altitude under (x, y) on plane 0.
    float (*mapGetAltitude)(const float xy[2]);
    void (*mapSetTerrainBudget)(u32 budget);

    // ---- agent views ---------------------------------------------------------------------------
    BOOL (*avValidate)(u32 agent);
    Coord3f *(*avGetPosition)(Coord3f *out, u32 agent);
    float *(*avGetDirection)(float out[2], u32 agent);
    float (*avGetHeight)(u32 agent);
    u32 (*avGetFlags)(u32 agent);
    u32 (*avGetStatFlags)(u32 agent);   // the flags word of the health record
    void (*avEnumAgents)(u32 kindMask, TArray<u32> *out);
    void (*avEnumAgentsInRect)(const float bounds[4], u32 kindMask, TArray<u32> *out);
    u32 (*avGetControlledAgent)();
    void (*avSetAlpha)(u32 agent, u8 alpha);
    u32 (*agentGetTeamToken)(u32 agent);

    // ---- character, cinematic, mission and chat clients ----------------------------------------
    void (*charSetMoveDirection)(const float dir[2]);
    float *(*charGetMoveDirection)(float out[2]);
    BOOL (*charMovedRecently)();
    void (*charSetCameraInside)(BOOL inside);
    // The marker's (x, y); FALSE when it does not exist.
    BOOL (*charMarkerGet)(u32 markerId, float out[2]);
    void (*cinematicUpdate)(float seconds, Coord3f *eye, Coord3f *target, float *fov, u32 *flags);
    u32 (*missionGet)();
    // A coded string for the chat log's channel 10.
    void (*chatPost)(const char16_t *coded);
};

const CamWorld *CamWorldGet();
// Null puts the real table back.
void CamSetWorldForTest(const CamWorld *world);
