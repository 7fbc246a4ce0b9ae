// The item client's table against a swiss-table hash map on the same data: 100,000 items made by
// full item data (0x160) and placed into 20 bags (0x13d) through the game channel's entries, and
// lookups of every id. The map's side stores the same item record and the same bag slots. The
// ratios of the pairs are the figures.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgFormat.h"

namespace {

constexpr u32 kItems = 100000;
constexpr u32 kBags = 20;
constexpr u32 kBagSlots = 250;
constexpr u32 kInventory = 100;

struct Records {
    const MsgRecvEntry *full, *put, *takeOut;
    std::vector<std::vector<u32>> setup, items;
};

const MsgRecvEntry *Entry(u32 id) {
    return MsgChannelGetRecvMsg(MsgChannelFind(MSG_CHANNEL_GAME, nullptr), id);
}

std::vector<u32> Record(const MsgRecvEntry *entry, std::initializer_list<u32> fields) {
    std::vector<u32> words((MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE) + 3) / 4, 0);
    words[0] = entry->cmds[0];
    u8 *bytes = (u8 *)words.data();
    unsigned field = 1;
    for (u32 value : fields)
        std::memcpy(bytes + 4 + MsgFormatRecordBytes(entry->cmds, 1, field++), &value, 4);
    return words;
}

// The inventory and its bags, then per item its full data, the take-out of the slot's earlier
// item once the bags are full, and its placement.
const Records &Build() {
    static Records r = [] {
        VcGameUnregister();
        VcGameRegister();
        Records out;
        out.full = Entry(0x160);
        out.put = Entry(0x13d);
        out.takeOut = Entry(0x14c);
        out.setup.push_back(Record(Entry(0x143), {kInventory, 0}));
        for (u32 b = 0; b < kBags; ++b)
            out.setup.push_back(Record(Entry(0x13e), {kInventory, ITEM_BAG_TYPE_STORAGE, b, 10 + b, kBagSlots, 0}));
        for (u32 i = 0; i < kItems; ++i) {
            const u32 id = i + 1, bag = i % kBags, slot = (i / kBags) % kBagSlots;
            out.items.push_back(Record(out.full, {id, 0x1000 + id, 17, 0, 0, 0, 0, 0, 5, 7, 1, 0, 0}));
            if (i >= kBags * kBagSlots)
                out.items.push_back(Record(out.takeOut, {kInventory, id - kBags * kBagSlots}));
            out.items.push_back(Record(out.put, {kInventory, id, 10 + bag, slot}));
        }
        return out;
    }();
    return r;
}

void Apply(const Records &r) {
    ItemCliReset();
    for (const std::vector<u32> &rec : r.setup)
        Entry(rec[0])->dispatch(rec.data(), nullptr);
    for (const std::vector<u32> &rec : r.items) {
        const MsgRecvEntry *entry = rec[0] == 0x160 ? r.full : rec[0] == 0x13d ? r.put : r.takeOut;
        entry->dispatch(rec.data(), nullptr);
    }
}

void BM_ItemCliApply(benchmark::State &state) {
    BenchProgramContext program;
    const Records &r = Build();
    for (auto _ : state)
        Apply(r);
    state.SetItemsProcessed((int64_t)state.iterations() * kItems);
}
BENCHMARK(BM_ItemCliApply)->Unit(benchmark::kMillisecond);

// The same item records and bag slots in the map.
void BM_FlatHashMapApply(benchmark::State &state) {
    for (auto _ : state) {
        absl::flat_hash_map<u32, ItemClient::CItem> items;
        std::vector<u32> slots(kBags * kBagSlots, 0);
        for (u32 i = 0; i < kItems; ++i) {
            const u32 id = i + 1;
            ItemClient::CItem &item = items[id];
            item.m_id = id;
            item.m_data.m_type = 17;
            item.m_data.m_fileId = 0x1000 + id;
            item.m_quantity = 1;
            const u32 at = (i % kBags) * kBagSlots + (i / kBags) % kBagSlots;
            if (u32 old = slots[at])
                items[old].m_flagsInternal = 0;
            slots[at] = id;
            item.m_flagsInternal = ITEM_FLAG_INTERNAL_INVENTORY;
            item.m_slot = (u8)((i / kBags) % kBagSlots);
        }
        benchmark::DoNotOptimize(items.size());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kItems);
}
BENCHMARK(BM_FlatHashMapApply)->Unit(benchmark::kMillisecond);

void BM_ItemCliValidate(benchmark::State &state) {
    BenchProgramContext program;
    Apply(Build());
    for (auto _ : state) {
        u32 found = 0;
        for (u32 id = 1; id <= kItems; ++id)
            found += ItemCliValidate(id) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kItems);
}
BENCHMARK(BM_ItemCliValidate);

void BM_FlatHashMapFind(benchmark::State &state) {
    absl::flat_hash_map<u32, ItemClient::CItem> items;
    for (u32 id = 1; id <= kItems; ++id)
        items[id].m_id = id;
    for (auto _ : state) {
        u32 found = 0;
        for (u32 id = 1; id <= kItems; ++id)
            found += items.find(id) != items.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kItems);
}
BENCHMARK(BM_FlatHashMapFind);

}  // namespace

BENCHMARK_MAIN();
