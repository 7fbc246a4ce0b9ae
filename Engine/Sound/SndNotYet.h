// The steps the engine front runs in the sound objects, the data cache, the script interpreter, the
// music and the environments. Until those modules are built these answer neutrally (nothing
// playing, nothing cached) and log their first call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndSound.h"

// ---- script interpreter ----
void SndScriptSeed(u32 seed);
void SndScriptRunDue();
// The code object of a script file (chunk file of type 8); NULL when it cannot be built.
HSndScriptCode SndScriptCodeLoad(const char16_t *path, HRiff riff);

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
