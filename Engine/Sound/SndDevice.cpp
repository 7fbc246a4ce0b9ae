// The device table and the two devices that produce no sound: the null device, which does nothing,
// and the mute device, which behaves like a real device without output so that streams, scripts
// and music keep their timing.
#include "Engine/Sound/SndDevice.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Engine/Sound/SndEngine.h"

namespace {

const char UNKNOWN_DEVICE[] = "Unknown Device";
const char UNKNOWN_VENDOR[] = "Unknown Vendor";

// Creation gives NULL and queries give zero, FALSE or a fixed name, so callers take their ordinary
// failure paths. GetPosition and Lock return FALSE without writing their outputs, which may
// therefore be read only after TRUE.
class CNullDevice final : public ISndDevice {
public:
    void AddRef(DevSound) override {}
    DevSound CreateSound(u32, const WAVEFORMATEX *, u32, const void *) override { return nullptr; }
    void Shutdown() override {}
    DevSound DuplicateSound(DevSound) override { return nullptr; }
    BOOL HasFailed() override { return FALSE; }
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return UNKNOWN_DEVICE; }
    u32 GetEaxVersion() override { return 0; }
    u32 Get2dChannels() override { return 0; }
    u32 Get3dChannels() override { return 0; }
    BOOL GetPosition(DevSound, u32 *) override { return FALSE; }
    u32 GetSpeakerConfig() override { return 0; }
    const char *GetVendorName() override { return UNKNOWN_VENDOR; }
    BOOL Initialize() override { return FALSE; }
    BOOL Lock(DevSound, u32, u32, void **, u32 *, void **, u32 *) override { return FALSE; }
    void Play(const SndPlayInfo *, const WAVEFORMATEX *, DevSound) override {}
    BOOL IsPlaying(DevSound) override { return FALSE; }
    u32 Release(DevSound) override { return 0; }
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHardwareSounds(u32) override {}
    void SetForceStereo(BOOL) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}
    void StopLooping(DevSound) override {}
    void Update() override {}
    void SetFrequency(DevSound, u32) override {}
    void UpdateListener(const float *, const float *) override {}
    void SetEnvironment(const SndEnvironment *) override {}
    void SetPan(DevSound, float) override {}
    void SetPosition(DevSound, const float *) override {}
    void SetSoundEnvironment(DevSound, const SndSoundEnvironment *) override {}
    void SetVolume(DevSound, int) override {}
    void Unlock(DevSound, void *, u32, void *, u32) override {}
};

// ---- mute device ----------------------------------------------------------------------------------

constexpr u32 MUTE_SCRATCH_BYTES = 4410000;
// The longest step the mute clock takes at once, as the engine's frame time.
constexpr u32 MUTE_MAX_STEP_MS = 200;

// What a DevSound of the mute device points to: no samples, only what is needed to time them. The
// count is atomic because AddRef and Release change it outside the device's mutex; playing,
// looping and position change under that mutex once the sound is listed.
struct MuteSound {
    std::atomic<u32> refCount{1};
    WAVEFORMATEX format;
    u32 flags;
    bool playing = false;
    bool looping;
    u32 size;
    u32 position = 0;
};

// Only for handles the mute device made; any other device's handle would be read as a MuteSound it
// is not.
MuteSound *AsMute(DevSound sound) {
    return reinterpret_cast<MuteSound *>(sound);
}

// Between Lock and Unlock; the one decode thread locks, one buffer at a time.
std::atomic<bool> s_bufferLocked;

class CMuteDevice final : public ISndDevice {
public:
    void AddRef(DevSound sound) override { AsMute(sound)->refCount.fetch_add(1); }

