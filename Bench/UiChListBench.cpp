// The character list of a full account (255 slots, 250 characters): building it, sort order 2
// (each summary decoded once) and the stored slot order applied and rebuilt, against
// std::stable_sort of the same precomputed keys, the plain-code floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "Client/Net/Cli/VcAuth.h"
#include "Client/Ui/UiChSummary.h"

namespace {

// Each benchmark here starts by filling one process-wide account, and UiChBuildItems turns that
// account into list items. The build is timed by itself. The other benchmarks build the list once
// outside the loop and start every pass from a copy of it, so each pass meets the items in the
// same order. Those copies fall inside the timed loop, in the floor as well.
constexpr unsigned kSlots = 255, kCharacters = 250;

void FillAccount() {
    VcAccountState *account = VcAuthAccount();
    // The account outlives a benchmark, so a later call finds it filled and keeps it; the
    // character count is the only test.
    if (account->characters.size() == kCharacters)
        return;
    // The fixed seed gives the same characters on every run, which keeps timings comparable.
    std::mt19937 rng(255);
    account->characters.clear();
    for (unsigned i = 0; i < kCharacters; ++i) {
        CharSummary c = {};
        for (unsigned k = 0; k < 12; ++k)
            c.name[k] = char16_t(u'a' + rng() % 26);
        UiChSummary summary;
        summary.appearance = (rng() % 11) << 20;
        summary.isPvp = rng() % 3 == 0 ? 1 : 0;
        // Zero to five parts, so the encoded records differ in length and summaryBytes must be
        // stored with each.
        summary.parts.SetCount(rng() % 6);
        for (UiChSummary::Part &part : summary.parts)
            part = {u32(rng() & 0xFFFF), u32(rng() & 0xFFFF), u32(rng() & 0xFF)};
        TArray<u8> record;
        summary.Encode(&record);
        c.summaryBytes = record.Count();
        memcpy(c.summary, record.Ptr(), record.Count());
        account->characters.push_back(c);
    }
    account->features = {{1, kSlots - 2}};
}

}  // namespace

static void BM_ChListBuild(benchmark::State &state) {
    FillAccount();
    TArray<CharListItem> items;
    for (auto _ : state) {
        UiChBuildItems(&items, nullptr);
        benchmark::DoNotOptimize(items.Ptr());
    }
}
BENCHMARK(BM_ChListBuild);

static void BM_ChListSortByKind(benchmark::State &state) {
    FillAccount();
    TArray<CharListItem> built, items;
    UiChBuildItems(&built, nullptr);
    for (auto _ : state) {
        // Without a fresh copy, every pass after the first would sort an already sorted list.
        items = built;
        UiChSortItems(items.Ptr(), items.Count(), 2);
        benchmark::DoNotOptimize(items.Ptr());
    }
}
BENCHMARK(BM_ChListSortByKind);

// The floor: the same order from keys made beforehand (no decoding), by std::stable_sort.
static void BM_ChListStdStableSortOfKeys(benchmark::State &state) {
    FillAccount();
    TArray<CharListItem> built;
    UiChBuildItems(&built, nullptr);
    struct Key {
        bool empty, notPvp;
        // Points into the items of built, which must stay alive and unchanged while the keys are
        // in use.
        const char16_t *name;
    };
    std::vector<Key> keys;
    for (const CharListItem &item : built) {
        UiChSummary summary;
        summary.Decode(item.character.summaryBytes, item.character.summary, nullptr);
        // An empty first character in the name marks a slot without a character.
        keys.push_back({!item.character.name[0], !summary.isPvp, item.character.name});
    }
    std::vector<Key> work;
    for (auto _ : state) {
        work = keys;
        std::stable_sort(work.begin(), work.end(), [](const Key &a, const Key &b) {
            // False sorts before true: occupied slots come first, then PvP characters before the
            // others, then names by code unit. Empty slots that compare equal keep their slot
            // order, because the sort is stable.
            if (a.empty != b.empty)
                return a.empty < b.empty;
            if (a.notPvp != b.notPvp)
                return a.notPvp < b.notPvp;
            return std::u16string_view(a.name) < std::u16string_view(b.name);
        });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ChListStdStableSortOfKeys);

static void BM_ChListSlotOrder(benchmark::State &state) {
    FillAccount();
    TArray<CharListItem> built, items;
    UiChBuildItems(&built, nullptr);
    // A stored order that reverses the slots.
    char16_t stored[kSlots / 2 + 2] = {};
    // Two slot numbers share a unit, the even i in the low byte and the odd i in the high one. i =
    // 0 and 1 store 255 and 254, giving 0xFEFF; i = 248 and 249 store 7 and 6, giving 0x0607 in
    // unit 124. The units after that stay zero.
    for (unsigned i = 0; i < kCharacters; ++i)
        stored[i / 2] = char16_t(stored[i / 2] | (kSlots - i) << ((i & 1) * 8));
    char16_t out[kSlots / 2 + 2];
    for (auto _ : state) {
        items = built;
        UiChSlotOrderApply(items.Ptr(), items.Count(), stored);
        UiChSlotOrderBuild(items.Ptr(), items.Count(), out, kSlots / 2 + 2);
        UiChSortItems(items.Ptr(), items.Count(), 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ChListSlotOrder);

BENCHMARK_MAIN();
