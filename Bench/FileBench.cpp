// Stream loads through the file api (asynchronous read on the workers, CRC check, expansion)
// against a plain pread + zlib inflate loop over the same contents, timed alternately in one run:
// loads per second and MB/s of content for both, and their ratio (above 1 means ours is faster).
// 10,000 streams of 4 to 64 KiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Main/ProgramModules.h"

namespace {

// Both sides handle this many streams per pass, and the file api's stream ids run from 1 to this
// number.
constexpr unsigned STREAMS = 10000;
constexpr unsigned WINDOW = 256;  // streams opened ahead of the one being read
std::string s_dir;  // removed at the end when the data were made

// Place of one deflated stream in the flat file. Entries lie back to back, so each offset is the
// sum of the storedBytes before it. The inflated size is kept as well because uncompress needs an
// output buffer of known size.
struct ZlibEntry {
    u64 offset;
    unsigned storedBytes;
    unsigned bytes;
};

// Everything the two loaders need. zlib is in the order the streams were written, and contentBytes
// is the total that each loader must return.
struct BenchData {
    std::string dir;
    std::u16string archivePath;
    std::string zlibPath;
    std::vector<ZlibEntry> zlib;
    u64 contentBytes = 0;
};

// Text-like content that compresses a few times over, different for every stream.
std::string Content(std::mt19937 *rng, unsigned bytes) {
    static const char *words[] = {"the ",   "keep ",  "of ",   "stone ", "river ", "and ",  "ash ",   "glade ",
                                  "torch ", "wyrm ",  "north ", "gate ", "hollow ", "iron ", "mist ", "vale "};
    std::string s;
    // The loop below stops only once the size is reached, so the last piece can run over. The
    // longest is 7 characters, which the 16 spare bytes absorb without a reallocation.
    s.reserve(bytes + 16);
    while (s.size() < bytes) {
        u32 r = (*rng)();
        // About one draw in 17 gives a number, the rest a word: 34 divides by 17 and adds "34 ",
        // while 35 leaves 3 modulo 16 and adds "stone ".
        if (r % 17 == 0)
            s += std::to_string(r % 100000) + " ";
        else
            s += words[r % 16];
    }
    s.resize(bytes);
    return s;
}

// Builds the data on the first call and hands out the same object afterwards, so benchmark
// repetitions reuse the files on disk.
const BenchData &Data() {
    static BenchData data = [] {
        ProgramRegisterModules();
        BenchData d;
        const char *tmp = getenv("TMPDIR");
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-XXXXXX";
        d.dir = mkdtemp(pattern.data());
        s_dir = d.dir;
        std::string archive = d.dir + "/bench.dat";
        d.archivePath = std::u16string(archive.begin(), archive.end());
        d.zlibPath = d.dir + "/bench.zlib";

        HArchive a = FileOpenArchive(d.archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        FileArchiveSetAutoFlush(a, FALSE);
        int fd = open(d.zlibPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A fixed seed gives the same sizes and contents in every run, which keeps results
        // comparable.
        std::mt19937 rng(12345);
        u64 offset = 0;
        std::vector<u8> packed;
        for (unsigned i = 0; i < STREAMS; ++i) {
            // Both ends are included: the modulus is 61441, so a remainder of 0 gives 4096 bytes
            // and 61440 gives 65536.
            unsigned bytes = 4096 + rng() % (65536 - 4096 + 1);
            std::string content = Content(&rng, bytes);
            HFile f = FileOpenArchiveStream(a, i + 1, 0, FILE_OPEN_WRITE, nullptr);
            FileWrite(f, content.data(), bytes);
            HandleClose(f);
            // Goes in as the buffer's capacity and comes back from compress2 as the size really
            // used. Only that many bytes are written and added to the offset.
            uLongf packedBytes = compressBound(bytes);
            packed.resize(packedBytes);
            compress2(packed.data(), &packedBytes, (const Bytef *)content.data(), bytes, Z_DEFAULT_COMPRESSION);
            (void)!pwrite(fd, packed.data(), packedBytes, (off_t)offset);
            d.zlib.push_back({offset, (unsigned)packedBytes, bytes});
            offset += packedBytes;
            d.contentBytes += bytes;
        }
        close(fd);
        HandleClose(a);
        return d;
    }();
    return data;
}

u64 LoadThroughFileApi(const BenchData &d) {
    HArchive a = FileOpenArchive(d.archivePath.c_str(), FILE_OPEN_READ, nullptr, nullptr);
    std::deque<HFile> open;
    unsigned next = 0;
    u64 total = 0;
    while (next < STREAMS || !open.empty()) {
        // The first pass opens 256 streams. After that each read makes room for one more, and once
        // all ids are used up the queue just drains.
        while (next < STREAMS && open.size() < WINDOW)
            open.push_back(FileOpenArchiveStream(a, ++next, 0, FILE_OPEN_READ, nullptr));
        // The oldest stream is read first, as its asynchronous read has had the longest time to
        // finish.
        HFile f = open.front();
        open.pop_front();
        unsigned bytes;
        const void *data = FileRead(f, &bytes);
        benchmark::DoNotOptimize(data);
        total += bytes;
        FileReleaseData(f, data);
        HandleClose(f);
    }
    HandleClose(a);
    return total;
}

u64 LoadThroughZlib(const BenchData &d) {
    int fd = open(d.zlibPath.c_str(), O_RDONLY | O_CLOEXEC);
    // Declared outside the loop so that their capacity carries over and later streams seldom
    // allocate.
    std::vector<u8> packed, content;
    u64 total = 0;
    for (const ZlibEntry &e : d.zlib) {
        packed.resize(e.storedBytes);
        (void)!pread(fd, packed.data(), e.storedBytes, (off_t)e.offset);
        content.resize(e.bytes);
        // In: room in the output buffer. Out: bytes inflated. Summing the latter lets the caller
        // check the total against contentBytes.
        uLongf bytes = e.bytes;
        uncompress(content.data(), &bytes, packed.data(), e.storedBytes);
        benchmark::DoNotOptimize(content.data());
        total += bytes;
    }
    close(fd);
    return total;
}

void BM_StreamLoadsVsPreadInflate(benchmark::State &state) {
    // Fetched before the loop, so generating the files is not timed.
    const BenchData &d = Data();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, zlib{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        u64 a = LoadThroughFileApi(d);
        auto t1 = Clock::now();
        u64 b = LoadThroughZlib(d);
        auto t2 = Clock::now();
        // Checked after t2, so the comparison falls in neither timed span.
        if (a != d.contentBytes || b != d.contentBytes)
            state.SkipWithError("content size mismatch");
        ours += t1 - t0;
        zlib += t2 - t1;
    }
    double loads = (double)STREAMS * (double)state.iterations();
    double bytes = (double)d.contentBytes * (double)state.iterations();
    double oursSec = std::chrono::duration<double>(ours).count();
    double zlibSec = std::chrono::duration<double>(zlib).count();
    state.counters["file_loads_per_s"] = loads / oursSec;
    state.counters["file_MBps"] = bytes / oursSec / 1e6;
    state.counters["zlib_loads_per_s"] = loads / zlibSec;
    state.counters["zlib_MBps"] = bytes / zlibSec / 1e6;
    // Both sides load the same content, so the inverse ratio of times is the ratio of speeds: 2 s
    // for zlib against 1 s for ours gives 2.
    state.counters["ratio"] = zlibSec / oursSec;
}
BENCHMARK(BM_StreamLoadsVsPreadInflate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code passed, remove_all reports a failure there instead of throwing. s_dir
    // stays empty when a filter kept the benchmark from running.
    std::error_code ec;
    if (!s_dir.empty())
        std::filesystem::remove_all(s_dir, ec);
    return 0;
}
