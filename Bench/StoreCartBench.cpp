// The availability of all 100 store products with a 20-line cart (what the store's list pages ask
// at every refresh) against one pass over the 100 store records that only reads them, timed
// alternately in one run: microseconds per pass of each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchContext.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Store/StoreShopCart.h"

static void BM_StoreAvailabilityVsReadingRecords(benchmark::State &state) {
    BenchProgramContext program;
    StoreShopCartInit();
    StoreShopCartSetBroadcastForTest([](u32, const void *) {});
    // An account with a few of the features the rules read.
    VcAuthAccount()->features = {{1, 4}, {15, 1}, {89, 2}, {98, 1}, {105, 1}, {118, 2}, {129, 1}};
    for (u32 item : {19, 57, 58, 59, 60, 61, 62, 68, 71, 74, 77, 80, 87, 90, 93, 96, 20, 21, 22, 23})
        StoreShopCartAdd(item);
    using Clock = std::chrono::steady_clock;
    Clock::duration availability{}, reading{};
    size_t passes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        u32 codes = 0;
        for (u32 i = 0; i < STORE_ITEMS; ++i)
            codes += StoreShopCartAvailability(i);
        benchmark::DoNotOptimize(codes);
        auto t1 = Clock::now();
        u32 sum = 0;
        for (u32 i = 0; i < STORE_ITEMS; ++i) {
            const StoreConst *record = ConstStoreGet(i);
            sum += record->quantity + record->region + record->category;
        }
        benchmark::DoNotOptimize(sum);
        auto t2 = Clock::now();
        availability += t1 - t0;
        reading += t2 - t1;
        ++passes;
    }
    double availabilityUs = std::chrono::duration<double, std::micro>(availability).count() / (double)passes;
    double readingUs = std::chrono::duration<double, std::micro>(reading).count() / (double)passes;
    state.counters["availability_us"] = availabilityUs;
    state.counters["records_us"] = readingUs;
    state.counters["ratio"] = availabilityUs / readingUs;
    StoreShopCartSetBroadcastForTest(nullptr);
    StoreShopCartInit();
    VcAuthAccount()->features.clear();
}
BENCHMARK(BM_StoreAvailabilityVsReadingRecords)->MinTime(1.0);

BENCHMARK_MAIN();
