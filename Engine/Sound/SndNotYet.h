// The steps the engine front, the data cache and the sound objects run in the script interpreter.
// Until it is built these answer neutrally (no script) and log their first call.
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
// The running script of a scripted sound (NULL: none could be made).
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, ISound *sound);
void SndScriptContextStop(HSndScriptContext context, u32 fadeMs);
void SndScriptContextClose(HSndScriptContext context);
void SndScriptReset(HSndScriptContext context);
void SndScriptSetVariable(HSndScriptContext context, u32 key, int value);
void SndScriptSetPosition(HSndScriptContext context, const Coord3f *position);
void SndScriptSetVolume(HSndScriptContext context, int millibels);
// The first non-zero level among the script's child sounds.
float SndScriptGetLevel(HSndScriptContext context);
