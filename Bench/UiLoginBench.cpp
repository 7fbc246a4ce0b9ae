// Per-frame cost of the skinned login dialog (chrome, two labels, two edits, a toggle and a
// default button; layout, content and draw-cache replay on the recording device), steady and with
// a relayout every frame, against a headless Dear ImGui window with as many widgets in the same
// run: ratio = dialog / ImGui frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchImGui.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Tools/VyUiDemo/LoginScene.h"

namespace {

using Clock = std::chrono::steady_clock;

class ImGuiLogin {
public:
    void Frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(362, 284));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        bool open = true;
        ImGui::Begin("Sign in", &open);
        ImGui::TextUnformatted("Account");
        ImGui::InputText("##account", m_account, sizeof m_account);
        ImGui::TextUnformatted("Password");
        ImGui::InputText("##password", m_password, sizeof m_password, ImGuiInputTextFlags_Password);
        ImGui::Checkbox("Remember me", &m_remember);
        ImGui::Button("Sign in");
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

private:
    BenchImGuiContext m_context;
    char m_account[64] = "player";
    char m_password[64] = "secret";
    bool m_remember = false;
};

void LoginVsImGui(benchmark::State &state, bool relayout) {
    // The preferences read the interface's tables through the program's registration.
    static FrameBenchHost &host = BenchProgramHost();
    BenchOpenArtArchive();
    static bool prefs = false;
    if (!prefs) {
        FntConvRegisterAll();  // the texts build their models, so the glyph converters are needed
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        // The demo's body, title and label styles; the frame system starts with none.
        FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0u, u"Body");
        FrameTextStyleSet(1, 0, 0, 0xFFFFFFFFu, u"Title");
        FrameTextStyleSet(8, 0, 0, 0xFFE0E0E0u, u"Label");
        prefs = true;
    }
    std::u16string form;
    for (char c : std::string(VY_SOURCE_DIR "/Tests/Data/Frame/login-form.txt"))
        form += char16_t(c);
    const FrameId dialog = LoginSceneBuild(form.c_str());
    host.Tick();
    ImGuiLogin imgui;
    Clock::duration dialogTime{}, immediate{};
    for (auto _ : state) {
        if (relayout)
            FrameInvalidateLayout(dialog);
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        imgui.Frame();
        const auto t2 = Clock::now();
        dialogTime += t1 - t0;
        immediate += t2 - t1;
    }
    FrameDestroy(dialog);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double dialogUs = std::chrono::duration<double, std::micro>(dialogTime).count() / n;
    const double immediateUs = std::chrono::duration<double, std::micro>(immediate).count() / n;
    state.counters["dialog_us"] = dialogUs;
    state.counters["imgui_us"] = immediateUs;
    state.counters["dialog_over_imgui"] = dialogUs / immediateUs;
}

void BM_LoginSteady(benchmark::State &state) {
    LoginVsImGui(state, false);
}
BENCHMARK(BM_LoginSteady)->Unit(benchmark::kMicrosecond);

void BM_LoginRelayout(benchmark::State &state) {
    LoginVsImGui(state, true);
}
BENCHMARK(BM_LoginRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
