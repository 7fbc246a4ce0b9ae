// The software-mixing sound device on our mixer kit.
#include "Engine/Sound/FModDevice.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Snd.h"

namespace {

// Plays sounds through the software mixer kit behind the ISndDevice interface. A DevSound is the
// address of an FModSound, which points to a counted FModSample holding the PCM and remembers the
// channel it last played on. CreateSound makes both, DuplicateSound adds another FModSound on the
// same sample, and Play obtains a channel that the setters then work on. One lock guards the kit
// system, and a generation number keeps samples of a released system from reaching its successor.
// Initialize must succeed before sounds can be made or played.
constexpr u32 kScratchBytes = 1411200;
constexpr unsigned kNameChars = 48;
// Used both for the software channel count and for AudioSystemInit, so the two stay equal.
constexpr int kKitChannels = 128;
constexpr u32 kBlockFrames = 1024;
// Compared with strcmp, so a driver entry has to match this text to the letter to count as the
// primary one.
constexpr const char kPrimaryDriver[] = "Primary Sound Driver";
constexpr const char kInitFailed[] = "Unable to initialize FMod.";
// Raw PCM from memory, mixed in software, 2-D, loop off.
constexpr u32 kModeOnce = AUDIO_MODE_RAW | AUDIO_MODE_MEMORY | AUDIO_MODE_SOFTWARE | AUDIO_MODE_2D |
                          AUDIO_MODE_LOOP_OFF;
// Pins the combined bits, so a changed flag value stops the build instead of altering how sounds
// are created.
static_assert(kModeOnce == 0x1849);

// The source of CreateSound without data; never written, so it stays zero.
const u8 s_scratch[kScratchBytes] = {};

// The kit sound that holds the PCM, shared by a sound and its duplicates.
struct FModSample {
    // Counts the FModSound objects that point here, not the users of those objects. It starts at 1
    // for the sound made along with the sample.
    std::atomic<u32> refs{1};
    // Usable only while its generation is the device's current one; go through LiveSound before
    // handing it to the kit.
    HAudioSound sound = nullptr;
    u32 generation = 0;  // the device's Initialize that made it
};

// The device sound: a sample and the kit channel it plays on (none until Play).
struct FModSound {
    // Counts the holders of this one device sound, apart from the sample's own count.
    std::atomic<u32> refs{1};
    FModSample *sample = nullptr;
    u64 channel = 0;  // HAudioChannel; 0 none
    // Told to stop looping, perhaps before it played: a stream whose source ended in its first fill.
    bool playOut = false;

