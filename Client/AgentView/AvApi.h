// The agent views' api as the character client calls it. Until the agent views land, the calls
// are recorded (AvNotYet.cpp).
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"

void AvCreateChar(u32 agentId, u32 classId);
void AvCreateCharEx(u32 agentId, u32 classId, u32 playerId);
void AvDestroyView(u32 agentId);
void AvSetControlledAgent(u32 agentId);
void AvCharSetAllegiance(u32 agentId, int allegiance);
void AvCharResetPendingData(u32 agentId);
// The manager's flag word; flag 1 keeps the controlled character from turning by itself.
u32 AvManagerGetFlags();
// Hide and show every agent's view (around a capture of the map view).
void AvHideAll();
void AvShowAll();
// Runs proc(param) once the queued character actions have run.
void AvRunAfterActions(void (*proc)(void *), void *param);

// ---- until the agent views land -----------------------------------------------------------------
// The calls made since the last take, one line each: "AvName(arg, ...)".
std::vector<std::string> AvNotYetTakeLog();
// Runs the callbacks AvRunAfterActions queued, in order.
void AvNotYetFlush();
// What AvManagerGetFlags answers.
void AvNotYetSetManagerFlags(u32 flags);
