// The install from one 200 MB disc archive (written by Tools/DiscFixtures.py) into an empty local
// archive, committed and closed, against cp of the same file followed by sync, in one run:
// MB/s of each and their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"
#include "Client/Main/MainInst.h"

extern char **environ;

namespace {

constexpr unsigned MEGABYTES = 200;

// Starts a program, waits for it and returns its exit code, or -1 if it could not be started or
// was ended by a signal. posix_spawn does not search PATH, so the first argument has to be a full
// path.
int Run(std::initializer_list<const char *> args) {
    std::vector<char *> argv;
    // argv wants non-const pointers, though the strings are not changed. They are borrowed, not
    // copied, which is fine for temporaries such as to_string(...).c_str(): they live until the
    // call to Run has ended.
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Converts a path for the registry calls; the buffer holds 4,096 units including the terminating
// zero.
std::u16string Wide(const std::string &text) {
    char16_t out[4096];
    OsStrFromUtf8Strict(out, text.c_str(), 4096);
    return out;
}

// Stands in for the prompts so that nothing waits for a user: the one that returns a choice
// answers cancel, the one that returns a BOOL answers TRUE, the others do nothing. The entries are
// positional and must follow the member order of DnPromptProcs.
const DnPromptProcs s_quiet = {
    [] {}, [](unsigned) {}, [] {}, [] {}, [](unsigned) {}, [](unsigned) { return (int)DN_PROMPT_CANCEL; },
    [] { return (BOOL)TRUE; }, [] {},
};

void BM_DiscInstallVsCopy(benchmark::State &state) {
    // The local archive opens on a thread without a property context, as at start-up.
    ProgramRegisterModules();
    // A writable array, because mkdtemp replaces the X characters in place.
    char folderTemplate[] = "/tmp/vydiscbench-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    std::string disc = folder + "/series/disc";
    // mkdir makes one level at a time, so the parent has to come before the disc folder.
    mkdir((folder + "/series").c_str(), 0700);
    mkdir(disc.c_str(), 0700);
    mkdir((folder + "/config").c_str(), 0700);
    std::string source = disc + "/Vy.dat";
    if (Run({"/usr/bin/python3", VY_SOURCE_DIR "/Tools/DiscFixtures.py", "--bench",
             std::to_string(MEGABYTES).c_str(), source.c_str()}) != 0) {
        state.SkipWithError("Tools/DiscFixtures.py failed");
        return;
    }
    // Lies in the parent of the disc folder, not next to the archive.
    FILE *ini = fopen((folder + "/series/CDROM.ini").c_str(), "w");
    fputs("[CDROM]\n", ini);
    fclose(ini);
    // Set before the initialisation and the registry calls, so that whatever looks up these
    // folders from here on finds the temporary ones and not the user's own.
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    MainInstInitialize();
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
    OsRegSetString(key, u"Path", Wide(folder + "/Vy").c_str());
    OsRegSetString(key, u"CD", Wide(disc).c_str());
    OsRegCloseKey(key);
    DnSetPromptProcsForTest(&s_quiet);
    struct stat st;
    stat(source.c_str(), &st);
    // From the real file size and in units of 1,000,000 bytes, so the rates do not depend on the
    // fixture being exactly 200 MB.
    double megabytes = (double)st.st_size / 1e6;
    std::string local = folder + "/data/Veyrmont/Vy.dat";
    std::string copy = folder + "/copy.dat";

    double installSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        // Removes the previous iteration's archive, so each install starts from an empty one. On
        // the first pass there may be nothing to remove, and the result is ignored.
        unlink(local.c_str());
        auto t0 = std::chrono::steady_clock::now();
        // Opening and closing are inside the timed span, so the install is charged for its commit
        // to disk files as the copy is charged for its sync.
        ArchiveOpen(TRUE);
        BOOL ok = DiscInstall();
        ArchiveClose();
        auto t1 = std::chrono::steady_clock::now();
        // Deleting the old copy falls between the two timed spans and is charged to neither.
        unlink(copy.c_str());
        auto t2 = std::chrono::steady_clock::now();
        int rc = Run({"/bin/cp", source.c_str(), copy.c_str()}) | Run({"/bin/sync"});
        auto t3 = std::chrono::steady_clock::now();
        if (!ok || rc) {
            state.SkipWithError("install or copy failed");
            // Leaves before the times are added, so a failed pass does not enter the sums, and the
            // cleanup after the loop still runs.
            break;
        }
        installSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    double n = (double)state.iterations();
    // With no completed pass a sum is still 0, and the divisions below would have no meaning.
    if (n && installSeconds && copySeconds) {
        state.counters["install_MBps"] = megabytes * n / installSeconds;
        state.counters["cp_sync_MBps"] = megabytes * n / copySeconds;
        // The size and pass count cancel out, leaving time over time: 2 s to install against 1 s
        // to copy gives 0.5, and a value above 1 means the install was faster.
        state.counters["install_per_cp"] = copySeconds / installSeconds;
    }
    // Takes the silent prompts out again before the download state is reset; the temporary folder
    // goes last, when nothing below needs it.
    DnSetPromptProcsForTest(nullptr);
    DownloadResetForTest();
    Run({"/bin/rm", "-rf", folder.c_str()});
}
// Three passes are fixed, because each one writes the full archive twice and the library would
// otherwise choose the number itself.
BENCHMARK(BM_DiscInstallVsCopy)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
