#include "Client/Mission/MissionCli.h"

static const MissionCliGameInfo s_none = {MISSION_MAPS, 0, FALSE};
static MissionCliGameInfo s_info = s_none;

u32 MissionCliGetMap() {
    return s_info.map;
}

u32 MissionCliGetPlayerId() {
    return s_info.playerId;
}

BOOL MissionCliIsObserver() {
    return s_info.observer;
}

void MissionCliSetGameInfoForTest(const MissionCliGameInfo *info) {
    s_info = info ? *info : s_none;
}
