// The mixing core: systems, sounds, channels and the block mixer.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Platform/Audio/AudioInt.h"

namespace {

// Keeps a system's sounds and channels and mixes them into 16-bit stereo. A sound is copied in by
// AudioSoundCreate, AudioSystemPlaySound puts it on a channel slot, and AudioMixRender adds the
// live channels into a float buffer block by block and saturates the sum. The system's lock guards
// this shared state; the AudioOut calls are made without it because rendering takes it again.
// Sounds and channels need a successful AudioSystemInit first. Channel calls go through
// WithChannel, which turns a handle into a live slot or an error.
constexpr u32 kMixBlock = 1024;
// AudioSoundCreate refuses a mode with any bit outside this mask.
constexpr u32 kKnownModes = AUDIO_MODE_LOOP_OFF | AUDIO_MODE_LOOP_ON | AUDIO_MODE_2D | AUDIO_MODE_3D |
                            AUDIO_MODE_SOFTWARE | AUDIO_MODE_MEMORY | AUDIO_MODE_RAW |
                            AUDIO_MODE_3D_CLAMP_MAX;

// Channel ids: the slot in the low 8 bits, a process-wide serial above, so a handle never names a
// later play, nor a channel of a later system at the same address.
std::atomic<u64> s_channelSerial{1};

// A NaN or an infinity let through here would spread through the distance and the gains into the
// mix.
bool Finite3(const float v[3]) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// The low 8 bits pick the slot and the whole id must then match. Serial 5 in slot 3 gives 0x503;
// once the slot is replayed with serial 9 it holds 0x903, and the old handle finds nothing. The
// caller holds the system's lock.
AudioChannelRec *FindChannel(AudioSystemRec *system, HAudioChannel handle) {
    u64 id = (u64)handle;
    unsigned slot = (unsigned)(id & 0xFF);
    if (!id || slot >= system->channelCount)
        return nullptr;
    AudioChannelRec *channel = &system->channels[slot];
    return channel->id == id ? channel : nullptr;
}

// A zero id is what marks a slot free. The sound pointer is cleared with it so that no free slot
// refers to a sound that may be released later. The caller holds the system's lock.
void EndChannel(AudioChannelRec *channel) {
    channel->id = 0;
    channel->sound = nullptr;
}

// Runs op on the live channel under the system's lock.
template <class Op>
AudioResult WithChannel(HAudioSystem system, HAudioChannel handle, Op op) {
    // Tested before the lock is taken, since the lock lives inside the system.
    if (!system)
        return AUDIO_ERR_INVALID_PARAM;
    // Held until op returns. The mutex is not recursive, so op must not call a function that locks
    // the same system.
    std::lock_guard<std::mutex> guard(system->lock);
    AudioChannelRec *channel = FindChannel(system, handle);
    if (!channel)
        return AUDIO_ERR_INVALID_CHANNEL;
    return op(*channel);
}

// Left and right gains of a channel for this block.
void ChannelGains(const AudioSystemRec *system, const AudioChannelRec &channel, float *left,
                  float *right) {
    const AudioSoundRec *sound = channel.sound;
    double gain = channel.volume;
    double pan = channel.pan;
    // For a 3-D sound the channel's own pan is replaced below, while its volume still scales the
    // distance gain.
    if (sound->mode & AUDIO_MODE_3D) {
        double d[3], dist2 = 0;
        for (int i = 0; i < 3; ++i) {
            d[i] = (double)channel.position3d[i] - system->listenerPos[i];
            dist2 += d[i] * d[i];
        }
        double dist = sqrt(dist2);
        double lo = channel.minDistance, hi = channel.maxDistance;
        double att = dist;
        // Only the attenuation distance is capped; the pan below still divides by the true
        // distance.
        if ((sound->mode & AUDIO_MODE_3D_CLAMP_MAX) && att > hi)
            att = hi;
        // With min 1, rolloff 1 and a distance of 4 the factor is 1 / (1 + 3) = 0.25. The divisor
        // cannot be zero, because a channel's min distance is above 0 and the rolloff scale is not
        // negative.
        if (att > lo)
            gain *= lo / (lo + system->rolloffScale * (att - lo));
        pan = 0;
        // A sound at the listener's own position has no direction, so it stays in the centre and
        // the division by dist is skipped.
        if (dist > 1e-6) {
            for (int i = 0; i < 3; ++i)
                pan += d[i] * system->listenerRight[i];
            // Rounding can push the cosine slightly past 1, hence the clamp.
            pan = std::clamp(pan / dist, -1.0, 1.0);
        }
    }
    // Mono at pan 0 gives an angle of pi / 4 and about 0.707 on both sides. Stereo at pan 0.5
    // gives 0.5 on the left and 1 on the right, so the nearer side is never boosted.
    if (sound->channels == 1) {
        double a = (pan + 1) * M_PI / 4;
        *left = (float)(gain * cos(a));
        *right = (float)(gain * sin(a));
    } else {
        *left = (float)(gain * std::min(1.0, 1 - pan));
        *right = (float)(gain * std::min(1.0, 1 + pan));
    }
}

// Adds frames of the channel into mix; ends it when it plays past its data without a loop left.
void MixChannel(const AudioSystemRec *system, AudioChannelRec &channel, float *mix, u32 frames) {
    // Gains and step are worked out once per call, so they stay constant within a block of at most
    // kMixBlock frames.
    float left, right;
    ChannelGains(system, channel, &left, &right);
    const AudioSoundRec *sound = channel.sound;
    const i16 *data = (const i16 *)sound->data;
    const u32 count = sound->frames;
    const u64 end = (u64)count << 32;
    // Source frames to advance per output frame, in 32.32 fixed point: 22,050 Hz gives 0.5, stored
    // as 2147483648.
    const u64 step = (u64)llround((double)channel.frequency / AUDIO_OUTPUT_RATE * 4294967296.0);
    const bool stereo = sound->channels == 2;
    u64 pos = channel.position;
    for (u32 i = 0; i < frames; ++i) {
        // The position is below end on each pass, which keeps f inside the data. The wrap at the
        // bottom of the loop maintains this.
        u32 f = (u32)(pos >> 32);
        u32 g = f + 1;
        // The last frame has no successor. With 100 frames and f = 99, a channel with loops left
        // blends towards frame 0, and one without blends frame 99 with itself instead of reading
        // past the data.
        if (g >= count)
            g = channel.loopCount != 0 ? 0 : f;
        // The cast keeps the low 32 bits, the fraction between f and g: 0x80000000 becomes 0.5.
        float t = (float)(u32)pos * (1.0f / 4294967296.0f);
        if (stereo) {
            float l0 = data[2 * f], l1 = data[2 * g];
            float r0 = data[2 * f + 1], r1 = data[2 * g + 1];
            mix[2 * i] += (l0 + (l1 - l0) * t) * left;
            mix[2 * i + 1] += (r0 + (r1 - r0) * t) * right;
        } else {
            float s0 = data[f], s1 = data[g];
            float s = s0 + (s1 - s0) * t;
            mix[2 * i] += s * left;
            mix[2 * i + 1] += s * right;
        }
        pos += step;
        // A loop and not a single test, because one step can pass the end of a very short sound
        // several times. Each pass over the end uses up one loop.
        while (pos >= end) {
            // Ending frees the slot at once. The rest of the block gets nothing from this channel,
            // and its handle is dead from here on.
            if (channel.loopCount == 0) {
                EndChannel(&channel);
                return;
            }
            // Subtracting the length, and not resetting to 0, keeps the overshoot and the
            // fraction, so a loop does not drift in time.
            pos -= end;
            // A count of -1 is never decremented and so loops without end. A count of 2 drops to 1
            // and then 0, giving three passes over the data in all.
            if (channel.loopCount > 0)
                --channel.loopCount;
        }
    }
    // Written back once per block, so AudioChannelGetPosition sees the position after the last
    // mixed block.
    channel.position = pos;
}

// The limits are tested before the conversion because a value such as 40000 does not fit an i16;
// it becomes 32767. Values in between are rounded by lrintf.
i16 Saturate(float v) {
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return (i16)lrintf(v);
}

// Frees the copy of an outstanding lock as well, so pointers from AudioSoundLock die with the
// sound. No channel may still refer to it if mixing is to go on.
void FreeSound(AudioSoundRec *sound) {
    FREE(sound->stage);
    FREE(sound->data);
    delete sound;
}

}  // namespace

