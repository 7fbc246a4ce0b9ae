// Playing sounds: the handle callers hold (HSound, Snd.h), its object CSoundHandle, and the sound
// objects the cache makes for play requests. Decides which sounds get one of the device's voices
// and which stay virtual, ends finished sounds and drives envelopes. Interactive thread only.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndSource.h"

// The object of an HSound: the sound it controls, NULL once that ended, was stopped or detached.
// The last reference going deletes a looping or scripted sound; any other plays to its end.
class CSoundHandle : public CRefObj {
public:
    ~CSoundHandle() override;

    ISound *m_sound = nullptr;
    // On the null device no sound is made: the handle itself reports playing from m_nullStartMs
    // (TimeGetMs) for m_nullDurationMs (0: until stopped), while m_nullPlaying holds.
    bool m_nullPlaying = false;
    u32 m_nullStartMs = 0;
    u32 m_nullDurationMs = 0;
    u32 m_nullStopCount = 0;  // the null device's stop-all count when it began
};

// Appends a key to an envelope; FALSE (nothing appended) when timeMs is below the last key's.
// A first key after time 0 is preceded by a key of the same value at 0.
template <class T>
BOOL SndEnvelopeAddKey(SndEnvelope<T> *envelope, T value, u32 timeMs) {
    std::vector<SndEnvelopeKey<T>> &keys = envelope->keys;
    if (!keys.empty() && timeMs < keys.back().timeMs)
        return FALSE;
    if (keys.empty() && timeMs > 0)
        keys.push_back({value, 0});
    keys.push_back({value, timeMs});
    return TRUE;
}

// Evaluates an envelope stepMs further on. *done once its last key is reached; an empty envelope
// (nothing to follow) is done at once and leaves value alone.
template <class T>
T SndEnvelopeEvaluate(SndEnvelope<T> &envelope, u32 stepMs, T value, bool *done) {
    const std::vector<SndEnvelopeKey<T>> &keys = envelope.keys;
    if (keys.empty()) {
        *done = true;
        return value;
    }
    envelope.elapsedMs = envelope.elapsedMs + std::min(stepMs, ~0u - envelope.elapsedMs);
    const u32 time = envelope.elapsedMs;
    u32 &k = envelope.current;
    k = std::min<u32>(k, (u32)keys.size() - 1);
    while (k + 1 < keys.size() && time >= keys[k + 1].timeMs)
        ++k;
    *done = k + 1 == keys.size();
    if (*done || time <= keys[k].timeMs)
        return keys[k].value;
    const SndEnvelopeKey<T> &a = keys[k], &b = keys[k + 1];
    const u32 into = time - a.timeMs, span = b.timeMs - a.timeMs;
    if constexpr (std::is_integral_v<T>)
        return (T)(a.value + ((i64)b.value - a.value) * into / span);
    else
        return a.value + (b.value - a.value) * (T)into / (T)span;
}

// Makes a sound object on source for a play request (the cache's part of a play); flags are the
// play's adjusted flags. Registers with source and joins the voiced queue; not started yet.
ISound *SndSoundCreate(ISndSource *source, CSoundHandle *handle, u32 flags,
                       const SndPlayInfo *info);

// Engine milliseconds since the sound started (or was made, while it waits for its data).
u32 SndSoundGetPlayedMs(ISound *sound);

// ---- the engine's update passes -----------------------------------------------------------------
// One live sound of the check list is checked per update; dead ones before it are deleted.
void SndObjectsEndFinished();
// The 3-D pass: voices for audible looping 3-D sounds, by category limit and distance.
void SndObjectsAllocateVoices();
void SndObjectsUpdateEnvelopes();
void SndObjectsUpdateEnvironments();
void SndObjectsResetScripts();
// Voiced sounds fade out over fadeMs on the decode thread; every sound is deleted.
void SndObjectsStopAll(u32 fadeMs);
void SndObjectsDeleteAll();
// Re-applies the volume of every sound of the voiced queue.
void SndObjectsApplyVolumes();
int SndObjectsGetQueued();
int SndObjectsGetStreaming();
int SndObjectsGetScripted();
BOOL SndObjectsCheckListEmpty();
