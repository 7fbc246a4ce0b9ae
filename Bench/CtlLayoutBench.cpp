// Arranging a row and column layout of 100 nodes per frame, in microseconds. No packaged layout
// engine of this kind exists to compare with, so the same run times a Dear ImGui frame of 100
// widgets as a ceiling: ratio = layout / ImGui frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bench/FrameBenchSystem.h"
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
    static FrameBenchSystem system;
    const FrameId window = FrameCreate(0, 0, 0, LeafProc, nullptr, nullptr);
    for (u32 code = 0; code < 73; ++code)
        FrameCreate(window, 0, code, LeafProc, nullptr, nullptr);
    Ui::CLayout layout;
    layout.SetFrame(window);
    Build(&layout);
    const Rect2f rect = {0, 0, 800, 500};

    ImGuiContext *imgui = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 0.016f;
    io.IniFilename = nullptr;
    unsigned char *pixels;
    int width, height;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::vector<std::string> labels;
    for (int i = 0; i < 100; ++i)
        labels.push_back("Control " + std::to_string(i));

    Clock::duration arrange{}, immediate{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        layout.Arrange(&rect);
        const auto t1 = Clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(800, 500));
        ImGui::Begin("Window");
        for (int i = 0; i < 100; ++i) {
            if (i % 10)
                ImGui::SameLine();
            benchmark::DoNotOptimize(ImGui::Button(labels[size_t(i)].c_str(), ImVec2(76, 22)));
        }
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        const auto t2 = Clock::now();
        arrange += t1 - t0;
        immediate += t2 - t1;
    }
    ImGui::DestroyContext(imgui);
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
