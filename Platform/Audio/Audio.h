// Our software mixer: sounds of 16-bit PCM copied into memory, up to 128 channels that play them
// with volume, pan, resampling, loops and 3-D placement, mixed into 44,100 Hz stereo 16-bit.
//
// Output, chosen by the environment variable VY_SND_OUT when the system is created:
//   "sdl" (or unset)  SDL2 audio; a mixer thread keeps SDL's queue blockCount blocks deep
//   "wav:PATH"        a WAV file (0600) written in AudioSystemUpdate up to the program clock
//                     (ExeTimeGetMs), so a run's file holds exactly what its clock says
//   "none"            AudioSystemInit fails
// AudioSystemSetOutput(AUDIO_OUTPUT_MANUAL) opens nothing: the caller renders with
// AudioSystemRender (unit tests, benchmarks).
//
// Every call is safe on any thread: one lock per system guards its sounds and channels, and the
// mixer takes it per block.
//
// Gain laws (the closed forms the tests check):
//   volume   v in [0, 1] multiplies the samples linearly.
//   pan      p in [-1, 1]. A mono sound is spread by equal power: with a = (p + 1) * pi / 4,
//            left = cos a, right = sin a (each 1/sqrt 2 at the centre, 1 and 0 at p = -1).
//            A stereo sound is balanced: left = min(1, 1 - p), right = min(1, 1 + p) (unity at
//            the centre).
//   3-D      a sound created with AUDIO_MODE_3D ignores its channel pan. With d the distance from
//            the listener, min and max the channel's distances and r the rolloff scale:
//              gain = 1                            for d <= min
//              gain = min / (min + r * (d - min))  beyond; with AUDIO_MODE_3D_CLAMP_MAX the
//                                                  gain stays at its value at max for d > max.
//            Its pan is the cosine between the direction to the sound and the listener's right
//            axis (up x forward), then spread as above. Velocities and Doppler are ignored.
//   output   the sum over channels is rounded to nearest and saturated to [-32768, 32767].
// Resampling: linear interpolation with a 32.32 fixed-point position; the step is the channel's
// frequency over 44,100. A looping channel interpolates across the seam into its first frame.
#pragma once

#include "Base/Os/OsTypes.h"

enum AudioResult : int {
    AUDIO_OK = 0,
    AUDIO_ERR_INVALID_PARAM = 1,
    AUDIO_ERR_INVALID_CHANNEL = 2,  // the channel ended, was stopped, or belongs to another system
    AUDIO_ERR_NO_CHANNEL = 3,       // every channel is busy
    AUDIO_ERR_FORMAT = 4,           // a sound format the mixer does not take
    AUDIO_ERR_MEMORY = 5,           // a sound larger than AUDIO_MAX_SOUND_BYTES
    AUDIO_ERR_OUTPUT = 6,           // the output could not be opened or written
    AUDIO_ERR_STATE = 7,            // not in this state (before or after AudioSystemInit, a lock held)
};

constexpr unsigned AUDIO_MAX_CHANNELS = 128;
constexpr unsigned AUDIO_OUTPUT_RATE = 44100;
constexpr unsigned AUDIO_DRIVER_NAME_CHARS = 128;
constexpr unsigned AUDIO_MIN_SOUND_RATE = 8000;
constexpr unsigned AUDIO_MAX_SOUND_RATE = 48000;
// The largest sound the mixer copies in.
constexpr u32 AUDIO_MAX_SOUND_BYTES = 256u << 20;
// The most a channel's frequency may be set to.
constexpr float AUDIO_MAX_CHANNEL_FREQUENCY = 8.0f * AUDIO_MAX_SOUND_RATE;

// Output kinds for AudioSystemSetOutput. The two platform outputs a caller may ask for play
// through the chosen output (with one log line).
enum AudioOutput : int {
    AUDIO_OUTPUT_DEFAULT = 0,  // as VY_SND_OUT says
    AUDIO_OUTPUT_MANUAL = 1,   // nothing opened; the caller renders
    AUDIO_OUTPUT_WAVEOUT = 7,
    AUDIO_OUTPUT_ASIO = 10,
};

