// Manifest id lists: decoding 1,000,000 sorted file ids with steps of 1 to 300, against a
// compressed bitmap's portable form (deserialised and expanded to an array) and a plain LEB128
// list of steps, built from the same ids. Each reports ids/s and bytes/id; BM_Ratios times the
// three in one loop and reports the manifest's speed and size against each peer.
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "Client/Mission/MissionManifest.h"

namespace {

// Generates one sorted id list and encodes it three ways, each list kept in a function-local
// static that is filled on first use and shared by the benchmarks after that. Run checks a
// decoder's output against the source ids before it times the decoder. That first decode also
// grows the output vector, so the timed passes reuse its storage.
constexpr unsigned IDS = 1000000;

const std::vector<u32> &Ids() {
    static const std::vector<u32> s_ids = [] {
        // The fixed seed repeats the same ids on each run. Steps are at least 1, so no id occurs
        // twice, which matters because a bitmap would drop duplicates and fail the comparison in
        // Run. The largest possible id is 16 + 999,999 * 300 = 299,999,716, well inside u32.
        std::mt19937 rng(110);
        std::uniform_int_distribution<u32> step(1, 300);
        std::vector<u32> ids(IDS);
        u32 id = 16;
        for (u32 &out : ids) {
            out = id;
            id += step(rng);
        }
        return ids;
    }();
    return s_ids;
}

// Appends the low bytes of value, least significant first: 0x1234 with bytes = 2 gives 0x34, 0x12.
// Higher bytes are dropped, so callers must check the range first.
void Put(std::vector<u8> *out, u32 value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((u8)(value >> (8 * i)));
}

// The server's form: u16 count (capped), first id, one code per step.
const std::vector<u8> &ManifestBytes() {
    static const std::vector<u8> s_bytes = [] {
        const std::vector<u32> &ids = Ids();
        std::vector<u8> out;
        // With 1,000,000 ids the field holds 65,535, so Run's comparison passes only if
        // ManifestDecode carries on past that count to the end of the bytes.
        Put(&out, ids.size() > 0xffff ? 0xffff : (u32)ids.size(), 2);
        Put(&out, ids[0], 4);
        for (size_t i = 1; i < ids.size(); ++i) {
            const u32 step = ids[i] - ids[i - 1];
            if (step <= 254) {
                // Steps 1 to 254 become the bytes 0 to 253, which keeps 254 and 255 free as
                // markers. The ids must strictly increase: a step of 0 would wrap to 255 and read
                // as the four-byte marker.
                out.push_back((u8)(step - 1));
            } else if (step - 255 <= 0xffff) {
                // The two-byte form is biased by 255, the first step it has to hold, so it reaches
                // 65,790. A step of 300 is written as 254, 45, 0.
                out.push_back(254);
                Put(&out, step - 255, 2);
            } else {
                out.push_back(255);
                Put(&out, step, 4);
            }
        }
        return out;
    }();
    return s_bytes;
}

const std::vector<char> &RoaringBytes() {
    static const std::vector<char> s_bytes = [] {
        const std::vector<u32> &ids = Ids();
        roaring_bitmap_t *set = roaring_bitmap_of_ptr(ids.size(), ids.data());
        // Run containers replace others where they are smaller, so this has to come before the
        // size is asked for and the buffer allocated.
        roaring_bitmap_run_optimize(set);
        std::vector<char> out(roaring_bitmap_portable_size_in_bytes(set));
        roaring_bitmap_portable_serialize(set, out.data());
        roaring_bitmap_free(set);
        return out;
    }();
    return s_bytes;
}

const std::vector<u8> &Leb128Bytes() {
    static const std::vector<u8> s_bytes = [] {
        const std::vector<u32> &ids = Ids();
        std::vector<u8> out;
        // Starting from 0 makes the first id an ordinary step of 16, so this form needs no header.
        u32 previous = 0;
        for (u32 id : ids) {
            u32 step = id - previous;
            previous = id;
            // Seven bits go out at a time, lowest first, with the top bit set on all but the last
            // byte: 300 becomes 0xAC, 0x02.
            while (step >= 0x80) {
                out.push_back((u8)(step | 0x80));
                step >>= 7;
            }
            out.push_back((u8)step);
        }
        return out;
    }();
    return s_bytes;
}

void DecodeManifest(std::vector<u32> *out) {
    const std::vector<u8> &bytes = ManifestBytes();
    if (!ManifestDecode(bytes.data(), bytes.size(), out))
        abort();
}

void DecodeRoaring(std::vector<u32> *out) {
    const std::vector<char> &bytes = RoaringBytes();
    roaring_bitmap_t *set = roaring_bitmap_portable_deserialize_safe(bytes.data(), bytes.size());
    if (!set)
        abort();
    // The array function writes as many values as the set holds and takes no buffer size, so the
    // vector must be sized first.
    out->resize(roaring_bitmap_get_cardinality(set));
    roaring_bitmap_to_uint32_array(set, out->data());
    roaring_bitmap_free(set);
}

void DecodeLeb128(std::vector<u32> *out) {
    const std::vector<u8> &bytes = Leb128Bytes();
    out->clear();
    u32 id = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        u32 step = 0;
        // A step ends only at a byte below 0x80, so this loop relies on Leb128Bytes finishing each
        // step with one.
        for (unsigned shift = 0;; shift += 7) {
            const u8 b = bytes[pos++];
            step |= (u32)(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        id += step;
        out->push_back(id);
    }
}

template <void (*Decode)(std::vector<u32> *)>
void Run(benchmark::State &state, size_t bytes) {
    std::vector<u32> out;
    Decode(&out);
    if (out != Ids())
        abort();
    for (auto _ : state) {
        Decode(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * IDS);
    state.counters["bytes_per_id"] = (double)bytes / IDS;
}

void BM_ManifestDecode(benchmark::State &state) {
    Run<DecodeManifest>(state, ManifestBytes().size());
}
BENCHMARK(BM_ManifestDecode)->Unit(benchmark::kMillisecond);

void BM_RoaringDecode(benchmark::State &state) {
    Run<DecodeRoaring>(state, RoaringBytes().size());
}
BENCHMARK(BM_RoaringDecode)->Unit(benchmark::kMillisecond);

void BM_Leb128Decode(benchmark::State &state) {
    Run<DecodeLeb128>(state, Leb128Bytes().size());
}
BENCHMARK(BM_Leb128Decode)->Unit(benchmark::kMillisecond);

template <void (*Decode)(std::vector<u32> *)>
double Seconds(std::vector<u32> *out) {
    const auto t0 = std::chrono::steady_clock::now();
    Decode(out);
    benchmark::DoNotOptimize(out->data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Speed ratios above 1 mean the manifest decodes faster; size ratios below 1 mean it is smaller.
void BM_Ratios(benchmark::State &state) {
    std::vector<u32> out;
    double manifest = 0, roaring = 0, leb128 = 0;
    for (auto _ : state) {
        manifest += Seconds<DecodeManifest>(&out);
        roaring += Seconds<DecodeRoaring>(&out);
        leb128 += Seconds<DecodeLeb128>(&out);
    }
    // Both sums cover the same iterations, so they divide directly: 30 ms for the bitmap against
    // 20 ms for the manifest gives 1.5.
    state.counters["speed_vs_bitmap"] = roaring / manifest;
    state.counters["speed_vs_leb128"] = leb128 / manifest;
    state.counters["size_vs_bitmap"] = (double)ManifestBytes().size() / (double)RoaringBytes().size();
    state.counters["size_vs_leb128"] = (double)ManifestBytes().size() / (double)Leb128Bytes().size();
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
