// The gadget views' operations the gadget client calls. An agent has at most one gadget view;
// the operations that change it need one (AvGetKind answers AV_KIND_GADGET), except the launch,
// which does nothing without it.
#pragma once

#include "Base/Os/OsTypes.h"

class AvAgent;

// The view of a new gadget agent of the definition; null when none could be made.
AvAgent *AvCreateGadgetView(u32 agentId, u32 defIndex);
void AvRemoveGadgetView(u32 agentId);
// state: the gadget's state word; its bits choose how the open or closed sequence plays.
void AvGadgetOpen(u32 agentId, u32 state);
void AvGadgetClose(u32 agentId, u32 state);
void AvGadgetLaunch(u32 agentId);
// colour 0 restores the model's own colours.
void AvGadgetSetColor(u32 agentId, u32 colour);
void AvGadgetSetTeam(u32 agentId, u32 teamToken);
void AvGadgetSetUntargetable(u32 agentId, BOOL on);
