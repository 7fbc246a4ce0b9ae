// The pre-game scene's frame: one loop step (the per-frame update through FRAME_MSG_RENDER_DONE
// and the draw lists built in FRAME_MSG_RENDER) with eight character slots, one of them focused,
// timed alternately in the same run with the same step of the same scene emptied of its slots,
// on the recording back end. The ratio is what the characters cost over the scene's floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

#include "Base/Rtl/Str.h"
#include "Bench/FrameBenchHost.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiPregamePriv.h"
#include "Client/Ui/UiScreen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kSlots = 8;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void Announce(FrameId page, unsigned index) {
    CharSummary character = {};
    char16_t name[20] = u"Character ";
    name[10] = char16_t(u'A' + index);
    StrCopy(character.name, name, arrsize(character.name));
    // The short form: the appearance word alone.
    character.summaryBytes = 8;
    memcpy(character.summary, &index, sizeof(index));
    UiChModel *model = new UiChModel;
    model->AddRef();
    UiChSelectAnnounce announce = {&character, model};
    FrameNotify(page, 7, &announce, nullptr);
    model->Release();
}

// The selection page as a bare frame: the bench announces its characters itself.
int BarePage(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

static void BM_PregameFrameEightSlotsVsEmpty(benchmark::State &state) {
    static FrameBenchHost host;
    UiSeamsRegister();
    UiScreenTable table = *UiScreenTableGet();
    table.uiChSelectProc = BarePage;
    UiScreenTableSet(&table);
    const FrameId scene = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, nullptr, nullptr);
    const FrameId page = FrameGetChild(scene, 1);
    for (unsigned i = 0; i < kSlots; ++i)
        Announce(page, i);
    FrameNotify(page, 15, const_cast<char16_t *>(u"Character A"), nullptr);
    PregameScene *pregame = PregameGetScene();
    if (!pregame || pregame->slots.Count() != kSlots) {
        state.SkipWithError("the scene did not take its characters");
        FrameDestroy(scene);
        return;
    }
    host.Tick();

    Clock::duration timedFull{}, timedEmpty{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        // The same scene without characters or focus.
        TArray<PregameSlot> slots = std::move(pregame->slots);
        const u32 focus = std::exchange(pregame->focusSlot, PREGAME_NONE);
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        pregame->slots = std::move(slots);
        pregame->focusSlot = focus;
        timedFull += t1 - t0;
        timedEmpty += t3 - t2;
    }
    const double frames = double(state.iterations());
    state.counters["slots8_us"] = Seconds(timedFull) / frames * 1e6;
    state.counters["empty_us"] = Seconds(timedEmpty) / frames * 1e6;
    state.counters["slots8_over_empty"] = Seconds(timedFull) / Seconds(timedEmpty);
    FrameDestroy(scene);
}
BENCHMARK(BM_PregameFrameEightSlotsVsEmpty);

BENCHMARK_MAIN();
