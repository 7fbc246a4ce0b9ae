// The steps the engine front runs in the sound objects, the data cache, the script interpreter, the
// decode thread and music. Until those modules are built these answer neutrally
// (nothing playing, nothing cached, the decode thread starts) and log their first call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"

// ---- script interpreter ----
void SndScriptSeed(u32 seed);
void SndScriptRunDue();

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

