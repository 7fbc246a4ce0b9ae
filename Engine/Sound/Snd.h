// Sounds. This layer plays nothing yet: it keeps a log of the calls for tests, and a sound reports
// playing until it is stopped or until a duration the test gives runs out on TimeGetMs. The engine's
// life cycle and settings only log their calls (the start-up's ones also as a debug log line).
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

DECLARE_HANDLE(HSound);
struct OsWindowTag;
typedef OsWindowTag *HWND;

constexpr u32 SND_KEY = HandleKey("snd ");

HSound SndPlay(const char16_t *fileName, u32 flags);
HSound SndPlay3d(const char16_t *filePath, u32 flags, const Coord3f *position, float distance);
BOOL SndIsPlaying(HSound sound);
// Seconds the sound has played; 0 once it ended.
float SndGetTime(HSound sound);
// FALSE once the sound no longer plays.
BOOL SndSetPosition(HSound sound, const Coord3f *position);
void SndSetScriptVariable(HSound sound, u32 key, u32 value);
// Lets the sound play to its end without its handle: fire and forget, the handle closed after.
void SndDetach(HSound sound);
void SndSetHandleVolume(HSound sound, float volume);
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);
void SndSetListener(const Coord3f *position, const Coord3f *direction);
void SndUpdate();

// Sound types (the low bits of a play's flags) and their volumes.
constexpr unsigned SND_NUM_TYPES = 5;
float SndGetVolume(unsigned type);
void SndSetVolume(unsigned type, float volume);
// Scales a type's volume towards scale (0..1) over timeMs (0: at once).
void SndSetTypeScale(unsigned type, float scale, u32 timeMs);
// Variables and callbacks of the sound scripts, by hashed key.
void SndSetVariable(u32 key, int value);
typedef void (*SndCallbackFunc)(void *param);
void SndRegisterCallback(SndCallbackFunc func, u32 key, void *param);
void SndUnregisterCallback(u32 key);
// The music scripts play by mode (0 none, 2 combat); the parameter goes to the mode's script.
void SndSetMusicMode(u32 mode, u32 parameter);
u32 SndGetMusicMode();
// The sound device preference: 0 no sound, 1 plain, 2 full (the stand-in's default).
u32 SndGetDeviceType();

// ---- engine life cycle and settings -------------------------------------------------------------
// Output device preference for the next start: 0 automatic, 1 software mixer, 2 direct, 3 mute,
// 4 none.
void SndSetDeviceType(u32 type);
// The game window the devices use (NULL: none).
void SndSetWindow(HWND window);
// Archive pseudo-paths of the category and environment files.
void SndLoadCategories(const char16_t *path);
void SndLoadEnvironments(const char16_t *path);
// Seed 0 draws one.
void SndInitialize(u32 seed);
void SndShutdown();
void SndSetActive(BOOL active);
// Quality level 0..4.
void SndSetQuality(int level);
void SndSetHardware3d(BOOL on);
void SndSetOptimizeStereo(BOOL on);
void SndSetEax(int eax);
// Keep playing while the application is inactive.
void SndSetGlobalFocus(BOOL on);
// Scale 0..1 of all five volume groups.
void SndSetMasterScale(float scale);
void SndSetMusicRegion(int region);

// ---- for tests ----------------------------------------------------------------------------------

// One line per call, such as "SndPlay3d(a.wav, 0x811, 1 2 3, 500)".
std::vector<std::string> SndTakeLog();
// Sounds played from now on stop durationMs after they start (0: they play until stopped).
void SndSetDurationForTest(u32 durationMs);
// Plays fail (NULL) while set.
void SndSetFailForTest(BOOL fail);
// Runs the callback registered under key as a sound script would; FALSE when none is.
BOOL SndRunCallbackForTest(u32 key);
void SndSetDeviceTypeForTest(u32 type);
// Clears the log, the settings and the playing sounds.
void SndResetForTest();