    HAudioSound GetSound() const { return sample ? sample->sound : nullptr; }
    u64 GetChannel() const { return channel; }
    HAudioChannel Channel() const { return (HAudioChannel)channel; }
};

// The kit system; NULL when not initialised.
HAudioSystem s_system;

// Undoes the cast made when CreateSound or DuplicateSound returned the handle. Nothing is checked
// here, so callers test for null themselves.
FModSound *Cast(DevSound sound) {
    return reinterpret_cast<FModSound *>(sound);
}

// Stereo and any mode not listed give 0.
u32 SpeakerConfigOfMode(int mode) {
    switch (mode) {
    case AUDIO_SPEAKER_SURROUND: return 2;
    case AUDIO_SPEAKER_5POINT1: return 3;
    case AUDIO_SPEAKER_7POINT1: return 4;
    default: return 0;
    }
}

// Tests the highest version first because a driver may set several bits: with REVERB_2 and
// REVERB_3 both set the answer is 3. The result is never 1.
u32 EaxKindOfCaps(u32 caps) {
    if (caps & AUDIO_CAPS_REVERB_4)
        return 4;
    if (caps & AUDIO_CAPS_REVERB_3)
        return 3;
    if (caps & AUDIO_CAPS_REVERB_2)
        return 2;
    return 0;
}

// All four fields must agree, since this equality is the sole evidence that two driver entries are
// the same device.
bool SameCaps(const AudioDriverCaps &a, const AudioDriverCaps &b) {
    return a.caps == b.caps && a.minFrequency == b.minFrequency &&
           a.maxFrequency == b.maxFrequency && a.speakerMode == b.speakerMode;
}

class FModDevice final : public ISndDevice {
public:
    void AddRef(DevSound sound) override;
    DevSound CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes, const void *data) override;
    void Shutdown() override;
    DevSound DuplicateSound(DevSound sound) override;
    BOOL HasFailed() override { return m_failed; }
    // Zero because sounds are created with the software mode bit, so none takes up a hardware
    // voice.
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return m_deviceName; }
    u32 GetEaxVersion() override { return m_eaxVersion; }
    u32 Get2dChannels() override { return m_channels2d; }
    u32 Get3dChannels() override { return m_channels3d; }
    BOOL GetPosition(DevSound sound, u32 *cursor) override;
    u32 GetSpeakerConfig() override { return m_speakerConfig; }
    const char *GetVendorName() override { return m_vendorName; }
    BOOL Initialize() override;
    BOOL Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1, void **part2,
              u32 *bytes2) override;
    void Play(const SndPlayInfo *info, const WAVEFORMATEX *format, DevSound sound) override;
    BOOL IsPlaying(DevSound sound) override;
    u32 Release(DevSound sound) override;
    // Stored for the next Initialize, which caps the detected version with it; the version already
    // reported does not change.
    void SetMaxEaxVersion(u32 version) override { m_maxEaxVersion = version; }
    void SetMaxHardwareSounds(u32) override {}
    // Read while the kit is being set up, so a change needs another Initialize to be heard.
    void SetForceStereo(BOOL on) override { m_forceStereo = on; }
    void Set3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) override;
    void ClearFailed() override { m_failed = FALSE; }
    void StopLooping(DevSound sound) override;
    void Update() override;
    void SetFrequency(DevSound sound, u32 hz) override;
    void UpdateListener(const float pos[3], const float front[3]) override;
    void SetEnvironment(const SndEnvironment *) override {}
    void SetPan(DevSound sound, float pan) override;
    void SetPosition(DevSound sound, const float pos[3]) override;
    void SetSoundEnvironment(DevSound, const SndSoundEnvironment *) override {}
    void SetVolume(DevSound sound, int millibels) override;
    void Unlock(DevSound sound, void *part1, u32 bytes1, void *part2, u32 bytes2) override;
    int GetInitFailure() override { return m_initFailure; }

    HAudioSystem System() {
        CCritSectLock lock(m_lock);
        return s_system;
    }

private:
    BOOL InitializeKit();
    void WriteReport(int driverCount);
    // The sample's kit sound when it belongs to the current system (NULL after a Shutdown).
    HAudioSound LiveSound(const FModSound *sound) const {
        // Call with m_lock held, or the system could go away after the test. A sample made in
        // generation 1 gives null once a Shutdown and Initialize have moved the device to
        // generation 2, so its old handle never reaches the new system.
        const FModSample *sample = sound->sample;
        return s_system && sample && sample->sound && sample->generation == m_generation
                   ? sample->sound
                   : nullptr;
    }
    void Destroy(FModSound *sound);

    CCritSect m_lock;
    // Goes up by one for each system created, so the first samples carry 1.
    u32 m_generation = 0;
    // The decode thread polls it to end its passes.
    std::atomic<BOOL> m_failed{FALSE};
    int m_initFailure = SND_DEVICE_STATUS_NOT_FOUND;
    char m_deviceName[kNameChars] = "Unknown Device";
    char m_vendorName[kNameChars] = "Unknown Vendor";
    u32 m_eaxVersion = 0;
    u32 m_maxEaxVersion = 3;
    u32 m_channels2d = 0;
    u32 m_channels3d = 0;
    u32 m_speakerConfig = 0;
    BOOL m_forceStereo = FALSE;
    // The scales multiply a sound's distance: by default 600 x 0.15 = 90 is the minimum distance
    // and 600 x 15 = 9000 the maximum.
    float m_minScale = 0.15f;
    float m_maxScale = 15.0f;
    float m_defaultDistance = 600.0f;
    float m_rolloff = 1.0f;
    BOOL m_reportWritten = FALSE;
};

