// The software mixer against SDL2's own pieces doing the same work in the same run: 32 looping
// voices of 22,050 Hz mono mixed into 60 s of 44,100 Hz stereo 16-bit, in blocks of 1,024 frames.
// Ours resamples, pans and mixes every voice; the peer converts each voice with an
// SDL_AudioStream and sums it with SDL_MixAudioFormat. Reported: both rates in seconds of output
// per second of work and their ratio (above 1 means ours is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Platform/Audio/Audio.h"

namespace {

constexpr int kVoices = 32;
constexpr u32 kInRate = 22050;
constexpr u32 kBlock = 1024;
constexpr u32 kSeconds = 60;
constexpr u32 kBlocks = kSeconds * AUDIO_OUTPUT_RATE / kBlock;

const std::vector<std::vector<i16>> &Voices() {
    static std::vector<std::vector<i16>> voices = [] {
        std::vector<std::vector<i16>> v(kVoices, std::vector<i16>(kInRate));
        for (int k = 0; k < kVoices; ++k)
            for (u32 i = 0; i < kInRate; ++i)
                v[k][i] = (i16)lrint(3000 * sin(2 * M_PI * (200 + 37 * k) * i / kInRate));
        return v;
    }();
    return voices;
}

// Mixes kSeconds of output with our mixer.
void MixOurs(std::vector<i16> &out) {
    HAudioSystem system;
    AudioSystemCreate(&system);
    AudioSystemSetOutput(system, AUDIO_OUTPUT_MANUAL);
    AudioSystemInit(system, kVoices, 0);
    std::vector<HAudioSound> sounds;
    for (int k = 0; k < kVoices; ++k) {
        const std::vector<i16> &v = Voices()[k];
        AudioSoundInfo info{sizeof(info), (u32)v.size() * 2, 1, (int)kInRate, AUDIO_FORMAT_PCM16};
        HAudioSound sound;
        AudioSoundCreate(system, v.data(),
                         AUDIO_MODE_MEMORY | AUDIO_MODE_RAW | AUDIO_MODE_LOOP_ON | AUDIO_MODE_2D, &info,
                         &sound);
        HAudioChannel channel;
        AudioSystemPlaySound(system, -1, sound, FALSE, &channel);
        AudioChannelSetVolume(system, channel, 0.5f + k / 64.0f);
        AudioChannelSetPan(system, channel, k / 16.0f - 1);
    }
    for (u32 b = 0; b < kBlocks; ++b)
        AudioSystemRender(system, out.data(), kBlock);
    AudioSystemRelease(system);
}

// The same with SDL's converter and mixer.
void MixSdl(std::vector<i16> &out) {
    SDL_AudioStream *streams[kVoices];
    u32 cursor[kVoices] = {};
    for (SDL_AudioStream *&s : streams)
        s = SDL_NewAudioStream(AUDIO_S16SYS, 1, kInRate, AUDIO_S16SYS, 2, AUDIO_OUTPUT_RATE);
    std::vector<i16> voice(2 * kBlock);
    const int blockBytes = (int)(kBlock * 4);
    constexpr u32 kFeed = 512;
    for (u32 b = 0; b < kBlocks; ++b) {
        SDL_memset(out.data(), 0, blockBytes);
        for (int k = 0; k < kVoices; ++k) {
            const std::vector<i16> &v = Voices()[k];
            while (SDL_AudioStreamAvailable(streams[k]) < blockBytes) {
                u32 n = std::min<u32>(kFeed, kInRate - cursor[k]);
                SDL_AudioStreamPut(streams[k], v.data() + cursor[k], (int)n * 2);
                cursor[k] = (cursor[k] + n) % kInRate;
            }
            SDL_AudioStreamGet(streams[k], voice.data(), blockBytes);
            SDL_MixAudioFormat((Uint8 *)out.data(), (const Uint8 *)voice.data(), AUDIO_S16SYS,
                               blockBytes, 64 + k);
        }
    }
    for (SDL_AudioStream *s : streams)
        SDL_FreeAudioStream(s);
}

void BM_AudioMixVsSdl(benchmark::State &state) {
    std::vector<i16> out(2 * kBlock);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, sdl{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        MixOurs(out);
        benchmark::DoNotOptimize(out.data());
        auto t1 = Clock::now();
        MixSdl(out);
        benchmark::DoNotOptimize(out.data());
        auto t2 = Clock::now();
        ours += t1 - t0;
        sdl += t2 - t1;
    }
    double seconds = (double)kSeconds * (double)state.iterations();
    double oursRate = seconds / std::chrono::duration<double>(ours).count();
    double sdlRate = seconds / std::chrono::duration<double>(sdl).count();
    state.counters["ours_s_per_s"] = oursRate;
    state.counters["sdl_s_per_s"] = sdlRate;
    state.counters["ratio"] = oursRate / sdlRate;
}
BENCHMARK(BM_AudioMixVsSdl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
