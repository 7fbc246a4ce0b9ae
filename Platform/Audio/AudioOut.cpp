// The mixer's outputs: SDL2 audio fed by a mixer thread, the WAV file written up to the program
// clock, and the driver list.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/OsCond.h"
#include "Base/Rtl/Log.h"
#include "Platform/Audio/AudioInt.h"

namespace {

// Entry 0 of the driver list in AudioOutDriverName; the real devices follow from 1.
constexpr const char kPrimaryDriver[] = "Primary Sound Driver";
// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. WavHeader fills exactly
// this many, so its callers size their arrays with it.
constexpr u32 kWavHeaderBytes = 44;
constexpr u32 kFrameBytes = 4;  // stereo 16-bit
// One Update writes at most this much; a longer gap in the clock is skipped (and logged).
constexpr u64 kWavMaxFramesPerUpdate = 60ull * AUDIO_OUTPUT_RATE;

// Counts without a case of their own, such as 2 and 3, report stereo, and 7 channels count as 5.1.
int SpeakerModeOfChannels(int channels) {
    switch (channels) {
    case 1: return AUDIO_SPEAKER_MONO;
    case 4: return AUDIO_SPEAKER_QUAD;
    case 5: return AUDIO_SPEAKER_SURROUND;
    case 6:
    case 7: return AUDIO_SPEAKER_5POINT1;
    case 8: return AUDIO_SPEAKER_7POINT1;
    default: return AUDIO_SPEAKER_STEREO;
    }
}

// Starts SDL's audio once and remembers it, so that AudioOutReleaseDrivers quits exactly what was
// started here. A failed start leaves the flag clear, and the next call tries again.
BOOL EnsureSdl(AudioSystemRec *system) {
    if (!system->sdl.subsystem && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        system->sdl.subsystem = TRUE;
    return system->sdl.subsystem;
}

// The playback devices SDL lists, 0 when its audio does not start.
int SdlDeviceCount(AudioSystemRec *system) {
    // SDL answers -1 when it cannot tell the number of devices; that counts as none.
    return EnsureSdl(system) ? std::max(0, SDL_GetNumAudioDevices(0)) : 0;
}

// ---- WAV -------------------------------------------------------------------------------------

BOOL WriteAll(int fd, const void *data, size_t bytes) {
    const u8 *p = (const u8 *)data;
    // write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call has taken nothing and is repeated; a result of 0 counts as failure, or the
    // loop could spin for ever.
    while (bytes) {
        ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FALSE;
        p += n;
        bytes -= (size_t)n;
    }
    return TRUE;
}

// Fills the 44 bytes for stereo 16-bit PCM. The RIFF size leaves out its own first 8 bytes, so it
// is 36 more than the data: 1000 frames give 4000 data bytes and a RIFF size of 4036.
void WavHeader(u8 *h, u64 dataBytes) {
    // Sizes in the header are 32 bits wide. The cap leaves room for the 36 added below, so a
    // longer recording shows the largest size instead of a wrapped, small one.
    u32 data = (u32)std::min<u64>(dataBytes, 0xFFFFFFFFu - 36);
    memcpy(h, "RIFF", 4);
    StoreU32Le(h + 4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    StoreU32Le(h + 16, 16);
    StoreU16Le(h + 20, 1);  // PCM
    StoreU16Le(h + 22, 2);
    StoreU32Le(h + 24, AUDIO_OUTPUT_RATE);
    StoreU32Le(h + 28, AUDIO_OUTPUT_RATE * kFrameBytes);
    StoreU16Le(h + 32, kFrameBytes);
    StoreU16Le(h + 34, 16);
    memcpy(h + 36, "data", 4);
    StoreU32Le(h + 40, data);
}

// Reads errno, so call it straight after the failing call. The flag it sets makes WavUpdate do
// nothing until WavOpen succeeds again. Callers hold wav.lock.
void WavFail(AudioSystemRec *system, const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Audio: %s %s failed: %s", what, system->wavPath, strerror(errno));
    system->wav.failed = TRUE;
}

AudioResult WavOpen(AudioSystemRec *system) {
    AudioWavOut &wav = system->wav;
    std::lock_guard<std::mutex> guard(wav.lock);
    wav.fd = open(system->wavPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (wav.fd < 0) {
        LogMsg(LOG_TYPE_ERROR, "Audio: cannot create %s: %s", system->wavPath, strerror(errno));
        return AUDIO_ERR_OUTPUT;
    }
    // A header for zero bytes takes up the first 44 bytes now, so the samples are simply appended
    // behind it and the sizes are filled in later.
    u8 header[kWavHeaderBytes];
    WavHeader(header, 0);
    if (!WriteAll(wav.fd, header, sizeof(header))) {
        // Logged before close, which could replace the errno of the failed write.
        WavFail(system, "writing");
        close(wav.fd);
        wav.fd = -1;
        return AUDIO_ERR_OUTPUT;
    }
    wav.framesWritten = 0;
    wav.elapsedMs = 0;
    wav.lastMs = ExeTimeGetMs();
    wav.failed = FALSE;
    return AUDIO_OK;
}

// Renders and appends every frame the clock has reached since the output opened.
void WavUpdate(AudioSystemRec *system) {
    AudioWavOut &wav = system->wav;
    std::lock_guard<std::mutex> guard(wav.lock);
    if (wav.fd < 0 || wav.failed)
        return;
    u32 now = ExeTimeGetMs();
    // A clock that steps back writes nothing until it passes its latest time again.
    int diff = TimeDiff(now, wav.lastMs);
    if (diff > 0) {
        wav.elapsedMs += (u64)diff;
        wav.lastMs = now;
    }
    // The frames due come from the total time, not from this step, so rounding never adds up. At
    // 44,100 Hz, 10 ms make 441 frames due and 15 ms make 661, so the second update writes 220.
    u64 due = wav.elapsedMs * AUDIO_OUTPUT_RATE / 1000;
    if (due <= wav.framesWritten)
        return;
    u64 frames = due - wav.framesWritten;
    if (frames > kWavMaxFramesPerUpdate) {
        LogMsg(LOG_TYPE_ERROR, "Audio: the clock jumped; %llu frames of %s skipped",
               (unsigned long long)(frames - kWavMaxFramesPerUpdate), system->wavPath);
        wav.framesWritten += frames - kWavMaxFramesPerUpdate;
        frames = kWavMaxFramesPerUpdate;
    }
    static constexpr u32 kChunk = 4096;
    // Two samples a frame. Rendering in chunks of 4096 frames keeps the buffer at 16 KB however
    // much time has passed.
    std::vector<i16> buffer(2 * kChunk);
    while (frames) {
        u32 n = (u32)std::min<u64>(frames, kChunk);
        AudioMixRender(system, buffer.data(), n);
        // The frames of a failed chunk are not counted, and the header keeps the sizes of the last
        // complete update.
        if (!WriteAll(wav.fd, buffer.data(), (size_t)n * kFrameBytes)) {
            WavFail(system, "writing");
            return;
        }
        wav.framesWritten += n;
        frames -= n;
    }
    // The header always tells what the file holds, also when the program ends without closing.
    u8 header[kWavHeaderBytes];
    WavHeader(header, wav.framesWritten * kFrameBytes);
    // pwrite leaves the file position alone, so the next update still appends at the end.
    if (pwrite(wav.fd, header, sizeof(header), 0) != (ssize_t)sizeof(header))
        WavFail(system, "updating the header of");
}

// Does nothing while no file is open, which lets AudioOutClose call it for whatever sink is in
// use. Taking wav.lock makes it wait for an update that is still rendering.
void WavClose(AudioSystemRec *system) {
    AudioWavOut &wav = system->wav;
    std::lock_guard<std::mutex> guard(wav.lock);
    if (wav.fd < 0)
        return;
    // After an earlier failure the error has been logged already, so a failing close adds nothing.
    if (close(wav.fd) != 0 && !wav.failed)
        WavFail(system, "closing");
    wav.fd = -1;
}

// ---- SDL -------------------------------------------------------------------------------------

// Keeps SDL's queue blockCount blocks deep; waits half a block between looks.
unsigned MixThread(ExeThread *thread) {
    AudioSystemRec *system = (AudioSystemRec *)thread->param;
    AudioSdlOut &sdl = system->sdl;
    const u32 blockBytes = system->blockFrames * kFrameBytes;
    const u32 depth = blockBytes * system->blockCount;
    // Half a block in milliseconds: 1024 frames at 44,100 Hz last about 23 ms, which gives 11.
    // Blocks under 89 frames would round to 0, hence the minimum of 1.
    const u32 waitMs = std::max<u32>(1, system->blockFrames * 500 / AUDIO_OUTPUT_RATE);
    std::vector<i16> block(2 * system->blockFrames);
    BOOL logged = FALSE;
    pthread_mutex_lock(&sdl.mutex);
    while (!sdl.stop) {
        pthread_mutex_unlock(&sdl.mutex);
        // Whole blocks are added until the depth is reached, so the queue can end up to a block
        // over it. With 4 blocks of 4096 bytes the depth is 16384; a queue of 13000 gets one block
        // and holds 17096.
        while (SDL_GetQueuedAudioSize(sdl.device) < depth) {
            AudioMixRender(system, block.data(), system->blockFrames);
            if (SDL_QueueAudio(sdl.device, block.data(), blockBytes) != 0) {
                if (!logged)
                    LogMsg(LOG_TYPE_ERROR, "Audio: SDL refused audio: %s", SDL_GetError());
                logged = TRUE;
                // The queue does not grow when SDL refuses, so staying in this loop would spin.
                // The next try comes after the wait, and only the first refusal is logged.
                break;
            }
        }
        pthread_mutex_lock(&sdl.mutex);
        // Looked at again under the mutex: SdlClose may have set stop and signalled during the
        // rendering, and that signal would be missed by a wait begun now.
        if (!sdl.stop)
            OsCondWait(&sdl.cond, &sdl.mutex, OsDeadlineIn(waitMs));
    }
    pthread_mutex_unlock(&sdl.mutex);
    return 0;
}

AudioResult SdlOpen(AudioSystemRec *system) {
    AudioSdlOut &sdl = system->sdl;
    if (!EnsureSdl(system)) {
        LogMsg(LOG_TYPE_ERROR, "Audio: SDL audio does not start: %s", SDL_GetError());
        return AUDIO_ERR_OUTPUT;
    }
    // The callback stays null, which puts SDL in queue mode; SDL_QueueAudio in MixThread depends
    // on that.
    SDL_AudioSpec want{}, have{};
    want.freq = AUDIO_OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = (Uint16)system->blockFrames;
    // No allowed changes: SDL converts our format to the device's.
    sdl.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!sdl.device) {
        LogMsg(LOG_TYPE_ERROR, "Audio: SDL cannot open audio: %s", SDL_GetError());
        return AUDIO_ERR_OUTPUT;
    }
    pthread_mutex_init(&sdl.mutex, nullptr);
    pthread_cond_init(&sdl.cond, nullptr);
    sdl.stop = FALSE;
    // MixThread uses the device, mutex, condition and stop flag at once, so all of them are set up
    // before it starts.
    sdl.thread = ExeThreadCreate(MixThread, system, u"AudioMix");
    // SDL opens a device paused; from here on it drains the queue.
    SDL_PauseAudioDevice(sdl.device, 0);
    return AUDIO_OK;
}

// The order matters: stop is set and signalled, the thread is joined, and only then do the device,
// condition and mutex go, since MixThread uses them until it returns. A device of 0 means there is
// nothing to close, so a second call does nothing.
void SdlClose(AudioSystemRec *system) {
    AudioSdlOut &sdl = system->sdl;
    if (!sdl.device)
        return;
    pthread_mutex_lock(&sdl.mutex);
    sdl.stop = TRUE;
    pthread_cond_signal(&sdl.cond);
    pthread_mutex_unlock(&sdl.mutex);
    ExeThreadJoin(sdl.thread);
    sdl.thread = nullptr;
    SDL_CloseAudioDevice(sdl.device);
    sdl.device = 0;
    pthread_cond_destroy(&sdl.cond);
    pthread_mutex_destroy(&sdl.mutex);
}

}  // namespace

// Picks the sink from the environment. An unset or empty variable and "sdl" give SDL;
// "wav:/tmp/a.wav" gives the WAV sink and copies "/tmp/a.wav" to wavPath, which other choices
// leave untouched. A bare "wav:" has no path and falls through to the unknown case, which plays
// through SDL.
AudioSink AudioOutChoose(char *wavPath, unsigned wavPathChars) {
    const char *out = getenv("VY_SND_OUT");
    if (!out || !*out || !strcmp(out, "sdl"))
        return AUDIO_SINK_SDL;
    if (!strcmp(out, "none"))
        return AUDIO_SINK_NONE;
    if (!strncmp(out, "wav:", 4) && out[4]) {
        // Strictly less, because the terminating zero needs a place too.
        if (strlen(out + 4) < wavPathChars) {
            strcpy(wavPath, out + 4);
            return AUDIO_SINK_WAV;
        }
        LogMsg(LOG_TYPE_ERROR, "Audio: the VY_SND_OUT path is too long; no output");
        return AUDIO_SINK_NONE;
    }
    LogMsg(LOG_TYPE_ERROR, "Audio: unknown VY_SND_OUT \"%s\"; playing through SDL", out);
    return AUDIO_SINK_SDL;
}

// The manual sink has nothing to open. The none sink is an error for the caller, not a silent
// success.
AudioResult AudioOutOpen(AudioSystemRec *system) {
    switch (system->sink) {
    case AUDIO_SINK_SDL:
        return SdlOpen(system);
    case AUDIO_SINK_WAV:
        return WavOpen(system);
    case AUDIO_SINK_MANUAL:
        return AUDIO_OK;
    case AUDIO_SINK_NONE:
        break;
    }
    LogMsg(LOG_TYPE_ERROR, "Audio: no output (VY_SND_OUT)");
    return AUDIO_ERR_OUTPUT;
}

void AudioOutClose(AudioSystemRec *system) {
    SdlClose(system);
    WavClose(system);
}

// Only the WAV file is written from here; SDL is fed by its own thread.
void AudioOutUpdate(AudioSystemRec *system) {
    if (system->sink == AUDIO_SINK_WAV)
        WavUpdate(system);
}

// Counts the primary entry as well: three SDL devices give 4, and the WAV and manual sinks have
// one device each. With no output the primary entry remains.
int AudioOutDriverCount(AudioSystemRec *system) {
    switch (system->sink) {
    case AUDIO_SINK_SDL:
        return 1 + SdlDeviceCount(system);
    case AUDIO_SINK_WAV:
    case AUDIO_SINK_MANUAL:
        return 2;
    case AUDIO_SINK_NONE:
        break;
    }
    return 1;
}

// Device n of the list is SDL's device n - 1. Taking the count first also makes SDL refresh the
// list that this index refers to. A name that is too long is cut to fit with its terminator, so
// nameChars must be at least 1.
BOOL AudioOutDriverName(AudioSystemRec *system, int driver, char *name, unsigned nameChars) {
    const char *text = nullptr;
    if (driver == 0)
        text = kPrimaryDriver;
    else if (driver > 0 && driver < AudioOutDriverCount(system))
        text = system->sink == AUDIO_SINK_SDL ? SDL_GetAudioDeviceName(driver - 1, 0)
               : system->sink == AUDIO_SINK_WAV ? "WAV file"
                                                : "Manual render";
    if (!text)
        return FALSE;
    size_t n = std::min<size_t>(strlen(text), nameChars - 1);
    memcpy(name, text, n);
    name[n] = 0;
    return TRUE;
}

BOOL AudioOutDriverCaps(AudioSystemRec *system, int driver, AudioDriverCaps *caps) {
    if (driver < 0 || driver >= AudioOutDriverCount(system))
        return FALSE;
    caps->caps = 0;
    caps->minFrequency = AUDIO_MIN_SOUND_RATE;
    caps->maxFrequency = AUDIO_MAX_SOUND_RATE;
    // Stereo stands unless SDL reports a channel count below; a device it cannot describe still
    // gives TRUE.
    caps->speakerMode = AUDIO_SPEAKER_STEREO;
    if (system->sink != AUDIO_SINK_SDL)
        return TRUE;
    SDL_AudioSpec spec{};
    if (driver == 0) {
        char *name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
            // SDL allocates the default device's name for the caller, so it is freed here although
            // only the channel count is wanted.
            SDL_free(name);
            caps->speakerMode = SpeakerModeOfChannels(spec.channels);
        }
    } else if (SDL_GetAudioDeviceSpec(driver - 1, 0, &spec) == 0) {
        caps->speakerMode = SpeakerModeOfChannels(spec.channels);
    }
    return TRUE;
}

// Close the output first: MixThread and the open device need the subsystem. The flag keeps a
// repeated call from quitting more often than EnsureSdl started.
void AudioOutReleaseDrivers(AudioSystemRec *system) {
    if (system->sdl.subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    system->sdl.subsystem = FALSE;
}
