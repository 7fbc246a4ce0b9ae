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

// A play makes no sound: its handle stays empty.
void SndCachePlay(const char16_t *, CSoundHandle *, u32, const SndPlayInfo *) { NOT_YET(); }
void SndCacheSetBudget() { NOT_YET(); }
u32 SndCacheGetBudget() { NOT_YET(); return 0; }
void SndCacheUpdate() { NOT_YET(); }
void SndCacheTrim() { NOT_YET(); }
void SndCacheFlushSamples() { NOT_YET(); }
void SndCacheShutdown() { NOT_YET(); }
u32 SndCacheGetBytes() { NOT_YET(); return 0; }
void SndCacheApplyGroupVolume(unsigned) { NOT_YET(); }

void SndScriptSeed(u32) { NOT_YET(); }
void SndScriptRunDue() { NOT_YET(); }

BOOL SndDecodeThreadStart() { NOT_YET(); return TRUE; }
void SndDecodeThreadStop() { NOT_YET(); }
void SndDecodeCollect() { NOT_YET(); }
BOOL SndShouldStream(const void *, u32, u32) { NOT_YET(); return FALSE; }
HDecodeTask SndDecodeTaskCreate(HFile, const void *, u32, u32, CSndFilter *) { NOT_YET(); return nullptr; }
HDecodeTask SndDecodeTaskCreatePlugin(void *) { NOT_YET(); return nullptr; }
// A task that never was: ready at once, without a voice.
BOOL SndDecodeTaskPoll(HDecodeTask *task, DevSound *voice, u32 *bytes, WAVEFORMATEX *) {
    NOT_YET();
    *task = nullptr;
    *voice = nullptr;
    *bytes = 0;
    return TRUE;
}
void SndDecodeTaskSetCallback(HDecodeTask, SndDecodeDoneFunc func, void *param) {
    NOT_YET();
    func(param);
}
void SndFadeOut(DevSound, u32, int) { NOT_YET(); }
int SndDecodeGetInFlight() { NOT_YET(); return 0; }

void SndMusicUpdate() { NOT_YET(); }
void SndMusicStopAll(u32) { NOT_YET(); }
void SndMusicDeleteTracks() { NOT_YET(); }
void SndMusicShutdown() { NOT_YET(); }
void SndMusicApplyVolume() { NOT_YET(); }
void SndMusicApplyGroupVolume(unsigned) { NOT_YET(); }
void SndMusicRequestMode(int) { NOT_YET(); }
void SndMusicRequestRegion(int) { NOT_YET(); }

