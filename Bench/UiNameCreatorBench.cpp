// The name entry's check at each keystroke: 32 characters typed one at a time into the control of
// a Chinese-mode territory (five rule lines, the most any mode shows), each change checked, marked
// and shown by the control (edit marks, status, rule lines), against NameNormalizeSpaces and the
// name rules called directly on the same strings (the plain-code floor), in the same run:
// ratio = control / floor, per keystroke in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bench/FrameBenchHost.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Net/GameLib/Name.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kChars = 32;
constexpr u32 kTerritory = 5;  // Simplified Chinese first: rule flags 119

std::vector<std::u16string> Prefixes() {
    const std::u16string name = u"Abcdefghijklmno Pqrstuvwxyzabcde";
    std::vector<std::u16string> prefixes;
    for (unsigned i = 1; i <= kChars; ++i)
        prefixes.push_back(name.substr(0, i));
    return prefixes;
}

void BM_NameEntryKeystroke(benchmark::State &state) {
    static FrameBenchHost host;
    // The texts build their models, so the glyph converters the program registers are needed.
    static const bool converters = (FntConvRegisterAll(), true);
    (void)converters;
    FrameTextStyleSet(0, 0, 0, 0xFFFFFFFF, nullptr);
    VcAuthAccount()->territory = kTerritory;
    const std::vector<std::u16string> prefixes = Prefixes();
    const FrameId entry = FrameCreate(0, 0, 0, UiNameCreatorProc, nullptr, nullptr);
    const FrameId edit = FrameGetChild(entry, UI_NAME_CHILD_EDIT);
    Clock::duration control{}, floor{};
    u32 floorFlags = 0;
    int valid = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const std::u16string &text : prefixes) {
            CtlEditSetText(edit, text.c_str());
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        }
        auto t1 = Clock::now();
        for (const std::u16string &text : prefixes) {
            char16_t normal[kChars + 1], cleaned[kChars + 1];
            std::copy(text.begin(), text.end() + 1, normal);
            NameNormalizeSpaces(normal);
            unsigned vacant = 0;
            NameValidateCharacter(cleaned, text.c_str(), kChars + 1, NAME_MODE_CHINESE_SIMPLIFIED, &floorFlags, &vacant);
            benchmark::DoNotOptimize(cleaned);
            benchmark::DoNotOptimize(normal);
        }
        auto t2 = Clock::now();
        control += t1 - t0;
        floor += t2 - t1;
        FrameSendMsg(entry, UI_NAME_MSG_IS_VALID, &valid, nullptr);
    }
    host.Tick();
    FrameDestroy(entry);
    const double keystrokes = double(state.iterations()) * kChars;
    const double controlUs = std::chrono::duration<double, std::micro>(control).count() / keystrokes;
    const double floorUs = std::chrono::duration<double, std::micro>(floor).count() / keystrokes;
    state.counters["control_us"] = controlUs;
    state.counters["floor_us"] = floorUs;
    state.counters["control_over_floor"] = controlUs / floorUs;
    state.counters["valid"] = valid;
    state.counters["floor_flags"] = floorFlags;
}
BENCHMARK(BM_NameEntryKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
