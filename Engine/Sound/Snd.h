// Sounds. This layer plays nothing yet: it keeps a log of the calls for tests, and a sound reports
// playing until it is stopped or until a duration the test gives runs out on TimeGetMs.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

DECLARE_HANDLE(HSound);

constexpr u32 SND_KEY = HandleKey("snd ");

HSound SndPlay(const char16_t *fileName, u32 flags);
HSound SndPlay3d(const char16_t *filePath, u32 flags, const Coord3f *position, float distance);
BOOL SndIsPlaying(HSound sound);
// FALSE once the sound no longer plays.
BOOL SndSetPosition(HSound sound, const Coord3f *position);
void SndSetScriptVariable(HSound sound, u32 key, u32 value);
void SndSetHandleVolume(HSound sound, float volume);
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);
void SndSetListener(const Coord3f *position, const Coord3f *direction);
void SndUpdate();

// ---- for tests ----------------------------------------------------------------------------------

// One line per call, such as "SndPlay3d(a.wav, 0x811, 1 2 3, 500)".
std::vector<std::string> SndTakeLog();
// Sounds played from now on stop durationMs after they start (0: they play until stopped).
void SndSetDurationForTest(u32 durationMs);
// Plays fail (NULL) while set.
void SndSetFailForTest(BOOL fail);
// Clears the log, the settings and the playing sounds.
void SndResetForTest();