// Takes the lock itself and keeps it for the whole call, so the caller must not hold it and other
// calls on the system wait until all frames are mixed.
void AudioMixRender(AudioSystemRec *system, i16 *out, u32 frames) {
    std::lock_guard<std::mutex> guard(system->lock);
    // Allocates on the first call; later calls find the size already right.
    system->mix.resize(2 * kMixBlock);
    float *mix = system->mix.data();
    while (frames) {
        // A request for 2500 frames is mixed as 1024, 1024 and 452.
        u32 n = std::min(frames, kMixBlock);
        // MixChannel adds to what is there, so the block must start from silence.
        std::fill(mix, mix + 2 * n, 0.0f);
        for (unsigned c = 0; c < system->channelCount; ++c) {
            AudioChannelRec &channel = system->channels[c];
            // A paused channel is skipped but keeps its slot and its position.
            if (channel.id && !channel.paused)
                MixChannel(system, channel, mix, n);
        }
        // Saturating after the sum lets loud channels of opposite sign cancel before anything is
        // clipped.
        for (u32 i = 0; i < 2 * n; ++i)
            out[i] = Saturate(mix[i]);
        out += 2 * n;
        frames -= n;
    }
}

// ---- system ----------------------------------------------------------------------------------

AudioResult AudioSystemCreate(HAudioSystem *out) {
    if (!out)
        return AUDIO_ERR_INVALID_PARAM;
    // The parentheses zero the record, so every channel id starts as 0, which means free, and
    // channelCount is 0 until AudioSystemInit.
    AudioSystemRec *system = new AudioSystemRec();
    system->sink = AudioOutChoose(system->wavPath, arrsize(system->wavPath));
    system->softwareChannels = AUDIO_MAX_CHANNELS;
    system->speakerMode = AUDIO_SPEAKER_STEREO;
    // Four blocks of 1024 frames are 4096 frames, about 93 ms at the output rate.
    system->blockFrames = 1024;
    system->blockCount = 4;
    // Facing along z with y up. The axis must have unit length from the start, as ChannelGains
    // uses it without normalizing it.
    system->listenerRight[0] = 1;
    system->dopplerScale = 1;
    system->distanceFactor = 1;
    system->rolloffScale = 1;
    // 0 is a valid file descriptor, so -1 has to stand for no file.
    system->wav.fd = -1;
    *out = system;
    return AUDIO_OK;
}

