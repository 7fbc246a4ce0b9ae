// The buffer-and-listener layer: objects, buffers, 3-D control, the listener and property sets over
// one mixer system per object.
#include "Platform/Audio/Ds/Ds.h"

#include <SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Platform/Audio/Ds/DsProfile.h"

namespace {

// Used both as the number of software channels and as the size given to AudioSystemInit.
constexpr int kMixerChannels = 128;
// CDsPropertySet::Set drops the oldest entry once the log holds this many.
constexpr u32 kMaxPropertyWrites = 256;

// Counts CDsObject and CDsBuffer instances together. It is atomic because objects and buffers
// change it without a common lock.
std::atomic<unsigned> s_liveObjects;
std::mutex s_testLock;  // the test settings and the property write log
std::string s_profileForTest;
// Tells an empty test profile from none at all: only when this is false does DirectSoundCreate8
// look at the environment.
bool s_profileSet;
bool s_manualOutput;
std::vector<DsPropertyWrite> s_writes;

// Millibels are hundredths of a decibel, so the amplitude is 10 to the power of mB/2000: 0 gives
// 1, -600 about 0.5 and -2000 gives 0.1. The lowest volume is made true silence instead of a very
// small gain.
float MbToLinear(int millibels) {
    return millibels <= DSBVOLUME_MIN ? 0.0f : (float)pow(10.0, millibels / 2000.0);
}

// Accepts 16-bit PCM in mono or stereo within the mixer's rates. The block size must match the
// channels, 2 or 4 bytes; the average byte rate is not looked at. A null format is refused.
bool ValidFormat(const WAVEFORMATEX *f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 &&
           (f->nChannels == 1 || f->nChannels == 2) && f->nBlockAlign == f->nChannels * 2 &&
           f->nSamplesPerSec >= AUDIO_MIN_SOUND_RATE && f->nSamplesPerSec <= AUDIO_MAX_SOUND_RATE;
}

class CDsObject;
class CDsBuffer;

// Sample data shared by a buffer and its duplicates.
struct DsSample {
    // Starts at 1 for the buffer that made it. DuplicateSoundBuffer adds one per copy, and the
    // Release that takes the last one frees the sound and this record.
    std::atomic<u32> refs{1};
    HAudioSound sound = nullptr;
    WAVEFORMATEX format{};
    u32 bytes = 0;
};

// 3-D values: those in force and those deferred to the next commit.
struct Ds3dValues {
    float position[3] = {0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 1e9f;
};

// A part of its CDsBuffer with no count of its own: AddRef and Release go to the buffer, so
// holding this interface keeps the whole buffer alive.
class CDs3dBuffer final : public IDirectSound3DBuffer {
public:
    explicit CDs3dBuffer(CDsBuffer *owner) : m_owner(owner) {}
    u32 AddRef() override;
    u32 Release() override;
    DsResult SetPosition(float x, float y, float z, u32 apply) override;
    DsResult SetMinDistance(float distance, u32 apply) override;
    DsResult SetMaxDistance(float distance, u32 apply) override;
    DsResult GetPosition(float out[3]) override;
    DsResult GetMinDistance(float *distance) override;
    DsResult GetMaxDistance(float *distance) override;

private:
    // Not counted. The owner contains this object, so a counted reference would keep it alive for
    // ever.
    CDsBuffer *m_owner;
};

// Shares its buffer's reference count in the same way as CDs3dBuffer.
class CDsPropertySet final : public IKsPropertySet {
public:
    explicit CDsPropertySet(CDsBuffer *owner) : m_owner(owner) {}
    u32 AddRef() override;
    u32 Release() override;
    DsResult QuerySupported(const GUID &set, u32 id, u32 *support) override;
    DsResult Set(const GUID &set, u32 id, const void *instance, u32 instanceBytes, const void *data,
                 u32 dataBytes) override;

private:
    CDsBuffer *m_owner;
};

// Lives inside CDsObject, but callers reach it through the primary buffer, and that buffer's count
// is the one it uses.
class CDsListener final : public IDirectSound3DListener {
public:
    explicit CDsListener(CDsObject *owner) : m_owner(owner) {}
    u32 AddRef() override;
    u32 Release() override;
    DsResult SetPosition(float x, float y, float z, u32 apply) override;
    DsResult SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                            float topZ, u32 apply) override;
    DsResult SetDistanceFactor(float factor, u32 apply) override;
    DsResult SetRolloffFactor(float factor, u32 apply) override;
    DsResult CommitDeferredSettings() override;
    DsResult GetPosition(float out[3]) override;
    DsResult GetDistanceFactor(float *factor) override;
    DsResult GetRolloffFactor(float *factor) override;

private:
    CDsObject *m_owner;
};

// The defaults put the listener at the origin, looking along +z with +y up.
struct DsListenerValues {
    float position[3] = {0, 0, 0};
    float front[3] = {0, 0, 1};
    float top[3] = {0, 1, 0};
    float distanceFactor = 1.0f;
    float rolloff = 1.0f;
};

// Owns one mixer system and the state its buffers share. Each buffer holds a reference to its
// object, so the system outlives the buffers even when the caller releases the object first.
// Buffers take m_lock of their object for their own state too.
class CDsObject final : public IDirectSound8 {
public:
    explicit CDsObject(const DsProfile &profile) : m_profile(profile), m_listener(this) {
        ++s_liveObjects;
    }
    ~CDsObject() {
        // Null when Open could not create the system.
        if (m_system)
            AudioSystemRelease(m_system);
        --s_liveObjects;
    }
    // Call once, straight after construction. After a failure the caller releases the object, and
    // the destructor then frees whatever system was created.
    DsResult Open();

    u32 AddRef() override { return ++m_refs; }
    u32 Release() override {
        const u32 left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    DsResult GetCaps(DSCAPS *caps) override;
    DsResult GetSpeakerConfig(u32 *config) override;
    DsResult SetSpeakerConfig(u32 config) override;
    DsResult SetCooperativeLevel(void *window, u32 level) override;
    DsResult CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer8 **out,
                               void *outer) override;
    DsResult DuplicateSoundBuffer(IDirectSoundBuffer8 *original, IDirectSoundBuffer8 **out) override;

    // The n-th call of kind fails when the profile says so.
    bool Inject(DsInjection kind) {
        const u32 at = m_profile.inject[kind];
        return at && ++m_calls[kind] == at;
    }
    DsResult TakeVoice(u32 flags);
    void GiveVoice(u32 flags);
    // The buffer must be in the list, because erasing the end position is undefined. Secondary
    // buffers enter it when they are created and leave it once, in their Release.
    void Forget(CDsBuffer *buffer) {
        m_buffers.erase(std::find(m_buffers.begin(), m_buffers.end(), buffer));
    }
    DsResult Commit();
    // The gain a 3-D buffer gets from the listener: 0 past its maximum when it mutes there.
    bool MutedByDistance(const CDsBuffer *buffer) const;

