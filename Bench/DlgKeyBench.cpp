// Opening the key mapping page: its 170 actions made and kept in natural order as their names
// arrive from the text system, against sorting the same names with glibc's strverscmp in the same
// run: ratio = page / strverscmp sort. The names are generated (words and numbers without leading
// zeros, as the action names are), delivered in action order as decodes arrive.
#include <benchmark/benchmark.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Bench/BenchProgramHost.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FramePriv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kActions = CONST_KEY_TERM - CONST_KEY_FIRST;

std::vector<std::string> Names() {
    static const char *const words[] = {"Skill", "Hero", "Target", "Weapon Set", "Camera", "Move", "Chat", "Panel"};
    std::vector<std::string> names;
    for (u32 i = 0; names.size() < kActions; ++i) {
        const u32 word = (i * 7) % 8, number = (i * 37) % 23 + 1;
        names.push_back(i % 5 == 0 ? std::string(words[word]) + " " + std::to_string(number) + " Skill " +
                                         std::to_string(i % 12 + 1)
                                   : std::string(words[word]) + " " + std::to_string(number * (i % 3 + 1)));
    }
    return names;
}

void BM_DlgKeyOpenVsStrverscmp(benchmark::State &state) {
    // The preferences read the interface's tables through the program's registration.
    BenchProgramHost();
    if (!PrefIsInitialized())
        PrefInitialize();
    const std::vector<std::string> names = Names();
    std::vector<std::u16string> wide;
    for (const std::string &n : names)
        wide.emplace_back(n.begin(), n.end());
    Clock::duration pageTime{}, sortTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const FrameId page = FrameCreate(0, 0, 0, DlgKeyProc, nullptr, nullptr);
        FrameId list = 0;
        FrameSendMsg(FrameGetChild(page, 2), CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
        for (u32 i = 0; i < kActions; ++i) {
            const FrameId item = CtlFrameListGetItemFrameId(list, CONST_KEY_FIRST + i);
            FrameMsgTextDecoded decoded = {0, wide[i].c_str()};
            FrameDispatch(FrameIdGetObject(item), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        }
        const auto t1 = Clock::now();
        FrameDestroy(page);
        FrameIdFlushPending();
        const auto t2 = Clock::now();
        std::vector<const char *> sorted;
        for (const std::string &n : names)
            sorted.push_back(n.c_str());
        std::sort(sorted.begin(), sorted.end(), [](const char *a, const char *b) { return strverscmp(a, b) < 0; });
        benchmark::DoNotOptimize(sorted.data());
        const auto t3 = Clock::now();
        pageTime += t1 - t0;
        sortTime += t3 - t2;
    }
    const double n = double(state.iterations());
    const double pageUs = std::chrono::duration<double, std::micro>(pageTime).count() / n;
    const double sortUs = std::chrono::duration<double, std::micro>(sortTime).count() / n;
    state.counters["page_us"] = pageUs;
    state.counters["strverscmp_sort_us"] = sortUs;
    state.counters["page_over_strverscmp_sort"] = pageUs / sortUs;
}
BENCHMARK(BM_DlgKeyOpenVsStrverscmp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
