// The local archive with 100,000 small files: the time and bytes of one commit, the time of a
// sound open, and the repair scan's rate against reading the same file once with cat, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "Base/File/Archive.h"

namespace {

// Measures the archive through the I/O callbacks it is opened with. One image is built on first
// use and shared: the commit and open benchmarks copy it into a disk held in memory, while the
// repair benchmark writes a damaged copy to a real file that cat reads too. In the memory disk,
// reads and writes finish inside the callback, but flush and notify only queue a code. Work that
// depends on them therefore advances when Pump passes the codes back to the archive, and code that
// writes pumps before it closes.
constexpr u32 FILES = 100000;

// A disk in memory: writes land at once, flush and notify completions queue until Pump.
class CBenchDisk {
public:
    // The whole disk. It outlives Close, so it can be copied out or opened again.
    std::vector<u8> m_image;
    // Counts each store, overwrites included, so it measures write traffic and not the growth of
    // the image.
    u64 m_bytesWritten = 0;
    CArchiveMgr *m_archive = nullptr;

    // The archive keeps working on this object through the user pointer, so the disk must stay at
    // its address until Close. An empty image is passed on as size 0, which is how Image starts a
    // new archive.
    BOOL Open(bool writable) {
        return ArchiveOpen(m_image.size(), writable, Flush, ReadAsync, ReadSync, nullptr, Notify, WriteAsync,
                           WriteSync, this, &m_archive);
    }
    void Close() {
        u64 end;
        ArchiveClose(m_archive, &end);
        m_archive = nullptr;
    }
    void Pump() {
        while (!m_queue.empty()) {
            // The code is taken off the queue before the call, because ArchiveOnIo can re-enter
            // Flush or Notify and append more. The loop ends once a completion causes no further
            // ones.
            unsigned code = m_queue.front();
            m_queue.pop_front();
            ArchiveOnIo(m_archive, code, TRUE);
        }
    }

private:
    std::deque<unsigned> m_queue;  // flush and notify completions