    std::recursive_mutex m_lock;
    HAudioSystem m_system = nullptr;
    DsProfile m_profile;
    CDsListener m_listener;
    // m_deferred means something only while m_listenerDirty is set; otherwise SetListener first
    // refills it from m_now.
    DsListenerValues m_now, m_deferred;
    bool m_listenerDirty = false;
    // Not counted. The primary's Release sets it back to null, after which another one may be
    // created.
    CDsBuffer *m_primary = nullptr;
    std::vector<CDsBuffer *> m_buffers;  // live secondary buffers

    // 0 until SetCooperativeLevel; CDsBuffer::SetFormat asks for DSSCL_PRIORITY.
    u32 m_level = 0;

private:
    std::atomic<u32> m_refs{1};
    u32 m_calls[DS_INJECTIONS] = {};
    u32 m_speakerConfig = DSSPEAKER_STEREO;
    // 2-D and 3-D buffers are counted apart, each against the full hwVoices of the profile.
    u32 m_hw2d = 0, m_hw3d = 0;  // hardware voices in use
};

// One class serves two kinds. A secondary buffer has a sample and, while it sounds or is paused, a
// mixer channel. The primary has neither: it keeps settings and leads to the listener. Code that
// touches m_sample or the channel therefore has to rule out the primary first.
class CDsBuffer final : public IDirectSoundBuffer8 {
public:
    // Takes over one reference to the sample, which the caller has already counted, and adds one
    // to the object. The buffer's own count starts at 1 for whoever receives it.
    CDsBuffer(CDsObject *object, u32 flags, DsSample *sample)
        : m_object(object), m_flags(flags), m_sample(sample), m_3d(this), m_props(this) {
        object->AddRef();
        ++s_liveObjects;
    }

    u32 AddRef() override { return ++m_refs; }
    u32 Release() override;
    DsResult GetCaps(DSBCAPS *caps) override;
    DsResult GetFormat(WAVEFORMATEX *format) override;
    DsResult GetCurrentPosition(u32 *play, u32 *write) override;
    DsResult GetStatus(u32 *status) override;
    DsResult Lock(u32 offset, u32 bytes, void **part1, u32 *bytes1, void **part2, u32 *bytes2,
                  u32 flags) override;
    DsResult Unlock(void *part1, u32 bytes1, void *part2, u32 bytes2) override;
    DsResult Restore() override;
    DsResult Play(u32 reserved, u32 priority, u32 flags) override;
    DsResult Stop() override;
    DsResult SetVolume(int millibels) override;
    DsResult GetVolume(int *millibels) override;
    DsResult SetPan(int pan) override;
    DsResult GetPan(int *pan) override;
    DsResult SetFrequency(u32 hz) override;
    DsResult GetFrequency(u32 *hz) override;
    DsResult SetFormat(const WAVEFORMATEX *format) override;
    DsResult QueryBuffer3D(IDirectSound3DBuffer **out) override;
    DsResult QueryListener(IDirectSound3DListener **out) override;
    DsResult QueryPropertySet(IKsPropertySet **out) override;

    bool Primary() const { return (m_flags & DSBCAPS_PRIMARYBUFFER) != 0; }
    // The channel while it plays or is paused; None once it ended.
    HAudioChannel LiveChannel();
    // Volume, pan, frequency and 3-D values onto the channel.
    void Apply();

