// Stand-ins for the calls of the agent status row whose units have not landed yet (UiSeamCall).
#pragma once

#include "Base/Os/OsTypes.h"

// The team colour index of a character view's health bar (0..7; 8 none). The stand-in records
// its call and answers what a test set, 8 (none) by default.
u32 AvGetHealthColorIndex(u32 agentId);
void AvSetHealthColorIndexForTest(u32 colorIndex);
