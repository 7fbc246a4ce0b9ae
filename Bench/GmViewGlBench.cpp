// The game view's frame as a person sees it: on the GL device (SDL's off-screen driver, Mesa's
// software rasteriser; skipped where GL cannot run) at 1280 x 800 over the default map with 200
// agent views, the view with its HUD against the same view with the HUD's elements hidden, timed
// alternately in one run. Each frame ends with glFinish, so that the rasteriser's work is counted.
// The HUD's art comes from VY_BENCH_ARCHIVE (an archive a `make run` left: its art drawn) or else
// an empty archive (the art stays loading). Counters: ms per frame with and without the HUD, their
// ratio, and the HUD elements made.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <string>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/File/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Bench/BenchArtArchive.h"
#include "Bench/BenchCharView.h"
#include "Bench/BenchGlDevice.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmView.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Map/Map.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kWidth = 1280, kHeight = 800, kViews = 200;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The realm's archive named by VY_BENCH_ARCHIVE as the default one, else the empty art archive.
void OpenArchive() {
    const char *path = getenv("VY_BENCH_ARCHIVE");
    if (!path || !*path) {
        BenchOpenArtArchive();
        return;
    }
    std::u16string wide;
    for (const char *c = path; *c; ++c)
        wide += char16_t(u8(*c));
    HArchive archive = FileOpenArchive(wide.c_str(), FILE_OPEN_READ, nullptr, nullptr);
    if (!archive) {
        fprintf(stderr, "VY_BENCH_ARCHIVE %s cannot be opened\n", path);
        abort();
    }
    PropContext *context = PropContextGet();
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(context);
}

// The frame system on the GL device at 1280 x 800, one 16 ms loop step a frame.
struct GlFrames : BenchGlDevice {
    GlFrames() : BenchGlDevice(kWidth, kHeight) {
        if (!device)
            return;
        GrDeviceSetDefault(device);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        OpenArchive();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        const u32 size[2] = {kWidth, kHeight};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(device);
        GlFuncsLoad(&gl);
    }
    ~GlFrames() {
        if (!device)
            return;
        FrameShutdown();
        FrameIdFlushPending();
        EventReleaseGrDevice();
        TimeResetModeForTest();
    }
    // One loop step, drawn to its end.
    void Tick() {
        u32 ms = 16;
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        EventFrameRecord record = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &record;
        FrameUpdateHandler(&hdr, &ms);
        GrDevicePresent(device);
        gl.Finish();
    }

    GlFuncs gl{};
};

// Shows or hides the view's HUD elements; answers how many the view has.
unsigned ShowHud(FrameId view, bool show) {
    unsigned count = 0, made = 0;
    const GmViewHudElement *hud = GmViewGetHudTable(&count);
    for (unsigned i = 0; i < count; ++i) {
        if (FrameId child = FrameGetChild(view, hud[i].code)) {
            FrameShow(child, show);
            ++made;
        }
    }
    return made;
}

void BM_GmViewGlFrameWithHudVsWithout(benchmark::State &state) {
    GlFrames frames;
    if (!frames.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    MapCreate(u"(null)", 0, nullptr, nullptr);
    AvInitialize();
    float rect[4];
    MapGetRect(rect);
    std::mt19937 rng(7);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (u32 id = 1; id <= kViews; ++id)
        ManagerAddView(new BenchCharView(id, uniform(rect[0], rect[2]), uniform(rect[1], rect[3])));
    MissionCliContext *mission = MissionCliGetContext();
    mission->map = MISSION_MAP_GAME;
    mission->mission = 1;
    static const u32 connectFlags = 0;
    const FrameId view = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 6, GmViewProc,
                                     const_cast<u32 *>(&connectFlags), nullptr);
    // The HUD made, its art loaded (or given up) and the first layouts done.
    for (unsigned i = 0; i < 60; ++i)
        frames.Tick();
    const unsigned elements = ShowHud(view, true);
    Clock::duration withHud{}, withoutHud{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frames.Tick();
        const auto t1 = Clock::now();
        state.PauseTiming();
        ShowHud(view, false);
        frames.Tick();
        state.ResumeTiming();
        const auto t2 = Clock::now();
        frames.Tick();
        const auto t3 = Clock::now();
        state.PauseTiming();
        ShowHud(view, true);
        frames.Tick();
        state.ResumeTiming();
        withHud += t1 - t0;
        withoutHud += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["hud_ms"] = Seconds(withHud) / n * 1e3;
    state.counters["no_hud_ms"] = Seconds(withoutHud) / n * 1e3;
    state.counters["hud_over_no_hud"] = Seconds(withHud) / Seconds(withoutHud);
    state.counters["hud_elements"] = elements;
    FrameDestroy(view);
    AvShutdown();
    MapDestroy();
}
BENCHMARK(BM_GmViewGlFrameWithHudVsWithout)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
