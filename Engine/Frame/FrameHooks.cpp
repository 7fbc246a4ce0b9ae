// The hooks of the frame modules that come later: empty bodies, called in their places so that
// each module only fills its own.
#include "Engine/Frame/FramePriv.h"

namespace {

std::vector<const char *> *s_trace;

}  // namespace

void FrameHookTrace(const char *name) {
    if (s_trace)
        s_trace->push_back(name);
}

void FrameHookTraceForTest(std::vector<const char *> *trace) {
    s_trace = trace;
}
