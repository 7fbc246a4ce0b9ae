// The output device the sound engine plays through, the play request the devices read, and the
// table of device objects that device modules fill when they register.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"
#include "Base/Rtl/Math.h"

// One device buffer of PCM that can be played; reference counted by its device.
struct DevSoundTag;
typedef DevSoundTag *DevSound;

// Listener reverb and per-sound filter values, defined with the environments.
struct SndEnvironment;
struct SndSoundEnvironment;

// ---- play flags ----------------------------------------------------------------------------------
constexpr u32 SND_FLAG_TYPE_MASK = 0x0000000F;          // volume group; 0: the category's
constexpr u32 SND_FLAG_LOOPING = 0x00000010;            // loops until stopped
constexpr u32 SND_FLAG_UNIQUE = 0x00000020;             // only if no sound of the same data exists
constexpr u32 SND_FLAG_NO_HANDLE = 0x00000040;          // fire and forget
constexpr u32 SND_FLAG_KEEP_VOLUME_OFFSET = 0x00000080; // keep the play info's volume offset
constexpr u32 SND_FLAG_PAN = 0x00000100;                // unpositioned, with its pan
constexpr u32 SND_FLAG_FREQUENCY = 0x00000200;          // frequency factor applies
constexpr u32 SND_FLAG_3D = 0x00000400;                 // positioned in the world
constexpr u32 SND_FLAG_MOVABLE = 0x00000800;            // position may be updated
constexpr u32 SND_FLAG_DISTANCE = 0x00001000;           // the play info's distance applies
constexpr u32 SND_FLAG_IMPORTANT = 0x00002000;
constexpr u32 SND_FLAG_TIMED = 0x00004000;              // loops on the device, ends after duration
constexpr u32 SND_FLAG_KEEP_MUSIC = 0x00008000;         // its script's music is not interrupted
constexpr u32 SND_FLAG_TICKS = 0x00010000;              // stream clock ticks and sample filters
constexpr u32 SND_FLAG_CATEGORY = 0x00040000;           // the category field is valid
constexpr u32 SND_FLAG_VOLUME_ENVELOPE = 0x00080000;
constexpr u32 SND_FLAG_FREQUENCY_ENVELOPE = 0x00100000;
constexpr u32 SND_FLAG_PAN_ENVELOPE = 0x00200000;
constexpr u32 SND_FLAG_MUSIC_FILE = 0x10000000;         // music request playing its own file
constexpr u32 SND_FLAG_COUNTED = 0x20000000;            // counted in its category
constexpr u32 SND_FLAG_STREAMING = 0x40000000;          // fed by the decode thread
constexpr u32 SND_FLAG_NO_HANDLE_CREATED = 0x80000000;  // made by SndCreate without a handle
// Any of these makes a device loop the sound.
constexpr u32 SND_FLAG_DEVICE_LOOP = SND_FLAG_LOOPING | SND_FLAG_TIMED | SND_FLAG_STREAMING;

// ---- play request --------------------------------------------------------------------------------
template <class T>
struct SndEnvelopeKey {
    T value;
    u32 timeMs;  // from the start of the sound
};

// Values over time; keys appended in increasing time.
template <class T>
struct SndEnvelope {
    std::vector<SndEnvelopeKey<T>> keys;
    u32 current = 0;    // index of the current key
    u32 elapsedMs = 0;  // accumulated time
};

struct SndPlayInfo {
    u32 flags = 0;             // SND_FLAG_*
    int volumeOffset = 0;      // mB; kept only with SND_FLAG_KEEP_VOLUME_OFFSET
    int handleVolume = 0;      // mB, 0 = full
    int currentVolume = 0;     // mB, last given to the device
    float pan = 0;             // -1 left .. 1 right
    float frequency = 1;       // multiplier of the format's sample rate
    float distance = 0;        // reference distance with SND_FLAG_DISTANCE
    u32 durationMs = 0;        // play time of a timed sound
    Coord3f position = {};     // world position of a 3-D sound
    u32 category = 0;          // name key, with SND_FLAG_CATEGORY
    SndEnvelope<int> volumeEnvelope;
    SndEnvelope<float> frequencyEnvelope;
    SndEnvelope<float> panEnvelope;
};

// ---- device status ------------------------------------------------------------------------------
// The state of the output device, as the sound options page shows it (SndGetDeviceStatus).
enum SndDeviceStatus : int {
    SND_DEVICE_STATUS_UNKNOWN = 0,    // not started, or started without its decode thread
    SND_DEVICE_STATUS_READY = 1,      // a device that plays is open
    SND_DEVICE_STATUS_BUSY = 2,       // an output exists but would not open
    SND_DEVICE_STATUS_NOT_FOUND = 3,  // no output to open, or the one open went away
    SND_DEVICE_STATUS_DISABLED = 4,   // the preference chose no sound (mute or none)
};

