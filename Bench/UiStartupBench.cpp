// The interface's start-up to its root frame on the start-up's own device (display modes, card
// check, frame system, languages, settings, 120 fonts, 15 styles, the form file, the root), timed
// alternately in the same run with its floor: the device and the frame system alone. Each start
// runs on a fresh context, as a process starts it once; making and ending the context and the
// shutdown are not timed. ratio = start-up / floor.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchPrefs.h"
#include "Client/Main/MainInst.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiStartup.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// An interactive context with the preferences loaded; the device goes with it.
class FreshContext {
public:
    FreshContext() : m_context(PropContextCreate(PROP_CONTEXT_INTERACTIVE)) {
        PropContextSet(m_context);
        BenchRegisterPrefs();
        PrefInitialize();
        // The start-up's device is known: no card question.
        PrefSetValue(PREF_VALUE_LAST_DEVICE, 0);
    }
    ~FreshContext() {
        FrameShutdown();
        if (EventGetGrDevice())
            EventReleaseGrDevice();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    FreshContext(const FreshContext &) = delete;
    FreshContext &operator=(const FreshContext &) = delete;

private:
    PropContext *m_context;
};

// Configuration and data in a folder of the run's own; the languages read the installation.
void SetUpProcess() {
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-ui-XXXXXX";
    if (!mkdtemp(dir.data()))
        abort();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("VY_GFX", "null", 1);
    ProgramRegisterModules();
    BenchOpenArtArchive();
    MainInstInitialize();
}

void BM_UiStartupVsDeviceAndFrames(benchmark::State &state) {
    static bool once = (SetUpProcess(), true);
    (void)once;
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    Clock::duration startup{}, floor{};
    for (auto _ : state) {
        {
            FreshContext context;
            LoginDefaults block = {};
            const auto t0 = Clock::now();
            const BOOL started = UiStartup(nullptr, &block);
            UiCreateRootFrame();
            startup += Clock::now() - t0;
            if (!started)
                state.SkipWithError("start-up failed");
            UiShutdown();
        }
        {
            FreshContext context;
            const auto t0 = Clock::now();
            HGrDevice device = GrDeviceCreate(0, 0, nullptr);
            GrDeviceSetDefault(device);
            FrameInit(device);
            HandleClose(device);
            floor += Clock::now() - t0;
        }
    }
    state.counters["startup_ms"] = Seconds(startup) * 1e3 / (double)state.iterations();
    state.counters["floor_ms"] = Seconds(floor) * 1e3 / (double)state.iterations();
    state.counters["startup_over_floor"] = Seconds(startup) / Seconds(floor);
}
BENCHMARK(BM_UiStartupVsDeviceAndFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
