// Sorting 5,000 frame-list items in place (the merge sort on the sibling order) against
// std::stable_sort of the same item ids with the same comparator, in the same run:
// ratio = list sort / stable_sort. Each iteration gives the items fresh random keys first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlFrameList.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kItems = 5000;

// Returns 0 for the base query without writing to its data and hands the rest to the default
// procedure, so an item adds no behaviour or cost of its own.
int ItemProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    return FrameDefProc(hdr, data, result);
}

// Non-zero when a's key is the greater, which means a belongs after b; equal keys give 0 in both
// directions.
int ByKey(FrameId a, FrameId b) {
    return FrameGetUserValue(a) > FrameGetUserValue(b);
}

// Follows the sibling links from the first child until the id 0, so the result is in the list's
// order at the time of the call.
std::vector<FrameId> Items(FrameId list) {
    std::vector<FrameId> items;
    for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0); f;
         f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f))
        items.push_back(f);
    return items;
}

void BM_FrameListSortVsStableSort(benchmark::State &state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the host is built once and kept.
    static FrameBenchHost host;
    const FrameId list = FrameCreate(0, 0, 0, CtlFrameListProc, nullptr, nullptr);
    for (u32 i = 0; i < kItems; ++i)
        CtlFrameListAddItem(list, 0, i, ItemProc, nullptr);
    CtlFrameListSetSortFunc(list, ByKey);
    std::mt19937 rng(5000);
    // These sums cover the two sorts alone. The library's own time per iteration also includes
    // collecting the items and drawing keys.
    Clock::duration listTime{}, stableTime{};
    for (auto _ : state) {
        // Taken before the list is sorted, so both sorts start from the same order and the same
        // keys.
        std::vector<FrameId> items = Items(list);
        // Keys run from 0 to 999 over 5,000 items, about five items to a key, so ties are common.
        // Without new keys the list would already be in order from the second iteration on.
        for (FrameId item : items)
            FrameSetUserValue(item, rng() % 1000);
        const auto t0 = Clock::now();
        CtlFrameListSort(list);
        const auto t1 = Clock::now();
        // The arguments are swapped to make a "less than": with keys a = 3 and b = 7, ByKey(b, a)
        // is 1 and a goes first.
        std::stable_sort(items.begin(), items.end(), [](FrameId a, FrameId b) { return ByKey(b, a) != 0; });
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(items.data());
        listTime += t1 - t0;
        stableTime += t2 - t1;
    }
    FrameDestroy(list);
    FrameIdFlushPending();
    const double n = double(state.iterations());
    const double listUs = std::chrono::duration<double, std::micro>(listTime).count() / n;
    const double stableUs = std::chrono::duration<double, std::micro>(stableTime).count() / n;
    state.counters["list_us"] = listUs;
    state.counters["stable_sort_us"] = stableUs;
    state.counters["list_over_stable_sort"] = listUs / stableUs;
}
BENCHMARK(BM_FrameListSortVsStableSort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