FModDevice s_device;

void FModDevice::AddRef(DevSound sound) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    // The sample's count stays as it is, because the device sound holds one sample reference
    // however many users it has.
    fmodsound->refs.fetch_add(1);
}

// Returns a sound with one reference and no channel, or null if the format is refused, an empty
// sound is too large, the device is not initialised or the kit fails.
DevSound FModDevice::CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes,
                                 const void *data) {
    // The format comes from sample files: only 16-bit PCM reaches the kit as such.
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16) {
        LogMsg(LOG_TYPE_ERROR, "FMod: sound format %u/%u bits refused", format ? format->wFormatTag : 0,
               format ? format->wBitsPerSample : 0);
        return nullptr;
    }
    AudioSoundInfo info{sizeof(info), bytes, format->nChannels, (int)format->nSamplesPerSec,
                        AUDIO_FORMAT_PCM16};
    const void *source = data;
    if (!source) {
        // Stream ring sizes derive from outside data: a request past the block is refused.
        if (bytes > sizeof(s_scratch)) {
            LogMsg(LOG_TYPE_ERROR, "FMod: an empty sound of %u bytes is larger than %u", bytes,
                   (unsigned)sizeof(s_scratch));
            return nullptr;
        }
        // The sound starts as silence of the requested length; its contents can be written later
        // through Lock and Unlock.
        source = s_scratch;
    }
    // Each option clears the opposite bit before setting its own, so the kit is never given loop
    // on with loop off, or 2-D with 3-D.
    u32 mode = kModeOnce;
    if (flags & SND_FLAG_DEVICE_LOOP)
        mode = (mode & ~AUDIO_MODE_LOOP_OFF) | AUDIO_MODE_LOOP_ON;
    if (flags & SND_FLAG_3D)
        mode = (mode & ~AUDIO_MODE_2D) | AUDIO_MODE_3D | AUDIO_MODE_3D_CLAMP_MAX;
    HAudioSound kitSound = nullptr;
    u32 generation;
    {
        // The kit sound is made and the generation read under one hold of the lock. Otherwise an
        // Initialize in between could stamp an old system's sound with the new number.
        CCritSectLock lock(m_lock);
        if (!s_system || AudioSoundCreate(s_system, source, mode, &info, &kitSound) != AUDIO_OK)
            return nullptr;
        generation = m_generation;
    }
    FModSample *sample = new FModSample;
    sample->sound = kitSound;
    sample->generation = generation;
    FModSound *sound = new FModSound;
    sound->sample = sample;
    return reinterpret_cast<DevSound>(sound);
}

// Device sounds outlive this and must still be released by their holders. Their kit handles are
// left in place, but LiveSound rejects them from here on.
void FModDevice::Shutdown() {
    CCritSectLock lock(m_lock);
    if (s_system) {
        AudioSystemRelease(s_system);
        s_system = nullptr;
    }
}

DevSound FModDevice::DuplicateSound(DevSound sound) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    // The copy has its own count of 1, no channel and a clear playOut, so it plays independently.
    // The PCM is shared, so data written through one is heard in both.
    FModSound *copy = new FModSound;
    copy->sample = fmodsound->sample;
    if (copy->sample)
        copy->sample->refs.fetch_add(1);
    return reinterpret_cast<DevSound>(copy);
}

BOOL FModDevice::GetPosition(DevSound sound, u32 *cursor) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    // Without a channel the answer is FALSE and *cursor is left unwritten, so check the result
    // before using it.
    if (!fmodsound->GetChannel())
        return FALSE;
    CCritSectLock lock(m_lock);
    // Bytes, as the decode thread reads the cursor.
    return s_system && AudioChannelGetPosition(s_system, fmodsound->Channel(), cursor,
                                               AUDIO_UNIT_BYTES) == AUDIO_OK;
}

