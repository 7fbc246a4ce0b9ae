// Environments: the listener's room reverberation, mixed from the environment file's presets by
// the scripted sounds that select one, and each sound's effects send and occlusion, found by a
// line-of-sight test against the map. Every value is computed whatever the device; devices
// without environment effects ignore them. Interactive thread only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Sound/SndDevice.h"

class ISound;

// The listener environment: 23 values of 32 bits, in this order (also the order of the file's
// keys). Millibels are int; times in seconds.
struct SndEnvironment {
    int room;
    int roomHF;
    int roomLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};
static_assert(sizeof(SndEnvironment) == 23 * 4);

// A sound's environment values: twelve of 32 bits, held by each sound object.
struct SndSoundEnvironment {
    int direct = 0;
    int directHF = 0;
    int room = 0;                  // the category's effects level
    int roomHF = 0;                // likewise
    float roomRolloffFactor = 0.0f;
    int obstruction = 0;
    float unused = 1.5f;           // not read by the devices
    float obstructionLFRatio = 0.25f;
    int occlusion = 0;             // from the occlusion factor
    float occlusionLFRatio = 0.25f;
    int exclusion = 0;
    float exclusionLFRatio = 1.0f;
};
static_assert(sizeof(SndSoundEnvironment) == 12 * 4);

// What each sound object keeps for its environment: its values, the occlusion target and the
// engine time of its next occlusion test. The time is kept in milliseconds, compared by signed
// difference: the engine clock starts near its wrap, where seconds in a float lose their
// fractions and would stop the tests at the wrap.
struct SndSoundEnvState {
    SndSoundEnvironment values;
    float occlusionTarget = 1.0f;
    u32 nextTestMs = 0;
    BOOL tested = FALSE;  // set by the first test
};

// ---- the environment file and the listener ---------------------------------------------------------
// Reads the environment file (a disk path or an archive pseudo-path): each named section, in file
// order, is one environment, numbered from 0; missing keys take their defaults and values outside
// a key's range are held to it (logged). Replaces the table read before. FALSE (logged) when the
// file cannot be read or holds no section. Also puts the environment fader back to 1 at once.
BOOL SndLoadEnvironments(const char16_t *path);
// The environments sound scripts can select.
unsigned SndGetEnvironmentCount();
const SndEnvironment *SndGetEnvironmentEntry(unsigned number);
// Frees the table (engine shutdown).
void SndClearEnvironments();
// The listener gets the default environment with no room (-10000 mB), passed to the device.
void SndEnvironmentsOff();
// The current listener environment.
const SndEnvironment *SndGetListenerEnvironment();
// Fades the environments' level (it bounds every sound's occlusion) to scale 0..1 over fadeMs.
// Scripts pass it on unchecked: a scale outside 0..1 is held to it (logged).
void SndSetEnvironmentScale(float scale, u32 fadeMs);
// The listener mix of the 3-D pass: up to four sounds from the head of the environment list each
// add their environment, weighted by the linear value of their handle volume. A number at or
// beyond the table's end adds nothing. A changed result goes to the device when the EAX option
// is on. Nothing happens while the table or the list is empty.
void SndUpdateListenerEnvironment();

// ---- the environment list ---------------------------------------------------------------------------
// The script step runner adds a scripted sound once its script selects an environment (again to
// change the number); a sound leaves the list before it is deleted. New sounds join at the tail.
void SndEnvListSet(ISound *sound, unsigned environment);
void SndEnvListRemove(ISound *sound);
void SndEnvListClear();

// ---- per sound -----------------------------------------------------------------------------------
// The map's queries occlusion uses; the map fills them when it registers. Without them no sound
// is occluded.
typedef BOOL (*SndMapIsCreatedFunc)();
typedef BOOL (*SndMapLineOfSightFunc)(const Coord3f *from, const Coord3f *to, u32 flags,
                                      float *distance, float radius);
void SndSetMapQueries(SndMapIsCreatedFunc isCreated, SndMapLineOfSightFunc lineOfSight);

// The start of the engine's per-update pass over the voiced sounds: advances the environment
// fader and resets the frame's count of occlusion tests. The front calls it before
// SndObjectsUpdateEnvironments.
void SndEnvBeginSoundPass();
// A sound's environment: sound objects call it when a 3-D sound starts or gets a voice again and
// in the per-update pass for every voiced sound with a voice. Sets the effects send from the
// category's effects level (mB), runs the occlusion test when due (at most three a frame beside
// each sound's first, at quality 3 and 4, beyond 240 units, with a map and the EAX option on),
// moves the occlusion towards its target by at most 0.5 a second, and passes the twelve values,
// held to their ranges, to the device for voice (nothing is passed without one). distanceSq is
// the squared distance from the listener to position.
void SndUpdateSoundEnvironment(SndSoundEnvState *state, const Coord3f *position, float distanceSq,
                               int effects, DevSound voice);

// Occlusion tests run in the current frame.
unsigned SndGetOcclusionTestsForTest();
// The table, the list, the listener, the fader and the map queries back to the start's.
void SndEnvResetForTest();
