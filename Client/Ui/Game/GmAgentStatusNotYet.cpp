/*
 * Answers health colour queries with one process-wide index, 8 until the setter changes it,
 * whatever the agent.
 */
#include "Client/Ui/Game/GmAgentStatusNotYet.h"

#include "Client/Ui/UiSeam.h"

namespace {
u32 s_healthColorIndex = 8;
}

u32 AvGetHealthColorIndex(u32 agentId) {
    UiSeamCall("AvGetHealthColorIndex(%u)", agentId);
    return s_healthColorIndex;
}

void AvSetHealthColorIndexForTest(u32 colorIndex) {
    s_healthColorIndex = colorIndex;
}
