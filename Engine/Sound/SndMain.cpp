// The front of the engine: its state, start and stop, the choice of output device, the settings,
// script variables and callbacks, and the frame update that drives the other sound modules in a
// fixed order. Everything here runs on the interactive thread.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/Os/Exe.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"

namespace {

constexpr int NUM_QUALITY_LEVELS = 5;
constexpr int DEFAULT_QUALITY = 2;
// The longest step that time-based changes see: after a stall of two seconds the elapsed time
// still reads 200 ms, so the headroom cannot jump.
constexpr u32 MAX_ELAPSED_MS = 200;
// 3-D mode 0 needs this many hardware 2-D channels; mode 1 plans with as many voices.
constexpr u32 HARDWARE_2D_CHANNELS = 28;

// One row for each quality level. SetQuality copies a row into the state, and VOICE_TABLE is
// indexed by the same level, so both tables must keep the same length and order.
const SndQualitySettings QUALITY_TABLE[NUM_QUALITY_LEVELS] = {
    {6, 80, 200, 100, 4, 1296, 0.9702957f},
    {8, 60, 150, 50, 6, 900, 0.9743701f},
    {10, 40, 100, 0, 8, 576, 0.9781476f},
    {12, 30, 50, 0, 10, 324, 0.9816272f},
    {14, 20, 25, 0, 12, 144, 0.9848077f},
};
const u32 VOICE_TABLE[NUM_QUALITY_LEVELS] = {28, 36, 44, 60, 92};

const Coord3f LISTENER_FORWARD = {0, 1, 0};

struct Callback {
    SndCallbackFunc func;
    void *param;
};

// Everything the engine remembers between calls, held in one object so that it can be reset by
// assigning a fresh one. The defaults describe an engine that was never started: null device,
// software 3-D (mode 2) and the middle quality.
struct SndState {
    ISndDevice *device = SndGetNullDevice();
    int preference = 0;
    void *window = nullptr;
    int quality = DEFAULT_QUALITY;
    SndQualitySettings settings = QUALITY_TABLE[DEFAULT_QUALITY];
    int mode3d = 2;
    unsigned voiceBudget = 32;
    BOOL hardware3d = FALSE;
    int eax = 0;
    BOOL globalFocus = FALSE;
    BOOL optimizeStereo = FALSE;
    BOOL active = TRUE;
    Coord3f listenerPos = {0, 0, 0};
    Coord3f listenerForward = LISTENER_FORWARD;
    // Set by every SetListener, even when the move is too small to be stored, and cleared by the
    // 3-D pass of SndUpdate.
    bool listenerMoved = false;
    float maxDistanceSq = 0;
    float maxScaleSq = 0;
    bool update3d = false;
    float headroom = 1.0f;
    bool clockStarted = false;
    u32 nowMs = 0;
    u32 elapsedMs = 0;
    u32 prevUpdateMs = 0;
    u32 last3dMs = 0;
    u32 lastFaderMs = 0;
    std::unordered_map<u32, int> variables;
    std::unordered_multimap<u32, Callback> callbacks;
    int deviceStatus = SND_DEVICE_STATUS_UNKNOWN;
};

// Never deleted, so the state is still there for static objects that are destroyed at exit.
SndState &s_snd = *new SndState;

bool IsNull(const ISndDevice *device) {
    return device == SndGetNullDevice();
}

void ReadClock() {
    s_snd.nowMs = ExeTimeGetMs();
}

// Must run again whenever the mode, the quality or the device changes. Mode 0 takes the smaller of
// the device's channels and the table value: 32 channels at quality 2 give min(32, 44) = 32. Mode
// 1 ignores the quality and takes 28.
void RecomputeBudget() {
    const u32 voices = VOICE_TABLE[s_snd.quality];
    switch (s_snd.mode3d) {
    case 0:
        s_snd.voiceBudget = std::min(s_snd.device->Get3dChannels(), voices);
        break;
    case 1:
        s_snd.voiceBudget = HARDWARE_2D_CHANNELS;
        break;
    default:
        s_snd.voiceBudget = voices;
        break;
    }
}

// Modes 0 and 1 are told apart by the device's 2-D channels, which is why Open calls this again
// after Initialize. Without hardware 3-D the mode is 2 and EAX is switched off with it.
void RecomputeMode() {
    if (!s_snd.hardware3d) {
        s_snd.mode3d = 2;
        s_snd.eax = 0;
        SndEnvironmentsOff();
    } else {
        s_snd.mode3d = s_snd.device->Get2dChannels() >= HARDWARE_2D_CHANNELS ? 0 : 1;
    }
    RecomputeBudget();
}

void SetVariable(u32 key, int value) {
    s_snd.variables[key] = value;
    if (key == SND_VAR_MUSIC_MODE)
        SndMusicRequestMode(value);
    else if (key == SND_VAR_MUSIC_REGION)
        SndMusicRequestRegion(value);
}

// The new position is compared with the stored one, not with that of the previous call, so slow
// movement adds up until it crosses a threshold. The move threshold is a squared distance: a value
// of 576 would ignore moves of up to 24 units. The turn threshold is a cosine, which requires
// forward vectors of length one.
void SetListener(const Coord3f *position, const Coord3f *forward) {
    s_snd.listenerMoved = true;
    const Coord3f &pos = s_snd.listenerPos, &fwd = s_snd.listenerForward;
    const float dx = position->x - pos.x, dy = position->y - pos.y, dz = position->z - pos.z;
    const float distSq = dx * dx + dy * dy + dz * dz;
    const float cosine = forward->x * fwd.x + forward->y * fwd.y + forward->z * fwd.z;
    if (distSq > s_snd.settings.moveThreshold || std::fabs(cosine) < s_snd.settings.turnThreshold) {
        s_snd.listenerPos = *position;
        s_snd.listenerForward = *forward;
    }
}

// The limits are kept squared, so they can be compared with squared distances without a root. With
// the values Open passes, the maximum distance is 40 * 480 = 19200, stored as 368640000, and the
// squared scale is 1600.
void Set3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) {
    ASSERT(rolloff >= 0);
    ASSERT(rolloff <= 10);
    const float maxDistance = maxScale * defaultDistance;
    s_snd.maxDistanceSq = maxDistance * maxDistance;
    s_snd.maxScaleSq = maxScale * maxScale;
    s_snd.update3d = true;
    s_snd.device->Set3dParams(rolloff, minScale, maxScale, defaultDistance);
}