    CDsObject *m_object;
    u32 m_flags;
    DsSample *m_sample;  // NULL for the primary buffer
    CDs3dBuffer m_3d;
    CDsPropertySet m_props;
    // The deferred set is valid only while m_dirty3d is true.
    Ds3dValues m_now3d, m_deferred3d;
    bool m_dirty3d = false;
    // In millibels, with 0 as full volume.
    int m_volume = 0;
    int m_pan = 0;
    u32 m_frequency = 0;  // 0: the format's
    HAudioChannel m_channel = HAudioChannel::None;
    bool m_looping = false;
    bool m_stopped = true;  // no channel, or its channel paused by Stop
    // Set by the injected fault in Lock. Until Restore clears it, Lock and Play refuse and
    // GetStatus reports the loss.
    bool m_lost = false;
    // Kept per buffer although duplicates share the sample: a buffer can only unlock what it
    // locked itself.
    bool m_locked = false;
    WAVEFORMATEX m_primaryFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

private:
    // Private, so a buffer can end only through Release.
    ~CDsBuffer() = default;
    std::atomic<u32> m_refs{1};
};

// ---- object --------------------------------------------------------------------------------------

DsResult CDsObject::Open() {
    if (AudioSystemCreate(&m_system) != AUDIO_OK)
        return DSERR_NODRIVER;
    bool manual;
    {
        // The setting is copied out so that s_testLock is not held during the mixer calls below.
        std::lock_guard<std::mutex> guard(s_testLock);
        manual = s_manualOutput;
    }
    if (manual)
        AudioSystemSetOutput(m_system, AUDIO_OUTPUT_MANUAL);
    // The manual output has to be chosen before this point, because AudioSystemInit opens the
    // output.
    if (AudioSystemSetSoftwareChannels(m_system, kMixerChannels) != AUDIO_OK ||
        AudioSystemInit(m_system, kMixerChannels, 0) != AUDIO_OK) {
        LogMsg(LOG_TYPE_ERROR, "DirectSound: the audio output could not be opened");
        // Drivers past the primary entry: an output that is there but taken.
        int drivers = 0;
        AudioSystemGetDriverCount(m_system, &drivers);
        return drivers > 1 ? DSERR_ALLOCATED : DSERR_NODRIVER;
    }
    // Stays stereo if the mixer does not answer.
    int mode = AUDIO_SPEAKER_STEREO;
    AudioSystemGetSpeakerMode(m_system, &mode);
    switch (mode) {
    case AUDIO_SPEAKER_MONO: m_speakerConfig = DSSPEAKER_MONO; break;
    case AUDIO_SPEAKER_QUAD: m_speakerConfig = DSSPEAKER_QUAD; break;
    case AUDIO_SPEAKER_SURROUND: m_speakerConfig = DSSPEAKER_SURROUND; break;
    case AUDIO_SPEAKER_5POINT1: m_speakerConfig = DSSPEAKER_5POINT1; break;
    case AUDIO_SPEAKER_7POINT1: m_speakerConfig = DSSPEAKER_7POINT1; break;
    default: m_speakerConfig = DSSPEAKER_STEREO; break;
    }
    return DS_OK;
}

// The size field must be filled in by the caller; it shows which layout the structure has. Free
// voices are the profile's total less those in use: with 32 voices and 5 hardware 2-D buffers, 27
// are free for 2-D and still 32 for 3-D.
DsResult CDsObject::GetCaps(DSCAPS *caps) {
    if (!caps || caps->dwSize != sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    caps->dwFlags = 0;
    caps->dwMinSecondarySampleRate = AUDIO_MIN_SOUND_RATE;
    caps->dwMaxSecondarySampleRate = AUDIO_MAX_SOUND_RATE;
    caps->dwMaxHwMixingAllBuffers = m_profile.hwVoices;
    caps->dwFreeHwMixingAllBuffers = m_profile.hwVoices - m_hw2d;
    caps->dwMaxHw3DAllBuffers = m_profile.hwVoices;
    caps->dwFreeHw3DAllBuffers = m_profile.hwVoices - m_hw3d;
    return DS_OK;
}

DsResult CDsObject::GetSpeakerConfig(u32 *config) {
    if (!config)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *config = m_speakerConfig;
    return DS_OK;
}

// Kept by this object only: the mixer's output layout stays as it was opened.
DsResult CDsObject::SetSpeakerConfig(u32 config) {
    // Only the low byte names the layout and is checked; the higher bits are stored and returned
    // as they came.
    if ((config & 0xFF) < 1 || (config & 0xFF) > DSSPEAKER_7POINT1)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_speakerConfig = config;
    return DS_OK;
}

// Accepts the normal and priority levels alone. The window must not be null but is not used
// further.
DsResult CDsObject::SetCooperativeLevel(void *window, u32 level) {
    if (!window || (level != DSSCL_NORMAL && level != DSSCL_PRIORITY))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_level = level;
    return DS_OK;
}

// Reserves a hardware voice for a buffer with these flags; software buffers need none. When all
// are taken nothing is counted, so a caller that gets an error must not call GiveVoice. Hold
// m_lock.
DsResult CDsObject::TakeVoice(u32 flags) {
    if (!(flags & DSBCAPS_LOCHARDWARE))
        return DS_OK;
    u32 &used = (flags & DSBCAPS_CTRL3D) ? m_hw3d : m_hw2d;
    if (used >= m_profile.hwVoices)
        return DSERR_ALLOCATED;
    ++used;
    return DS_OK;
}

// Needs the same flags that TakeVoice saw, or the wrong counter goes down. Buffers keep those
// flags in m_flags for this reason.
void CDsObject::GiveVoice(u32 flags) {
    if (flags & DSBCAPS_LOCHARDWARE)
        --((flags & DSBCAPS_CTRL3D) ? m_hw3d : m_hw2d);
}

// Checks the arguments, then makes either the one primary buffer or a secondary buffer with a
// silent sound of its own. The out pointer is null after a failure.
DsResult CDsObject::CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer8 **out,
                                      void *outer) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!desc || outer)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Comes before the descriptor is checked, so a call with a bad descriptor counts towards the
    // injected failure as well.
    if (!(desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && Inject(DS_INJECT_NODRIVER_CREATE))
        return DSERR_NODRIVER;
    // Two structure sizes are known. A profile with shortDesc takes only the DSBUFFERDESC1_BYTES
    // one.
    if (desc->dwSize != DSBUFFERDESC1_BYTES &&
        (desc->dwSize != DSBUFFERDESC_BYTES || m_profile.shortDesc))
        return DSERR_INVALIDPARAM;
    const u32 flags = desc->dwFlags;
    const u32 known = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE |
                      DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                      DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                      DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;
    // Refuses unknown flags, a buffer placed in hardware and software at once, and pan on a 3-D
    // buffer, whose place between the speakers follows from its position.
    if ((flags & ~known) ||
        ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) ||
        ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)))
        return DSERR_INVALIDPARAM;

    if (flags & DSBCAPS_PRIMARYBUFFER) {
        // The primary takes neither size nor format here, and there can be one at a time.
        if (desc->dwBufferBytes || desc->lpwfxFormat || m_primary)
            return DSERR_INVALIDPARAM;
        if ((flags & DSBCAPS_CTRL3D) && m_profile.no3d)
            return DSERR_CONTROLUNAVAIL;
        // Placement is dropped because the primary never takes a voice, so GetCaps shows none.
        m_primary = new CDsBuffer(this, flags & ~(DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE),
                                  nullptr);
        *out = m_primary;
        return DS_OK;
    }

    if (!ValidFormat(desc->lpwfxFormat))
        return DSERR_BADFORMAT;
    const u32 bytes = desc->dwBufferBytes;
    // The size must hold whole frames: for 16-bit stereo, 1002 bytes are refused because 1002 % 4
    // leaves 2.
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes % desc->lpwfxFormat->nBlockAlign)
        return DSERR_INVALIDPARAM;
    // Without a placement the buffer is mixed in software.
    const u32 placed = (flags & DSBCAPS_LOCHARDWARE) ? flags : flags | DSBCAPS_LOCSOFTWARE;
    // From here on a voice may be reserved, so the failure path below has to give it back.
    if (DsResult r = TakeVoice(placed); DsFailed(r))
        return r;

    // Zero samples are silence in 16-bit PCM, so a buffer played before it is filled makes no
    // noise. A failed allocation skips the mixer call and ends as out of memory.
    void *zeros = calloc(bytes, 1);
    const WAVEFORMATEX &f = *desc->lpwfxFormat;
    AudioSoundInfo info{sizeof(info), bytes, f.nChannels, (int)f.nSamplesPerSec,
                        AUDIO_FORMAT_PCM16};
    u32 mode = AUDIO_MODE_MEMORY | AUDIO_MODE_RAW | AUDIO_MODE_SOFTWARE | AUDIO_MODE_LOOP_OFF;
    mode |= (flags & DSBCAPS_CTRL3D) ? AUDIO_MODE_3D | AUDIO_MODE_3D_CLAMP_MAX : AUDIO_MODE_2D;
    HAudioSound sound = nullptr;
    const AudioResult made =
        zeros ? AudioSoundCreate(m_system, zeros, mode, &info, &sound) : AUDIO_ERR_MEMORY;
    free(zeros);
    if (made != AUDIO_OK) {
        GiveVoice(placed);
        return made == AUDIO_ERR_FORMAT ? DSERR_BADFORMAT : DSERR_OUTOFMEMORY;
    }
    DsSample *sample = new DsSample;
    sample->sound = sound;
    sample->format = f;
    sample->bytes = bytes;
    // Gets the flags with the placement filled in, so that GetCaps reports it and Release returns
    // the right voice.
    CDsBuffer *buffer = new CDsBuffer(this, placed, sample);
    m_buffers.push_back(buffer);
    *out = buffer;
    return DS_OK;
}