AudioResult AudioSystemRelease(HAudioSystem system) {
    if (!system)
        return AUDIO_ERR_INVALID_PARAM;
    // The output goes first, because it may still be mixing from the sounds that are freed below.
    // The lock is not taken here: AudioOutClose expects it free. No handle of this system or its
    // sounds may be used afterwards.
    AudioOutClose(system);
    AudioOutReleaseDrivers(system);
    for (AudioSoundRec *sound : system->sounds)
        FreeSound(sound);
    delete system;
    return AUDIO_OK;
}

AudioResult AudioSystemSetOutput(HAudioSystem system, AudioOutput output) {
    if (!system)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    if (system->initialized)
        return AUDIO_ERR_STATE;
    switch (output) {
    case AUDIO_OUTPUT_DEFAULT:
        return AUDIO_OK;
    case AUDIO_OUTPUT_MANUAL:
        system->sink = AUDIO_SINK_MANUAL;
        return AUDIO_OK;
    case AUDIO_OUTPUT_WAVEOUT:
    case AUDIO_OUTPUT_ASIO:
        LogMsg(LOG_TYPE_DEBUG, "Audio: output type %d plays through the mixer's own output",
               (int)output);
        return AUDIO_OK;
    }
    return AUDIO_ERR_INVALID_PARAM;
}

// Like the two driver queries below, this takes no lock, since the AudioOut functions are called
// with it free.
AudioResult AudioSystemGetDriverCount(HAudioSystem system, int *count) {
    if (!system || !count)
        return AUDIO_ERR_INVALID_PARAM;
    *count = AudioOutDriverCount(system);
    return AUDIO_OK;
}

