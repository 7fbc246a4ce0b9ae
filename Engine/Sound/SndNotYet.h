// The steps the engine front runs in the sound objects, the data cache, the script interpreter, the
// decode thread, music and the environments. Until those modules are built these answer neutrally
// (nothing playing, nothing cached, the decode thread starts) and log their first call.
#pragma once

#include "Base/Os/OsTypes.h"

// ---- sound objects ----
void SndObjectsEndFinished();
void SndObjectsAllocateVoices();
void SndObjectsUpdateEnvelopes();
void SndObjectsUpdateEnvironments();
void SndObjectsResetScripts();
void SndObjectsStopAll(u32 fadeMs);
void SndObjectsDeleteAll();
// Re-applies the volume of every sound of the voiced queue.
void SndObjectsApplyVolumes();
int SndObjectsGetQueued();
int SndObjectsGetStreaming();
int SndObjectsGetScripted();
BOOL SndObjectsCheckListEmpty();

// ---- data cache ----
void SndCacheSetBudget();
void SndCacheStep();
void SndCacheStepSecond();
// Releases the entries holding sample data; entries holding a script stay.
void SndCacheReleaseSamples();
void SndCacheShutdown();
u32 SndCacheGetBytes();
int SndCacheGetDecodesInFlight();
// Re-applies the volume of every sound of group type.
void SndCacheApplyGroupVolume(unsigned type);

// ---- script interpreter ----
void SndScriptSeed(u32 seed);
void SndScriptRunDue();

// ---- decode thread ----
BOOL SndDecodeStart();
void SndDecodeStop();
void SndDecodeCollect();

// ---- music ----
void SndMusicUpdate();
void SndMusicStopAll(u32 fadeMs);
void SndMusicDeleteTracks();
void SndMusicShutdown();
void SndMusicApplyVolume();
void SndMusicApplyGroupVolume(unsigned type);
// The plug-in request record.
void SndMusicRequestMode(int mode);
void SndMusicRequestRegion(int region);
int SndMusicGetPluginState();

// ---- environments ----
void SndEnvLoad(const char16_t *path);
void SndEnvOff();
void SndEnvMixListener();
void SndEnvClear();
