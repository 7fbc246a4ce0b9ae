// The sound engine's api: every call of the rest of the program into sound goes through here. The
// engine runs on the interactive thread; it plays through the current output device (SndDevice.h),
// which is the null device before SndInitialize, after SndShutdown and when no device can be had,
// so every call is harmless at any time. Each call is also recorded for tests (SndTakeLog).
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndUtility.h"

DECLARE_HANDLE(HSound);

constexpr u32 SND_KEY = HandleKey("asnd");

// The key of a short ASCII name: lower-case letters only, as base-23 digits, the first the least
// significant, plus 0x30000000 (wrapping). Categories, script variables and callbacks use them.
u32 SndNameKey(const char *name);

// Keys the engine and the client use.
constexpr u32 SND_VAR_START = 0x30001F5E;        // 0 at each start
constexpr u32 SND_VAR_ASIO = 0x30027BEA;         // "asio": the mixer's low-latency output
constexpr u32 SND_VAR_WINMM = 0x30311CD0;        // "winmm": the mixer's plain output
constexpr u32 SND_VAR_FAST_BUFFER = 0x636FFF0F;  // "fastbuf"
constexpr u32 SND_VAR_MUSIC_MODE = 0x4DD95B92;
constexpr u32 SND_VAR_MUSIC_PARAM = 0x9735747C;
constexpr u32 SND_VAR_MUSIC_REGION = 0x9F0460BA;
constexpr u32 SND_CATEGORY_DEFAULT = 0xD2FA8D3F;

// ---- playing sounds ------------------------------------------------------------------------------
// fileName is an archive pseudo-path. NULL when the sound cannot be made; on the null device a
// handle without a sound is still returned.
HSound SndPlay(const char16_t *fileName, u32 flags);
// distance 0: the default distance.
HSound SndPlay3d(const char16_t *fileName, u32 flags, const Coord3f *position, float distance);
HSound SndCreate(const char16_t *fileName, const SndPlayInfo *info);
void SndStop(HSound sound, u32 fadeMs);
void SndStopAll(u32 fadeMs);
// Lets the sound play to its end without its handle: fire and forget, the handle closed after.
void SndDetach(HSound sound);
BOOL SndIsPlaying(HSound sound);
// Seconds the sound has played; 0 once it ended.
float SndGetTime(HSound sound);
// The current output level (lip sync).
float SndGetLevel(HSound sound);
// FALSE once the sound no longer plays.
BOOL SndSetPosition(HSound sound, const Coord3f *position);
// volume 0..1.
void SndSetHandleVolume(HSound sound, float volume);
void SndSetScriptVariable(HSound sound, u32 key, int value);

// ---- life cycle and settings ---------------------------------------------------------------------
// Output device preference for the next start: 0 automatic, 1 software mixer, 2 direct, 3 mute,
// 4 none.
void SndSetDeviceType(int preference);
int SndGetDeviceType();
// The game window the devices use (NULL: none).
void SndSetWindow(void *window);
void *SndGetWindow();
// Archive pseudo-path of the environment file (SndEnv.h); FALSE when none was read.
BOOL SndLoadEnvironments(const char16_t *path);
// Seed 0 draws one.
void SndInitialize(u32 seed);
void SndShutdown();
void SndRestoreDefaults();
// Level 0..4 (clamped).
void SndSetQuality(int level);
int SndGetQuality();
void SndSetHardware3d(BOOL on);
BOOL SndGetHardware3d();
void SndSetOptimizeStereo(BOOL on);
BOOL SndGetOptimizeStereo();
void SndSetEax(int eax);
int SndGetEax();
// Keep playing while the application is inactive.
void SndSetGlobalFocus(BOOL on);
BOOL SndGetGlobalFocus();
// The client application is active.
void SndSetActive(BOOL active);
// rolloff 0..10; the distances are scaled from the sound's distance or defaultDistance.
void SndSet3dParams(float rolloff, float minScale, float maxScale, float defaultDistance);
void SndSetListener(const Coord3f *position, const Coord3f *forward);
// SndDeviceStatus (SndDevice.h): what the device chosen at the last start or restart came to.
int SndGetDeviceStatus();
BOOL SndDeviceHasEax();
BOOL SndDeviceHas3dChannels();
u32 SndGetSpeakerConfig();
// 0 queued non-streaming sounds, 1 streaming sounds, 2 scripted sounds, 3 cached bytes, 4 whole-file
// decodes in flight; other kinds 0.
int SndGetStat(int kind);
// 0 no music plug-in installed, 1 installed but not loaded, 2 loaded, 3 playing (Artistry.h).
int SndGetMusicPluginState();
// Runs the engine's frame: called by the interface root's render tick and the map's update.
void SndUpdate();

// ---- script variables and callbacks --------------------------------------------------------------
void SndSetVariable(u32 key, int value);
// 0 when the key has none.
int SndGetVariable(u32 key);
// The music scripts play by mode (0 none, 2 combat); the parameter goes to the mode's script.
void SndSetMusicMode(int mode, int parameter);
int SndGetMusicMode();
void SndSetMusicRegion(int region);
typedef void (*SndCallbackFunc)(void *param);
void SndRegisterCallback(SndCallbackFunc func, u32 key, void *param);
void SndUnregisterCallback(u32 key);
void SndCallCallback(u32 key);

// ---- for tests -----------------------------------------------------------------------------------

// One line per call, such as "SndPlay3d(a.wav, 0x811, 1 2 3, 500)".
std::vector<std::string> SndTakeLog();
// On the null device, where plays make no sound, handles played from now on stop reporting playing
// durationMs after they start (0: once stopped). Elsewhere sounds end with their data.
void SndSetDurationForTest(u32 durationMs);
// Plays fail (NULL) while set.
void SndSetFailForTest(BOOL fail);
// Runs the callback registered under key as a sound script would; FALSE when none is.
BOOL SndRunCallbackForTest(u32 key);
// Sets the device preference without recording the call.
void SndSetDeviceTypeForTest(int preference);
// Shuts the engine down and clears the log, the settings, variables, callbacks and the playing
// sounds.
void SndResetForTest();