// Sounds and music go first, while the device and the decode thread still exist: a deleted track
// closes its decode task and releases its voice to the device. The cache can only be checked for
// zero bytes once it is shut down. deviceStatus is left alone, so callers set it after this
// returns.
void Shutdown() {
    s_snd.callbacks.clear();
    s_snd.variables.clear();
    SndObjectsDeleteAll();
    SndMusicShutdown();
    s_snd.device->ClearFailed();
    SndDecodeThreadStop();
    SndCacheShutdown();
    const u32 s_cacheBytes = SndCacheGetBytes();
    ASSERT(!s_cacheBytes);
    ASSERT(SndObjectsCheckListEmpty());
    s_snd.device->Shutdown();
    SndClearEnvironments();
    SndDeleteCategories();
    s_snd.device = SndGetNullDevice();
}

// Opens the chosen device and starts the decode thread; on failure the engine shuts down to the
// null device.
bool Open(ISndDevice *device, const char *initFailed, const char *decodeFailed) {
    // Stored before Initialize because Shutdown works on s_snd.device and has to undo a start that
    // failed half way.
    s_snd.device = device;
    device->SetForceStereo(s_snd.optimizeStereo);
    if (!device->Initialize()) {
        LogMsg(LOG_TYPE_ERROR, "%s", initFailed);
        Shutdown();
        // Shutdown has already put the null device into the state, so the reason for the failure
        // is asked of the parameter.
        s_snd.deviceStatus = device->GetInitFailure() == SND_DEVICE_STATUS_BUSY
                                 ? SND_DEVICE_STATUS_BUSY
                                 : SND_DEVICE_STATUS_NOT_FOUND;
        return false;
    }
    if (!SndDecodeThreadStart()) {
        LogMsg(LOG_TYPE_ERROR, "%s", decodeFailed);
        Shutdown();
        s_snd.deviceStatus = SND_DEVICE_STATUS_UNKNOWN;
        return false;
    }
    // The mute device plays nothing by choice.
    s_snd.deviceStatus = device == SndGetDeviceObject(SND_DEVICE_MUTE) ? SND_DEVICE_STATUS_DISABLED
                                                                         : SND_DEVICE_STATUS_READY;
    RecomputeMode();
    Set3dParams(1.5f, 0.3f, 40.0f, 480.0f);
    // Even if the stored position is the origin already, this call marks the listener as moved.
    // Together with update3d that makes the first SndUpdate run its 3-D pass whatever the device.
    const Coord3f origin = {0, 0, 0};
    SetListener(&origin, &LISTENER_FORWARD);
    s_snd.update3d = true;
    return true;
}