AudioResult AudioSystemGetDriverName(HAudioSystem system, int driver, char *name, unsigned nameChars) {
    if (!system || !name || !nameChars)
        return AUDIO_ERR_INVALID_PARAM;
    return AudioOutDriverName(system, driver, name, nameChars) ? AUDIO_OK : AUDIO_ERR_INVALID_PARAM;
}

AudioResult AudioSystemGetDriverCaps(HAudioSystem system, int driver, AudioDriverCaps *caps) {
    if (!system || !caps)
        return AUDIO_ERR_INVALID_PARAM;
    return AudioOutDriverCaps(system, driver, caps) ? AUDIO_OK : AUDIO_ERR_INVALID_PARAM;
}

AudioResult AudioSystemSetSoftwareChannels(HAudioSystem system, int count) {
    if (!system || count < 1 || count > (int)AUDIO_MAX_CHANNELS)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    // AudioSystemInit has already derived channelCount from this value, so a later change is
    // refused.
    if (system->initialized)
        return AUDIO_ERR_STATE;
    system->softwareChannels = count;
    return AUDIO_OK;
}

AudioResult AudioSystemSetSpeakerMode(HAudioSystem system, int mode) {
    if (!system || mode < AUDIO_SPEAKER_MONO || mode > AUDIO_SPEAKER_7POINT1)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    if (system->initialized)
        return AUDIO_ERR_STATE;
    // The mix is stereo whatever the layout; SDL spreads it over the device's speakers.
    system->speakerMode = mode;
    return AUDIO_OK;
}

AudioResult AudioSystemGetSpeakerMode(HAudioSystem system, int *mode) {
    if (!system || !mode)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    *mode = system->speakerMode;
    return AUDIO_OK;
}

AudioResult AudioSystemSetBufferSize(HAudioSystem system, u32 blockFrames, u32 blockCount) {
    if (!system || blockFrames < 64 || blockFrames > 16384 || blockCount < 2 || blockCount > 32)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    if (system->initialized)
        return AUDIO_ERR_STATE;
    system->blockFrames = blockFrames;
    system->blockCount = blockCount;
    return AUDIO_OK;
}

AudioResult AudioSystemGetBufferSize(HAudioSystem system, u32 *blockFrames, u32 *blockCount) {
    if (!system || !blockFrames || !blockCount)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    *blockFrames = system->blockFrames;
    *blockCount = system->blockCount;
    return AUDIO_OK;
}

AudioResult AudioSystemInit(HAudioSystem system, int maxChannels, u32 flags) {
    if (!system || maxChannels < 1 || flags)
        return AUDIO_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> guard(system->lock);
        if (system->initialized)
            return AUDIO_ERR_STATE;
        // Set before the output opens, because its thread may mix as soon as it runs; it then
        // finds free slots and renders silence. A request for 200 channels with a software budget
        // of 64 gives 64.
        system->channelCount =
            (unsigned)std::min({maxChannels, system->softwareChannels, (int)AUDIO_MAX_CHANNELS});
    }
    // Outside the lock: the SDL output's thread takes it to mix.
    AudioResult result = AudioOutOpen(system);
    std::lock_guard<std::mutex> guard(system->lock);
    if (result != AUDIO_OK) {
        // Back to the state before the call, so that AudioSystemInit can be tried again.
        system->channelCount = 0;
        return result;
    }
    // From here on sounds can be created and played, and the setup calls answer AUDIO_ERR_STATE.
    system->initialized = TRUE;
    return AUDIO_OK;
}

AudioResult AudioSystemGetHardwareChannels(HAudioSystem system, int *channels2d, int *channels3d) {
    if (!system || !channels2d || !channels3d)
        return AUDIO_ERR_INVALID_PARAM;
    *channels2d = 0;
    *channels3d = 0;
    return AUDIO_OK;
}

AudioResult AudioSystemSet3dSettings(HAudioSystem system, float dopplerScale, float distanceFactor,
                                     float rolloffScale) {
    // A rolloff scale of 0 is allowed and turns distance attenuation off, since the gain becomes
    // min / min.
    if (!system || !isfinite(dopplerScale) || !isfinite(distanceFactor) || !(distanceFactor > 0) ||
        !isfinite(rolloffScale) || rolloffScale < 0)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    system->dopplerScale = dopplerScale;
    system->distanceFactor = distanceFactor;
    system->rolloffScale = rolloffScale;
    return AUDIO_OK;
}

