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

void SndObjectsEndFinished() { NOT_YET(); }
void SndObjectsAllocateVoices() { NOT_YET(); }
void SndObjectsUpdateEnvelopes() { NOT_YET(); }
void SndObjectsUpdateEnvironments() { NOT_YET(); }
void SndObjectsResetScripts() { NOT_YET(); }
void SndObjectsStopAll(u32) { NOT_YET(); }
void SndObjectsDeleteAll() { NOT_YET(); }
void SndObjectsApplyVolumes() { NOT_YET(); }
int SndObjectsGetQueued() { NOT_YET(); return 0; }
int SndObjectsGetStreaming() { NOT_YET(); return 0; }
int SndObjectsGetScripted() { NOT_YET(); return 0; }
BOOL SndObjectsCheckListEmpty() { NOT_YET(); return TRUE; }

ISound *SndSoundCreate(ISndSource *, CSoundHandle *, u32, const SndPlayInfo *) { NOT_YET(); return nullptr; }

void SndScriptSeed(u32) { NOT_YET(); }
void SndScriptRunDue() { NOT_YET(); }
// No script code yet: the cache makes the entry invalid.
HSndScriptCode SndScriptCodeLoad(const char16_t *, HRiff) { NOT_YET(); return nullptr; }

void SndMusicUpdate() { NOT_YET(); }
void SndMusicStopAll(u32) { NOT_YET(); }
void SndMusicDeleteTracks() { NOT_YET(); }
void SndMusicShutdown() { NOT_YET(); }
void SndMusicApplyVolume() { NOT_YET(); }
void SndMusicApplyGroupVolume(unsigned) { NOT_YET(); }
void SndMusicRequestMode(int) { NOT_YET(); }
void SndMusicRequestRegion(int) { NOT_YET(); }
int SndMusicGetPluginState() { NOT_YET(); return 0; }

void SndEnvLoad(const char16_t *) { NOT_YET(); }
void SndEnvOff() { NOT_YET(); }
void SndEnvMixListener() { NOT_YET(); }
void SndEnvClear() { NOT_YET(); }
