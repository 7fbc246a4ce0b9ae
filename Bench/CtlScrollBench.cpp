// Per-frame cost of a scroll view smooth-scrolling a page of 2,000 child frames (layout, content
// and draw-cache replay on the recording device), against a headless Dear ImGui frame scrolling a
// child window of 2,000 items with its list clipper, in the same run: ratio = view / ImGui frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bench/BenchImGui.h"
#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlScroll.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 2000;
constexpr float kRow = 24;

// A row: a background quad as every row of a list draws one.
int RowProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(data)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// The page: 2,000 rows 22 high, one under the other.
int PageProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: return 0;
    case FRAME_MSG_CREATE:
        for (int i = 0; i < kItems; ++i) {
            const FrameId row = FrameCreate(hdr->frameId, 0, u32(i), RowProc, nullptr, nullptr);
            const Coord2f pos = {0, float(kItems - 1 - i) * kRow}, size = {760, 22};
            FrameSetRectAnchored(row, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        }
        break;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(data)->size = {760, kItems * kRow};
        return 0;
    default: break;
    }
    return FrameDefProc(hdr, data, result);
}

class ImGuiList {
public:
    ImGuiList() {
        for (int i = 0; i < kItems; ++i)
            m_labels.push_back("Entry " + std::to_string(i));
    }

    void Frame(float scrollY) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(800, 500));
        ImGui::Begin("Window");
        ImGui::BeginChild("List", ImVec2(800, 500));
        ImGui::SetScrollY(scrollY);
        ImGuiListClipper clipper;
        clipper.Begin(kItems, kRow);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                ImGui::Selectable(m_labels[size_t(i)].c_str(), false, 0, ImVec2(760, 22));
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

private:
    BenchImGuiContext m_context;
    std::vector<std::string> m_labels;
};

void BM_ViewSmoothScrollVsImGui(benchmark::State &state) {
    static FrameBenchHost host;
    CtlViewChild page = {0, PageProc, nullptr};
    const FrameId view = FrameCreate(0, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 0, CtlViewProc, &page, nullptr);
    const Coord2f pos = {100, 100}, size = {800, 500};
    FrameSetRectAnchored(view, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    host.Tick();
    host.Tick();
    const FrameId bar = FrameGetChild(view, 3);

    ImGuiList imgui;
    float scrollY = 0;
    int frame = 0;
    Clock::duration framesTime{}, immediate{};
    for (auto _ : state) {
        // A new wheel notch every 16 frames, down and back up the list.
        if (frame % 16 == 0) {
            const intptr_t amount = (frame / 1600) % 2 ? -96 : 96;
            FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_BY, reinterpret_cast<void *>(amount), nullptr);
        }
        ++frame;
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        CtlScrollState v;
        CtlViewGetVScroll(view, &v);
        scrollY = float(v.pos);
        imgui.Frame(scrollY);
        const auto t2 = Clock::now();
        framesTime += t1 - t0;
        immediate += t2 - t1;
    }
    FrameDestroy(view);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double viewUs = std::chrono::duration<double, std::micro>(framesTime).count() / n;
    const double immediateUs = std::chrono::duration<double, std::micro>(immediate).count() / n;
    state.counters["view_us"] = viewUs;
    state.counters["imgui_us"] = immediateUs;
    state.counters["view_over_imgui"] = viewUs / immediateUs;
}
BENCHMARK(BM_ViewSmoothScrollVsImGui)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
