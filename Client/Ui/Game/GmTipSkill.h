// The tooltip shown over a skill icon: name, stat icons and the description at the right rank.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Create record a control passes to FrameSetTip(frame, 0, GmTipSkillProc, &create, 20).
struct TipSkillMsgCreate {
    u32 skillId;        // never 0
    u32 tipSkillFlags;  // 1 disable-for-AI hint, 2 enable hint
    u32 powerType;      // 0 rank of agentId, 1 ranges, 2 the given rank
    u32 agentId;
    u32 rank;
};
static_assert(sizeof(TipSkillMsgCreate) == 20);

enum : u32 {
    TIP_SKILL_FLAG_DISABLE_AI_HINT = 1,
    FLAG_SHOW_ENABLE_AI_HINT = 2,
};
enum : u32 {
    TIP_SKILL_POWER_AGENT = 0,    // the rank of agentId
    TIP_SKILL_POWER_DEFAULT = 1,  // ranges
    TIP_SKILL_POWER_RANK = 2,     // at rank
};
// Children: the stats by their stat type (GmCtlSkStat.h), then these.
enum : u32 {
    TIP_SKILL_CHILD_DESCRIPTION = 11,
    TIP_SKILL_CHILD_NAME = 12,
    CHILD_STAT_TERM = 10,
};

int GmTipSkillProc(const FrameMsgHdr *hdr, void *msgData, void *result);