AudioResult AudioSystemSet3dListener(HAudioSystem system, int listener, const float position[3],
                                     const float velocity[3], const float forward[3],
                                     const float up[3]) {
    (void)velocity;
    if (!system || listener != 0 || !position || !forward || !up || !Finite3(position) ||
        !Finite3(forward) || !Finite3(up))
        return AUDIO_ERR_INVALID_PARAM;
    // The cross product up x forward: up (0, 1, 0) and forward (0, 0, 1) give (1, 0, 0), the same
    // right axis a new system starts with.
    double right[3] = {
        (double)up[1] * forward[2] - (double)up[2] * forward[1],
        (double)up[2] * forward[0] - (double)up[0] * forward[2],
        (double)up[0] * forward[1] - (double)up[1] * forward[0],
    };
    double len = sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    const double forwardSq = (double)forward[0] * forward[0] + (double)forward[1] * forward[1] +
                             (double)forward[2] * forward[2];
    // Must be ruled out first, because the projection below divides by forwardSq. Nothing has been
    // stored yet, so a refused call leaves the listener as it was.
    if (!(forwardSq > 1e-24))
        return AUDIO_ERR_INVALID_PARAM;  // no facing at all
    std::lock_guard<std::mutex> guard(system->lock);
    if (!(len > 1e-12)) {
        // Facing along up (a camera looking straight down): the right axis stays as it was, less
        // any part along the new facing, so the stereo picture does not jump.
        double along = 0;
        // Dividing by forwardSq below makes the projection correct for a forward of any length.
        // With the old axis (1, 0, 0) and forward (0, -1, 0), along is 0 and the axis stays
        // unchanged.
        for (int i = 0; i < 3; ++i)
            along += system->listenerRight[i] * (double)forward[i];
        len = 0;
        for (int i = 0; i < 3; ++i) {
            right[i] = system->listenerRight[i] - along * forward[i] / forwardSq;
            len += right[i] * right[i];
        }
        len = sqrt(len);
        if (!(len > 1e-6)) {
            // The old right axis lay along the facing too: any axis across it.
            int least = 0;
            // The axis of forward's smallest component is far from parallel to it, so the cross
            // product cannot vanish. Forward (1, 0, 0) picks the y axis and yields (0, 0, -1).
            for (int i = 1; i < 3; ++i)
                if (fabs(forward[i]) < fabs(forward[least]))
                    least = i;
            double axis[3] = {0, 0, 0};
            axis[least] = 1;
            right[0] = axis[1] * forward[2] - axis[2] * forward[1];
            right[1] = axis[2] * forward[0] - axis[0] * forward[2];
            right[2] = axis[0] * forward[1] - axis[1] * forward[0];
            len = sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
        }
    }
    // Stored at unit length: ChannelGains divides only by the distance, so a longer axis would
    // exaggerate the pan.
    for (int i = 0; i < 3; ++i) {
        system->listenerPos[i] = position[i];
        system->listenerRight[i] = (float)(right[i] / len);
    }
    return AUDIO_OK;
}

AudioResult AudioSystemUpdate(HAudioSystem system) {
    if (!system)
        return AUDIO_ERR_INVALID_PARAM;
    {
        // The scope ends the lock before AudioOutUpdate, which must be entered without it.
        std::lock_guard<std::mutex> guard(system->lock);
        if (!system->initialized)
            return AUDIO_ERR_STATE;
    }
    AudioOutUpdate(system);
    return AUDIO_OK;
}

AudioResult AudioSystemRender(HAudioSystem system, i16 *out, u32 frames) {
    if (!system || (!out && frames))
        return AUDIO_ERR_INVALID_PARAM;
    {
        // Released before AudioMixRender, which locks the same mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(system->lock);
        if (!system->initialized || system->sink != AUDIO_SINK_MANUAL)
            return AUDIO_ERR_STATE;
    }
    AudioMixRender(system, out, frames);
    return AUDIO_OK;
}