// The copy plays the same sample data, so writing through one buffer changes what the other plays.
// It takes over volume, pan, frequency and the 3-D values in force, but starts stopped, without a
// channel and with nothing deferred.
DsResult CDsObject::DuplicateSoundBuffer(IDirectSoundBuffer8 *original, IDirectSoundBuffer8 **out) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    CDsBuffer *old = static_cast<CDsBuffer *>(original);
    // The original must be a secondary buffer of this very object, since its sound belongs to this
    // object's mixer system.
    if (!old || old->m_object != this || old->Primary())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (Inject(DS_INJECT_NODRIVER_CREATE))
        return DSERR_NODRIVER;
    // A duplicate of a hardware buffer needs a voice of its own, so this can fail even though no
    // sample memory is needed.
    if (DsResult r = TakeVoice(old->m_flags); DsFailed(r))
        return r;
    // Counted before the copy exists, because the constructor takes over a reference and does not
    // add one.
    old->m_sample->refs.fetch_add(1);
    CDsBuffer *copy = new CDsBuffer(this, old->m_flags, old->m_sample);
    copy->m_volume = old->m_volume;
    copy->m_pan = old->m_pan;
    copy->m_frequency = old->m_frequency;
    copy->m_now3d = copy->m_deferred3d = old->m_now3d;
    m_buffers.push_back(copy);
    *out = copy;
    return DS_OK;
}

// Compares squares and so needs no root. With the listener at the origin and the buffer at (3, 4,
// 0) the square is 25: a maximum of 4 gives 16 and mutes, while a maximum of 5 gives 25 and does
// not, as exactly at the maximum still sounds.
bool CDsObject::MutedByDistance(const CDsBuffer *buffer) const {
    if (!(buffer->m_flags & DSBCAPS_MUTE3DATMAXDISTANCE))
        return false;
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = buffer->m_now3d.position[i] - m_now.position[i];
        d2 += d * d;
    }
    return d2 > buffer->m_now3d.maxDistance * buffer->m_now3d.maxDistance;
}

DsResult CDsObject::Commit() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Tested before anything changes, so after an injected failure the deferred values are still
    // waiting for the next commit.
    if (Inject(DS_INJECT_COMMIT_FAIL))
        return DSERR_COMMIT_FAULT;
    // The listener goes first: Apply below measures each buffer's distance from m_now.
    if (m_listenerDirty) {
        m_now = m_deferred;
        m_listenerDirty = false;
        const float zero[3] = {0, 0, 0};
        AudioSystemSet3dListener(m_system, 0, m_now.position, zero, m_now.front, m_now.top);
        AudioSystemSet3dSettings(m_system, 1.0f, m_now.distanceFactor, m_now.rolloff);
    }
    for (CDsBuffer *buffer : m_buffers) {
        if (buffer->m_dirty3d) {
            buffer->m_now3d = buffer->m_deferred3d;
            buffer->m_dirty3d = false;
        }
        // Muting at the maximum distance depends on where the listener is too.
        if (buffer->m_flags & DSBCAPS_CTRL3D)
            buffer->Apply();
    }
    return DS_OK;
}

// ---- buffer --------------------------------------------------------------------------------------

u32 CDsBuffer::Release() {
    // Kept in a local because the members are gone after the delete.
    CDsObject *object = m_object;
    std::unique_lock<std::recursive_mutex> guard(object->m_lock);
    // Counted down under the object's lock, so the teardown cannot overlap a commit that walks
    // m_buffers.
    const u32 left = --m_refs;
    if (left)
        return left;
    if (Primary()) {
        object->m_primary = nullptr;
    } else {
        // The channel is stopped before the sound it plays may be released.
        if (m_channel != HAudioChannel::None)
            AudioChannelStop(object->m_system, m_channel);
        // fetch_sub returns the count before the change, so 1 means that this was the last user of
        // the sample.
        if (m_sample->refs.fetch_sub(1) == 1) {
            AudioSoundRelease(m_sample->sound);
            delete m_sample;
        }
        object->GiveVoice(m_flags);
        object->Forget(this);
    }
    --s_liveObjects;
    delete this;
    // The lock is part of the object, and the Release below may delete the object. Unlocking first
    // avoids unlocking destroyed memory; the reference taken in the constructor keeps the object
    // alive until then.
    guard.unlock();
    object->Release();
    return 0;
}

// Needs no lock: the flags and the sample's size never change after construction. The primary
// reports 0 bytes.
DsResult CDsBuffer::GetCaps(DSBCAPS *caps) {
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    caps->dwFlags = m_flags;
    caps->dwBufferBytes = m_sample ? m_sample->bytes : 0;
    return DS_OK;
}

// The primary answers with the format last given to SetFormat, or its default.
DsResult CDsBuffer::GetFormat(WAVEFORMATEX *format) {
    if (!format)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    *format = m_sample ? m_sample->format : m_primaryFormat;
    return DS_OK;
}

// Asks the mixer and forgets the channel once it has ended or its handle is no longer accepted, so
// that the next Play starts a new one. It changes m_channel, so hold the object's lock.
HAudioChannel CDsBuffer::LiveChannel() {
    if (m_channel == HAudioChannel::None)
        return m_channel;
    BOOL playing = FALSE;
    if (AudioChannelIsPlaying(m_object->m_system, m_channel, &playing) != AUDIO_OK || !playing)
        m_channel = HAudioChannel::None;
    return m_channel;
}

// Both cursors get the same value. It is 0 for the primary and when no channel is left; a stopped
// buffer keeps its paused channel and so its place. Either pointer may be null.
DsResult CDsBuffer::GetCurrentPosition(u32 *play, u32 *write) {
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    u32 position = 0;
    if (!Primary() && LiveChannel() != HAudioChannel::None)
        AudioChannelGetPosition(m_object->m_system, m_channel, &position, AUDIO_UNIT_BYTES);
    if (play)
        *play = position;
    if (write)
        *write = position;
    return DS_OK;
}