BOOL FModDevice::Initialize() {
    CCritSectLock lock(m_lock);
    // InitializeKit may return FALSE with a half-built system still in s_system. Releasing it here
    // keeps the rule the other methods test for: a non-null s_system is an initialised one.
    if (InitializeKit())
        return TRUE;
    if (s_system) {
        AudioSystemRelease(s_system);
        s_system = nullptr;
    }
    LogMsg(LOG_TYPE_ERROR, kInitFailed);
    return FALSE;
}

BOOL FModDevice::InitializeKit() {
    // Set first so that the early returns below report "not found"; the one path that can change
    // it is a failed AudioSystemInit.
    m_initFailure = SND_DEVICE_STATUS_NOT_FOUND;
    if (s_system) {
        // A second Initialize without Shutdown starts over.
        AudioSystemRelease(s_system);
        s_system = nullptr;
    }
    if (!SndGetWindow() || AudioSystemCreate(&s_system) != AUDIO_OK)
        return FALSE;
    // Raised as soon as the new system exists, which cuts off the samples of all earlier ones.
    ++m_generation;
    // Puts back the defaults, since an earlier Initialize may have left the name of another
    // driver.
    snprintf(m_deviceName, sizeof(m_deviceName), "Unknown Device");
    snprintf(m_vendorName, sizeof(m_vendorName), "Unknown Vendor");
    int driverCount = 0;
    if (AudioSystemGetDriverCount(s_system, &driverCount) != AUDIO_OK)
        return FALSE;

    // The device is the driver behind the primary entry: the first other driver with the same
    // capabilities.
    AudioDriverCaps primary{0, 0, 0, AUDIO_SPEAKER_STEREO};
    m_eaxVersion = 0;
    // Order matters: later entries are compared with the capabilities recorded at the primary
    // entry. If entry 0 is the primary one, entry 1 differs and entry 2 matches, the device takes
    // entry 2's name and the loop ends. An entry that cannot be queried is skipped.
    for (int i = 0; i < driverCount; ++i) {
        char name[AUDIO_DRIVER_NAME_CHARS];
        AudioDriverCaps caps{};
        if (AudioSystemGetDriverName(s_system, i, name, sizeof(name)) != AUDIO_OK ||
            AudioSystemGetDriverCaps(s_system, i, &caps) != AUDIO_OK)
            continue;
        if (!strcmp(name, kPrimaryDriver)) {
            primary = caps;
            continue;
        }
        if (SameCaps(caps, primary)) {
            // The precision of 47 leaves room for the terminator in the 48-character array.
            snprintf(m_deviceName, sizeof(m_deviceName), "%.47s", name);
            // A driver with REVERB_4 under the default limit of 3 is reported as 3. With no
            // matching driver the version stays 0.
            m_eaxVersion = std::min(EaxKindOfCaps(caps.caps), m_maxEaxVersion);
            break;
        }
    }

    // Speaker mode and emulation are taken from entry 0, whichever entry supplied the name above.
    AudioDriverCaps caps0{};
    if (AudioSystemSetSoftwareChannels(s_system, kKitChannels) != AUDIO_OK ||
        AudioSystemGetDriverCaps(s_system, 0, &caps0) != AUDIO_OK)
        return FALSE;
    m_speakerConfig = SpeakerConfigOfMode(caps0.speakerMode);
    // Forcing stereo changes the mixer's output but not m_speakerConfig, which still tells what
    // the driver reported.
    AudioSystemSetSpeakerMode(s_system, m_forceStereo ? AUDIO_SPEAKER_STEREO : caps0.speakerMode);

    // More blocks give more protection against dropouts but more delay: 4 blocks are 4096 frames,
    // 10 are 10240. Quality 1 gives 8, quality 2 gives 6 and quality 3 gives 4, unless the driver
    // is emulated or the fast buffer variable is set.
    u32 blocks;
    if (caps0.caps & AUDIO_CAPS_EMULATED)
        blocks = 10;
    else if (SndGetVariable(SND_VAR_FAST_BUFFER))
        blocks = 4;
    else
        blocks = SndGetQuality() < 2 ? 8 : SndGetQuality() == 2 ? 6 : 4;
    // Wave output overrides the count chosen above and wins if both variables are set; ASIO keeps
    // the count. These settings all come before AudioSystemInit, which opens the output with them.
    if (SndGetVariable(SND_VAR_WINMM)) {
        AudioSystemSetOutput(s_system, AUDIO_OUTPUT_WAVEOUT);
        blocks = 10;
    } else if (SndGetVariable(SND_VAR_ASIO)) {
        AudioSystemSetOutput(s_system, AUDIO_OUTPUT_ASIO);
    }
    AudioSystemSetBufferSize(s_system, kBlockFrames, blocks);

    int channels2d = 0, channels3d = 0;
    if (AudioSystemInit(s_system, kKitChannels, 0) != AUDIO_OK) {
        // Drivers past the primary entry: an output that is there but would not open.
        m_initFailure = driverCount > 1 ? SND_DEVICE_STATUS_BUSY : SND_DEVICE_STATUS_NOT_FOUND;
        return FALSE;
    }
    if (AudioSystemGetHardwareChannels(s_system, &channels2d, &channels3d) != AUDIO_OK)
        return FALSE;
    m_channels2d = (u32)channels2d;
    m_channels3d = (u32)channels3d;
    // Comes last because the report prints the channel counts and EAX version found above.
    WriteReport(driverCount);
    return TRUE;
}