    void Store(u64 offset, const void *data, size_t bytes) {
        if (m_image.size() < offset + bytes) {
            // Reserves twice the needed end, so a run of appends seldom copies the image: a write
            // ending at 1,200 in a capacity of 1,000 reserves 2,400. A gap before offset is filled
            // with zeros by the resize.
            if (m_image.capacity() < offset + bytes)
                m_image.reserve(2 * (offset + bytes));
            m_image.resize(offset + bytes);
        }
        memcpy(&m_image[offset], data, bytes);
        m_bytesWritten += bytes;
    }
    static CBenchDisk *Self(void *user) { return (CBenchDisk *)user; }
    static void Flush(void *user) { Self(user)->m_queue.push_back(ARCHIVE_IO_FLUSH); }
    static void Notify(void *user) { Self(user)->m_queue.push_back(ARCHIVE_IO_NOTIFY); }
    static void ReadAsync(void *user, u64 offset, void *buffer, unsigned bytes) {
        ReadSync(user, offset, buffer, bytes);
    }
    // Reading past the end succeeds and yields zeros: 64 bytes at offset 980 of a 1,000-byte image
    // give 20 stored bytes and 44 zeros.
    static BOOL ReadSync(void *user, u64 offset, void *buffer, unsigned bytes) {
        const std::vector<u8> &image = Self(user)->m_image;
        memset(buffer, 0, bytes);
        if (offset < image.size())
            memcpy(buffer, &image[offset], std::min<u64>(bytes, image.size() - offset));
        return TRUE;
    }
    // Writes land at once: the engine only needs them before the flush that follows.
    static void WriteAsync(void *user, u64 offset, const void *buffer, unsigned bytes) {
        Self(user)->Store(offset, buffer, bytes);
    }
    static BOOL WriteSync(void *user, u64 offset, const void *buffer, unsigned bytes) {
        Self(user)->Store(offset, buffer, bytes);
        return TRUE;
    }
};

// An archive of FILES files of 64 to 448 bytes, committed once.
const std::vector<u8> &Image() {
    // The static runs the lambda once, on the first call; later calls cost only the reference.
    static std::vector<u8> image = [] {
        CBenchDisk disk;
        disk.Open(true);
        disk.Pump();
        // Automatic flushing stays off during the bulk load, so that the files share one commit
        // after it is turned on again.
        ArchiveSetAutoFlush(disk.m_archive, FALSE);
        std::mt19937 rng(11);
        std::vector<u8> data(448);
        for (u32 id = 1; id <= FILES; ++id) {
            for (u8 &b : data)
                b = (u8)rng();
            unsigned uid;
            // Sizes run from 64 + 0 to 64 + 384 = 448, which is exactly the length of data; a
            // larger modulus would read past it.
            ArchiveWriteStream(disk.m_archive, id, 0, &uid, data.data(), 64 + rng() % 385, 0);
        }
        ArchiveSetAutoFlush(disk.m_archive, TRUE);
        disk.Pump();
        disk.Close();
        // Copied after Close, so anything the closing archive writes is part of the image.
        return disk.m_image;
    }();
    return image;
}

void BM_ArchiveCommitOneChange(benchmark::State &state) {
    CBenchDisk disk;
    // Reserving first matters: the assignment below reuses capacity that is large enough.
    disk.m_image.reserve(Image().size() * 2);  // commits grow the file: no reallocation in the loop
    disk.m_image = Image();
    disk.Open(true);
    std::vector<u8> data(200, 0x42);
    u32 id = 1;
    // Read after Open, so bytes stored during the opening itself are not charged to the commits.
    u64 before = disk.m_bytesWritten;
    for (auto _ : state) {
        unsigned uid;
        ArchiveWriteStream(disk.m_archive, id, 0, &uid, data.data(), (unsigned)data.size(), 0);
        // Drives the change's commit to its end inside the timed loop.
        disk.Pump();
        // Cycles through the ids 1 to FILES: after 100,000 comes 100,000 % 100,000 + 1 = 1.
        id = id % FILES + 1;
    }
    state.counters["bytes_per_commit"] = (double)(disk.m_bytesWritten - before) / (double)state.iterations();
    disk.Close();
}
BENCHMARK(BM_ArchiveCommitOneChange)->Unit(benchmark::kMillisecond);

void BM_ArchiveOpen(benchmark::State &state) {
    CBenchDisk disk;
    disk.m_image = Image();
    for (auto _ : state) {
        disk.Open(false);
        disk.Close();
    }
    state.counters["files"] = FILES;
}
BENCHMARK(BM_ArchiveOpen)->Unit(benchmark::kMillisecond);

// The image on disk with its header damaged, so that an open scans the whole file.
struct DiskFile {
    std::string path;
    int fd = -1;
    DiskFile() {
        const char *tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-archive-XXXXXX";
        // mkstemp writes the chosen name into path itself, which cat and unlink use later.
        fd = mkstemp(path.data());
        std::vector<u8> image = Image();
        // Flipping all the bits guarantees a different byte whatever it held. Only the local copy
        // changes; the shared image stays intact.
        image[0] ^= 0xFF;
        if (fd < 0 || write(fd, image.data(), image.size()) != (ssize_t)image.size())
            abort();
    }
    ~DiskFile() {
        close(fd);
        unlink(path.c_str());
    }
    // Unlike the memory disk, a read that crosses the end of the file is short and returns FALSE.
    static BOOL Read(void *user, u64 offset, void *buffer, unsigned bytes) {
        return pread(((DiskFile *)user)->fd, buffer, bytes, (off_t)offset) == (ssize_t)bytes;
    }
    // Fills nothing and reports no completion, so the archive gets its data from Read alone.
    static void ReadAsync(void *, u64, void *, unsigned) {}
};

double CatSeconds(const std::string &path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *argv[] = {(char *)"cat", (char *)path.c_str(), nullptr};
    // The clock covers starting the process and waiting for it, not just the reading.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ArchiveRepairScanVsCat(benchmark::State &state) {
    DiskFile file;
    const double mb = (double)Image().size() / 1e6;
    double scan = 0, cat = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CArchiveMgr *archive;
        if (!ArchiveOpen(Image().size(), FALSE, nullptr, DiskFile::ReadAsync, DiskFile::Read, nullptr, nullptr,
                         nullptr, nullptr, &file, &archive))
            state.SkipWithError("the repair found no archive");
        // Taken before ArchiveClose, so the scan time holds the open alone.
        auto t1 = std::chrono::steady_clock::now();
        u64 end;
        if (archive)
            ArchiveClose(archive, &end);
        scan += std::chrono::duration<double>(t1 - t0).count();
        cat += CatSeconds(file.path);
    }
    state.counters["file_MB"] = mb;
    // Megabytes of 1e6 bytes over summed seconds: 40 MB in five iterations taking 0.5 s together
    // give 400.
    state.counters["repair_MBps"] = mb * (double)state.iterations() / scan;
    state.counters["cat_MBps"] = mb * (double)state.iterations() / cat;
}
// The time reported per iteration mixes the scan, the close and the cat run; the counters separate
// the two rates.
BENCHMARK(BM_ArchiveRepairScanVsCat)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
