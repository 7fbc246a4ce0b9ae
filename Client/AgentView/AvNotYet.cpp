// Stand-ins for what the agent views do not build yet: the character calls still waiting for their
// part are recorded and logged and answer neutrally; animation playback, weapons and the model build
// take their plain forms; the components the manager steps through do nothing.
#include <algorithm>
#include <bit>
#include <cstdio>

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

// ---- components not built yet -------------------------------------------------------------------
void AvItemPickupComplete(u32 agentId) { Record(__func__, agentId); }
void AvMapFlagShutdown() {}
void AvItemShutdown() {}
void AvGadgetShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(TArray<HGrModel> *) {}

// ---- item views, until they land: recorded ------------------------------------------------------
void AvItemShow(u32 itemAgent, BOOL withDrop) { Record(__func__, itemAgent, withDrop); }