void FModDevice::WriteReport(int driverCount) {
    if (m_reportWritten)
        return;
    // Never cleared again, and the device is a single static object, so later starts add no second
    // report.
    m_reportWritten = TRUE;
    static const char *const kEaxSupport[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char text[256];
    // The index is held to 5, the last of the six names in the table.
    snprintf(text, sizeof(text),
             "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
             (int)m_channels3d, (int)m_channels2d, kEaxSupport[std::min<u32>(m_eaxVersion, 5)],
             driverCount);
    ErrAddContext("DirectSound Device Info", text);
}

BOOL FModDevice::Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1,
                      void **part2, u32 *bytes2) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound && fmodsound->GetSound());
    CCritSectLock lock(m_lock);
    HAudioSound kitSound = LiveSound(fmodsound);
    // The kit takes both pointers and then both sizes, unlike this method's own parameter order. A
    // stale sound gives FALSE and leaves the outputs untouched.
    return kitSound &&
           AudioSoundLock(kitSound, offset, bytes, part1, part2, bytes1, bytes2) == AUDIO_OK;
}

// Starts the channel paused, applies volume, looping, pan, frequency and 3-D placement, and then
// lets it run. If the sample is stale or the kit gives no channel, it returns without a sound.
void FModDevice::Play(const SndPlayInfo *info, const WAVEFORMATEX *format, DevSound sound) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound && fmodsound->GetSound());
    {
        CCritSectLock lock(m_lock);
        HAudioSound kitSound = LiveSound(fmodsound);
        if (!kitSound)
            return;
        // A sound plays on one channel: playing it again ends the one it had.
        if (fmodsound->channel)
            AudioChannelStop(s_system, fmodsound->Channel());
        HAudioChannel channel = HAudioChannel::None;
        // Cleared before the attempt, so a failed start leaves the sound without a channel and not
        // with the one just stopped.
        fmodsound->channel = 0;
        if (AudioSystemPlaySound(s_system, -1, kitSound, TRUE, &channel) != AUDIO_OK)
            return;
        fmodsound->channel = (u64)channel;
    }
    // Placed between the two locked sections because SetVolume takes the lock itself. It also
    // needs the channel stored above, as it does nothing without one.
    SetVolume(sound, info->currentVolume);
    CCritSectLock lock(m_lock);
    HAudioChannel channel = fmodsound->Channel();
    // Streams loop too, because their buffer is played round and round while it is refilled. A
    // sound already told to play out is left alone here, so an early StopLooping is not undone.
    if ((info->flags & (SND_FLAG_LOOPING | SND_FLAG_STREAMING)) && !fmodsound->playOut)
        AudioChannelSetLoopCount(s_system, channel, -1);
    if (info->flags & SND_FLAG_PAN)
        AudioChannelSetPan(s_system, channel, info->pan);
    // The frequency in info is a ratio to the format's rate: 1.5 on a 22050 Hz sound gives 33075
    // Hz. SetFrequency, by contrast, takes hertz.
    if (info->flags & SND_FLAG_FREQUENCY)
        AudioChannelSetFrequency(s_system, channel, info->frequency * (float)format->nSamplesPerSec);
    if (!m_failed && (info->flags & SND_FLAG_3D)) {
        float distance = (info->flags & SND_FLAG_DISTANCE) ? info->distance : m_defaultDistance;
        const float pos[3] = {info->position.x, info->position.y, info->position.z};
        const float zero[3] = {0, 0, 0};
        AudioChannelSet3dMinMaxDistance(s_system, channel, distance * m_minScale, distance * m_maxScale);
        AudioChannelSet3dAttributes(s_system, channel, pos, zero);
    }
    // Must stay last, or the start of the sound could be heard with the wrong volume, pitch or
    // place.
    AudioChannelSetPaused(s_system, channel, FALSE);
}

