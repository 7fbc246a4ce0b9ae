// The item text builder: names and descriptions of items with 10 to 20 modifier words built per
// second, against the plain floor of copying the same number of ready coded words into a buffer,
// in the same run; counters give the ratio and the heap allocations per warm build (the aim is
// none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "Base/Os/Mem.h"
#include "Bench/BenchContext.h"
#include "Client/Item/ItemText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"

namespace {

std::atomic<u64> s_allocs;
BOOL CountAlloc(size_t) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

u32 Word(u32 id, u32 arg, u32 lo, BOOL groupEnd) {
    return lo | arg << 8 | (groupEnd ? 1u << 19 : 0) | id << 20;
}

struct Item {
    std::vector<u32> code;
    u32 type, itemFlags, quantity;
};

// Weapons, armour and trinkets of the kinds the game shows most: a requirement, damage, a prefix
// and suffix with their effects, conditions with their lines, upgrade and value lines.
std::vector<Item> MakeItems() {
    static constexpr u32 lines[] = {528, 541, 547, 557, 564, 574, 593, 594, 596, 607, 610, 639};
    static constexpr u32 conditions[] = {3, 4, 9, 10, 12, 13, 17};
    static constexpr u32 types[] = {2, 4, 7, 13, 16, 19, 22, 24};
    std::vector<Item> items;
    u32 seed = 0x1234567;
    auto next = [&] {
        seed = seed * 1664525 + 1013904223;
        return seed >> 8;
    };
    for (u32 n = 0; n < 64; ++n) {
        Item item;
        item.type = types[n % 8];
        item.itemFlags = 0x1 | (n % 3 ? 0x400000 : 0x20000);
        item.quantity = n % 5 ? 1 : 1 + next() % 250;
        u32 count = 10 + n % 11;
        item.code.push_back(Word(633, next() % 45, 9, FALSE));
        item.code.push_back(Word(587, next() % 14, 0, TRUE));
        item.code.push_back(Word(7, 0, (next() % 500) << 1, FALSE));
        item.code.push_back(Word(528, 0, 15, TRUE));
        item.code.push_back(Word(7, 0, (next() % 500) << 1 | 1, FALSE));
        item.code.push_back(Word(542, next() % 45, 1 + next() % 3, TRUE));
        while (item.code.size() + 2 < count) {
            item.code.push_back(Word(conditions[next() % 7], 0, 0, FALSE));
            item.code.push_back(Word(lines[next() % 12], next() % 40, next() % 20, TRUE));
        }
        while (item.code.size() < count)
            item.code.push_back(Word(635, next() % 30, 0, TRUE));
        items.push_back(std::move(item));
    }
    return items;
}

struct Outputs {
    TArray<char16_t> name, single, description;
};

// An id segment of text 5000.
const char16_t s_baseName[] = {256 + 5000, 0};

void Build(const Item &item, Outputs *out) {
    benchmark::DoNotOptimize(ItemNameBuild(s_baseName, item.quantity, item.type, 0, ITEM_TEXT_CLIENT,
                                           item.itemFlags, 250, 0, (u32)item.code.size(), item.code.data(),
                                           &out->name, &out->single, &out->description));
}

// The floor: the same number of coded segments, ready made, copied into one buffer.
struct Floor {
    std::vector<std::vector<char16_t>> segments;
    Floor() {
        for (u32 i = 0; i < 20; ++i) {
            const char16_t *coded = TextEncode(2436, TEXT_PARAM_CODED_1, TextEncodeId(2372 + i), TEXT_PARAM_NUM_1,
                                               10 + i, 0);
            segments.emplace_back(coded, coded + std::char_traits<char16_t>::length(coded) + 1);
        }
        TextReleaseBuffers();
    }
    void Copy(u32 count, TArray<char16_t> *out) const {
        out->SetCount(0);
        for (u32 i = 0; i < count; ++i)
            TextBufferAppendCoded(out, segments[i].data());
        benchmark::DoNotOptimize(out->Ptr());
    }
};

void BM_ItemNameBuild(benchmark::State &state) {
    BenchProgramContext context;
    std::vector<Item> items = MakeItems();
    Outputs out;
    for (int i = 0; i < 3; ++i)
        for (const Item &item : items)
            Build(item, &out);
    TextReleaseBuffers();
    MemSetFailProcForTest(CountAlloc);
    s_allocs = 0;
    u64 builds = 0;
    for (auto _ : state) {
        Build(items[builds % items.size()], &out);
        ++builds;
        if (!(builds % items.size()))
            TextReleaseBuffers();
    }
    MemSetFailProcForTest(nullptr);
    state.counters["allocs_per_build"] = builds ? (double)s_allocs.load() / (double)builds : 0;
    state.SetItemsProcessed((int64_t)builds);
}
BENCHMARK(BM_ItemNameBuild);

void BM_CopyCodedWords(benchmark::State &state) {
    BenchProgramContext context;
    std::vector<Item> items = MakeItems();
    Floor floor;
    TArray<char16_t> out;
    u64 copies = 0;
    for (auto _ : state) {
        floor.Copy((u32)items[copies % items.size()].code.size(), &out);
        ++copies;
    }
    state.SetItemsProcessed((int64_t)copies);
}
BENCHMARK(BM_CopyCodedWords);

// The two side by side in one run, as a ratio.
void BM_ItemNameBuildRatio(benchmark::State &state) {
    BenchProgramContext context;
    std::vector<Item> items = MakeItems();
    Floor floor;
    Outputs out;
    TArray<char16_t> copy;
    double buildNs = 0, copyNs = 0;
    u64 n = 0;
    for (auto _ : state) {
        const Item &item = items[n++ % items.size()];
        auto t0 = std::chrono::steady_clock::now();
        Build(item, &out);
        auto t1 = std::chrono::steady_clock::now();
        floor.Copy((u32)item.code.size(), &copy);
        auto t2 = std::chrono::steady_clock::now();
        buildNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        if (!(n % items.size()))
            TextReleaseBuffers();
    }
    state.counters["build_over_copy"] = copyNs ? buildNs / copyNs : 0;
}
BENCHMARK(BM_ItemNameBuildRatio);

}  // namespace

BENCHMARK_MAIN();
