// Whole-file decoding of the MP3 fixtures (each repeated to about 200 KiB, so decoded whole)
// through the decode thread, against the floor: the same frame loop on one thread. The thread's
// figure includes creating the task, its passes and waits, the device sound and the collection.
// Goal: within 10 % of the floor's wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Bench/BenchSoundFixture.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndThread.h"

namespace {

typedef std::vector<unsigned char> Buffer;

// The fixture repeated while it stays within 200 KiB.
Buffer Repeated(const char *name) {
    const Buffer one = BenchReadSoundFixture(name);
    Buffer all;
    while (all.size() + one.size() <= 200 * 1024)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

struct Input {
    const char *label;
    Buffer bytes;
};

std::vector<Input> &Inputs() {
    static std::vector<Input> inputs = {
        {"44k_128", Repeated("sweep44_128.mp3")},
        {"44k_320", Repeated("noise44_320.mp3")},
        {"22k_mono", Repeated("tone22.mp3")},
    };
    return inputs;
}

// As a whole-file task decodes: the buffer grows by a frame's room and is trimmed to what came.
size_t FloorDecode(const Buffer &in) {
    static Mp3Stream s_stream;
    WAVEFORMATEX format;
    if (!Mp3Open(&s_stream, in.data(), (unsigned)in.size(), &format))
        return 0;
    Buffer pcm;
    pcm.reserve(in.size() * 16);
    for (;;) {
        const size_t used = pcm.size();
        pcm.resize(used + MP3_MAX_FRAME_PCM_BYTES);
        unsigned char *dst = pcm.data() + used;
        unsigned room = MP3_MAX_FRAME_PCM_BYTES;
        const int result = Mp3DecodeFrame(&s_stream, &dst, &room);
        pcm.resize(used + MP3_MAX_FRAME_PCM_BYTES - room);
        if (result != 1)
            break;
    }
    benchmark::DoNotOptimize(pcm.data());
    return pcm.size();
}

// Through the decode thread onto the mute device.
size_t ThreadDecode(const Buffer &in) {
    HDecodeTask task = SndDecodeTaskCreate(nullptr, in.data(), (u32)in.size(), 0, nullptr);
    SndDecodeWaitReadyForTest(task);
    DevSound voice;
    u32 bytes = 0;
    WAVEFORMATEX format;
    SndDecodeTaskPoll(&task, &voice, &bytes, &format);
    if (voice)
        SndGetDevice()->Release(voice);
    SndDecodeResetCollectForTest();
    SndDecodeCollect();
    return bytes;
}

void BM_Decode(benchmark::State &state, bool thread, size_t input) {
    const Buffer &in = Inputs()[input].bytes;
    size_t bytes = 0;
    for (auto _ : state)
        bytes = thread ? ThreadDecode(in) : FloorDecode(in);
    if (!bytes)
        state.SkipWithError("nothing decoded");
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}

const char *const s_kinds[] = {"Floor", "Thread"};

class CRatioReporter : public CBenchMedianReporter {
public:
    CRatioReporter() : CBenchMedianReporter(true) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nThe decode thread's wall time over the floor's, medians (goal: at most 1.10):\n");
        for (const Input &input : Inputs()) {
            auto seconds = [&](int kind) {
                return Median(std::string("BM_Decode/") + s_kinds[kind] + "/" + input.label + "/real_time");
            };
            if (seconds(0) <= 0 || seconds(1) <= 0)
                continue;
            printf("  %s: floor %.2f ms, thread %.2f ms, ratio %.3f\n", input.label, seconds(0) * 1e3,
                   seconds(1) * 1e3, seconds(1) / seconds(0));
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    Mp3Startup();
    SndRegister();
    SndSetDeviceTypeForTest(3);
    SndInitialize(1);
    for (size_t i = 0; i < Inputs().size(); ++i)
        for (int kind = 0; kind < 2; ++kind) {
            std::string name = std::string("BM_Decode/") + s_kinds[kind] + "/" + Inputs()[i].label;
            benchmark::RegisterBenchmark(name.c_str(), BM_Decode, kind == 1, i)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SndShutdown();
    return 0;
}