// Preference 0 follows the 3-D mode: FMOD for software, DirectSound for hardware. Preference 4
// does not get here, as SndInitialize returns before; other unlisted values keep the present
// device.
ISndDevice *ChooseForStart() {
    switch (s_snd.preference) {
    case 0:
        return SndGetDeviceObject(s_snd.mode3d == 2 ? SND_DEVICE_FMOD : SND_DEVICE_DSOUND);
    case 1:
        return SndGetDeviceObject(SND_DEVICE_FMOD);
    case 2:
        return SndGetDeviceObject(SND_DEVICE_DSOUND);
    case 3:
        return SndGetDeviceObject(SND_DEVICE_MUTE);
    default:
        return s_snd.device;
    }
}

// A change of an option the device is opened with re-creates it.
void Reinitialize() {
    // Unlike Shutdown, this keeps the callbacks, variables, environments and categories, and only
    // flushes the samples of the cache. Sounds and music are lost. If the new device fails to
    // open, Open runs the full Shutdown and the rest goes too.
    SndObjectsResetScripts();
    SndObjectsDeleteAll();
    SndMusicShutdown();
    s_snd.device->ClearFailed();
    SndDecodeThreadStop();
    SndCacheFlushSamples();
    s_snd.device->Shutdown();
    ISndDevice *device;
    if (s_snd.preference == 3)
        device = SndGetDeviceObject(SND_DEVICE_MUTE);  // "mute" never turns into audible output
    else if (s_snd.preference == 2 || s_snd.mode3d != 2)
        device = SndGetDeviceObject(SND_DEVICE_DSOUND);
    else
        device = SndGetDeviceObject(SND_DEVICE_FMOD);
    Open(device, "Sound failed to re-initialize", "Sound decode thread failed to re-initialize");
}

// Both sides are reduced to true or false first, so 1 and 5 count as the same setting. The mode is
// recomputed before Reinitialize, which picks the device by it. With the null device nothing is
// reopened and the setting waits for the next start.
void SetHardware3d(BOOL on) {
    const BOOL changed = (on != FALSE) != (s_snd.hardware3d != FALSE);
    s_snd.hardware3d = on ? TRUE : FALSE;
    RecomputeMode();
    if (changed && !IsNull(s_snd.device))
        Reinitialize();
}

// The device learns of this option only through SetForceStereo in Open, ahead of Initialize, so a
// running device has to be opened again.
void SetOptimizeStereo(BOOL on) {
    const BOOL changed = (on != FALSE) != (s_snd.optimizeStereo != FALSE);
    s_snd.optimizeStereo = on ? TRUE : FALSE;
    RecomputeMode();
    if (changed && !IsNull(s_snd.device))
        Reinitialize();
}

