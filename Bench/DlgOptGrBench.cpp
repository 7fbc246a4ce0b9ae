// The graphics options page's creation with 400 display modes listed by the null device (through
// the real graphics core and back end), timed alternately in the same run with the floor:
// building the same 400 mode rows in plain code (grouped by size, sorted, their texts
// formatted). Reported in milliseconds per page and per floor; the ratio is the figure.
#include <stdio.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Bench/BenchContext.h"
#include "Bench/BenchPrefs.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgOptGr.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kWidths = 20, kHeights = 20;  // 400 modes

GfxNullProfile Profile() {
    GfxNullProfile p = *GfxNullProfileGet("gl");
    GfxNullAdapter &a = p.adapters[0];
    a.modeCount = 0;
    for (unsigned h = 0; h < kHeights; ++h)
        for (unsigned w = 0; w < kWidths; ++w)
            a.modes[a.modeCount++] = {800 + 64 * ((w * 7) % kWidths), 600 + 48 * ((h * 11) % kHeights), 60 + w % 3,
                                      GFX_FMT_X8R8G8B8};
    return p;
}

// The program's modules and the frame system on the null device, windowed at 1024 x 768.
struct Host {
    BenchProgramContext program;
    HGrDevice device = nullptr;
    GfxNullProfile profile = Profile();

    Host() {
        setenv("VY_GFX", "null", 1);
        unsetenv("VY_GFX_LOG");
        GfxNullReset();
        GfxNullSetProfile(&profile);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!device)
            return;
        GrDeviceSetDefault(device);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceValidate(device);
        const u32 size[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(device);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        BenchRegisterPrefs();
        PrefInitialize();
        UiSeamsRegister();
    }
    ~Host() {
        if (!device)
            return;
        FrameShutdown();
        EventReleaseGrDevice();
        HandleClose(device);
        GfxNullReset();
    }
};

// The floor: the rows the page builds, in plain code.
struct Row {
    unsigned width, height;
    std::vector<unsigned> rates;
    std::string text;
};

size_t Floor(const GfxNullAdapter &a) {
    std::vector<Row> rows;
    std::unordered_map<unsigned long long, size_t> bySize(8);
    for (unsigned i = 0; i < a.modeCount; ++i) {
        const GfxDisplayMode &m = a.modes[i];
        const auto [it, added] = bySize.try_emplace((unsigned long long)m.Width << 32 | m.Height, rows.size());
        if (added)
            rows.push_back({m.Width, m.Height, {0}, {}});
        rows[it->second].rates.push_back(m.RefreshRate);
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row &x, const Row &y) { return x.width != y.width ? x.width < y.width : x.height < y.height; });
    for (Row &r : rows) {
        std::sort(r.rates.begin(), r.rates.end());
        char text[32];
        snprintf(text, sizeof(text), "%u x %u", r.width, r.height);
        r.text = text;
    }
    return rows.size();
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

static void BM_GraphicsPageWith400ModesVsPlainRows(benchmark::State &state) {
    static Host host;
    if (!host.device) {
        state.SkipWithError("no null device");
        return;
    }
    double pageMs = 0, floorMs = 0;
    size_t rows = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const FrameId page = FrameCreate(FrameGetRoot(), 0, 1, DlgOptGrProc, nullptr, nullptr);
        pageMs += Ms(Clock::now() - start);
        FrameDestroy(page);
        start = Clock::now();
        rows += Floor(host.profile.adapters[0]);
        floorMs += Ms(Clock::now() - start);
        benchmark::DoNotOptimize(rows);
    }
    const double n = double(state.iterations());
    state.counters["page_ms"] = pageMs / n;
    state.counters["floor_ms"] = floorMs / n;
    state.counters["ratio"] = floorMs > 0 ? pageMs / floorMs : 0;
}
BENCHMARK(BM_GraphicsPageWith400ModesVsPlainRows)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
