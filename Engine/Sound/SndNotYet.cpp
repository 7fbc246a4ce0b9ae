/*
 * Answers the calls into the sound-script interpreter without running anything. The functions
 * ignore their arguments, log their first call at debug level and return null, zero or nothing.
 * Loading code and creating a context both yield null, so callers must go on without a script. The
 * only state is one logged flag inside each function; being static, it starts out false.
 */
#include "Engine/Sound/SndNotYet.h"

#include "Base/Rtl/Log.h"

namespace {
// Each step logs its first call only: most run every frame.
#define NOT_YET()                                                                 \
    do {                                                                          \
        static bool s_logged;                                                     \
        if (!s_logged) {                                                          \
            s_logged = true;                                                      \
            LogMsg(LOG_TYPE_DEBUG, "Sound: %s is not built yet", __func__);       \
        }                                                                         \
    } while (0)
}  // namespace

void SndScriptSeed(u32) { NOT_YET(); }
void SndScriptRunDue() { NOT_YET(); }
// No script code yet: the cache makes the entry invalid.
HSndScriptCode SndScriptCodeLoad(const char16_t *, HRiff) { NOT_YET(); return nullptr; }
HSndScriptContext SndScriptContextCreate(HSndScriptCode, ISound *) { NOT_YET(); return nullptr; }
void SndScriptContextStop(HSndScriptContext, u32) { NOT_YET(); }
void SndScriptContextClose(HSndScriptContext) { NOT_YET(); }
void SndScriptReset(HSndScriptContext) { NOT_YET(); }
void SndScriptSetVariable(HSndScriptContext, u32, int) { NOT_YET(); }
void SndScriptSetPosition(HSndScriptContext, const Coord3f *) { NOT_YET(); }
void SndScriptSetVolume(HSndScriptContext, int) { NOT_YET(); }
// Zero is also what a script without audible children reports.
float SndScriptGetLevel(HSndScriptContext) { NOT_YET(); return 0.0f; }
