// Arranging a row and column layout of 100 nodes per frame, in microseconds. No packaged layout
// engine of this kind exists to compare with, so the same run times a Dear ImGui frame of 100
// widgets as a ceiling: ratio = layout / ImGui frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchImGui.h"
#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlLayout.h"

namespace {

using Clock = std::chrono::steady_clock;

int LeafProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        auto *msg = static_cast<FrameMsgMeasure *>(data);
        *msg->size = {std::min(76.0f, msg->available.x), std::min(22.0f, msg->available.y)};
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

// A column of eight rows of nine controls, each row followed by a gap, and a last control
// filling the width: 100 nodes with the groups, spaces and closing entries.
void Build(Ui::CLayout *layout) {
    layout->BeginColumn(0, 0, TRUE);
    layout->AddSpace(3, 0, 0);
    u32 code = 0;
    for (int row = 0; row < 8; ++row) {
        layout->BeginRow(3, 0, TRUE);
        for (int i = 0; i < 9; ++i)
            layout->AddControl(code++, 0, 1, TRUE);
        layout->End();
        layout->AddSpace(3, 0, 0);
    }
    layout->AddControl(code++, 3, 0, TRUE);
    layout->End();
}

void BM_LayoutArrangeVsImGui(benchmark::State &state) {
    static FrameBenchHost host;
    const FrameId window = FrameCreate(0, 0, 0, LeafProc, nullptr, nullptr);
    for (u32 code = 0; code < 73; ++code)
        FrameCreate(window, 0, code, LeafProc, nullptr, nullptr);
    Ui::CLayout layout;
    layout.SetFrame(window);
    Build(&layout);
    const Rect2f rect = {0, 0, 800, 500};

    BenchImGui imgui(100);

    Clock::duration arrange{}, immediate{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        layout.Arrange(&rect);
        const auto t1 = Clock::now();
        imgui.Frame();
        const auto t2 = Clock::now();
        arrange += t1 - t0;
        immediate += t2 - t1;
    }
    state.counters["layout_nodes"] = double(layout.NodeCount());
    layout.Clear();
    FrameDestroy(window);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double arrangeUs = std::chrono::duration<double, std::micro>(arrange).count() / n;
    const double immediateUs = std::chrono::duration<double, std::micro>(immediate).count() / n;
    state.counters["arrange_us"] = arrangeUs;
    state.counters["imgui_us"] = immediateUs;
    state.counters["arrange_over_imgui"] = arrangeUs / immediateUs;
}
BENCHMARK(BM_LayoutArrangeVsImGui)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
