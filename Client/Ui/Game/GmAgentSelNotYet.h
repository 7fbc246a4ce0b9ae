// Stand-ins for two queries of the agent views the target panel and the dialogue bubble make,
// until the agent view's api has them.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/AgentView/AvChar.h"

// The manual target when one is set, else the automatic target; 0 when none.
u32 AvGetTarget();
// A new display copy of a character view's model: the model and its composite, which the caller
// owns and closes; both null without a character view.
void AvGetModelHandles(u32 agentId, HModel *model, HComposite *composite);
