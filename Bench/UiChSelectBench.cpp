// The character selection screen's rebuild with twelve characters (the list built and sorted,
// the scene and the cards told of every slot, the selection and its panel), timed alternately in
// the same run with the plain-code floor: sorting the same list alone (UiChSortItems), on the
// recording back end. The ratio is what the frames and models cost over the list itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/UiChSummary.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kCharacters = 12;
constexpr u32 kSortByKind = 2;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Twelve characters on an account with ten extra slots; every other one a PvP character.
void FillAccount() {
    VcAccountState *account = VcAuthAccount();
    account->characters.clear();
    for (unsigned i = 0; i < kCharacters; ++i) {
        CharSummary c = {};
        char16_t name[20] = u"Character ";
        name[10] = char16_t(u'A' + (i * 7) % kCharacters);
        StrCopy(c.name, name, arrsize(c.name));
        memset(c.id, int(i + 1), sizeof(c.id));
        c.summaryBytes = 8;
        const u32 appearance = i;
        memcpy(c.summary, &appearance, sizeof(appearance));
        account->characters.push_back(c);
    }
    account->features = {{1, 10}};
    StrCopy(account->characterName, u"Character A", arrsize(account->characterName));
}

// The screen's parent: takes the scene's notifications and keeps nothing.
int Sink(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

static void BM_SelectRebuildTwelveVsSortAlone(benchmark::State &state) {
    BenchProgramHost();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, i32(kSortByKind));
    FillAccount();
    const FrameId parent = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 5, Sink, nullptr, nullptr);
    const FrameId screen = FrameCreate(parent, 0x80, 1, UiChSelectProc, nullptr, nullptr);
    UiChSelectStateForTest shown = {};
    if (!UiChSelectGetStateForTest(screen, &shown) || shown.charCount != kCharacters) {
        state.SkipWithError("the screen did not list the characters");
        FrameDestroy(parent);
        return;
    }
    BenchProgramHost().Tick();
    TArray<CharListItem> built;
    UiChBuildItems(&built, nullptr);

    Clock::duration timedRebuild{}, timedSort{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        FrameSendMsg(screen, UI_CH_SELECT_MSG_REFRESH, nullptr, nullptr);
        const auto t1 = Clock::now();
        TArray<CharListItem> items = built;
        UiChSortItems(items.Ptr(), items.Count(), kSortByKind);
        benchmark::DoNotOptimize(items.Ptr());
        const auto t2 = Clock::now();
        items.Free();
        timedRebuild += t1 - t0;
        timedSort += t2 - t1;
    }
    const double runs = double(state.iterations());
    state.counters["rebuild_us"] = Seconds(timedRebuild) / runs * 1e6;
    state.counters["sort_us"] = Seconds(timedSort) / runs * 1e6;
    state.counters["rebuild_over_sort"] = Seconds(timedRebuild) / Seconds(timedSort);
    built.Free();
    FrameDestroy(parent);
    VcAuthAccount()->characters.clear();
}
BENCHMARK(BM_SelectRebuildTwelveVsSortAlone);

BENCHMARK_MAIN();
