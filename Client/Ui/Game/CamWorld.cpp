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

float TerrainAltitude(const float xy[2]) {
    return MapQueryTerrainAltitude(xy, 0);
}

BOOL LineOfSight(const Coord3f *from, const Coord3f *to, u32 flags, float *fraction) {
    return MapQueryLineOfSight(from, to, flags, fraction, 0);
}

float Altitude(const float xy[2]) {
    const AgentPoint point = {xy[0], xy[1], 0, nullptr};
    return MapGetAltitude(&point, 0);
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
    memcpy(&out[0], &marker.data[0], 4);
    memcpy(&out[1], &marker.data[1], 4);
    return TRUE;
}

void ChatPost(const char16_t *coded) {
    CommCliPostText(kChatChannelCamera, coded);
}

const CamWorld s_real = {
    MapLoaded,
    MapGetRect,
    MapGetTerrainInfo,
    MapTerrainTileIterate,
    MapQueryTerrainLine,
    TerrainAltitude,
    LineOfSight,
    Altitude,
    MapSetTerrainBudget,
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
    s_world = world ? world : &s_real;
}
