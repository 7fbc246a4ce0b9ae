// What a playing sound and its source (the cache entry of its file) ask of each other. The cache
// (SndCache.h) makes the entries and the sound objects; sound objects (SndSound.h) ask their entry
// for voices, streams and the lip-sync level. Interactive thread only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndThread.h"

// Sound scripts: a script file's code and one running script of a sound.
DECLARE_HANDLE(HSndScriptCode);
DECLARE_HANDLE(HSndScriptContext);

// A playing sound. Deleting it (delete) unregisters it from its source and releases its voice.
class ISound {
public:
    virtual ~ISound() = default;
    // Clears the handle's pointer to this sound and this sound's handle.
    virtual void Detach() = 0;
    virtual void SetPosition(const Coord3f *position) = 0;
    // volume 0..1.
    virtual void SetVolume(float volume) = 0;
    virtual HSndScriptContext GetContext() = 0;
    virtual DevSound GetBuffer() = 0;
    // mB.
    virtual int GetVolume() = 0;
    virtual BOOL IsVirtual() = 0;
    // Streaming sources: the first call opens the stream and answers FALSE; later calls answer
    // TRUE once the stream is ready.
    virtual BOOL StartStream() = 0;
    // Sample sources, once the data is ready: FALSE when the sound does not start (the source then
    // deletes it).
    virtual BOOL Start() = 0;
    virtual BOOL IsAlive() = 0;
    virtual void AttachScript(HSndScriptCode code) = 0;
    // Re-applies the volume when the sound is in volume group type.
    virtual void ApplyGroupVolume(unsigned type) = 0;
    // mB.
    virtual int GetHandleVolume() = 0;
    virtual float GetLevel() = 0;
    virtual void ResetScript() = 0;
};

// The source of a sound's data: the cache entry of one file and play class.
class ISndSource {
public:
    virtual ~ISndSource() = default;
    virtual void AddSound(ISound *sound) = 0;
    // The entry joins the least-recently-used list when its last sound leaves.
    virtual void RemoveSound(ISound *sound) = 0;
    // A stream stopped: its ring no longer counts in the cache's bytes.
    virtual void ReleaseStreamBuffer() = 0;
    virtual const WAVEFORMATEX *GetFormat() = 0;
    virtual const char16_t *GetName() = 0;
    virtual u32 GetFlags() = 0;
    // A voice of the whole decoded sample; NULL when there is none.
    virtual DevSound CreateVoice() = 0;
    // Starts a stream decode task for a sound; *stream is the sound's stream state.
    virtual void OpenStream(HDecodeTask *stream) = 0;
    // TRUE once the stream is ready; *voice is then its ring buffer (or NULL when it failed), with
    // a reference for the caller.
    virtual BOOL PollStream(HDecodeTask *stream, DevSound *voice) = 0;
    virtual void Invalidate() = 0;
    // A stream started: its ring counts in the cache's bytes.
    virtual void AccountStreamBuffer() = 0;
    // Advances the sample filters' clock by ms and reads their level.
    virtual void Tick(u32 ms) = 0;
    virtual float GetLevel() = 0;
    virtual BOOL HasScript() = 0;
};
