// Typing 10,000 characters into a multi-line edit box, each inserted and laid out by a loop step
// (layout, content and draw-cache replay on the recording device), against a headless Dear ImGui
// multi-line text input fed the same characters one a frame, in the same run:
// ratio = edit / ImGui.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bench/BenchImGui.h"
#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Gr/Fnt/FntColor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChars = 10000;

// Words of a note, with a line feed every 70 characters or so.
std::string NoteText() {
    static const char *words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "again"};
    std::string text;
    int line = 0;
    for (int i = 0; int(text.size()) < kChars; ++i) {
        const std::string word = words[i % 10];
        text += word;
        line += int(word.size()) + 1;
        text += line > 70 ? '\n' : ' ';
        if (line > 70)
            line = 0;
    }
    text.resize(kChars);
    return text;
}

class ImGuiEdit {
public:
    ImGuiEdit() : m_buffer(kChars + 16, '\0') {}

    void Frame(char ch) {
        if (ch)
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(ch));
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(800, 500));
        ImGui::Begin("Window");
        if (m_first)
            ImGui::SetKeyboardFocusHere();
        m_first = false;
        ImGui::InputTextMultiline("##note", m_buffer.data(), m_buffer.size(), ImVec2(780, 480));
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    size_t Length() const { return strlen(m_buffer.data()); }

private:
    BenchImGuiContext m_context;
    std::vector<char> m_buffer;
    bool m_first = true;
};

void BM_EditTypingVsImGui(benchmark::State &state) {
    static FrameBenchHost host;
    // The edit builds its text models, so the glyph converters the program registers are needed.
    static const bool converters = (FntConvRegisterAll(), true);
    (void)converters;
    FrameTextStyleSet(0, 0, 0, 0xFFFFFFFF, nullptr);  // the built-in font at 14 pixels
    const std::string text = NoteText();
    Clock::duration editTime{}, immediate{};
    // The first and the last keys alone: typing costs the same per key however long the text.
    constexpr int kEdge = 500;
    Clock::duration early{}, late{};
    Clock::time_point lateFrom;
    size_t editLength = 0, imguiLength = 0;
    for (auto _ : state) {
        const FrameId edit = FrameCreate(0, CTL_EDIT_STYLE_MULTILINE, 0, CtlEditProc, nullptr, nullptr);
        const Coord2f pos = {100, 100}, size = {800, 500};
        FrameSetRectAnchored(edit, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(kChars + 1)), nullptr);
        host.Tick();
        ImGuiEdit imgui;
        imgui.Frame(0);
        auto t0 = Clock::now();
        for (int i = 0; i < kChars; ++i) {
            if (i == kEdge)
                early += Clock::now() - t0;
            if (i == kChars - kEdge)
                lateFrom = Clock::now();
            FrameMsgKey key = {static_cast<u32>(text[i]), 0, 0};
            FrameForwardMsg(edit, FRAME_MSG_CHAR, &key, nullptr);
            host.Tick();
        }
        auto t1 = Clock::now();
        late += t1 - lateFrom;
        for (char ch : text)
            imgui.Frame(ch);
        auto t2 = Clock::now();
        editTime += t1 - t0;
        immediate += t2 - t1;
        editLength = CtlEditGetTextLength(edit);
        imguiLength = imgui.Length();
        FrameDestroy(edit);
        FrameIdFlushPending();
    }
    const double n = double(state.iterations());
    const double editMs = std::chrono::duration<double, std::milli>(editTime).count() / n;
    const double immediateMs = std::chrono::duration<double, std::milli>(immediate).count() / n;
    state.counters["edit_ms"] = editMs;
    state.counters["imgui_ms"] = immediateMs;
    state.counters["edit_over_imgui"] = editMs / immediateMs;
    const double earlyUs = std::chrono::duration<double, std::micro>(early).count() / n / kEdge;
    const double lateUs = std::chrono::duration<double, std::micro>(late).count() / n / kEdge;
    state.counters["edit_us_first_keys"] = earlyUs;
    state.counters["edit_us_last_keys"] = lateUs;
    state.counters["edit_last_over_first"] = lateUs / earlyUs;
    state.counters["edit_chars"] = double(editLength);
    state.counters["imgui_chars"] = double(imguiLength);
}
BENCHMARK(BM_EditTypingVsImGui)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
