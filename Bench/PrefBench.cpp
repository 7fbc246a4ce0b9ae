// The local preferences file: PrefWriteLocal handed to the archive and committed (each round
// opens the archive, writes file 3 and closes it, waiting until the commit is on disk) against
// writing the same UTF-16 bytes to a plain file with write and fdatasync, timed alternately in
// one run; the counter "ratio" is our time over the reference's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench/BenchPrefs.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TempDir() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-XXXXXX";
    return mkdtemp(pattern.data());
}

// The bytes PrefWriteLocal stored, read back from the archive.
std::vector<u8> LocalFileBytes() {
    HFile file = FileOpenArchiveFile(PREF_LOCAL_FILE_ID, FILE_OPEN_READ, nullptr);
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    std::vector<u8> out((const u8 *)data, (const u8 *)data + bytes);
    FileReleaseData(file, data);
    HandleClose(file);
    return out;
}

void BM_PrefWriteLocalVsWriteFdatasync(benchmark::State &state) {
    ProgramRegisterModules();
    std::string dir = TempDir();
    std::string archive = dir + "/prefs.dat";
    std::u16string archivePath(archive.begin(), archive.end());
    std::string plain = dir + "/prefs.ini";

    auto openArchive = [&] {
        HArchive a = FileOpenArchive(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        FileSetDefaultArchive(a);
        return a;
    };
    HArchive a = openArchive();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    BenchRegisterPrefs();
    PrefInitialize();
    PrefWriteLocal();
    std::vector<u8> bytes = LocalFileBytes();
    HandleClose(a);
    ExeFileWaitClosedForTest(archivePath.c_str());

    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        a = openArchive();
        PrefWriteLocal();
        HandleClose(a);
        ExeFileWaitClosedForTest(archivePath.c_str());
        auto t1 = Clock::now();
        int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        (void)!write(fd, bytes.data(), bytes.size());
        fdatasync(fd);
        close(fd);
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        ref += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = (double)state.iterations();
    state.counters["ours_us"] = ours * 1e6 / n;
    state.counters["ref_us"] = ref * 1e6 / n;
    state.counters["ratio"] = ours / ref;
    state.counters["bytes"] = (double)bytes.size();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PrefWriteLocalVsWriteFdatasync)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