BOOL FModDevice::IsPlaying(DevSound sound) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    // A non-zero channel means that the sound was started, not that it is still running, since the
    // number is not cleared at the end. That is why the kit is asked below.
    if (!fmodsound->GetChannel())
        return FALSE;
    CCritSectLock lock(m_lock);
    BOOL playing = FALSE;
    if (s_system)
        AudioChannelIsPlaying(s_system, fmodsound->Channel(), &playing);
    return playing;
}

// Called by Release when the last reference goes, after the sample has been let go. The channel is
// stopped before the record holding its number is deleted.
void FModDevice::Destroy(FModSound *sound) {
    {
        CCritSectLock lock(m_lock);
        if (s_system && sound->channel)
            AudioChannelStop(s_system, sound->Channel());
    }
    delete sound;
}

// Works on two counts. With a sound and one duplicate the sample's count is 2: the last release of
// the first sound lowers it to 1 and the PCM stays, and the last release of the second frees the
// kit sound and the sample. Returns the references left on this device sound.
u32 FModDevice::Release(DevSound sound) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    if (fmodsound->refs.load() == 1 && fmodsound->sample) {
        FModSample *sample = fmodsound->sample;
        if (sample->refs.load() == 1) {
            CCritSectLock lock(m_lock);
            // Null after a Shutdown or a new Initialize, in which case there is nothing in the
            // current system to release and only the record is deleted.
            if (HAudioSound kitSound = LiveSound(fmodsound))
                AudioSoundRelease(kitSound);
            sample->sound = nullptr;
        }
        if (sample->refs.fetch_sub(1) == 1)
            delete sample;
        fmodsound->sample = nullptr;
    }
    // fetch_sub returns the count before the subtraction, hence the extra 1.
    u32 remaining = fmodsound->refs.fetch_sub(1) - 1;
    if (!remaining)
        Destroy(fmodsound);
    return remaining;
}

// The scales and default distance are read when a sound is played, so channels already running
// keep their distances. The rolloff goes to the current system at once; InitializeKit does not
// pass it on, so a new system needs this call again.
void FModDevice::Set3dParams(float rolloff, float minScale, float maxScale, float defaultDistance) {
    CCritSectLock lock(m_lock);
    ASSERT(s_system);
    m_minScale = minScale;
    m_maxScale = maxScale;
    m_defaultDistance = defaultDistance;
    m_rolloff = rolloff;
    AudioSystemSet3dSettings(s_system, 1.0f, 0.0254f, rolloff);
}

