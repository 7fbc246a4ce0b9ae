// The load screen's progress texts: the download state as a status line and the count of files
// still to come, rebuilt at most every 100 ms and only when the download layer's change token moved.
#pragma once

#include "Base/Os/OsTypes.h"

// Coded texts in scratch buffers: copy them before the next TextReleaseBuffers.
struct LdProgressTexts {
    const char16_t *status;
    const char16_t *filesLeft;
};
// state: the tracker's display state (0, 2 to 5); bytes and bytesPerSecond as the tracker counts
// them (a negative count shows as 0); filesLeft -1 when unknown.
LdProgressTexts LdProgressFormat(unsigned state, int bytes, int bytesPerSecond, int filesLeft);

struct LdProgressGate {
    u32 lastToken;
    u32 lastUpdateMs;
};
constexpr u32 LD_PROGRESS_INTERVAL_MS = 100;
// True (and the gate remembers both) when at least 100 ms passed since the last display and the
// token changed; wrap-safe.
bool LdProgressGatePass(LdProgressGate *gate, u32 nowMs, u32 token);