AudioResult AudioSystemPlaySound(HAudioSystem system, int channelIndex, HAudioSound sound,
                                 BOOL paused, HAudioChannel *out) {
    // A sound can be played only on the system that created it; its channels are mixed under that
    // system's lock.
    if (!system || !sound || !out || sound->system != system)
        return AUDIO_ERR_INVALID_PARAM;
    *out = HAudioChannel::None;
    std::lock_guard<std::mutex> guard(system->lock);
    if (!system->initialized)
        return AUDIO_ERR_STATE;
    unsigned slot = 0;
    if (channelIndex < 0) {
        // Takes the lowest free slot. Nothing is stolen: when every slot is busy, even with paused
        // channels, the call fails.
        while (slot < system->channelCount && system->channels[slot].id)
            ++slot;
        if (slot == system->channelCount)
            return AUDIO_ERR_NO_CHANNEL;
    } else if ((unsigned)channelIndex < system->channelCount) {
        // Whatever played here is dropped. Its handle stops matching once the slot gets its new id
        // below.
        slot = (unsigned)channelIndex;
    } else {
        return AUDIO_ERR_INVALID_PARAM;
    }
    AudioChannelRec &channel = system->channels[slot];
    // Clears position, pan and 3-D placement left by the slot's previous sound.
    channel = AudioChannelRec{};
    // The serial starts at 1, so the id is nonzero even in slot 0: the first id there would be
    // 0x100.
    channel.id = (s_channelSerial.fetch_add(1) << 8) | slot;
    channel.sound = sound;
    channel.frequency = (float)sound->rate;
    channel.volume = 1;
    channel.loopCount = (sound->mode & AUDIO_MODE_LOOP_ON) ? -1 : 0;
    // Starting paused lets the caller set volume or placement before the first block is mixed.
    channel.paused = paused;
    channel.minDistance = 1;
    channel.maxDistance = 10000;
    *out = (HAudioChannel)channel.id;
    return AUDIO_OK;
}

// ---- sounds ----------------------------------------------------------------------------------

AudioResult AudioSoundCreate(HAudioSystem system, const void *data, u32 mode,
                             const AudioSoundInfo *info, HAudioSound *out) {
    if (!system || !data || !info || !out || info->size != sizeof(AudioSoundInfo))
        return AUDIO_ERR_INVALID_PARAM;
    *out = nullptr;
    const u32 need = AUDIO_MODE_MEMORY | AUDIO_MODE_RAW;
    // Comparing the two negations is an exclusive or: exactly one of the two loop bits must be
    // set, and likewise one of the two dimension bits.
    bool loopOk = !(mode & AUDIO_MODE_LOOP_OFF) != !(mode & AUDIO_MODE_LOOP_ON);
    bool dimOk = !(mode & AUDIO_MODE_2D) != !(mode & AUDIO_MODE_3D);
    if ((mode & ~kKnownModes) || (mode & need) != need || !loopOk || !dimOk)
        return AUDIO_ERR_INVALID_PARAM;
    if (info->format != AUDIO_FORMAT_PCM16 || (info->channels != 1 && info->channels != 2) ||
        info->defaultFrequency < (int)AUDIO_MIN_SOUND_RATE ||
        info->defaultFrequency > (int)AUDIO_MAX_SOUND_RATE)
        return AUDIO_ERR_FORMAT;
    if (info->length > AUDIO_MAX_SOUND_BYTES)
        return AUDIO_ERR_MEMORY;
    u16 blockAlign = (u16)(2 * info->channels);
    // At least one whole frame is required, since MixChannel reads a frame before it tests for the
    // end.
    if (info->length < blockAlign)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(system->lock);
    if (!system->initialized)
        return AUDIO_ERR_STATE;
    AudioSoundRec *sound = new AudioSoundRec();
    sound->system = system;
    sound->data = (u8 *)MemAllocCopy(data, info->length, 0, __FILE__, __LINE__);
    sound->bytes = info->length;
    // Rounds down: 10 bytes of stereo are 2 frames of 4 bytes, and the last 2 bytes are never
    // played though they can still be locked.
    sound->frames = info->length / blockAlign;
    sound->rate = (u32)info->defaultFrequency;
    sound->mode = mode;
    sound->channels = (u16)info->channels;
    sound->blockAlign = blockAlign;
    system->sounds.push_back(sound);
    *out = sound;
    return AUDIO_OK;
}

