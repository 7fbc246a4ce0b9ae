// A frame of eight card portraits on the GL device (SDL's off-screen driver; skipped where GL
// cannot run): each portrait switches to the next 128 x 128 target, clears it, draws the card's
// background quad, and returns to the back buffer; then the frame is presented. The cards hold no
// character, so this is the fixed cost of the targets. Time: ms per frame.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchGlDevice.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Char/UiChCard.h"
#include "Client/Ui/UiChSummary.h"
#include "Engine/Gr/GrDevice.h"

namespace {

constexpr unsigned CARDS = UI_CH_PORTRAIT_TARGETS;

void BM_EightPortraits(benchmark::State &state) {
    BenchGlDevice gl(256, 256);
    if (!gl.device) {
        state.SkipWithError("no OpenGL device on the off-screen video driver");
        return;
    }
    BenchOpenArtArchive();
    GrDeviceSetModeMetric(gl.device, GrDeviceGetMode(gl.device), GR_METRIC_CAPS,
                          GrDeviceGetMetric(gl.device, GR_METRIC_CAPS) | UI_CH_PORTRAIT_CAPS);
    UiChPortraits portraits;
    UiChPortraitsInit(&portraits);
    if (!portraits.on) {
        state.SkipWithError("the device refused the portrait targets");
        UiChPortraitsRelease(&portraits);
        return;
    }
    UiChCard *cards[CARDS];
    for (unsigned i = 0; i < CARDS; ++i) {
        CharSummary c = {};
        StrCopy(c.name, u"Bench", arrsize(c.name));
        UiChSummary s;
        s.mapId = 1 + i;
        TArray<u8> record;
        s.Encode(&record);
        c.summaryBytes = record.Count();
        std::copy(record.Ptr(), record.Ptr() + record.Count(), c.summary);
        cards[i] = UiChCardCreate(&c, nullptr);
    }
    for (auto _ : state) {
        for (UiChCard *card : cards)
            benchmark::DoNotOptimize(UiChPortraitRender(&portraits, card));
        GrDevicePresent(gl.device);
    }
    for (UiChCard *card : cards)
        UiChCardDestroy(card);
    UiChPortraitsRelease(&portraits);
}
BENCHMARK(BM_EightPortraits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
