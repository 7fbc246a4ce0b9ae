// Stand-ins for what the agent views do not build yet: the character calls still waiting for their
// part are recorded and logged and answer neutrally; animation playback, weapons and the model build
// take their plain forms; shadows are counted tokens; the components the manager steps through do
// nothing.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <deque>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/World/World.h"
#include "Base/Rtl/Handle.h"
#include "Base/File/File.h"
#include <cmath>

using AvRecordNs::Hex;
using AvRecordNs::List;
using AvRecordNs::Record;

namespace {
std::deque<std::string> s_log;
u32 s_manualTarget;
}  // namespace

void AvNotYetPushLine(std::string &&line) {
    LogMsg(LOG_TYPE_DEBUG, "AvNotYet: %s", line.c_str());
    if (s_log.size() >= AV_NOT_YET_LOG_MAX)
        s_log.pop_front();
    s_log.push_back(std::move(line));
}

// ---- character views ----------------------------------------------------------------------------

// ---- target ------------------------------------------------------------------------------------
void AvSelectAgent(u32 agentId) { Record(__func__, agentId); }
u32 AvGetManualTarget() {
    Record(__func__);
    return s_manualTarget;
}

// ---- character actions --------------------------------------------------------------------------
// Needs the hand items of the character client's equipment, which come with the character view.
void AvCharShowWeapons(u32 agentId, BOOL hide) { Record(__func__, agentId, hide); }

// ---- character data -----------------------------------------------------------------------------
void AvCharSetModelWord(u32 agentId, u16 value) { Record(__func__, agentId, value); }
void AvCharResetModelWord(u32 agentId, u16 value) { Record(__func__, agentId, value); }
void AvCharRebuildComposite(u32 agentId) { Record(__func__, agentId); }
void AvCharSetAnimScale(u32 agentId, float base, float modifier) { Record(__func__, agentId, base, modifier); }
void AvCharNoOp(u32 agentId) { Record(__func__, agentId); }

// ---- gadgets ------------------------------------------------------------------------------------
void AvGadgetQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                             u32 projectileId) {
    Record(__func__, agentId, target, flightTime, effectId, projectileId);
}
void AvGadgetWaitProjectile(u32 agentId, u32 projectileId, u32 value) {
    Record(__func__, agentId, projectileId, value);
}

// ---- mannequins ---------------------------------------------------------------------------------
void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 ids[], const u32 valuesA[],
                    const u32 valuesB[]) {
    // The figure takes at most five items; the log shows what it would read.
    const u32 shown = std::min(count, 5u);
    Record(__func__, index, Hex{appearance}, count, List<u32>{ids, shown}, List<u32>{valuesA, shown},
           List<u32>{valuesB, shown});
}
void AvMannequinClear(u32 index) { Record(__func__, index); }
void AvMannequinSetPlace(u32 index, const float point[3], const float direction[2]) {
    Record(__func__, index, List<float>{point, 3}, List<float>{direction, 2});
}

// ---- until the agent views land -----------------------------------------------------------------
std::vector<std::string> AvNotYetTakeLog() {
    std::vector<std::string> out(std::make_move_iterator(s_log.begin()), std::make_move_iterator(s_log.end()));
    s_log.clear();
    return out;
}

void AvNotYetHoldActions(BOOL hold) {
    if (hold) {
        if (!AvCharWorldQueue())
            AvCharQueueInitialize();
        AvCharQueueAction(AvCharWorldQueue(), AV_ACTION_INTERACT);
        return;
    }
    AvCharWorldFlush();
    if (!AvIsInitialized())
        AvCharSequenceShutdown();
}

void AvNotYetSetManualTarget(u32 agentId) {
    s_manualTarget = agentId;
}

// ---- the manager's door -------------------------------------------------------------------------
void AvNotYetRecord(const char *name) {
    Record(name);
}
void AvNotYetRecord(const char *name, u32 value) {
    Record(name, value);
}
// ---- what the action and effect processing calls, until it lands: recorded ----------------------
void SelectRefreshAgent(u32 agentId) { Record(__func__, agentId); }

// ---- components not built yet -------------------------------------------------------------------
void AvDecalInitialize() {}
void AvDecalShutdown() {}
void AvDecalUpdate(float) {}
void AvFootprintInitialize() {}
void AvFootprintShutdown() {}
void AvFootprintRender(TArray<HGrModel> *) {}
void AvShadowInitialize() {}
void AvShadowShutdown() {}
void AvShadowUpdate() {}
void AvShadowReassign(u32) {}
void AvSelectInitialize() {}
void AvSelectShutdown() {}
void AvSelectUpdate(float) {}
void AvMusicInitialize() {}
void AvMusicShutdown() {}
void AvMusicUpdate(float) {}
void AvMusicNoteCombat() { Record(__func__); }
void AvFootprintAdd(const Coord3f *position, u32 plane, const float direction[2], float scale, u32 type) {
    Record(__func__, position->x, position->y, position->z, plane, direction[0], direction[1], scale, type);
}
void AvItemPickupComplete(u32 agentId) { Record(__func__, agentId); }
void AvMapFlagShutdown() {}
void AvItemShutdown() {}
void AvGadgetShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(TArray<HGrModel> *) {}

// The selection component: its calls are recorded so that tests see what the manager asked.
void SelectSetManual(u32 agentId) { Record(__func__, agentId); }
void SelectSetHighlight(u32 agentId) { Record(__func__, agentId); }
void SelectOnHideAll(BOOL hide) { Record(__func__, hide); }
void SelectOnCharCreated(u32 agentId) { Record(__func__, agentId); }
void SelectOnViewRemoved(u32 agentId, BOOL isChar) { Record(__func__, agentId, isChar); }
HMapOverlay SelectMakeRing(float, u32) {
    return nullptr;
}

// ---- item views, until they land: recorded ------------------------------------------------------
void AvItemShow(u32 itemAgent, BOOL withDrop) { Record(__func__, itemAgent, withDrop); }

// ---- agent shadows, until they land: a shadow is a counted token that never draws the model ------
namespace {
u32 s_shadowCount;
}
HShadow AvShadowCreate(HModel, const Coord3f *, BOOL priority) {
    Record(__func__, priority);
    ++s_shadowCount;
    return (HShadow)(uintptr_t)s_shadowCount;
}
void AvShadowClose(HShadow shadow) { Record(__func__, (u32)(uintptr_t)shadow); }
void AvShadowRender(HShadow shadow, HModel, const Coord3f *, u32 plane, float, float, float distance, BOOL *drew) {
    Record(__func__, (u32)(uintptr_t)shadow, plane, distance);
    *drew = FALSE;
}
void AvShadowSetFadeOut(HShadow shadow, float seconds) { Record(__func__, (u32)(uintptr_t)shadow, seconds); }
// The shadow module reads the quality preference when it lands; until then the quality is what
// tests and tools set, 3 by default.
namespace {
i32 s_shadowQuality = 3;
}
void AvShadowSetQuality(i32 quality) { s_shadowQuality = quality; }
float AvShadowDistanceMax() {
    return s_shadowQuality == 4 ? 2500.0f : 1500.0f;
}