// Speaker modes (AudioDriverCaps::speakerMode, AudioSystemSetSpeakerMode).
enum : int {
    AUDIO_SPEAKER_MONO = 1,
    AUDIO_SPEAKER_STEREO = 2,
    AUDIO_SPEAKER_QUAD = 3,
    AUDIO_SPEAKER_SURROUND = 4,
    AUDIO_SPEAKER_5POINT1 = 5,
    AUDIO_SPEAKER_7POINT1 = 6,
};

// Driver capability bits. This mixer reports none of them; they are named for callers that test
// them.
enum : u32 {
    AUDIO_CAPS_EMULATED = 0x2,  // an output without its own clock that wants a deeper queue
    AUDIO_CAPS_REVERB_2 = 0x100,
    AUDIO_CAPS_REVERB_3 = 0x200,
    AUDIO_CAPS_REVERB_4 = 0x400,
};

// Sound mode bits for AudioSoundCreate. A sound must be AUDIO_MODE_MEMORY | AUDIO_MODE_RAW, one
// of the loop bits and one of 2-D or 3-D.
enum : u32 {
    AUDIO_MODE_LOOP_OFF = 0x1,
    AUDIO_MODE_LOOP_ON = 0x2,  // channels start with an endless loop count
    AUDIO_MODE_2D = 0x8,
    AUDIO_MODE_3D = 0x10,
    AUDIO_MODE_SOFTWARE = 0x40,  // accepted; every sound is mixed in software
    AUDIO_MODE_MEMORY = 0x800,   // the data is copied from the caller's memory
    AUDIO_MODE_RAW = 0x1000,     // headerless PCM described by AudioSoundInfo
    AUDIO_MODE_3D_CLAMP_MAX = 0x80000,
};

// Sample formats of AudioSoundInfo.
enum : int {
    AUDIO_FORMAT_PCM16 = 2,
};

// Units of AudioChannelGetPosition.
enum : u32 {
    AUDIO_UNIT_MS = 1,
    AUDIO_UNIT_FRAMES = 2,
    AUDIO_UNIT_BYTES = 4,
};

struct AudioSystemRec;
typedef AudioSystemRec *HAudioSystem;
struct AudioSoundRec;
typedef AudioSoundRec *HAudioSound;
// A channel is named by its system and this id, which no later play reuses: a channel that ended
// answers AUDIO_ERR_INVALID_CHANNEL.
enum class HAudioChannel : u64 { None = 0 };

struct AudioSoundInfo {
    u32 size;  // sizeof(AudioSoundInfo)
    u32 length;  // bytes of data
    int channels;  // 1 or 2
    int defaultFrequency;  // samples per second, 8,000 to 48,000
    int format;  // AUDIO_FORMAT_PCM16
};

struct AudioDriverCaps {
    u32 caps;  // AUDIO_CAPS_*
    int minFrequency;
    int maxFrequency;
    int speakerMode;  // AUDIO_SPEAKER_*
};

// ---- system --------------------------------------------------------------------------------
AudioResult AudioSystemCreate(HAudioSystem *system);
// Stops the output, every channel and frees every sound of the system.
AudioResult AudioSystemRelease(HAudioSystem system);
// Before AudioSystemInit.
AudioResult AudioSystemSetOutput(HAudioSystem system, AudioOutput output);
// Driver 0 is "Primary Sound Driver"; SDL's playback devices follow (the sdl output only).
AudioResult AudioSystemGetDriverCount(HAudioSystem system, int *count);
AudioResult AudioSystemGetDriverName(HAudioSystem system, int driver, char *name, unsigned nameChars);
AudioResult AudioSystemGetDriverCaps(HAudioSystem system, int driver, AudioDriverCaps *caps);
// Before AudioSystemInit: the channel budget (1..128) and the output's block layout.
AudioResult AudioSystemSetSoftwareChannels(HAudioSystem system, int count);
AudioResult AudioSystemSetSpeakerMode(HAudioSystem system, int mode);
AudioResult AudioSystemGetSpeakerMode(HAudioSystem system, int *mode);
AudioResult AudioSystemSetBufferSize(HAudioSystem system, u32 blockFrames, u32 blockCount);
AudioResult AudioSystemGetBufferSize(HAudioSystem system, u32 *blockFrames, u32 *blockCount);
// Opens the output with at most min(maxChannels, software channels) channels. flags must be 0.
AudioResult AudioSystemInit(HAudioSystem system, int maxChannels, u32 flags);
// Voices in hardware: always 0 and 0.
AudioResult AudioSystemGetHardwareChannels(HAudioSystem system, int *channels2d, int *channels3d);
// Doppler and the distance factor are kept but change nothing: velocities are ignored and
// every distance is a ratio of world units.
AudioResult AudioSystemSet3dSettings(HAudioSystem system, float dopplerScale, float distanceFactor,
                                     float rolloffScale);
