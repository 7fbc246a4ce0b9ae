// Hash table and B-tree against the standard library's containers on the same keys.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Hash.h"

namespace {

// Times filling a fresh container with a million 32-bit keys and then finding each of them, for
// two hash tables and two ordered trees. The benchmarks share one key vector, store each key's
// index as its value and add up the values they find, so the lookups produce a result that has to
// be computed. One item in the reported rate is therefore one insert plus one find.
constexpr unsigned kKeys = 1000000;

// The fixed seed gives every run the same keys. They are not made unique, so a value can occur
// twice.
const std::vector<u32> &Keys() {
    static std::vector<u32> keys = [] {
        std::mt19937 rng(2024);
        std::vector<u32> k(kKeys);
        for (u32 &v : k)
            v = rng();
        return k;
    }();
    return keys;
}

struct Node : THashKeyVal<u32> {
    u32 value = 0;
    THashLink<Node> link;
};
using Table = THashTableDecl<Node, THashKeyVal<u32>, LINK_OFFSET(Node, link)>;

// A table this large needs a higher slot ceiling than the default 1,024, or its chains grow to a
// thousand nodes; its owner raises it.
void BM_HashTable(benchmark::State &state) {
    const std::vector<u32> &keys = Keys();
    // The nodes are built before the timed loop and outlive each table, so creating them is not
    // part of the measured time.
    TFArray<Node> nodes(kKeys);
    for (unsigned i = 0; i < kKeys; ++i) {
        nodes[i].SetValue(keys[i]);
        nodes[i].value = i;
    }
    for (auto _ : state) {
        Table table;
        table.SetMaxSlots(1u << 20);
        for (Node &n : nodes)
            table.Add(&n, n.GetHash());
        // Needs 64 bits: the indices 0 to 999,999 add up to 499,999,500,000.
        u64 sum = 0;
        for (u32 k : keys)
            sum += table.Find(THashKeyVal<u32>(k))->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// The standard containers on the same keys: insert every key, then find every key.
template <class Map>
void BM_Std(benchmark::State &state) {
    const std::vector<u32> &keys = Keys();
    for (auto _ : state) {
        Map map;
        for (unsigned i = 0; i < kKeys; ++i)
            map.emplace(keys[i], i);
        u64 sum = 0;
        for (u32 k : keys)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

struct Item {
    u32 key;
    u32 value;
};

// Compares instead of subtracting, because a u32 difference can turn negative as an int:
// 3,000,000,000 - 1 would become -1,294,967,297.
int CompareItem(const void *a, const void *b, void *) {
    u32 x = ((const Item *)a)->key, y = ((const Item *)b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

void BM_BTree(benchmark::State &state) {
    const std::vector<u32> &keys = Keys();
    for (auto _ : state) {
        CBTree tree(CompareItem, sizeof(Item));
        for (unsigned i = 0; i < kKeys; ++i) {
            Item item{keys[i], i};
            tree.Add(&item);
        }
        u64 sum = 0;
        for (u32 k : keys) {
            // Only the key takes part in the comparison, so the value can be 0.
            Item key{k, 0};
            sum += ((const Item *)tree.Find(&key))->value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

}  // namespace

BENCHMARK(BM_HashTable)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Std, std::unordered_map<u32, u32>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTree)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Std, std::map<u32, u32>)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
