// The character client sits above the composite models; what they read of it comes through this
// table, which the program fills at registration and tests fill with their own answers. Null
// entries (and a null table) answer nothing known.
#pragma once

#include "Base/Os/OsTypes.h"

struct CompositeCharProcs {
    // The eight words of a class record; null when unknown.
    const u32 *(*classGetData)(u32 classId);
    // The class record of an agent; null when unknown.
    const u32 *(*agentGetClassData)(u32 agentId);
    // The agent's model value: the top byte its scale in percent, the low three bytes its hue shift.
    u32 (*agentGetModelValue)(u32 agentId);
    BOOL (*characterEnumCompositeData)(u32 agentId, unsigned *index, u32 *part);
    // A field of a packed appearance.
    u32 (*appearanceGet)(u32 slot, u32 packed);
};
void CompositeSetCharProcs(const CompositeCharProcs *procs);
const CompositeCharProcs *CompositeGetCharProcs();

// The table's calls with their neutral answers.
const u32 *CompCharClassGetData(u32 classId);
const u32 *CompCharAgentGetClassData(u32 agentId);
u32 CompCharAgentGetModelValue(u32 agentId);
BOOL CompCharEnumCompositeData(u32 agentId, unsigned *index, u32 *part);
u32 CompCharAppearanceGet(u32 slot, u32 packed);
