// The preview doll's per-frame retry: one loop step with every wearable slot's item waiting for
// files that are not in the archive (each retried every frame, the indicator showing its icons),
// timed alternately in the same run with the same step once those slots show items whose files
// are ready (the floor), on the recording back end. The ratio is the figure. Only seven of the
// nine equipment slots take a creation slot's item, so seven is the most that can wait.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Bench/BenchArtArchive.h"
#include "Bench/BenchProgramHost.h"
#include "Client/Download/Download.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Seams/UiSeam.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 kWearable = 7;  // creation slots with an equipment slot
constexpr u32 kWaitingFile = 900, kReadyFile = 800;
constexpr unsigned kSettleFrames = 70;  // 1.1 s of 16 ms steps: longer than any fade or slide

u32 NoRequest(const u32 *, unsigned, unsigned) {
    return 1;
}

void CancelNothing(u32) {}
EFileCliState StateNone(u32) {
    return FILECLI_STATE_CONNECTING;
}
EFileCliState ProgressNone(FileCliProgress *) {
    return FILECLI_STATE_CONNECTING;
}
void ModeNone(u32) {}
BOOL FlushNothing() {
    return FALSE;
}

void Prepare() {
    static bool done = false;
    if (done)
        return;
    BenchOpenArtArchiveWithDefaultPrefs();
    UiSeamsRegister();
    static const DownloadFcProcs kProcs = {NoRequest, CancelNothing, StateNone, ProgressNone, ModeNone, FlushNothing};
    DownloadSetFcProcsForTest(&kProcs);
    DownloadSetEnabled(TRUE);
    DownloadSetMode(0);
    done = true;
}

// The equipment bag wears items first..first+6 in the wearable slots; their files start at file.
void Wear(ItemClient::CBag *bag, u32 first, u32 file) {
    for (u32 slot = 0; slot < kWearable; ++slot) {
        const u32 equip = CrContext::GetSlotEquipSlot(slot);
        ItemGeneral general = {first + slot, file + slot, 7, 0, 0, 0, 0, 0, 1};
        ItemClient::CItem *item = ItemCliSetGeneral(general, nullptr);
        if (ItemClient::CItem *old = bag->m_items[equip])
            old->m_container = nullptr;
        bag->m_items[equip] = item;
        item->m_container = bag;
        item->m_slot = u8(equip);
        item->m_flagsInternal |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
}

void ApplyAll() {
    u32 none = 0;
    FrameBroadcastMsg(CR_MSG_STATE_CHANGED, &none, nullptr);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

static void BM_DollRetryWaitingVsReady(benchmark::State &state) {
    FrameBenchHost &host = BenchProgramHost();
    Prepare();
    // The ready items' files, loaded once.
    for (u32 slot = 0; slot < kWearable; ++slot) {
        HFile out = FileOpenArchiveStream(nullptr, kReadyFile + slot, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(out, "model", 5);
        HandleClose(out);
        while (!FileReady(kReadyFile + slot, TRUE))
            host.Tick();
    }
    CInventory *inventory = ItemCliInventoryCreate(1, FALSE);
    ItemClient::CBag *bag = ItemCliBagAlloc(1);
    bag->m_type = ITEM_BAG_TYPE_EQUIP;
    bag->m_inventory = inventory;
    bag->m_items.resize(ITEM_EQUIP_SLOTS);
    inventory->m_bagEquip = bag;

    CrContext context;
    context.Init(0);
    context.ClearPvp();
    context.SetState(4);
    const FrameId doll = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 4, CrAppearanceDollProc, &context, nullptr);
    host.Tick();
    Clock::duration timedWaiting{}, timedReady{};
    bool allWaited = true;
    // After each switch the indicator's fades and slides run out untimed, so that the timed
    // frames differ only in what waits.
    const auto settle = [&host] {
        for (unsigned i = 0; i < kSettleFrames; ++i)
            host.Tick();
    };
    for (auto _ : state) {
        Wear(bag, 100, kWaitingFile);
        ApplyAll();
        allWaited &= CrAppearanceDollWaitingForTest(doll) == 0x7F;
        settle();
        const auto t0 = Clock::now();
        host.Tick();
        const auto t1 = Clock::now();
        Wear(bag, 200, kReadyFile);
        ApplyAll();
        settle();
        const auto t2 = Clock::now();
        host.Tick();
        const auto t3 = Clock::now();
        timedWaiting += t1 - t0;
        timedReady += t3 - t2;
    }
    if (!allWaited)
        state.SkipWithError("the slots did not wait for their files");
    const double frames = double(state.iterations());
    state.counters["waiting_us"] = Seconds(timedWaiting) / frames * 1e6;
    state.counters["ready_us"] = Seconds(timedReady) / frames * 1e6;
    state.counters["waiting_over_ready"] = Seconds(timedWaiting) / Seconds(timedReady);
    state.counters["waiting_slots"] = kWearable;
    FrameDestroy(doll);
    ItemCliReset();
}
BENCHMARK(BM_DollRetryWaitingVsReady);

BENCHMARK_MAIN();
