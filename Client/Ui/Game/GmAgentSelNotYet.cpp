/*
 * Picks the current target, manual before automatic, and has the agent view build model previews,
 * clearing the outputs first and skipping agent 0.
 */
#include "Client/Ui/Game/GmAgentSelNotYet.h"

#include "Client/AgentView/AvView.h"

u32 AvGetTarget() {
    const u32 manual = AvGetManualTarget();
    return manual ? manual : AvGetAutoTarget();
}

void AvGetModelHandles(u32 agentId, HModel *model, HComposite *composite) {
    *model = nullptr;
    *composite = nullptr;
    // Agent 0 would find the world view.
    if (AvChar *view = agentId ? AvCharFind(agentId) : nullptr)
        AvCharCreatePreview(view, model, composite);
}
