/*
 * Passes questions about characters and their classes on to a table of procedures installed from
 * outside. Each query checks both the table and its own entry first, so before installation, or
 * with an entry left null, it answers null, 0 or FALSE.
 */
#include "Client/Composite/CompositeChar.h"

static const CompositeCharProcs *s_charProcs;

// Only the pointer is kept, so the table must outlive its use.
void CompositeSetCharProcs(const CompositeCharProcs *procs) {
    s_charProcs = procs;
}

const CompositeCharProcs *CompositeGetCharProcs() {
    return s_charProcs;
}

const u32 *CompCharClassGetData(u32 classId) {
    return s_charProcs && s_charProcs->classGetData ? s_charProcs->classGetData(classId) : nullptr;
}

const u32 *CompCharAgentGetClassData(u32 agentId) {
    return s_charProcs && s_charProcs->agentGetClassData ? s_charProcs->agentGetClassData(agentId)
                                                         : nullptr;
}

u32 CompCharAgentGetModelValue(u32 agentId) {
    return s_charProcs && s_charProcs->agentGetModelValue ? s_charProcs->agentGetModelValue(agentId) : 0;
}

BOOL CompCharEnumCompositeData(u32 agentId, unsigned *index, u32 *part) {
    if (s_charProcs && s_charProcs->characterEnumCompositeData)
        return s_charProcs->characterEnumCompositeData(agentId, index, part);
    return FALSE;
}

u32 CompCharAppearanceGet(u32 slot, u32 packed) {
    return s_charProcs && s_charProcs->appearanceGet ? s_charProcs->appearanceGet(slot, packed) : 0;
}