DsResult CDsBuffer::GetStatus(u32 *status) {
    if (!status)
        return DSERR_INVALIDPARAM;
    *status = 0;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    if (!Primary() && m_object->Inject(DS_INJECT_NODRIVER_STATUS))
        return DSERR_NODRIVER;
    if (m_lost)
        *status |= DSBSTATUS_BUFFERLOST;
    // m_stopped alone is not enough for a secondary buffer: a sound that ran out leaves it false,
    // and only the missing channel shows the end. The primary has no channel, so there the flag
    // decides.
    const bool sounding = Primary() ? !m_stopped
                                    : LiveChannel() != HAudioChannel::None && !m_stopped;
    // Looping is reported only together with playing.
    if (sounding)
        *status |= DSBSTATUS_PLAYING | (m_looping ? (u32)DSBSTATUS_LOOPING : 0u);
    return DS_OK;
}

DsResult CDsBuffer::Lock(u32 offset, u32 bytes, void **part1, u32 *bytes1, void **part2,
                         u32 *bytes2, u32 flags) {
    // Refusals here leave the outputs alone; later ones return with the pieces set to null and 0.
    if (!part1 || !bytes1 || Primary() || flags)
        return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2)
        *part2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    // The injected loss sticks: this call and later ones fail until Restore.
    if (m_object->Inject(DS_INJECT_LOST_LOCK))
        m_lost = true;
    if (m_lost)
        return DSERR_BUFFERLOST;
    // The length may not exceed the sample, but the range may run past its end and wrap. In a
    // 1000-byte buffer, offset 900 with 300 bytes reaches 1200, so the caller must pass part2 and
    // bytes2. The sum below is taken in 64 bits so that large values cannot overflow.
    if (!bytes || bytes > m_sample->bytes || offset >= m_sample->bytes)
        return DSERR_INVALIDPARAM;
    // A view that wraps needs somewhere to put its second piece.
    if (offset + (u64)bytes > m_sample->bytes && (!part2 || !bytes2))
        return DSERR_INVALIDPARAM;
    // Locals, because the caller may leave out either output when the range does not wrap.
    void *p2 = nullptr;
    u32 b2 = 0;
    const AudioResult r = AudioSoundLock(m_sample->sound, offset, bytes, part1, &p2, bytes1, &b2);
    // A state error from the mixer becomes an invalid call; its other errors count as bad
    // parameters.
    if (r != AUDIO_OK)
        return r == AUDIO_ERR_STATE ? DSERR_INVALIDCALL : DSERR_INVALIDPARAM;
    if (part2)
        *part2 = p2;
    if (bytes2)
        *bytes2 = b2;
    m_locked = true;
    return DS_OK;
}

DsResult CDsBuffer::Unlock(void *part1, u32 bytes1, void *part2, u32 bytes2) {
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    if (Primary() || !m_locked)
        return DSERR_INVALIDCALL;
    // A bad unlock still ends the lock, writing nothing.
    m_locked = false;
    const AudioResult r = AudioSoundUnlock(m_sample->sound, part1, part2, bytes1, bytes2);
    return r == AUDIO_OK ? DS_OK : DSERR_INVALIDPARAM;
}

// Clears the mark and nothing else; the sample data is not touched.
DsResult CDsBuffer::Restore() {
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    m_lost = false;
    return DS_OK;
}

// Pushes the stored settings to the channel. Without a channel it does nothing, and the values
// wait in the members until Play makes one. Hold the object's lock.
void CDsBuffer::Apply() {
    if (m_channel == HAudioChannel::None)
        return;
    HAudioSystem system = m_object->m_system;
    float volume = MbToLinear(m_volume);
    if (m_flags & DSBCAPS_CTRL3D) {
        // Muting sets the volume to 0 and leaves the channel running, so the sound is at the right
        // place when it comes back into range.
        if (m_object->MutedByDistance(this))
            volume = 0;
        const float zero[3] = {0, 0, 0};
        AudioChannelSet3dMinMaxDistance(system, m_channel, m_now3d.minDistance,
                                        m_now3d.maxDistance);
        AudioChannelSet3dAttributes(system, m_channel, m_now3d.position, zero);
        AudioChannelSetVolume(system, m_channel, volume);
    } else {
        // The far side is attenuated by the pan in millibels.
        const float left = m_pan > 0 ? MbToLinear(-m_pan) : 1.0f;
        // At most one side is below 1. A pan of 2000 gives left 0.1 and right 1; -2000 gives the
        // reverse.
        const float right = m_pan < 0 ? MbToLinear(m_pan) : 1.0f;
        float pan;
        if (m_sample->format.nChannels == 1) {
            // The mixer spreads mono by equal power: its volume and angle give these two gains
            // relative to its centre.
            volume *= sqrtf(left * left + right * right) / sqrtf(2.0f);
            // The angle of the two gains, mapped from 0..90 degrees to -1..1. Equal gains give 45
            // degrees, so pan 0 and an unchanged volume. Full right has left 0, giving 90 degrees,
            // pan 1 and the volume times about 0.71.
            pan = (float)(atan2(right, left) * 4 / M_PI - 1);
        } else {
            // For stereo the pan is how much the far side loses: a left gain of 0.1 gives 0.9, and
            // a right gain of 0.1 gives -0.9.
            pan = m_pan > 0 ? 1 - left : right - 1;
        }
        AudioChannelSetVolume(system, m_channel, volume);
        AudioChannelSetPan(system, m_channel, pan);
    }
    // A stored frequency of 0 plays at the sample's own rate.
    AudioChannelSetFrequency(system, m_channel,
                             (float)(m_frequency ? m_frequency : m_sample->format.nSamplesPerSec));
}

// Resumes a paused channel where Stop left it, or starts a new one from the beginning. On a buffer
// that is already sounding it just updates the looping. Priorities are not supported, so a value
// other than 0 is refused.
DsResult CDsBuffer::Play(u32 reserved, u32 priority, u32 flags) {
    if (reserved || priority || (flags & ~DSBPLAY_LOOPING))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    if (!Primary() && m_object->Inject(DS_INJECT_NODRIVER_PLAY))
        return DSERR_NODRIVER;
    if (m_lost)
        return DSERR_BUFFERLOST;
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    // The primary has nothing to play; it only remembers its state for GetStatus.
    if (Primary()) {
        m_stopped = false;
        return DS_OK;
    }
    HAudioSystem system = m_object->m_system;
    if (LiveChannel() == HAudioChannel::None) {
        // Started paused, so that Apply sets volume, pan and position before the first sample is
        // heard; the SetPaused call below lets it go.
        if (AudioSystemPlaySound(system, -1, m_sample->sound, TRUE, &m_channel) != AUDIO_OK) {
            m_channel = HAudioChannel::None;
            return DSERR_OUTOFMEMORY;
        }
        Apply();
    }
    // -1 repeats without end and 0 plays through once. It is set on each Play, as a resumed
    // channel may have had the other mode.
    AudioChannelSetLoopCount(system, m_channel, m_looping ? -1 : 0);
    AudioChannelSetPaused(system, m_channel, FALSE);
    m_stopped = false;
    return DS_OK;
}