void FModDevice::StopLooping(DevSound sound) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    CCritSectLock lock(m_lock);
    // Set even when there is no channel yet, so that a later Play does not turn looping on.
    // Nothing resets it: this device sound plays out from now on, while its duplicates are
    // unaffected.
    fmodsound->playOut = true;
    if (s_system && fmodsound->GetChannel())
        AudioChannelSetLoopCount(s_system, fmodsound->Channel(), 0);
}

void FModDevice::Update() {
    CCritSectLock lock(m_lock);
    ASSERT(s_system);
    AudioSystemUpdate(s_system);
}

void FModDevice::SetFrequency(DevSound sound, u32 hz) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CCritSectLock lock(m_lock);
    if (s_system)
        AudioChannelSetFrequency(s_system, fmodsound->Channel(), (float)hz);
}

void FModDevice::UpdateListener(const float pos[3], const float front[3]) {
    CCritSectLock lock(m_lock);
    ASSERT(s_system);
    // The up vector is fixed, so position and facing are all a caller can change about the
    // listener.
    const float zero[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    AudioSystemSet3dListener(s_system, 0, pos, zero, front, up);
}

void FModDevice::SetPan(DevSound sound, float pan) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CCritSectLock lock(m_lock);
    if (s_system)
        AudioChannelSetPan(s_system, fmodsound->Channel(), pan);
}

// Moves the channel only; the minimum and maximum distances stay as Play set them. The sound must
// have been played first.
void FModDevice::SetPosition(DevSound sound, const float pos[3]) {
    FModSound *fmodsound = Cast(sound);
    CCritSectLock lock(m_lock);
    ASSERT(s_system);
    ASSERT(fmodsound && fmodsound->GetChannel());
    const float zero[3] = {0, 0, 0};
    AudioChannelSet3dAttributes(s_system, fmodsound->Channel(), pos, zero);
}

void FModDevice::SetVolume(DevSound sound, int millibels) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound);
    // A voice the 3-D pass takes is given its volume before it plays; Play passes it on then.
    if (!fmodsound->GetChannel())
        return;
    // Keeps the exponent between -5 and 0, so the factor can neither amplify nor fall below
    // 0.00001.
    millibels = std::clamp(millibels, -10000, 0);
    // Hundredths of a decibel to linear amplitude: 0 gives 1.0, -600 about 0.5 and -2000 gives
    // 0.1.
    float factor = (float)pow(10.0, millibels / 2000.0);
    CCritSectLock lock(m_lock);
    if (s_system)
        AudioChannelSetVolume(s_system, fmodsound->Channel(), factor);
}

void FModDevice::Unlock(DevSound sound, void *part1, u32 bytes1, void *part2, u32 bytes2) {
    FModSound *fmodsound = Cast(sound);
    ASSERT(fmodsound && fmodsound->GetSound());
    CCritSectLock lock(m_lock);
    // If the system was shut down or replaced since Lock, the pointers are dropped and not passed
    // to a system they did not come from. The kit again wants both pointers before both sizes.
    if (HAudioSound kitSound = LiveSound(fmodsound))
        AudioSoundUnlock(kitSound, part1, part2, bytes1, bytes2);
}

}  // namespace

// The object is static, so callers must not delete it; it is the same one FModDeviceRegister
// enters in the table.
ISndDevice *FModGetDevice() {
    return &s_device;
}

void FModDeviceRegister() {
    SndSetDeviceObject(SND_DEVICE_FMOD, &s_device);
}

HAudioSystem FModGetSystemForTest() {
    return s_device.System();
}

// Gives None for a null sound as well as for one that has not been played.
HAudioChannel FModGetChannelForTest(DevSound sound) {
    return sound ? Cast(sound)->Channel() : HAudioChannel::None;
}