void SetEax(int eax) {
    s_snd.eax = eax;
    if (!eax)
        SndEnvironmentsOff();
}

// Out-of-range levels are clamped, so 9 becomes 4. Settings and voice budget change at once,
// without reopening the device.
void SetQuality(int level) {
    level = std::clamp(level, 0, NUM_QUALITY_LEVELS - 1);
    if (level == s_snd.quality)
        return;
    s_snd.quality = level;
    s_snd.settings = QUALITY_TABLE[level];
    RecomputeBudget();
}

// The unsigned subtraction read as signed survives the wrap of the millisecond clock: from
// 0xFFFFFFF0 to 0x10 is 32 ms. A start time slightly ahead of now gives a negative value and is
// not due.
bool Due(u32 sinceMs, u32 intervalMs) {
    return (int)(s_snd.nowMs - sinceMs) >= (int)intervalMs;
}

// Moves the headroom towards the free share of the voice budget, counting sounds that do not
// stream. A budget of zero counts as full load. Nothing moves while the gap is within 0.1, so
// small changes of load do not make it waver.
void UpdateHeadroom() {
    const float load =
        s_snd.voiceBudget ? std::clamp((float)SndGetStat(0) / (float)s_snd.voiceBudget, 0.0f, 1.0f)
                          : 1.0f;
    const float target = 1.0f - load;
    const float seconds = (float)s_snd.elapsedMs / 1000.0f;
    float &factor = s_snd.headroom;
    // Recovery is slow and reduction fast. A gap above 0.1 always exceeds 0.03, so the rise is a
    // flat 0.03 per second. For the fall, 33 sounds on a budget of 44 give a target of 0.25; from
    // 1.0 the gap of 0.75 is capped at 0.5 per second, and a 20 ms frame takes off 0.01.
    if (target > factor + 0.1f)
        factor += std::min(target - factor, 0.03f) * seconds;
    else if (target < factor - 0.1f)
        factor -= std::min(factor - target, 0.5f) * seconds;
    factor = std::clamp(factor, 0.0f, 1.0f);
    SndUpdateCategoryLimits();
}

}  // namespace

// ---- name keys ------------------------------------------------------------------------------------

