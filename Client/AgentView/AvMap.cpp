// What the agent views keep of the current map: its kind and its client record.
#include "Client/AgentView/AvView.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Engine/Map/Map.h"

namespace {
u32 s_kind = MISSION_MAPS;
MissionClientData s_record;
}  // namespace

void AvMapInitialize() {
    s_kind = MissionCliGetMap();
    const u32 mission = MissionCliGetMission();
    // Outside a mission (877) there is no record: every word reads 0.
    s_record = mission < MISSIONS ? *ConstMissionGetClientData(mission) : MissionClientData{};
}

void AvMapShutdown() {
    s_kind = MISSION_MAPS;
    s_record = {};
}

u32 AvMapGetKind() {
    return s_kind;
}

u32 AvMapGetType() {
    return s_record.region;  // the record's third word
}

u32 AvMapGetFlags() {
    return s_record.flags;  // the record's fifth word
}

float *AvMapGroundPoint(float out[3], const AgentPoint *point) {
    const AgentPoint at = {point->x, point->y, point->plane, nullptr};
    out[0] = point->x;
    out[1] = point->y;
    out[2] = MapIsCreated() ? MapGetAltitude(&at, 1.0f) : 0.0f;
    return out;
}