// Pauses and keeps the channel, so the position survives and Play goes on from there. Stopping a
// buffer that does not play is no error.
DsResult CDsBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    m_stopped = true;
    if (!Primary() && LiveChannel() != HAudioChannel::None)
        AudioChannelSetPaused(m_object->m_system, m_channel, TRUE);
    return DS_OK;
}

// Allowed only when the buffer was created with volume control. The primary keeps the value for
// GetVolume and passes nothing to the mixer.
DsResult CDsBuffer::SetVolume(int millibels) {
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (millibels < DSBVOLUME_MIN || millibels > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    m_volume = millibels;
    if (!Primary())
        Apply();
    return DS_OK;
}

DsResult CDsBuffer::GetVolume(int *millibels) {
    if (!millibels)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    *millibels = m_volume;
    return DS_OK;
}

// Negative values quieten the right side and positive ones the left. A 3-D buffer never gets past
// the first check, since CreateSoundBuffer refuses both controls together.
DsResult CDsBuffer::SetPan(int pan) {
    if (!(m_flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    m_pan = pan;
    if (!Primary())
        Apply();
    return DS_OK;
}

DsResult CDsBuffer::GetPan(int *pan) {
    if (!pan)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    *pan = m_pan;
    return DS_OK;
}

DsResult CDsBuffer::SetFrequency(u32 hz) {
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || Primary())
        return DSERR_CONTROLUNAVAIL;
    // 0 is let through although it lies under the minimum: it returns the buffer to the rate of
    // its format.
    if (hz && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    m_frequency = hz;
    Apply();
    return DS_OK;
}

DsResult CDsBuffer::GetFrequency(u32 *hz) {
    // Reports the format's rate when none was set, not the stored 0.
    if (!hz || Primary())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    *hz = m_frequency ? m_frequency : m_sample->format.nSamplesPerSec;
    return DS_OK;
}

// The mixer's output stays 44,100 Hz stereo whatever the primary format says.
DsResult CDsBuffer::SetFormat(const WAVEFORMATEX *format) {
    if (!Primary())
        return DSERR_INVALIDCALL;
    if (!ValidFormat(format))
        return DSERR_BADFORMAT;
    std::lock_guard<std::recursive_mutex> guard(m_object->m_lock);
    // Needs the priority level from SetCooperativeLevel on the object. The format is then kept
    // just for GetFormat to return.
    if (m_object->m_level != DSSCL_PRIORITY)
        return DSERR_PRIOLEVELNEEDED;
    m_primaryFormat = *format;
    return DS_OK;
}

DsResult CDsBuffer::QueryBuffer3D(IDirectSound3DBuffer **out) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (Primary() || !(m_flags & DSBCAPS_CTRL3D))
        return DSERR_NOINTERFACE;
    // The reference goes to the buffer and is given back through the 3-D interface's own Release.
    AddRef();
    *out = &m_3d;
    return DS_OK;
}

// The listener is reached only through a primary buffer that was created with 3-D control. The
// reference is counted on the primary, which keeps m_primary valid for as long as the caller holds
// the listener.
DsResult CDsBuffer::QueryListener(IDirectSound3DListener **out) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!Primary() || !(m_flags & DSBCAPS_CTRL3D))
        return DSERR_NOINTERFACE;
    AddRef();
    *out = &m_object->m_listener;
    return DS_OK;
}

DsResult CDsBuffer::QueryPropertySet(IKsPropertySet **out) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    // A profile with an eax value below 2 has no property sets at all, so the interface is missing
    // altogether.
    if (Primary() || m_object->m_profile.eax < 2)
        return DSERR_NOINTERFACE;
    AddRef();
    *out = &m_props;
    return DS_OK;
}

// ---- 3-D buffer ----------------------------------------------------------------------------------

u32 CDs3dBuffer::AddRef() {
    return m_owner->AddRef();
}

u32 CDs3dBuffer::Release() {
    return m_owner->Release();
}

// Sets one 3-D value now or at the next commit.
template <class Op>
DsResult Set3d(CDsBuffer *buffer, u32 apply, Op op) {
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(buffer->m_object->m_lock);
    if (!buffer->m_dirty3d)
        buffer->m_deferred3d = buffer->m_now3d;
    op(buffer->m_deferred3d);
    if (apply == DS3D_DEFERRED) {
        buffer->m_dirty3d = true;
    } else {
        buffer->m_now3d = buffer->m_deferred3d;
        buffer->m_dirty3d = false;
        buffer->Apply();
    }
    return DS_OK;
}

DsResult CDs3dBuffer::SetPosition(float x, float y, float z, u32 apply) {
    // A NaN would make the comparison in MutedByDistance false at whatever distance, so values
    // that are not finite are kept out.
    if (!isfinite(x) || !isfinite(y) || !isfinite(z))
        return DSERR_INVALIDPARAM;
    return Set3d(m_owner, apply, [&](Ds3dValues &v) {
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = z;
    });
}

DsResult CDs3dBuffer::SetMinDistance(float distance, u32 apply) {
    // Written as a negated comparison so that NaN is refused along with 0 and negative values;
    // isfinite then catches infinity.
    if (!(distance > 0) || !isfinite(distance))
        return DSERR_INVALIDPARAM;
    return Set3d(m_owner, apply, [&](Ds3dValues &v) { v.minDistance = distance; });
}

DsResult CDs3dBuffer::SetMaxDistance(float distance, u32 apply) {
    if (!(distance > 0) || !isfinite(distance))
        return DSERR_INVALIDPARAM;
    return Set3d(m_owner, apply, [&](Ds3dValues &v) { v.maxDistance = distance; });
}

// Returns the position in force; a deferred one shows up only after the commit.
DsResult CDs3dBuffer::GetPosition(float out[3]) {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_object->m_lock);
    memcpy(out, m_owner->m_now3d.position, sizeof(m_owner->m_now3d.position));
    return DS_OK;
}

DsResult CDs3dBuffer::GetMinDistance(float *distance) {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_object->m_lock);
    *distance = m_owner->m_now3d.minDistance;
    return DS_OK;
}

DsResult CDs3dBuffer::GetMaxDistance(float *distance) {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_object->m_lock);
    *distance = m_owner->m_now3d.maxDistance;
    return DS_OK;
}