// ---- device --------------------------------------------------------------------------------------
// Volumes are millibels -10000..0; positions world units (inches). Every operation is safe on any
// device at any time; creation failures return NULL. Devices are singletons living for the process.
class ISndDevice {
public:
    virtual void AddRef(DevSound sound) = 0;
    // A stopped sound of bytes bytes; data, when given, copied in whole.
    virtual DevSound CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes,
                                 const void *data) = 0;
    // Releases every device resource; Initialize may run again later.
    virtual void Shutdown() = 0;
    // Independently playable, sharing or copying the data.
    virtual DevSound DuplicateSound(DevSound sound) = 0;
    // TRUE after the driver went away.
    virtual BOOL HasFailed() = 0;
    virtual u32 GetHardwareSoundCount() = 0;
    // At most 47 characters; "Unknown Device" when unknown.
    virtual const char *GetDeviceName() = 0;
    virtual u32 GetEaxVersion() = 0;
    virtual u32 Get2dChannels() = 0;
    virtual u32 Get3dChannels() = 0;
    // The play cursor in bytes from the start of the buffer.
    virtual BOOL GetPosition(DevSound sound, u32 *cursor) = 0;
    // 0 stereo or other, 1 quad, 2 surround, 3 5.1, 4 7.1.
    virtual u32 GetSpeakerConfig() = 0;
    // "Unknown Vendor" when unknown.
    virtual const char *GetVendorName() = 0;
    virtual BOOL Initialize() = 0;
    // A writable view of bytes bytes from offset, in two pieces when it wraps; part2/bytes2 may be
    // NULL.
    virtual BOOL Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1,
                      void **part2, u32 *bytes2) = 0;
    // Applies volume, pan, frequency and 3-D values, then starts from the current position.
    virtual void Play(const SndPlayInfo *info, const WAVEFORMATEX *format, DevSound sound) = 0;
    virtual BOOL IsPlaying(DevSound sound) = 0;
    // Remaining references; frees at zero.
    virtual u32 Release(DevSound sound) = 0;
    virtual void SetMaxEaxVersion(u32 version) = 0;
    virtual void SetMaxHardwareSounds(u32 count) = 0;
    // Before Initialize: a stereo speaker layout.
    virtual void SetForceStereo(BOOL on) = 0;
    virtual void Set3dParams(float rolloff, float minScale, float maxScale,
                             float defaultDistance) = 0;
    virtual void ClearFailed() = 0;
    // Plays on to the end of the data.
    virtual void StopLooping(DevSound sound) = 0;
    virtual void Update() = 0;
    virtual void SetFrequency(DevSound sound, u32 hz) = 0;
    virtual void UpdateListener(const float pos[3], const float front[3]) = 0;
    virtual void SetEnvironment(const SndEnvironment *env) = 0;
    virtual void SetPan(DevSound sound, float pan) = 0;
    virtual void SetPosition(DevSound sound, const float pos[3]) = 0;
    virtual void SetSoundEnvironment(DevSound sound, const SndSoundEnvironment *params) = 0;
    virtual void SetVolume(DevSound sound, int millibels) = 0;
    virtual void Unlock(DevSound sound, void *part1, u32 bytes1, void *part2, u32 bytes2) = 0;
    // Why the last Initialize failed: SND_DEVICE_STATUS_BUSY or SND_DEVICE_STATUS_NOT_FOUND (a
    // device that cannot tell).
    virtual int GetInitFailure() { return SND_DEVICE_STATUS_NOT_FOUND; }

protected:
    ~ISndDevice() = default;
};

// The device kinds, numbered as the device preferences that choose them.
enum SndDeviceKind : u32 {
    SND_DEVICE_FMOD = 1,
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3,
    SND_DEVICE_NULL = 4,
};

// The current device; the null device before start-up and after shutdown, never NULL.
ISndDevice *SndGetDevice();
// Fills the table entry of kind (a device module's registration, or a test); an empty entry (NULL)
// is the null device. Takes effect at the next start.
void SndSetDeviceObject(SndDeviceKind kind, ISndDevice *device);
// The table entry of kind, never NULL.
ISndDevice *SndGetDeviceObject(SndDeviceKind kind);
// The built-in devices.
ISndDevice *SndGetMuteDevice();
ISndDevice *SndGetNullDevice();
// Puts the built-in mute and null devices into the table.
void SndRegister();
// The size of the block the mute device's Lock hands out.
size_t SndGetMuteScratchBytesForTest();
