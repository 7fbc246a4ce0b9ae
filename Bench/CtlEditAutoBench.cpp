// Filtering 5,000 suggestions per keystroke in the edit box with suggestions (one character typed,
// then deleted, each keystroke showing and hiding the list's items), against a sorted
// std::vector of the same names scanned from std::lower_bound of the box's text after each
// keystroke, in the same run: ratio = box / vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlEditAuto.h"
#include "Engine/Gr/Fnt/FntColor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kNames = 5000;
constexpr u32 kBackspace = 18;

std::vector<std::u16string> Names() {
    std::mt19937 rng(5000);
    std::set<std::u16string> names;
    while (names.size() < kNames) {
        std::u16string name(4 + rng() % 7, u'a');
        for (char16_t &c : name)
            c = char16_t(u'a' + rng() % 26);
        names.insert(name);
    }
    return {names.begin(), names.end()};
}

std::u16string BoxText(FrameId box) {
    std::u16string text(CtlEditGetTextLength(box) + 1, u'\0');
    CtlEditGetText(box, u32(text.size()), text.data());
    text.resize(text.size() - 1);
    return text;
}

size_t CountPrefixed(const std::vector<std::u16string> &sorted, const std::u16string &prefix) {
    size_t count = 0;
    for (auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix);
         it != sorted.end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
        ++count;
    return count;
}

void BM_EditAutoFilterVsSortedVector(benchmark::State &state) {
    static FrameBenchHost host;
    // The box and the names measure their text, which needs the glyph converters and a style.
    static const bool converters = (FntConvRegisterAll(), true);
    (void)converters;
    FrameTextStyleSet(0, 0, 0, 0xFFFFFFFF, nullptr);
    const std::vector<std::u16string> sorted = Names();
    std::u16string block;
    for (const std::u16string &name : sorted)
        block += name + u'\0';
    const FrameId box = FrameCreate(0, CTL_EDITAC_STYLE_SHOW_ALL, 0, CtlEditAutoCompleteProc, nullptr, nullptr);
    const Coord2f pos = {100, 400}, size = {200, 30};
    FrameSetRect(box, &pos, &size);
    CtlEditAutoCompleteSetSuggestions(box, block.data(), u32(block.size()));
    host.Tick();
    FrameSetFocus(box);
    Clock::duration boxTime{}, vectorTime{};
    std::vector<std::u16string> texts;
    size_t matches = 0;
    u32 keystrokes = 0, i = 0;
    for (auto _ : state) {
        texts.clear();
        const auto t0 = Clock::now();
        FrameMsgKey typed = {u32(u'a' + i++ % 26), 0, 0};
        FrameForwardMsg(box, FRAME_MSG_CHAR, &typed, nullptr);
        texts.push_back(BoxText(box));
        // A completion leaves its selected part to delete first.
        while (CtlEditGetTextLength(box)) {
            FrameMsgKey back = {kBackspace, 0, 0};
            FrameForwardMsg(box, FRAME_MSG_KEY_DOWN, &back, nullptr);
            texts.push_back(BoxText(box));
        }
        const auto t1 = Clock::now();
        for (const std::u16string &text : texts)
            matches += CountPrefixed(sorted, text);
        const auto t2 = Clock::now();
        boxTime += t1 - t0;
        vectorTime += t2 - t1;
        keystrokes += u32(texts.size());
    }
    benchmark::DoNotOptimize(matches);
    FrameDestroy(box);
    FrameIdFlushPending();
    const double boxUs = std::chrono::duration<double, std::micro>(boxTime).count() / keystrokes;
    const double vectorUs = std::chrono::duration<double, std::micro>(vectorTime).count() / keystrokes;
    state.counters["box_us_per_key"] = boxUs;
    state.counters["vector_us_per_key"] = vectorUs;
    state.counters["box_over_vector"] = boxUs / vectorUs;
}
BENCHMARK(BM_EditAutoFilterVsSortedVector)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