AudioResult AudioSoundRelease(HAudioSound sound) {
    if (!sound)
        return AUDIO_ERR_INVALID_PARAM;
    // Read before the sound is freed, as the guard still needs the system when the function
    // returns.
    AudioSystemRec *system = sound->system;
    std::lock_guard<std::mutex> guard(system->lock);
    // Done under the lock, so the mixer cannot be reading the data. The handles of these channels
    // answer AUDIO_ERR_INVALID_CHANNEL afterwards.
    for (unsigned c = 0; c < system->channelCount; ++c)
        if (system->channels[c].sound == sound)
            EndChannel(&system->channels[c]);
    auto it = std::find(system->sounds.begin(), system->sounds.end(), sound);
    ASSERT(it != system->sounds.end());
    system->sounds.erase(it);
    FreeSound(sound);
    return AUDIO_OK;
}

AudioResult AudioSoundLock(HAudioSound sound, u32 offset, u32 bytes, void **part1, void **part2,
                           u32 *bytes1, u32 *bytes2) {
    if (!sound || !part1 || !bytes1)
        return AUDIO_ERR_INVALID_PARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2)
        *part2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    std::lock_guard<std::mutex> guard(sound->system->lock);
    // With offset below the size, the subtraction that follows cannot wrap.
    if (offset >= sound->bytes || !bytes || bytes > sound->bytes)
        return AUDIO_ERR_INVALID_PARAM;
    // For a 1000-byte sound, offset 900 and 300 bytes give a first piece of 100 bytes and a second
    // of 200 from the start.
    u32 first = std::min(bytes, sound->bytes - offset);
    if (first < bytes && (!part2 || !bytes2))
        return AUDIO_ERR_INVALID_PARAM;  // wraps, but the caller takes one piece
    if (sound->stage)
        return AUDIO_ERR_STATE;
    // Both pieces sit back to back in one block, which is why AudioSoundUnlock can find the second
    // at stage + lockBytes1.
    sound->stage = (u8 *)ALLOC(bytes);
    memcpy(sound->stage, sound->data + offset, first);
    memcpy(sound->stage + first, sound->data, bytes - first);
    sound->lockOffset = offset;
    sound->lockBytes1 = first;
    sound->lockBytes2 = bytes - first;
    *part1 = sound->stage;
    *bytes1 = first;
    if (bytes > first) {
        *part2 = sound->stage + first;
        *bytes2 = bytes - first;
    }
    return AUDIO_OK;
}

AudioResult AudioSoundUnlock(HAudioSound sound, void *part1, void *part2, u32 bytes1, u32 bytes2) {
    if (!sound)
        return AUDIO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(sound->system->lock);
    // The first pointer identifies the lock. With a wrong one the lock stays in place.
    if (!sound->stage || part1 != sound->stage)
        return AUDIO_ERR_INVALID_PARAM;
    // The caller may hand back fewer bytes than it locked, and only those are written. The second
    // pointer matters only when bytes2 is not 0.
    bool ok = bytes1 <= sound->lockBytes1 && bytes2 <= sound->lockBytes2 &&
              (!bytes2 || part2 == sound->stage + sound->lockBytes1);
    if (ok) {
        // Copied under the lock, so a block is mixed from the data before or after the write, not
        // from a half-written state.
        memcpy(sound->data + sound->lockOffset, sound->stage, bytes1);
        memcpy(sound->data, sound->stage + sound->lockBytes1, bytes2);
    }
    // A bad unlock still ends the lock, writing nothing.
    FREE(sound->stage);
    sound->stage = nullptr;
    return ok ? AUDIO_OK : AUDIO_ERR_INVALID_PARAM;
}

// ---- channels --------------------------------------------------------------------------------

AudioResult AudioChannelSetPaused(HAudioSystem system, HAudioChannel channel, BOOL paused) {
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        c.paused = paused;
        return AUDIO_OK;
    });
}

