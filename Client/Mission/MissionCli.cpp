#include "Client/Mission/MissionCli.h"

#include "Base/Rtl/Log.h"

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

// ---- until the game messages fill them -----------------------------------------------------------
static MissionCliTransferKey s_transferKey;

u32 MissionCliGetMission() {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetMission()");
    return MISSION_NONE;
}

int MissionCliGetLanguage() {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetLanguage()");
    return MISSION_LANGUAGE_NONE;
}

u32 MissionCliGetDistrictNumber() {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetDistrictNumber()");
    return 0;
}

void MissionCliGetTransferKey(MissionCliTransferKey *key) {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliGetTransferKey(%p)", static_cast<void *>(key));
    *key = s_transferKey;
}

void MissionCliSetTransferKey(const MissionCliTransferKey *key) {
    LogMsg(LOG_TYPE_DEBUG, "MissionCliSetTransferKey(%p)", static_cast<const void *>(key));
    s_transferKey = key ? *key : MissionCliTransferKey{};
}
