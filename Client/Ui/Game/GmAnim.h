// The animation monitor: a developer window listing, for every monitored character agent, the
// animation sequence and the animation it plays. The game view makes it (child 0, "AnimMonitor")
// on the first UI_MSG_ANIM_MONITOR_SHOW and forwards that message to it; the window then follows
// the message itself, adding a row for a new agent and refreshing an agent's row, and drops an
// agent's row when its view goes (UI_MSG_AGENT_ANIMATION). It hides itself when it has no rows
// and on a close.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// UI_MSG_ANIM_MONITOR_SHOW's record; the texts are coded.
struct GmAnimMonitorRecord {
    u32 agentId;
    const char16_t *name;        // markup
    const char16_t *sequence;
    const char16_t *animation;
};

enum : u32 {
    GM_ANIM_CHILD_AGENT = 0,     // headers of the columns, and the cells of a row
    GM_ANIM_CHILD_NAME = 1,
    GM_ANIM_CHILD_SEQUENCE = 2,
    GM_ANIM_CHILD_ANIMATION = 3,
    GM_ANIM_CHILD_DECOR = 4,
    GM_ANIM_CHILD_VIEW = 5,      // its page lists the rows, item code the agent id
};
constexpr unsigned GM_ANIM_COLUMNS = 4;

int GmAnimProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmAnimRowProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The column's left edge and width for a width w.
void GmAnimColumn(unsigned column, float w, float *x, float *width);