u32 SndNameKey(const char *name) {
    // Digits of a to z; some letters share a digit.
    static const u8 DIGITS[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                  12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    // The key is a base-23 number with the first letter as the lowest digit, added to a fixed
    // base. For "cab" that is 2 * 1 + 0 * 23 + 1 * 529 = 531, giving 0x30000213. Up to seven
    // letters fit in 32 bits; longer names wrap around.
    u32 number = 0, weight = 1;
    for (; *name; ++name) {
        // Skipped characters, capitals included, do not advance the weight, so "a_b" and "ab" have
        // the same key.
        if (*name < 'a' || *name > 'z')
            continue;
        number += DIGITS[*name - 'a'] * weight;
        weight *= 23;
    }
    return 0x30000000u + number;
}

// ---- engine getters -------------------------------------------------------------------------------

ISndDevice *SndGetDevice() {
    return s_snd.device;
}

u32 SndGetTimeMs() {
    return s_snd.nowMs;
}

float SndGetTimeSeconds() {
    return (float)s_snd.nowMs / 1000.0f;
}

u32 SndGetElapsedMs() {
    return s_snd.elapsedMs;
}

float SndGetElapsedSeconds() {
    return (float)s_snd.elapsedMs / 1000.0f;
}

const Coord3f *SndGetListenerPosition() {
    return &s_snd.listenerPos;
}

int SndGet3dMode() {
    return s_snd.mode3d;
}

unsigned SndGetVoiceBudget() {
    return s_snd.voiceBudget;
}

// The pointer stays valid, but SetQuality overwrites the settings behind it.
const SndQualitySettings *SndGetQualitySettings() {
    return &s_snd.settings;
}

float SndGetMaxDistanceSq() {
    return s_snd.maxDistanceSq;
}

float SndGetMaxScaleSq() {
    return s_snd.maxScaleSq;
}

float SndGetHeadroom() {
    return s_snd.headroom;
}

BOOL SndIsActive() {
    return s_snd.active;
}

BOOL SndIsNullDevice() {
    return IsNull(s_snd.device) ? TRUE : FALSE;
}

// Only raises the flag. Unless FMOD is the device, the pass also waits until SetListener has been
// called since the last one.
void SndRequest3dUpdate() {
    s_snd.update3d = true;
}

void SndRegister() {
    SndSetDeviceObject(SND_DEVICE_MUTE, SndGetMuteDevice());
    SndSetDeviceObject(SND_DEVICE_NULL, SndGetNullDevice());
}

// ---- life cycle -----------------------------------------------------------------------------------

void SndSetDeviceType(int preference) {
    SndRecordStartup("SndSetDeviceType(%d)", preference);
    s_snd.preference = preference;
}

int SndGetDeviceType() {
    return s_snd.preference;
}

void SndSetDeviceTypeForTest(int preference) {
    s_snd.preference = preference;
}

void SndSetWindow(void *window) {
    SndRecord("SndSetWindow(%p)", window);
    s_snd.window = window;
}

void *SndGetWindow() {
    return s_snd.window;
}

void SndInitialize(u32 seed) {
    SndRecordStartup("SndInitialize(%u)", seed);
    // The clock is read first, since the steps below may ask for the engine time before any
    // SndUpdate has run.
    ReadClock();
    SetVariable(SND_VAR_START, 0);
    SndScriptSeed(seed ? seed : RandomGetUnsigned());
    SndCacheSetBudget();
    {
        CSndQuietLog quiet;
        for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
            SndSetTypeScale(type, 1.0f, 0);
    }
    // Preference 4 starts no device and no decode thread; the scripts are seeded and the cache
    // budget is set all the same.
    if (s_snd.preference == 4) {
        s_snd.deviceStatus = SND_DEVICE_STATUS_DISABLED;
        return;
    }
    ISndDevice *device = ChooseForStart();
    if (!Open(device, "Sound failed to init", "Sound decode thread failed to init"))
        return;
    OsSetSoundDeviceInfo(device->GetDeviceName(), device->GetVendorName(), device->Get2dChannels(),
                         device->Get3dChannels(), device->GetEaxVersion());
    SetVariable(SND_VAR_MUSIC_MODE, 0);
    SetVariable(SND_VAR_MUSIC_PARAM, 0);
    SetVariable(SND_VAR_MUSIC_REGION, 0);
}

void SndShutdown() {
    SndRecordStartup("SndShutdown()");
    Shutdown();
    s_snd.deviceStatus = SND_DEVICE_STATUS_UNKNOWN;
}

// A device that failed since the last update is reported here at once, before SndUpdate gets to
// shut it down.
int SndGetDeviceStatus() {
    if (s_snd.deviceStatus == SND_DEVICE_STATUS_READY && s_snd.device->HasFailed())
        return SND_DEVICE_STATUS_NOT_FOUND;
    return s_snd.deviceStatus;
}

void SndRestoreDefaults() {
    SndRecord("SndRestoreDefaults()");
    s_snd.globalFocus = FALSE;
    // The internal setters are used so that these changes are not recorded as calls of their own.
    // This and the stereo option may each reopen the device if their value changes.
    SetHardware3d(FALSE);
    SetEax(0);
    SetQuality(DEFAULT_QUALITY);
    SetOptimizeStereo(FALSE);
    CSndQuietLog quiet;
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, 0.8f);
}

// ---- settings -------------------------------------------------------------------------------------

void SndSetQuality(int level) {
    SndRecord("SndSetQuality(%d)", level);
    SetQuality(level);
}

int SndGetQuality() {
    return s_snd.quality;
}

void SndSetHardware3d(BOOL on) {
    SndRecord("SndSetHardware3d(%d)", on);
    SetHardware3d(on);
}

