// 1,000,000 icon lookups with one miss in ten through the icon cache (89 icons), against a
// std::list + std::unordered_map LRU doing the same lookups in the same run: both times per
// lookup and their ratio (above 1 means the icon cache is faster). Loads give no texture, so that
// only the caches' own work is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "Client/Ui/UiIcon.h"

namespace {

constexpr unsigned kLookups = 1000000;
constexpr unsigned kCapacity = UI_ICON_CACHE_MAX_ITEMS;
constexpr unsigned kHotKeys = 60;

class NullIcons : public UiIconCache {
public:
    NullIcons() : UiIconCache(kCapacity) {}
    unsigned loads = 0;

protected:
    HGrTexture Load(u32) override {
        ++loads;
        return nullptr;
    }
};

class ListLru {
public:
    unsigned loads = 0;
    HGrTexture Get(u32 key) {
        const auto found = m_index.find(key);
        if (found != m_index.end()) {
            m_order.splice(m_order.end(), m_order, found->second);
            return found->second->second;
        }
        if (m_order.size() == kCapacity) {
            m_index.erase(m_order.front().first);
            m_order.pop_front();
        }
        ++loads;
        m_order.emplace_back(key, nullptr);
        m_index.emplace(key, std::prev(m_order.end()));
        return nullptr;
    }

private:
    std::list<std::pair<u32, HGrTexture>> m_order;
    std::unordered_map<u32, std::list<std::pair<u32, HGrTexture>>::iterator> m_index;
};

// Nine lookups in ten among a hot set that stays cached, one a key never seen before.
std::vector<u32> Keys() {
    std::mt19937 rng(12345);
    std::vector<u32> keys(kLookups);
    u32 fresh = 100000;
    for (u32 &key : keys)
        key = rng() % 10 == 0 ? fresh++ : 1 + rng() % kHotKeys;
    return keys;
}

void BM_IconCacheVsListLru(benchmark::State &state) {
    const std::vector<u32> keys = Keys();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, reference{};
    unsigned runs = 0, oursLoads = 0, referenceLoads = 0;
    for (auto _ : state) {
        NullIcons cache;
        ListLru lru;
        const auto t0 = Clock::now();
        for (u32 key : keys)
            benchmark::DoNotOptimize(cache.Get(key));
        const auto t1 = Clock::now();
        for (u32 key : keys)
            benchmark::DoNotOptimize(lru.Get(key));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
        oursLoads = cache.loads;
        referenceLoads = lru.loads;
        ++runs;
    }
    const double lookups = double(runs) * kLookups;
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / lookups;
    const double referenceNs = std::chrono::duration<double, std::nano>(reference).count() / lookups;
    state.counters["icon_cache_ns"] = oursNs;
    state.counters["list_lru_ns"] = referenceNs;
    state.counters["ratio"] = referenceNs / oursNs;
    state.counters["miss_percent"] = 100.0 * oursLoads / kLookups;
    if (oursLoads != referenceLoads)
        state.SkipWithError("the two caches disagree on the misses");
}
BENCHMARK(BM_IconCacheVsListLru)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
