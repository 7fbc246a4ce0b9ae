// One full paint of the 600 x 200 question dialog (fill, texts, link, two bevelled buttons) into
// its back buffer, in microseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "Base/Services/Url.h"
#include "Client/Alert/Alert.h"

static void BM_AlertPaint(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("VY_WINDOW_DUMP_DIR");
    UrlSetLanguage(0);
    CAlertDialog dlg("Your video card is not supported. The game may not run as it should, and "
                     "some effects may be missing.",
                     "Do you want to continue?", 2);
    if (!dlg.GetWindow()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        dlg.SetDirty();
        dlg.OnIdle();
    }
}
BENCHMARK(BM_AlertPaint)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
