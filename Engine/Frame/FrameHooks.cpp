// The hooks of the frame modules that come later: empty bodies, called in their places so that
// each module only fills its own.
#include "Engine/Frame/FramePriv.h"

std::vector<const char *> *g_frameHookTrace;

void FrameHookTraceForTest(std::vector<const char *> *trace) {
    g_frameHookTrace = trace;
}
