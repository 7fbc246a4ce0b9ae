// Loudness: millibels, the five volume groups with their user volumes and faders, the volume rule
// that gives each sound its device volume, and the sound categories read from the category file.
#pragma once

#include "Base/Os/OsTypes.h"

struct SndPlayInfo;

// Volume groups: the low four bits of a sound's flags.
constexpr unsigned SND_NUM_TYPES = 5;
constexpr unsigned SND_TYPE_BACKGROUND = 0;
constexpr unsigned SND_TYPE_EFFECT = 1;
constexpr unsigned SND_TYPE_UI = 2;
constexpr unsigned SND_TYPE_MUSIC = 3;
constexpr unsigned SND_TYPE_DIALOG = 4;

// Millibels: 0 full, -10000 silent.
constexpr int SND_MIN_VOLUME = -10000;
constexpr int SND_MAX_VOLUME = 0;
// volume 0..1; below 0.01 silent.
int SndLinearToMillibels(float volume);
float SndMillibelsToLinear(int millibels);

// A factor moving in a straight line to a target over a time (a volume group's, the environments').
struct SndFader {
    float scale = 1.0f;  // the master scale, carried by the millibels
    float startFactor = 1.0f;
    float targetFactor = 1.0f;
    // Where the fade stands now; a new fade starts here. The millibels carry the master scale,
    // so they cannot serve as the start without a jump whenever that scale is below 1.
    float factor = 1.0f;
    u32 startMs = 0;
    u32 endMs = 0;
    int millibels = 0;
    BOOL active = FALSE;
};
// Starts a fade from where the fader stands, at the engine time, to target (0..1) over timeMs.
void SndFaderStart(SndFader *fader, float target, u32 timeMs);
// Moves the factor to where the fade stands at nowMs (ending the fade once past) and sets the
// millibels.
void SndFaderAdvance(SndFader *fader, u32 nowMs);

// The user volume of a group, 0..1.
void SndSetVolume(unsigned type, float volume);
float SndGetVolume(unsigned type);
// Scales a group's volume towards scale (0..1) over timeMs (0: at the next fader pass).
void SndSetTypeScale(unsigned type, float scale, u32 timeMs);
// Scale 0..1 of all five groups, applied at the next fader pass.
void SndSetMasterScale(float scale);
// Fader and user volume of a group, in millibels.
int SndGetTypeVolume(unsigned type);
// The device volume of a sound, millibels.
int SndComputeVolume(const SndPlayInfo *info);
// The fader pass of the engine's frame: advances every active fader to nowMs and re-applies the
// volume of its group.
void SndUpdateFaders(u32 nowMs);

// A sound category: volume, effects send and voice range of the sounds that name it.
class ISndCategory {
public:
    virtual ~ISndCategory() = default;
    virtual int GetVolume() = 0;        // mB
    virtual int GetEffects() = 0;       // mB
    virtual int GetCurrentLimit() = 0;  // voices the category may use now
    virtual int GetNumPlaying() = 0;
    virtual void AddPlaying() = 0;
    virtual void RemovePlaying() = 0;
    virtual int GetSoundType() = 0;     // the volume group of sounds that name none
    virtual int Get3dMode() = 0;
    virtual int GetSolo() = 0;
    virtual int GetMute() = 0;
    virtual const char *GetName() = 0;
};

// The category file: a disk path or an archive pseudo-path; NULL or empty: none. A file that
// cannot be read, or holds no section, counts as none (logged): categories are then made on
// demand with 4 to 12 voices. Values the engine cannot carry are replaced, with a log line.
void SndLoadCategories(const char16_t *path);
// The category of key; an unknown key gives the default category.
ISndCategory *SndGetCategory(u32 key);
// The category of key, made with the defaults when missing.
ISndCategory *SndFindOrCreateCategory(u32 key);
// Moves every category's voice limit with the engine's headroom: muted categories, and those
// without Solo once any category plays solo, get none; the others a share of their MinSounds to
// MaxSounds range, taken only when it moves the limit by more than one voice.
void SndUpdateCategoryLimits();
// The same at a given headroom 0..1.
void SndUpdateCategoryLimitsAt(float headroom);
void SndDeleteCategories();

// Volumes, faders and categories back to the start's.
void SndUtilityResetForTest();
