// The camera's real world: the map, the agent views and the clients.
#include "Client/Ui/Game/CamWorld.h"

#include <cstring>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

namespace {

constexpr u32 kChatChannelCamera = 10;

BOOL MapLoaded() {
    return MapIsCreated();
}

// Without a map the queries answer "nothing there" instead of reaching the map's assertion.
float *Rect(float out[4]) {
    // Without a map the rectangle is 0, 0, 0, 0, and out is returned either way, so a caller can
    // use the result directly.
    if (!MapIsCreated()) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return out;
    }
    return MapGetRect(out);
}

void TerrainInfo(Rect2u *samples) {
    if (!MapIsCreated()) {
        *samples = {};
        return;
    }
    MapGetTerrainInfo(samples);
}

unsigned TerrainLine(const Coord2f *from, const Coord2f *to, TArray<Coord3f> *out) {
    // The caller reuses its array from frame to frame, so it has to be emptied here or the
    // previous profile would be taken for the current one.
    if (!MapIsCreated()) {
        out->SetCount(0);
        return 0;
    }
    return MapQueryTerrainLine(from, to, out);
}

float TerrainAltitude(const float xy[2]) {
    return MapIsCreated() ? MapQueryTerrainAltitude(xy, 0) : 0;
}

BOOL LineOfSight(const Coord3f *from, const Coord3f *to, u32 flags, float *fraction) {
    *fraction = 1;
    // The fraction is set to 1 before the map is asked, so without a map the whole segment counts
    // as free and the answer is FALSE.
    return MapIsCreated() ? MapQueryLineOfSight(from, to, flags, fraction, 0) : FALSE;
}

float Altitude(const float xy[2]) {
    if (!MapIsCreated())
        return 0;
    const AgentPoint point = {xy[0], xy[1], 0, nullptr};
    return MapGetAltitude(&point, 0);
}

void TerrainBudget(u32 budget) {
    // A budget given while no map exists is dropped, not kept for the next map.
    if (MapIsCreated())
        MapSetTerrainBudget(budget);
}

u32 StatFlags(u32 agent) {
    AvStatBars bars;
    AvGetStatBars(agent, &bars);
    return bars.status;
}

void SetAlpha(u32 agent, u8 alpha) {
    AvSetMaxOpacity(agent, alpha);
}

u32 TeamToken(u32 agent) {
    return AgentGetTeamToken(agent);
}

BOOL MarkerGet(u32 markerId, float out[2]) {
    CharCliMarker marker;
    if (!CharCliMarkerGet(markerId, &marker))
        return FALSE;
    // The marker keeps its coordinates as raw words; copying the bytes takes over the float bits,
    // where an assignment could convert the number. When the marker is missing, out stays
    // untouched.
    memcpy(&out[0], &marker.data[0], 4);
    memcpy(&out[1], &marker.data[1], 4);
    return TRUE;
}

void ChatPost(const char16_t *coded) {
    CommCliPostText(kChatChannelCamera, coded);
}

// The entries are matched to CamWorld's fields by position alone. AvGetFlags, StatFlags and
// TeamToken share one signature, so swapping them would still compile; a new field needs its entry
// at the same place here.
const CamWorld s_real = {
    MapLoaded,
    Rect,
    TerrainInfo,
    MapTerrainTileIterate,   // asked only with a map (mapIsLoaded)
    TerrainLine,
    TerrainAltitude,
    LineOfSight,
    Altitude,
    TerrainBudget,
    AvValidate,
    AvGetPosition,
    AvGetDirection,
    AvGetHeight,
    AvGetFlags,
    StatFlags,
    AvEnumAgents,
    AvEnumAgentsInRect,
    AvGetControlledAgent,
    SetAlpha,
    TeamToken,
    CharCliSetFacingDirection,
    CharCliGetControlledFacing,
    CharCliControlledSourceIsRecent,
    CharCliSetCameraInside,
    MarkerGet,
    CinematicCliUpdate,
    MissionCliGetMission,
    ChatPost,
};

const CamWorld *s_world = &s_real;

}  // namespace

const CamWorld *CamWorldGet() {
    return s_world;
}

void CamSetWorldForTest(const CamWorld *world) {
    // The table is borrowed, not copied, so a test's table must outlive its use here.
    s_world = world ? world : &s_real;
}
