// Terrain height decoding against zlib's uncompress of the same heights stored as raw floats
// deflated at level 6, timed alternately in one run: both rates in heights per second and their
// ratio (above 1 means ours is faster). The coded sets come from Tools/content/terrain_codec.py.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/Terrain/TerrainCodec.h"

namespace {

// Prepares height sets once, each held both in the terrain coding and as deflated floats, then
// decodes the two forms back to back and adds up their times separately. LoadSets has a Python
// script write the sets to a temporary file and builds the zlib side itself from the true heights
// stored there. Both decoders therefore produce the same number of heights, and the rates can be
// compared directly.
struct HeightSet {
    Coord2u dims;
    std::vector<u8> coded;
    std::vector<u8> deflated;
    uLongf rawBytes;
};

std::vector<HeightSet> LoadSets() {
    char path[] = "/tmp/vy-terrain-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // Only the unique name is needed; the script opens the file by its path.
    close(fd);
    std::string command = "/usr/bin/python3 " VY_SOURCE_DIR
                          "/Tools/content/terrain_codec.py heights 11 16 " + std::string(path);
    std::vector<HeightSet> sets;
    if (system(command.c_str()) == 0) {
        FILE *f = fopen(path, "rb");
        u32 head[3];
        // A record is three 32-bit words (width, height, coded byte count), the coded bytes, then
        // width times height 32-bit integers. A short record ends the loop and keeps the sets
        // already complete.
        while (f && fread(head, 4, 3, f) == 3) {
            HeightSet set;
            set.dims = {head[0], head[1]};
            set.coded.resize(head[2]);
            std::vector<i32> truth(head[0] * head[1]);
            if (fread(set.coded.data(), 1, head[2], f) != head[2] ||
                fread(truth.data(), 4, truth.size(), f) != truth.size())
                break;
            std::vector<float> raw(truth.begin(), truth.end());
            set.rawBytes = (uLongf)(raw.size() * 4);
            uLongf bound = compressBound(set.rawBytes);
            set.deflated.resize(bound);
            // bound goes in as the buffer's capacity and comes back as the compressed size, to
            // which the buffer is then cut.
            compress2(set.deflated.data(), &bound, (const Bytef *)raw.data(), set.rawBytes, 6);
            set.deflated.resize(bound);
            sets.push_back(std::move(set));
        }
        if (f)
            fclose(f);
    }
    unlink(path);
    return sets;
}

void BM_TerrainHeightVsZlib(benchmark::State &state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the script runs only on the first call.
    static const std::vector<HeightSet> sets = LoadSets();
    if (sets.empty()) {
        state.SkipWithError("terrain_codec.py did not run");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, zlib{};
    double heights = 0;
    std::vector<u8> raw;
    TArray<float> out;
    for (auto _ : state) {
        for (const HeightSet &set : sets) {
            out.SetCount(0);
            // Sized before the clock starts, so zlib isn't charged for the allocation.
            raw.resize(set.rawBytes);
            auto t0 = Clock::now();
            // The decoder takes the cursor by address, so each pass starts from a new one.
            const u8 *cursor = set.coded.data();
            benchmark::DoNotOptimize(TerrainHeightDecode(&set.dims, &cursor,
                                                         cursor + set.coded.size(), &out));
            auto t1 = Clock::now();
            // uncompress reads the capacity from this variable and overwrites it with the output
            // size, hence a copy of the constant set's value.
            uLongf rawBytes = set.rawBytes;
            benchmark::DoNotOptimize(uncompress(raw.data(), &rawBytes, set.deflated.data(),
                                                (uLong)set.deflated.size()));
            auto t2 = Clock::now();
            ours += t1 - t0;
            zlib += t2 - t1;
            heights += set.dims.x * set.dims.y;
        }
    }
    double oursRate = heights / std::chrono::duration<double>(ours).count();
    double zlibRate = heights / std::chrono::duration<double>(zlib).count();
    state.counters["TerrainHeightDecode_heights_per_s"] = oursRate;
    state.counters["zlib_heights_per_s"] = zlibRate;
    // Both rates share the same height count, so this equals zlib's time over ours: 2 s against 1
    // s gives 2.
    state.counters["ratio"] = oursRate / zlibRate;
}
BENCHMARK(BM_TerrainHeightVsZlib)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
