// Stand-ins for the gadget views until they land: each call is recorded (AvNotYetTakeLog), and a
// gadget agent gets a plain view without a model while the views run, so that lookups and kind
// tests answer as they will.
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"

namespace {
class AvGadgetStandIn : public AvAgent {
public:
    explicit AvGadgetStandIn(u32 agentId) : AvAgent(agentId, AV_KIND_GADGET) {}
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
};
}  // namespace

AvAgent *AvCreateGadgetView(u32 agentId, u32 defIndex) {
    AvRecord(__func__, agentId, defIndex);
    if (!AvIsInitialized())
        return nullptr;
    if (ManagerFindAgent(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "Gadget agent %u already has a view", agentId);
        return nullptr;
    }
    return ManagerAddView(new AvGadgetStandIn(agentId));
}

void AvRemoveGadgetView(u32 agentId) {
    AvRecord(__func__, agentId);
    if (!AvIsInitialized())
        return;
    if (AvAgent *view = ManagerFindGadget(agentId))
        ManagerRemoveView(view);
}

void AvGadgetOpen(u32 agentId, u32 state) { AvRecord(__func__, agentId, AvRecordNs::Hex{state}); }
void AvGadgetClose(u32 agentId, u32 state) { AvRecord(__func__, agentId, AvRecordNs::Hex{state}); }
void AvGadgetLaunch(u32 agentId) { AvRecord(__func__, agentId); }
void AvGadgetSetColor(u32 agentId, u32 colour) { AvRecord(__func__, agentId, colour); }
void AvGadgetSetTeam(u32 agentId, u32 teamToken) { AvRecord(__func__, agentId, AvRecordNs::Hex{teamToken}); }
void AvGadgetSetUntargetable(u32 agentId, BOOL on) { AvRecord(__func__, agentId, on); }
