// Inserting 10,000 rows of three fields (value, state, two icons, eight data bytes each) into a
// list control, in milliseconds, against the floor: the same rows built as std::vector records
// with one allocation per field. ratio = list / floor.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlList.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kRows = 10000;
constexpr u32 kColumns = 3;

// Holds what one list field is given below: value, state, two icons and eight data bytes, with the
// arrays inline so that a field costs a single allocation.
struct FloorField {
    u32 state;
    u32 value;
    u32 imageCount;
    u32 dataBytes;
    u32 images[2];
    u8 data[8];
};
using FloorRow = std::array<std::unique_ptr<FloorField>, kColumns>;

void BM_ListInsertVsVectorFloor(benchmark::State &state) {
    static FrameBenchHost host;
    const float widths[2] = {0.5f, 0.25f};
    // Keeps a pointer to widths, and its own address goes to FrameCreate in every iteration, so
    // both stay in scope for the whole loop.
    CtlListCreate create = {kColumns, widths, nullptr};
    const u32 images[2] = {1, 2};
    const u8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CtlListItem items[kColumns] = {};
    Clock::duration list{}, floor{};
    for (auto _ : state) {
        // A new list each time, so the inserts start from no rows; creating it is left out of the
        // measured time.
        const FrameId frame = FrameCreate(0, 0, 0, CtlListProc, &create, nullptr);
        const auto t0 = Clock::now();
        // The three items are filled one by one and the row is sent once, when c is 2 and c + 1
        // equals kColumns. One iteration therefore fills 30,000 fields and sends 10,000 messages.
        for (u32 row = 0; row < kRows; ++row)
            for (u32 c = 0; c < kColumns; ++c) {
                // Resets the item before the mask names the members in use; the state is flagged
                // below but never assigned, so it is sent as 0.
                items[c] = {};
                items[c].fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_STATE | CtlListItem::FIELD_IMAGES |
                                     CtlListItem::FIELD_DATA;
                items[c].value = row;
                items[c].images = images;
                items[c].imageCount = 2;
                items[c].data = bytes;
                items[c].dataBytes = 8;
                if (c + 1 == kColumns)
                    FrameSendMsg(frame, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
            }
        const auto t1 = Clock::now();
        {
            // No reserve, so the vector's regrowth counts towards the floor. The second clock
            // reading is taken inside this block, before the rows are freed, just as destroying
            // the list is not timed.
            std::vector<FloorRow> rows;
            for (u32 row = 0; row < kRows; ++row) {
                FloorRow r;
                for (u32 c = 0; c < kColumns; ++c) {
                    r[c] = std::make_unique<FloorField>();
                    *r[c] = {0, row, 2, 8, {images[0], images[1]}, {}};
                    memcpy(r[c]->data, bytes, sizeof bytes);
                }
                // The row owns its fields through unique_ptr and cannot be copied, only moved.
                rows.push_back(std::move(r));
            }
            benchmark::DoNotOptimize(rows.data());
            const auto t2 = Clock::now();
            list += t1 - t0;
            floor += t2 - t1;
        }
        // Starts at 0, so a message that stores nothing fails the check as well. A list that
        // dropped rows would make the ratio meaningless.
        u32 count = 0;
        FrameSendMsg(frame, CTL_LIST_MSG_GET_ROW_COUNT, nullptr, &count);
        if (count != kRows)
            state.SkipWithError("rows missing");
        FrameDestroy(frame);
        host.Tick();
    }
    const double n = double(state.iterations());
    const double listMs = std::chrono::duration<double, std::milli>(list).count() / n;
    const double floorMs = std::chrono::duration<double, std::milli>(floor).count() / n;
    state.counters["list_ms"] = listMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["list_over_floor"] = listMs / floorMs;
}
BENCHMARK(BM_ListInsertVsVectorFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
