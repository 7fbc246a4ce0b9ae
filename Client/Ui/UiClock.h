// The clock widget ("StClock") of the in-game display: one text line with the local time or the
// game server's, as the account preference "ClockMode" (40) chooses, in the user's clock format,
// refreshed every second and at once when the preference changes; hidden for any other mode.
#pragma once

#include "Engine/Frame/Frame.h"

enum : u32 {
    ST_CLOCK_CHILD_TEXT = 0,
    ST_CLOCK_TIMER = 0,
};
enum : u32 {
    ST_CLOCK_MODE_LOCAL = 1,
    ST_CLOCK_MODE_SERVER = 2,
};

// The widget's frame procedure (no create parameter).
int StClockProc(const FrameMsgHdr *hdr, void *msgData, void *result);