BOOL SndGetHardware3d() {
    return s_snd.hardware3d;
}

void SndSetOptimizeStereo(BOOL on) {
    SndRecord("SndSetOptimizeStereo(%d)", on);
    SetOptimizeStereo(on);
}

BOOL SndGetOptimizeStereo() {
    return s_snd.optimizeStereo;
}

void SndSetEax(int eax) {
    SndRecord("SndSetEax(%d)", eax);
    SetEax(eax);
}

int SndGetEax() {
    return s_snd.eax;
}

void SndSetGlobalFocus(BOOL on) {
    SndRecord("SndSetGlobalFocus(%d)", on);
    s_snd.globalFocus = on ? TRUE : FALSE;
}

BOOL SndGetGlobalFocus() {
    return s_snd.globalFocus;
}

void SndSetActive(BOOL active) {
    SndRecordStartup("SndSetActive(%d)", active);
    s_snd.active = active ? TRUE : FALSE;
    SndObjectsApplyVolumes();
    SndMusicApplyVolume();
}

void SndSet3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) {
    SndRecord("SndSet3dParams(%g, %g, %g, %g)", rolloff, minScale, maxScale, defaultDistance);
    Set3dParams(rolloff, minScale, maxScale, defaultDistance);
}

void SndSetListener(const Coord3f *position, const Coord3f *forward) {
    SndRecord("SndSetListener(%g %g %g, %g %g %g)", position->x, position->y, position->z,
              forward->x, forward->y, forward->z);
    SetListener(position, forward);
}

BOOL SndDeviceHasEax() {
    return s_snd.device->GetEaxVersion() != 0 ? TRUE : FALSE;
}

BOOL SndDeviceHas3dChannels() {
    return s_snd.device->Get3dChannels() > 15 ? TRUE : FALSE;
}

u32 SndGetSpeakerConfig() {
    return s_snd.device->GetSpeakerConfig();
}

// Kind 0, the queued sounds that do not stream, is also the load that UpdateHeadroom measures.
// Unknown kinds give 0.
int SndGetStat(int kind) {
    switch (kind) {
    case 0:
        return SndObjectsGetQueued() - SndObjectsGetStreaming();
    case 1:
        return SndObjectsGetStreaming();
    case 2:
        return SndObjectsGetScripted();
    case 3:
        return (int)SndCacheGetBytes();
    case 4:
        return SndDecodeGetInFlight();
    default:
        return 0;
    }
}

// ---- frame update ---------------------------------------------------------------------------------

void SndUpdate() {
    ReadClock();
    // Without this the first elapsed time would be counted from zero and come out at the 200 ms
    // cap; now it is 0.
    if (!s_snd.clockStarted) {
        s_snd.clockStarted = true;
        s_snd.prevUpdateMs = s_snd.lastFaderMs = s_snd.nowMs;
    }
    s_snd.elapsedMs = std::min(s_snd.nowMs - s_snd.prevUpdateMs, MAX_ELAPSED_MS);

    SndDecodeCollect();
    SndObjectsEndFinished();
    SndCacheUpdate();
    SndScriptRunDue();

    // The interval raises the flag when it has run out. In software mode at quality 0 or 1 a
    // request made earlier than that is dropped, so the pass never runs more often than the
    // interval unless FMOD is the device.
    if (s_snd.mode3d == 2) {
        if (Due(s_snd.last3dMs, s_snd.settings.software3dIntervalMs))
            s_snd.update3d = true;
        else if (s_snd.quality <= 1)
            s_snd.update3d = false;
    } else if (Due(s_snd.last3dMs, s_snd.settings.hardware3dIntervalMs)) {
        s_snd.update3d = true;
    }

    // FMOD gets the listener on every update. Other devices wait until the pass is wanted and the
    // listener was set; a raised update3d otherwise stays up for a later frame.
    const bool fmod = s_snd.device == SndGetDeviceObject(SND_DEVICE_FMOD) && !IsNull(s_snd.device);
    if (fmod || (s_snd.update3d && s_snd.listenerMoved)) {
        s_snd.device->UpdateListener(&s_snd.listenerPos.x, &s_snd.listenerForward.x);
        SndUpdateListenerEnvironment();
        SndObjectsAllocateVoices();
        s_snd.update3d = false;
        s_snd.listenerMoved = false;
        s_snd.last3dMs = s_snd.nowMs;
    }

    SndObjectsUpdateEnvelopes();
    SndEnvBeginSoundPass();
    SndObjectsUpdateEnvironments();
    SndMusicUpdate();

    if (Due(s_snd.lastFaderMs, s_snd.settings.faderIntervalMs)) {
        SndUpdateFaders(s_snd.nowMs);
        s_snd.lastFaderMs = s_snd.nowMs;
    }

    SndCacheTrim();
    UpdateHeadroom();

    s_snd.device->Update();
    // Checked last, so no module runs in this frame after its sounds and device have been taken
    // away.
    if (s_snd.device->HasFailed()) {
        LogMsg(LOG_TYPE_ERROR, "A serious sound error occurred, turning off sound.");
        Shutdown();
        s_snd.deviceStatus = SND_DEVICE_STATUS_NOT_FOUND;
    }
    s_snd.prevUpdateMs = s_snd.nowMs;
}