AudioResult AudioChannelStop(HAudioSystem system, HAudioChannel channel) {
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        // The slot is free at once and the sound breaks off without a fade.
        EndChannel(&c);
        return AUDIO_OK;
    });
}

AudioResult AudioChannelIsPlaying(HAudioSystem system, HAudioChannel channel, BOOL *playing) {
    if (!playing)
        return AUDIO_ERR_INVALID_PARAM;
    *playing = FALSE;
    // The lambda runs only for a live channel, and a paused one counts as playing.
    return WithChannel(system, channel, [&](AudioChannelRec &) {
        *playing = TRUE;
        return AUDIO_OK;
    });
}

AudioResult AudioChannelSetVolume(HAudioSystem system, HAudioChannel channel, float volume) {
    // std::clamp would let a NaN through, because every comparison with it is false. Infinities
    // are clamped like other values.
    if (isnan(volume))
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        c.volume = std::clamp(volume, 0.0f, 1.0f);
        return AUDIO_OK;
    });
}

AudioResult AudioChannelSetPan(HAudioSystem system, HAudioChannel channel, float pan) {
    if (isnan(pan))
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        // Kept for a 3-D sound too, but ChannelGains does not use it there.
        c.pan = std::clamp(pan, -1.0f, 1.0f);
        return AUDIO_OK;
    });
}

AudioResult AudioChannelSetFrequency(HAudioSystem system, HAudioChannel channel, float frequency) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(frequency > 0))
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        c.frequency = std::min(frequency, AUDIO_MAX_CHANNEL_FREQUENCY);
        return AUDIO_OK;
    });
}

AudioResult AudioChannelGetFrequency(HAudioSystem system, HAudioChannel channel, float *frequency) {
    if (!frequency)
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        *frequency = c.frequency;
        return AUDIO_OK;
    });
}

AudioResult AudioChannelSetLoopCount(HAudioSystem system, HAudioChannel channel, int count) {
    if (count < -1)
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        // Counts from the present pass: setting 0 on a looping channel lets it play to the end of
        // the data and then stop.
        c.loopCount = count;
        return AUDIO_OK;
    });
}

AudioResult AudioChannelGetPosition(HAudioSystem system, HAudioChannel channel, u32 *position,
                                    u32 unit) {
    if (!position || (unit != AUDIO_UNIT_MS && unit != AUDIO_UNIT_FRAMES && unit != AUDIO_UNIT_BYTES))
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        // The upper half of the position is the whole frame; the fraction is dropped.
        u64 frame = c.position >> 32;
        // Milliseconds use the sound's own rate, not the channel's frequency, so they give the
        // place in the data and not the time elapsed: frame 22,050 of a 44,100 Hz sound is 500.
        // The product is formed in 64 bits because frame * 1000 can exceed 32.
        if (unit == AUDIO_UNIT_BYTES)
            *position = (u32)(frame * c.sound->blockAlign);
        else if (unit == AUDIO_UNIT_FRAMES)
            *position = (u32)frame;
        else
            *position = (u32)(frame * 1000 / c.sound->rate);
        return AUDIO_OK;
    });
}

AudioResult AudioChannelSet3dMinMaxDistance(HAudioSystem system, HAudioChannel channel,
                                            float minDistance, float maxDistance) {
    // A min distance of 0 would make the gain 0 / 0 when the rolloff scale is 0 too. Equal
    // distances are accepted.
    if (!isfinite(minDistance) || !isfinite(maxDistance) || !(minDistance > 0) ||
        maxDistance < minDistance)
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        c.minDistance = minDistance;
        c.maxDistance = maxDistance;
        return AUDIO_OK;
    });
}

AudioResult AudioChannelSet3dAttributes(HAudioSystem system, HAudioChannel channel,
                                        const float position[3], const float velocity[3]) {
    (void)velocity;
    if (!position || !Finite3(position))
        return AUDIO_ERR_INVALID_PARAM;
    return WithChannel(system, channel, [&](AudioChannelRec &c) {
        // Placement is in the listener's coordinates space of world units; ChannelGains subtracts
        // the listener's position at the next block.
        memcpy(c.position3d, position, sizeof(c.position3d));
        return AUDIO_OK;
    });
}
