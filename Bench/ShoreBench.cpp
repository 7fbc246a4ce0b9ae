// The shore window: moving the eye by one chunk column (10 cells released and 10 built, 90 kept by
// exchanging cell records) against rebuilding all 100 cells (the window jumps to chunks it does
// not overlap), in the same run. Each cell crosses one zig-zag chain of 3 points a cell. Compare
// the time per iteration; the counter "cells" is the cells built per iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Map/Shore/ShoreInt.h"

namespace {

constexpr int kChunks = 30;

void Quiet(unsigned, const char16_t *) {}

ShoreElement *MakeShore() {
    static bool s_once = (LogAddHandler(Quiet), ImgRegisterAll(), true);
    (void)s_once;
    const float size = kChunks * 3072.0f;
    const float rect[4] = {0, 0, size, size};
    ShoreElement *shore = ShoreCreate(rect);
    for (int row = 0; row < kChunks; ++row) {
        std::vector<ShorePoint> pts;
        for (int k = 0; k <= 2 * kChunks; ++k)
            pts.push_back({k * 1536.0f, row * 3072.0f + 1536 + (k % 2 ? 100 : -100)});
        shore->chains.push_back(
            new ShoreChain((unsigned)pts.size(), pts.data(), 0.25f, 0, FALSE, 1, u"shore.tga"));
    }
    return shore;
}

void Eye(ShoreElement *shore, int cx, int cy) {
    const Coord3f eye = {cx * 3072.0f + 1536, cy * 3072.0f + 1536, -100};
    ShoreUpdate(shore, 0, 0, &eye);
}

// The window moves back and forth by the argument's chunk columns: 1 rebuilds one column of 10
// cells, 10 all 100 cells.
void BM_ShoreMove(benchmark::State &state) {
    ShoreElement *shore = MakeShore();
    Eye(shore, 10, 10);
    const int far = 10 + (int)state.range(0);
    int x = 10;
    for (auto _ : state) {
        x = x == 10 ? far : 10;
        Eye(shore, x, 10);
    }
    state.counters["cells"] = (double)(state.range(0) == 1 ? 10 : 100);
    ShoreDestroy(shore);
}
BENCHMARK(BM_ShoreMove)->Arg(1)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