// ---- script variables and callbacks ---------------------------------------------------------------

void SndSetVariable(u32 key, int value) {
    SndRecord("SndSetVariable(%#x, %d)", key, value);
    // The start-up's variables are followed in the debug log.
    LogMsg(LOG_TYPE_DEBUG, "SndSetVariable(%u, %d)", key, value);
    SetVariable(key, value);
}

int SndGetVariable(u32 key) {
    auto it = s_snd.variables.find(key);
    return it != s_snd.variables.end() ? it->second : 0;
}

void SndSetMusicMode(int mode, int parameter) {
    SndRecord("SndSetMusicMode(%d, %d)", mode, parameter);
    SndMusicRequestMode(mode);
    SetVariable(SND_VAR_MUSIC_MODE, mode);
    SetVariable(SND_VAR_MUSIC_PARAM, parameter);
}

int SndGetMusicMode() {
    return SndGetVariable(SND_VAR_MUSIC_MODE);
}

void SndSetMusicRegion(int region) {
    SndRecord("SndSetMusicRegion(%d)", region);
    SndMusicRequestRegion(region);
    SetVariable(SND_VAR_MUSIC_REGION, region);
}

// Several callbacks may share a key; a run calls one of them, and unregistering removes one. param
// is handed back as it came and is not owned.
void SndRegisterCallback(SndCallbackFunc func, u32 key, void *param) {
    ASSERT(func);
    SndRecord("SndRegisterCallback(%#x)", key);
    s_snd.callbacks.emplace(key, Callback{func, param});
}

void SndUnregisterCallback(u32 key) {
    auto it = s_snd.callbacks.find(key);
    if (it == s_snd.callbacks.end())
        return;
    SndRecord("SndUnregisterCallback(%#x)", key);
    s_snd.callbacks.erase(it);
}

void SndCallCallback(u32 key) {
    SndRunCallbackForTest(key);
}

BOOL SndRunCallbackForTest(u32 key) {
    auto it = s_snd.callbacks.find(key);
    if (it == s_snd.callbacks.end())
        return FALSE;
    // Copied before the call, because the callback may unregister itself and so invalidate the
    // iterator. It stays registered after a run.
    const Callback callback = it->second;
    callback.func(callback.param);
    return TRUE;
}

// ---- for tests ------------------------------------------------------------------------------------

void SndSetHeadroomForTest(float factor) {
    s_snd.headroom = factor;
}

// Assigning in place keeps the address of the state, so pointers handed out by the getters remain
// valid.
void SndResetEngineForTest() {
    Shutdown();
    s_snd = SndState();
}