    // The sample data are ignored, and only their length counts. The format is copied because the
    // clock needs its byte rate later. The sound is filled in before it is listed, so the clock
    // never meets a half-made one; it starts stopped, with one reference.
    DevSound CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes, const void *) override {
        MuteSound *s = new MuteSound;
        s->format = *format;
        s->flags = flags;
        s->looping = (flags & SND_FLAG_DEVICE_LOOP) != 0;
        s->size = bytes;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sounds.push_back(s);
        return reinterpret_cast<DevSound>(s);
    }

    void Shutdown() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping with an empty vector gives the memory back, which clear() need not do. Sounds
        // stay listed until they are released.
        std::vector<u8>().swap(m_scratch);
    }

    // Duplicates share the one cursor.
    DevSound DuplicateSound(DevSound sound) override {
        // The added reference needs its own Release; the sound is freed only when the original and
        // all duplicates are released.
        AddRef(sound);
        return sound;
    }

    BOOL HasFailed() override { return FALSE; }
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return UNKNOWN_DEVICE; }
    u32 GetEaxVersion() override { return 0; }
    u32 Get2dChannels() override { return 0; }
    u32 Get3dChannels() override { return 0; }

    BOOL GetPosition(DevSound sound, u32 *cursor) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        *cursor = AsMute(sound)->position;
        return TRUE;
    }

    u32 GetSpeakerConfig() override { return 0; }
    const char *GetVendorName() override { return UNKNOWN_VENDOR; }

    BOOL Initialize() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scratch.assign(MUTE_SCRATCH_BYTES, 0);
        // Starts the clock from now, so that the first step does not count the time before
        // start-up.
        m_lastMs = SndGetTimeMs();
        return TRUE;
    }

    BOOL Lock(DevSound, u32, u32 bytes, void **part1, u32 *bytes1, void **part2,
              u32 *bytes2) override {
        ASSERT(!s_bufferLocked);
        s_bufferLocked = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Grows even when the sizes are equal: 4410000 bytes make a block of 4414096. After
        // Shutdown the block is empty, so a request for 0 bytes still gets 4096 and a real
        // pointer.
        if (bytes >= m_scratch.size())
            m_scratch.resize((size_t)bytes + 4096);
        *part1 = m_scratch.data();
        *bytes1 = bytes;
        // The view is one piece and never wraps, so the second part is reported empty to callers
        // that ask for it.
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return TRUE;
    }

    void Play(const SndPlayInfo *, const WAVEFORMATEX *, DevSound sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        AsMute(sound)->position = 0;
        AsMute(sound)->playing = true;
    }

    // A sound stops playing only when the clock carries it past its end, so this stays TRUE unless
    // Update or UpdateListener keeps being called.
    BOOL IsPlaying(DevSound sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return AsMute(sound)->playing ? TRUE : FALSE;
    }

    u32 Release(DevSound sound) override {
        MuteSound *s = AsMute(sound);
        // fetch_sub returns the count before the change: 2 means one reference remains, 1 means
        // this was the last.
        const u32 prevCount = s->refCount.fetch_sub(1);
        ASSERT(prevCount);
        if (prevCount > 1)
            return prevCount - 1;
        {
            // The sound leaves the list under the mutex before it is deleted, so AdvanceClock
            // cannot reach freed memory. The delete itself needs no lock, since the list no longer
            // leads to it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sounds.erase(std::find(m_sounds.begin(), m_sounds.end(), s));
        }
        delete s;
        return 0;
    }

    void SetMaxEaxVersion(u32) override {}
    void SetMaxHardwareSounds(u32) override {}
    void SetForceStereo(BOOL) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}

    // The sound plays on from its cursor, and the clock stops it the next time it reaches the end.
    void StopLooping(DevSound sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        AsMute(sound)->looping = false;
    }

    // The clock runs every frame, not only on the frames that move the listener, so that a sound
    // lasts as long as its data whatever the 3-D interval.
    void Update() override { AdvanceClock(); }
    // Running the clock twice in one frame does no harm: the second call counts only the time
    // since the first.
    void UpdateListener(const float *, const float *) override { AdvanceClock(); }

    void SetFrequency(DevSound, u32) override {}
    void SetEnvironment(const SndEnvironment *) override {}
    void SetPan(DevSound, float) override {}
    void SetPosition(DevSound, const float *) override {}
    void SetSoundEnvironment(DevSound, const SndSoundEnvironment *) override {}
    void SetVolume(DevSound, int) override {}

    void Unlock(DevSound, void *, u32, void *, u32) override {
        ASSERT(s_bufferLocked);
        s_bufferLocked = false;
    }

    // Takes the mutex because a Lock on the decode thread may be resizing the block.
    size_t GetScratchBytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_scratch.size();
    }

private:
    // Moves every playing sound on by the engine time since the clock last ran.
    void AdvanceClock() {
        const u32 now = SndGetTimeMs();
        // The unsigned difference holds when the millisecond counter wraps: from 0xFFFFFFFB to 5
        // is 10 ms. After a 3000 ms stall the sounds move on 200 ms, and the rest is dropped
        // because m_lastMs still becomes now.
        const u32 ms = std::min(now - m_lastMs, MUTE_MAX_STEP_MS);
        m_lastMs = now;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (MuteSound *s : m_sounds) {
            if (!s->playing)
                continue;
            // At 176400 bytes per second, 16 ms move the cursor 2822 bytes, the fraction being cut
            // off. The sum is 64-bit so that it cannot wrap before it is compared with the size.
            const u64 position = s->position + (u64)ms * s->format.nAvgBytesPerSec / 1000;
            if (position < s->size) {
                s->position = (u32)position;
            } else if (s->looping) {
                s->position = (u32)(position % s->size);
            } else {
                s->playing = false;
                // The cursor rests on the last byte, still inside the buffer: 999 for a size of
                // 1000. An empty sound gets 0, as size - 1 would wrap.
                s->position = s->size ? s->size - 1 : 0;
            }
        }
    }

    std::mutex m_mutex;
    std::vector<MuteSound *> m_sounds;  // every live sound, in creation order
    std::vector<u8> m_scratch;          // what every Lock hands out
    u32 m_lastMs = 0;                   // engine time the clock last ran
};

CNullDevice s_nullDevice;
CMuteDevice &s_muteDevice = *new CMuteDevice;  // lives past exit: sounds may outlive statics

// Indexed by kind; kinds start at 1, so slot 0 stays unused. Static storage starts as NULL, so a
// kind nobody registered resolves to the null device.
ISndDevice *s_deviceObjects[SND_DEVICE_NULL + 1];

}  // namespace

ISndDevice *SndGetNullDevice() {
    return &s_nullDevice;
}

ISndDevice *SndGetMuteDevice() {
    return &s_muteDevice;
}

size_t SndGetMuteScratchBytesForTest() {
    return s_muteDevice.GetScratchBytes();
}

// Stores the pointer without taking ownership, so the device must live as long as the table refers
// to it. Passing NULL empties the entry.
void SndSetDeviceObject(SndDeviceKind kind, ISndDevice *device) {
    ASSERT(kind >= SND_DEVICE_FMOD && kind <= SND_DEVICE_NULL);
    s_deviceObjects[kind] = device;
}

ISndDevice *SndGetDeviceObject(SndDeviceKind kind) {
    ASSERT(kind >= SND_DEVICE_FMOD && kind <= SND_DEVICE_NULL);
    return s_deviceObjects[kind] ? s_deviceObjects[kind] : &s_nullDevice;
}
