// Per-frame cost of 50 animated stat bars (values moving every frame, skins cross-fading, rate
// arrows, texts; layout, content and draw-cache replay on the recording device), against a
// headless Dear ImGui frame of 50 progress bars in the same run: ratio = bars / ImGui frame.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bench/BenchImGui.h"
#include "Base/File/File.h"
#include "Bench/BenchArtArchive.h"
#include "Bench/FrameBenchHost.h"
#include "Client/Ui/Controls/UiCtlBar.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each pass gives the stat bars new values and hands the same values, as fractions, to a window of
// ImGui progress bars. It then times one host tick and one ImGui frame back to back, so both sides
// see the same machine conditions. The two sums are kept apart and become per-frame averages and
// their ratio once the loop ends. The frame counter drives all the changes, so the sequence of
// values repeats from run to run.
constexpr int kBars = 50;

class ImGuiBars {
public:
    void Frame(const std::vector<float> &fractions) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("Window");
        for (float f : fractions)
            ImGui::ProgressBar(f, ImVec2(300, 10), "Health");
        ImGui::End();
        ImGui::Render();
        // Render only prepares the draw data; reading the vertex count uses the result without
        // drawing it.
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

private:
    BenchImGuiContext m_context;
};

void BM_StatBarsVsImGui(benchmark::State &state) {
    // The library may call this function several times while it settles on an iteration count; the
    // host is made once and shared by those calls.
    static FrameBenchHost host;
    BenchOpenArtArchive();
    std::vector<FrameId> bars;
    for (int i = 0; i < kBars; ++i) {
        const FrameId bar = FrameCreate(0, 0, 0, UiCtlProgressStatProc, nullptr, nullptr);
        // Bars 10 high at a pitch of 11 leave a gap of 1; the last one, i = 49, sits at 639.
        const Coord2f pos = {100, 100 + 11.0f * float(i)}, size = {300, 10};
        FrameSetRectAnchored(bar, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        CtlProgressSetMax(bar, 1000);
        CtlProgressSetCodedText(bar, nullptr);
        FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_SKIN, reinterpret_cast<void *>(uintptr_t(i % 9)), nullptr);
        // The number itself travels in the pointer argument. It runs from -3 to 3, so it goes
        // through intptr_t to keep its sign.
        FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_ARROWS, reinterpret_cast<void *>(intptr_t(i % 7 - 3)), nullptr);
        bars.push_back(bar);
    }
    // The first layout and content of the new bars are done here, outside the measured time.
    host.Tick();
    ImGuiBars imgui;
    std::vector<float> fractions(kBars);
    int frame = 0;
    Clock::duration barsTime{}, immediate{};
    for (auto _ : state) {
        for (int i = 0; i < kBars; ++i) {
            // Each bar moves on by 7 a frame and wraps below the maximum of 1000; the 37 spreads
            // the bars out. Frame 10, bar 2 gives 70 + 74 = 144, a fraction of 0.144.
            const u32 curr = u32((frame * 7 + i * 37) % 1000);
            CtlProgressSetCurrent(bars[size_t(i)], curr);
            fractions[size_t(i)] = float(curr) / 1000;
        }
        // A skin change now and then starts a cross-fade.
        if (frame % 30 == 0)
            FrameSendMsg(bars[size_t(frame / 30 % kBars)], UI_CTL_STATBAR_MSG_SET_SKIN,
                         reinterpret_cast<void *>(uintptr_t(frame / 30 % 9)), nullptr);
        ++frame;
        // The setters have already run, so the bars are charged only for what the tick does.
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        imgui.Frame(fractions);
        const auto t2 = Clock::now();
        barsTime += t1 - t0;
        immediate += t2 - t1;
    }
    for (FrameId bar : bars)
        FrameDestroy(bar);
    // The host lives on into the next call, so the destroyed bars are flushed before this one
    // returns.
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double barsUs = std::chrono::duration<double, std::micro>(barsTime).count() / n;
    const double immediateUs = std::chrono::duration<double, std::micro>(immediate).count() / n;
    state.counters["bars_us"] = barsUs;
    state.counters["imgui_us"] = immediateUs;
    state.counters["bars_over_imgui"] = barsUs / immediateUs;
}
// The time the library prints covers the whole loop, setters and ImGui included; the counters hold
// the separate figures.
BENCHMARK(BM_StatBarsVsImGui)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
