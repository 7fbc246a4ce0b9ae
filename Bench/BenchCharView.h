// A character view standing on the map that draws nothing of its own, for benchmarks that need
// many agents to pick and update.
#pragma once

#include "Client/AgentView/AvInt.h"

class BenchCharView : public AvAgent {
public:
    BenchCharView(u32 agentId, float x, float y) : AvAgent(0, AV_KIND_CHAR) {
        m_agentId = agentId;
        m_position = {x, y, 0};
        m_cylinders[1][0] = 30;
        m_cylinders[1][1] = 150;
    }
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
};
