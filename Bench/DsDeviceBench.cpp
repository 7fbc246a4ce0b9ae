// One sound's cycle on a device, CreateSound + DuplicateSound + Play + Release of both, on the
// buffer-and-listener device ("sdl" profile, software 3-D mode) against the software-mixing device
// in the same run. Both write to a WAV output that nothing renders during the loop.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BenchSoundFixture.h"
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/Snd.h"
#include "Platform/Audio/Ds/Ds.h"

namespace {

// The fields must agree: 44100 samples of 2 bytes each make 88200 bytes a second.
const WAVEFORMATEX kMono{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};

// Both benchmarks run this same loop, so their times differ only by the device. Start-up and
// shutdown stay outside the timed part.
void Cycle(benchmark::State &state, ISndDevice *device) {
    int window = 0;
    SndSetWindow(&window);
    if (!device->Initialize()) {
        state.SkipWithError("the device did not start");
        return;
    }
    // 2048 samples of 16 bits are the 4096 bytes passed to CreateSound; change both together.
    std::vector<i16> data(2048, 1000);
    SndPlayInfo info;
    info.flags = SND_FLAG_PAN;
    for (auto _ : state) {
        DevSound sample = device->CreateSound(SND_FLAG_PAN, &kMono, 4096, data.data());
        DevSound voice = device->DuplicateSound(sample);
        device->Play(&info, &kMono, voice);
        // Both sounds are released on each pass, the duplicate before its source, so live sounds
        // do not pile up as iterations grow.
        device->Release(voice);
        device->Release(sample);
    }
    device->Shutdown();
    // The window pointer refers to a local variable, so it is cleared before that variable goes
    // away.
    SndSetWindow(nullptr);
}

void BM_DsCycle(benchmark::State &state) {
    // The profile is selected before the device is fetched and started, and reset afterwards so it
    // does not carry over into later benchmarks.
    DsSetProfileForTest("sdl");
    Cycle(state, DsGetDevice());
    DsSetProfileForTest(nullptr);
}

void BM_FModCycle(benchmark::State &state) {
    Cycle(state, FModGetDevice());
}

class CRatioReporter : public CBenchMedianReporter {
public:
    CRatioReporter() : CBenchMedianReporter(false) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The line is printed only when both medians are positive, which guards the divisions.
        // Times of 2 and 3 give x1.50, so a ratio above 1 means the buffer-and-listener device is
        // faster.
        const double ds = Median("BM_DsCycle"), fmod = Median("BM_FModCycle");
        if (ds > 0 && fmod > 0)
            printf("\nSound cycles per second by median processor time: buffer-and-listener device "
                   "%.0f, software-mixing device %.0f, ratio x%.2f\n",
                   1 / ds, 1 / fmod, fmod / ds);
    }
};

}  // namespace

BENCHMARK(BM_DsCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FModCycle)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    const char *tmp = getenv("TMPDIR");
    // The process id keeps simultaneous runs from writing to the same file. An empty TMPDIR counts
    // as unset.
    const std::string wav = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-ds-bench-" +
                            std::to_string(getpid()) + ".wav";
    // Set before the benchmarks run, because the devices start inside them.
    setenv("VY_SND_OUT", ("wav:" + wav).c_str(), 1);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    unlink(wav.c_str());
    return 0;
}