// ---- listener ------------------------------------------------------------------------------------

u32 CDsListener::AddRef() {
    // m_primary is not null here: whoever holds the listener also holds a reference to the primary
    // buffer.
    return m_owner->m_primary->AddRef();
}

u32 CDsListener::Release() {
    // May delete the primary and, if that held the last reference, the object this listener is
    // part of. Nothing may touch the listener after it.
    return m_owner->m_primary->Release();
}

// The listener's counterpart of Set3d, with the same rule: an immediate change also brings earlier
// deferred listener values into force.
template <class Op>
DsResult SetListener(CDsObject *object, u32 apply, Op op) {
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(object->m_lock);
    if (!object->m_listenerDirty)
        object->m_deferred = object->m_now;
    op(object->m_deferred);
    object->m_listenerDirty = true;
    if (apply == DS3D_IMMEDIATE) {
        // Applies the listener alone: buffers keep their deferred values.
        object->m_now = object->m_deferred;
        object->m_listenerDirty = false;
        const float zero[3] = {0, 0, 0};
        AudioSystemSet3dListener(object->m_system, 0, object->m_now.position, zero,
                                 object->m_now.front, object->m_now.top);
        AudioSystemSet3dSettings(object->m_system, 1.0f, object->m_now.distanceFactor,
                                 object->m_now.rolloff);
        // The distance to each buffer has changed, so muting past the maximum is worked out again.
        for (CDsBuffer *buffer : object->m_buffers)
            if (buffer->m_flags & DSBCAPS_CTRL3D)
                buffer->Apply();
    }
    return DS_OK;
}

bool Finite3(float x, float y, float z) {
    return isfinite(x) && isfinite(y) && isfinite(z);
}

DsResult CDsListener::SetPosition(float x, float y, float z, u32 apply) {
    if (!Finite3(x, y, z))
        return DSERR_INVALIDPARAM;
    return SetListener(m_owner, apply, [&](DsListenerValues &v) {
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = z;
    });
}

DsResult CDsListener::SetOrientation(float frontX, float frontY, float frontZ, float topX,
                                     float topY, float topZ, u32 apply) {
    if (!Finite3(frontX, frontY, frontZ) || !Finite3(topX, topY, topZ))
        return DSERR_INVALIDPARAM;
    return SetListener(m_owner, apply, [&](DsListenerValues &v) {
        v.front[0] = frontX;
        v.front[1] = frontY;
        v.front[2] = frontZ;
        v.top[0] = topX;
        v.top[1] = topY;
        v.top[2] = topZ;
    });
}

DsResult CDsListener::SetDistanceFactor(float factor, u32 apply) {
    if (!(factor > 0) || !isfinite(factor))
        return DSERR_INVALIDPARAM;
    return SetListener(m_owner, apply, [&](DsListenerValues &v) { v.distanceFactor = factor; });
}

DsResult CDsListener::SetRolloffFactor(float factor, u32 apply) {
    // Both ends are allowed, and this form of the test also refuses NaN.
    if (!(factor >= 0 && factor <= 10))
        return DSERR_INVALIDPARAM;
    return SetListener(m_owner, apply, [&](DsListenerValues &v) { v.rolloff = factor; });
}

// Puts the deferred listener values and those of the object's secondary buffers in force together,
// under one lock.
DsResult CDsListener::CommitDeferredSettings() {
    return m_owner->Commit();
}

DsResult CDsListener::GetPosition(float out[3]) {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_lock);
    memcpy(out, m_owner->m_now.position, sizeof(m_owner->m_now.position));
    return DS_OK;
}

DsResult CDsListener::GetDistanceFactor(float *factor) {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_lock);
    *factor = m_owner->m_now.distanceFactor;
    return DS_OK;
}

DsResult CDsListener::GetRolloffFactor(float *factor) {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_lock);
    *factor = m_owner->m_now.rolloff;
    return DS_OK;
}

// ---- property sets -------------------------------------------------------------------------------

u32 CDsPropertySet::AddRef() {
    return m_owner->AddRef();
}

u32 CDsPropertySet::Release() {
    return m_owner->Release();
}

// The id is ignored, so support is decided for a whole set. A set of version 3 is refused under a
// profile with eax 2, and a set without a version is refused always.
DsResult CDsPropertySet::QuerySupported(const GUID &set, u32, u32 *support) {
    if (!support)
        return DSERR_INVALIDPARAM;
    *support = 0;
    const u32 version = DsPropertySetVersion(set);
    // Reverb runs on the voices of the card only.
    if (!version || version > m_owner->m_object->m_profile.eax ||
        !(m_owner->m_flags & DSBCAPS_LOCHARDWARE))
        return DSERR_PROP_UNSUPPORTED;
    *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return DS_OK;
}

// Accepted writes go into s_writes for DsTakePropertyWrites; nothing is sent to the mixer. Refused
// and injected failures are not logged.
DsResult CDsPropertySet::Set(const GUID &set, u32 id, const void *, u32, const void *data,
                             u32 dataBytes) {
    u32 support = 0;
    if (DsFailed(QuerySupported(set, id, &support)))
        return DSERR_PROP_UNSUPPORTED;
    if (!data || !dataBytes || dataBytes > sizeof(DsPropertyWrite::data))
        return DSERR_INVALIDPARAM;
    {
        // The inner block releases this lock before s_testLock is taken, so the two are never held
        // together and cannot deadlock.
        std::lock_guard<std::recursive_mutex> guard(m_owner->m_object->m_lock);
        if (m_owner->m_object->Inject(DS_INJECT_PROP_FAIL))
            return DSERR_GENERIC;
    }
    // The bytes behind the data are zero, so a short write leaves no stray values in its record.
    DsPropertyWrite write{set, id, dataBytes, {}};
    memcpy(write.data, data, dataBytes);
    std::lock_guard<std::mutex> guard(s_testLock);
    if (s_writes.size() >= kMaxPropertyWrites)
        s_writes.erase(s_writes.begin());
    s_writes.push_back(write);
    return DS_OK;
}

// ---- drivers -------------------------------------------------------------------------------------

constexpr char kPrimaryDescription[] = "Primary Sound Driver";

// The driver GUID of output device n (from 1).
GUID DriverGuid(int n) {
    return GUID{0x56594453, 0x0001, (u16)n, {0x80, 0, 0, 0, 0, 0, 0, 0}};
}

