// MapCreate of a 16 x 16-chunk bloated map (a real terrain element, stand-ins for the rest), against reading the same
// stream from the archive (the floor: any load reads it whole), in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Bench/BenchContext.h"
#include "Bench/TerrainBenchElement.h"
#include "Engine/Map/Map.h"
#include "Base/Os/OsStr.h"

namespace {

// Builds a map image in memory, stores it as one stream of a temporary archive, then times
// MapCreate on it and a plain read of the same stream by hand in each iteration. FILE_ID ties the
// two together: the stream is opened by that id, and MapCreate gets the path made from it. The
// archive must be open and set as default before the stream is written, and it is closed only
// after the program context is gone.
constexpr u32 FILE_ID = 0x700;
constexpr unsigned CHUNKS = 16;

void AddChunk(HRiff riff, unsigned kind, const std::string &body) {
    // The array belongs to the riff, and the body is copied into it. Begin and End must be given
    // the same chunk id.
    TArray<u8> *chunk = RiffChunkWriteBegin(riff, MapChunkId(kind, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT));
    chunk->AddN((const u8 *)body.data(), (unsigned)body.size());
    RiffChunkWriteEnd(riff, MapChunkId(kind, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT));
}

// Header, parameters, mission and element chunks about the size of a real map's: heights and
// shadows for every sample, tile textures, props, zones, path data.
std::string BuildMap() {
    HRiff riff = RiffCreate(3);
    TArray<u8> header;
    MapHeaderWrite(&header);
    AddChunk(riff, MAP_CHUNK_HEADER, std::string((const char *)header.Ptr(), header.Count()));
    const float side = CHUNKS * CHUNK_DIMS;
    const float rect[4] = {-side / 2, -side / 2, side / 2, side / 2};
    u32 flags = 0x03000020, key[4] = {1, 2, 3, 4};
    // The fields are appended one by one so that no struct padding gets in: 4 bytes of magic, 1 of
    // version, 16 of rect, 4 of flags and 16 of key make 41.
    std::string params((const char *)&MAP_PARAMS_MAGIC, 4);
    params.push_back((char)MAP_PARAMS_VERSION);
    params.append((const char *)rect, 16).append((const char *)&flags, 4).append((const char *)key, 16);
    AddChunk(riff, MAP_CHUNK_PARAMS, params);
    std::mt19937 rng(75);
    auto noise = [&](size_t bytes) {
        std::string out(bytes, '\0');
        for (char &c : out)
            c = (char)rng();
        return out;
    };
    AddChunk(riff, MAP_CHUNK_TERRAIN, TerrainBenchElement(CHUNKS, CHUNKS));
    // The terrain's three tile texture names.
    u32 depsId = MapChunkId(MAP_CHUNK_TERRAIN, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_BLOAT);
    TArray<u8> *deps = RiffChunkWriteBegin(riff, depsId);
    // The body is the signature in little-endian order, a single byte 1, then three names of six
    // bytes each, 23 bytes in all.
    u8 signature[4];
    StoreU32Le(signature, MAP_PATH_SIGNATURE);
    deps->AddN(signature, 4);
    deps->Add(1);
    for (u8 k = 0; k < 3; ++k) {
        const u8 name[6] = {(u8)(0x10 + k), 1, 0, 1, 0, 0};
        deps->AddN(name, sizeof name);
    }
    RiffChunkWriteEnd(riff, depsId);
    // The four noise chunks add 1,152 KiB to the image, and the fixed seed keeps their content the
    // same from run to run.
    AddChunk(riff, MAP_CHUNK_ZONES, noise(256 << 10));
    AddChunk(riff, MAP_CHUNK_PROPS, noise(512 << 10));
    AddChunk(riff, MAP_CHUNK_PATH, noise(256 << 10));
    AddChunk(riff, MAP_CHUNK_SIGHT, noise(128 << 10));
    TArray<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::string((const char *)out.Ptr(), out.Count());
}

void BM_MapCreateVsStreamRead(benchmark::State &state) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "vy-mapbench";
    // A run that was cut short can leave its folder behind, so it is cleared to start from an
    // empty archive.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string path = (folder / "bench.dat").string();
    char16_t wide[1024];
    OsStrFromUtf8Strict(wide, path.c_str(), 1024);
    HArchive archive = FileOpenArchive(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    FileSetDefaultArchive(archive);
    // Held by pointer so that it can be deleted before the archive handle is closed, not at the
    // end of the scope.
    auto *context = new BenchProgramContext();
    std::string image = BuildMap();
    HFile file = FileOpenArchiveStream(nullptr, FILE_ID, 1, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, image.data(), (unsigned)image.size());
    HandleClose(file);
    char16_t name[3];
    FileMakeArchivePath(FILE_ID, name);

    double createSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        MapCreate(name, 0, nullptr, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        // Falls between t1 and t2, so teardown counts towards neither time, and the next iteration
        // can create the map afresh.
        MapDestroy();
        auto t2 = std::chrono::steady_clock::now();
        HFile stream = FileOpenArchiveStream(nullptr, FILE_ID, 1, FILE_OPEN_READ, nullptr);
        unsigned bytes = 0;
        // The data has to go back through FileReleaseData while the stream is still open. The read
        // time spans opening, reading, releasing and closing.
        const void *data = FileRead(stream, &bytes);
        benchmark::DoNotOptimize(data);
        FileReleaseData(stream, data);
        HandleClose(stream);
        auto t3 = std::chrono::steady_clock::now();
        if (bytes != image.size()) {
            state.SkipWithError("the stream did not read back");
            break;
        }
        createSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    double n = (double)state.iterations();
    // With no finished iteration or a zero time, the counters are left out instead of dividing by
    // zero.
    if (n && createSeconds && readSeconds) {
        state.counters["create_ms"] = 1000 * createSeconds / n;
        state.counters["read_ms"] = 1000 * readSeconds / n;
        state.counters["create_per_read"] = createSeconds / readSeconds;
    }
    delete context;
    HandleClose(archive);
    std::filesystem::remove_all(folder);
}
// The framework's own time per iteration covers create, destroy and read together, so the counters
// are the figures to compare.
BENCHMARK(BM_MapCreateVsStreamRead)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