// Listener 0 only; velocity ignored. up and forward need not be unit length. When they give no
// right axis (facing along up, or no up) the listener keeps its right axis, less any part along
// the new facing; a zero forward is refused.
AudioResult AudioSystemSet3dListener(HAudioSystem system, int listener, const float position[3],
                                     const float velocity[3], const float forward[3],
                                     const float up[3]);
// Per-frame work: the WAV output writes up to the program clock.
AudioResult AudioSystemUpdate(HAudioSystem system);
// The manual output: mixes frames of interleaved stereo into out.
AudioResult AudioSystemRender(HAudioSystem system, i16 *out, u32 frames);
// channelIndex -1 takes a free channel; another index takes that channel, stopping what it played.
AudioResult AudioSystemPlaySound(HAudioSystem system, int channelIndex, HAudioSound sound,
                                 BOOL paused, HAudioChannel *channel);

// ---- sounds --------------------------------------------------------------------------------
// Copies info->length bytes from data (mode AUDIO_MODE_MEMORY | AUDIO_MODE_RAW).
AudioResult AudioSoundCreate(HAudioSystem system, const void *data, u32 mode,
                             const AudioSoundInfo *info, HAudioSound *sound);
// Stops the channels that play the sound, then frees it.
AudioResult AudioSoundRelease(HAudioSound sound);
// A writable view of bytes bytes from offset, in two pieces when it passes the end (the second
// piece then starts at the data's beginning); one lock at a time per sound. The view is a copy the
// mixer never reads: AudioSoundUnlock writes it into the sound.
AudioResult AudioSoundLock(HAudioSound sound, u32 offset, u32 bytes, void **part1, void **part2,
                           u32 *bytes1, u32 *bytes2);
AudioResult AudioSoundUnlock(HAudioSound sound, void *part1, void *part2, u32 bytes1, u32 bytes2);

// ---- channels ------------------------------------------------------------------------------
AudioResult AudioChannelSetPaused(HAudioSystem system, HAudioChannel channel, BOOL paused);
AudioResult AudioChannelStop(HAudioSystem system, HAudioChannel channel);
// FALSE with AUDIO_ERR_INVALID_CHANNEL once the channel has ended.
AudioResult AudioChannelIsPlaying(HAudioSystem system, HAudioChannel channel, BOOL *playing);
// Linear factor, clamped to [0, 1].
AudioResult AudioChannelSetVolume(HAudioSystem system, HAudioChannel channel, float volume);
// Clamped to [-1, 1].
AudioResult AudioChannelSetPan(HAudioSystem system, HAudioChannel channel, float pan);
// Samples per second, above 0 and at most AUDIO_MAX_CHANNEL_FREQUENCY (clamped).
AudioResult AudioChannelSetFrequency(HAudioSystem system, HAudioChannel channel, float frequency);
AudioResult AudioChannelGetFrequency(HAudioSystem system, HAudioChannel channel, float *frequency);
// -1 loops without end, 0 plays to the end of the data, n loops n more times.
AudioResult AudioChannelSetLoopCount(HAudioSystem system, HAudioChannel channel, int count);
AudioResult AudioChannelGetPosition(HAudioSystem system, HAudioChannel channel, u32 *position,
                                    u32 unit);
AudioResult AudioChannelSet3dMinMaxDistance(HAudioSystem system, HAudioChannel channel,
                                            float minDistance, float maxDistance);
AudioResult AudioChannelSet3dAttributes(HAudioSystem system, HAudioChannel channel,
                                        const float position[3], const float velocity[3]);