// A mixer system for listing drivers only: it is never initialised, so no output is opened. The
// caller releases it, and null means it could not be created.
HAudioSystem CreateEnumSystem() {
    HAudioSystem system = nullptr;
    if (AudioSystemCreate(&system) != AUDIO_OK)
        return nullptr;
    std::lock_guard<std::mutex> guard(s_testLock);
    if (s_manualOutput)
        AudioSystemSetOutput(system, AUDIO_OUTPUT_MANUAL);
    return system;
}

// The module that stands for an output device: one per kind of output.
const char *ModuleOfDevice(const char *name) {
    if (!strcmp(name, "WAV file"))
        return "vyaudio-wav.drv";
    if (!strcmp(name, "Manual render"))
        return "vyaudio-manual.drv";
    return "vyaudio-sdl.drv";
}

const DsLibrary s_library = {DirectSoundCreate8, DirectSoundEnumerateA, GetDeviceID};

}  // namespace

DsResult DirectSoundCreate8(const GUID *device, IDirectSound8 **out, void *outer) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DSERR_INVALIDPARAM;
    // A null device, the default playback GUID and the first device's GUID are accepted; others
    // get no driver.
    GUID fallback = DriverGuid(1);
    if (device && !(*device == DSDEVID_DefaultPlayback) && !(*device == fallback))
        return DSERR_NODRIVER;
    std::string text;
    {
        // A test profile wins over the environment variable, and with neither the text stays
        // empty. It is copied, so parsing runs without the lock.
        std::lock_guard<std::mutex> guard(s_testLock);
        if (s_profileSet) {
            text = s_profileForTest;
        } else if (const char *env = getenv("VY_DS_PROFILE")) {
            text = env;
        }
    }
    DsProfile profile;
    DsProfileParse(text.c_str(), &profile);
    CDsObject *object = new CDsObject(profile);
    if (DsResult r = object->Open(); DsFailed(r)) {
        // Drops the only reference, which deletes the object together with any mixer system Open
        // had made.
        object->Release();
        return r;
    }
    *out = object;
    return DS_OK;
}

DsResult DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void *context) {
    if (!callback)
        return DSERR_INVALIDPARAM;
    HAudioSystem system = CreateEnumSystem();
    if (!system)
        return DSERR_NODRIVER;
    int count = 0;
    AudioSystemGetDriverCount(system, &count);
    std::vector<std::string> names;
    // Entry 0 is the primary driver, which is reported separately below with a null GUID.
    for (int i = 1; i < count; ++i) {
        char name[AUDIO_DRIVER_NAME_CHARS];
        if (AudioSystemGetDriverName(system, i, name, sizeof(name)) == AUDIO_OK)
            names.push_back(name);
    }
    // The names are collected and the system released before the first callback, so a callback may
    // create objects of its own without this system being around.
    AudioSystemRelease(system);
    // A callback that returns FALSE ends the listing early, which still counts as success.
    if (!callback(nullptr, kPrimaryDescription, "", context))
        return DS_OK;
    for (size_t i = 0; i < names.size(); ++i) {
        const GUID guid = DriverGuid((int)i + 1);
        if (!callback(&guid, names[i].c_str(), ModuleOfDevice(names[i].c_str()), context))
            break;
    }
    return DS_OK;
}

// GUIDs other than the default one are copied through without a check that such a device exists.
DsResult GetDeviceID(const GUID *source, GUID *dest) {
    if (!source || !dest)
        return DSERR_INVALIDPARAM;
    // The default device is the first output device.
    *dest = *source == DSDEVID_DefaultPlayback ? DriverGuid(1) : *source;
    return DS_OK;
}

// Knows just the module names that ModuleOfDevice hands out, and reports SDL's version for each of
// them.
BOOL DsGetModuleVersion(const char *module, DsVersionInfo *info) {
    if (!module || !info)
        return FALSE;
    const char *company = !strcmp(module, "vyaudio-sdl.drv")      ? "sdl"
                          : !strcmp(module, "vyaudio-wav.drv")    ? "wav"
                          : !strcmp(module, "vyaudio-manual.drv") ? "manual"
                                                                  : nullptr;
    if (!company)
        return FALSE;
    SDL_version version;
    SDL_GetVersion(&version);
    // Two 16-bit halves, high part first: major 2, minor 3 and patch 4 give 0x00020003 here and
    // 0x00040000 below.
    info->fileVersionMS = (u32)version.major << 16 | version.minor;
    info->fileVersionLS = (u32)version.patch << 16;
    info->language = 1033;
    info->codePage = 1200;
    snprintf(info->companyName, sizeof(info->companyName), "%s", company);
    return TRUE;
}

// The name must match exactly, including case; otherwise the result is null. The table is static,
// so there is nothing to free.
const DsLibrary *DsLoadLibrary(const char *name) {
    return name && !strcmp(name, "dsound.dll") ? &s_library : nullptr;
}

void DsUpdateOutput(IDirectSound8 *ds) {
    if (ds)
        AudioSystemUpdate(static_cast<CDsObject *>(ds)->m_system);
}

HAudioSystem DsGetAudioSystemForTest(IDirectSound8 *ds) {
    return ds ? static_cast<CDsObject *>(ds)->m_system : nullptr;
}

// Read when a system is created, so objects that already exist keep their output.
void DsSetManualOutputForTest(BOOL on) {
    std::lock_guard<std::mutex> guard(s_testLock);
    s_manualOutput = on != FALSE;
}

// Returns the stored handle without asking the mixer, so it may name a channel that has already
// ended.
HAudioChannel DsGetChannelForTest(IDirectSoundBuffer8 *buffer) {
    return buffer ? static_cast<CDsBuffer *>(buffer)->m_channel : HAudioChannel::None;
}

// Null hands the choice back to the environment, while an empty string is a profile in its own
// right. Objects created earlier keep the one they parsed.
void DsSetProfileForTest(const char *profile) {
    std::lock_guard<std::mutex> guard(s_testLock);
    s_profileSet = profile != nullptr;
    s_profileForTest = profile ? profile : "";
}

// Copies the oldest entries first, at most max of them, then empties the whole log: with 10
// entries and a max of 4, the other 6 are lost. out needs room for the number returned.
unsigned DsTakePropertyWrites(DsPropertyWrite *out, unsigned max) {
    std::lock_guard<std::mutex> guard(s_testLock);
    const unsigned n = std::min<unsigned>(max, (unsigned)s_writes.size());
    std::copy(s_writes.begin(), s_writes.begin() + n, out);
    s_writes.clear();
    return n;
}

// Counts objects and buffers alike, so 0 means that everything created has been released.
unsigned DsGetLiveObjectsForTest() {
    return s_liveObjects.load();
}
