// Input-method compositions and the installer against plain alternatives, in one run:
// - a 30-character composition updated 1,000 times, against feeding the same text as characters
//   1,000 times (ratio = composed / typed);
// - installing and uninstalling a 4 MiB program with its desktop entries and registry values,
//   against `cp -r` and `rm -r` of the same files (ratio = installer / cp+rm).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Base/Os/Ime/OsIme.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Mem.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Prop.h"
#include "Base/Os/OsStr.h"
#include "Client/Main/ProgramModules.h"

// Each benchmark times both of its sides within one iteration, adds the times up separately and
// reports their ratio. The composition side and the typing side both go through OsInputFeedEvent
// and DrainInput. The installer side builds, applies, removes and destroys one list of actions,
// and its peer starts cp and rm through Run, which hands them this environment. Setup changes
// process-wide state, such as environment variables and the signature check, before the loop
// starts.
extern char **environ;

using Clock = std::chrono::steady_clock;

static double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The records belong to the caller, which frees them with MemFree; the loop ends once no message
// is left.
static void DrainInput() {
    OsMsg msg;
    while (OsInputGetMessage(&msg))
        if (msg.record)
            MemFree(msg.record);
}

static void BM_CompositionAgainstCharacters(benchmark::State &state) {
    OsInputResetForTest();
    ImeSetLanguageForTest(IME_LANG_JAPANESE);
    ImeInitialize();
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "か";  // 3 bytes each: past the 32 bytes of a plain editing event
    double composed = 0, typed = 0;
    for (auto _ : state) {
        ImeEnable();
        auto t0 = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            SDL_Event e = {};
            e.type = SDL_TEXTEDITING_EXT;
            // The event only points at this text, so copy has to outlive both the feed and the
            // drain. Making it counts towards the composed time.
            std::string copy = text;
            e.editExt.text = copy.data();
            // The position runs from 0 to 29 so that successive updates differ.
            e.editExt.start = i % 30;
            OsInputFeedEvent(&e);
            DrainInput();
        }
        auto t1 = Clock::now();
        // Switching off, and draining whatever messages that leaves, falls between t1 and t2 and
        // so counts for neither side.
        ImeDisable();
        DrainInput();
        auto t2 = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            // The same 90 bytes as text events of at most 31 bytes.
            for (size_t at = 0; at < text.size(); at += 30) {
                // Zeroed first, so the 30 bytes copied in are followed by a terminator. 30 bytes
                // are ten whole characters, and the 90 bytes divide into exactly three events.
                SDL_Event e = {};
                e.type = SDL_TEXTINPUT;
                memcpy(e.text.text, text.data() + at, 30);
                OsInputFeedEvent(&e);
            }
            DrainInput();
        }
        auto t3 = Clock::now();
        composed += Seconds(t0, t1);
        typed += Seconds(t2, t3);
    }
    ImeShutdown(nullptr);
    state.counters["composed_us"] = composed / (double)state.iterations() / 1000 * 1e6;
    state.counters["typed_us"] = typed / (double)state.iterations() / 1000 * 1e6;
    state.counters["ratio"] = composed / typed;
}
BENCHMARK(BM_CompositionAgainstCharacters);

static BOOL AcceptAll(const void *, unsigned, const void *, unsigned) {
    return TRUE;
}

// Waits for the child, so the timing covers its full run. Returns -1 if it could not be started,
// otherwise the raw wait status: an exit code of 1 comes back as 256.
static int Run(const char *const *argv) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

static std::u16string Wide(const std::string &s) {
    // UTF-8 text never needs more UTF-16 units than it has bytes, so its size plus one for the
    // terminator is enough.
    std::u16string out(s.size() + 1, u'\0');
    out.resize((size_t)OsStrToUnicode(out.data(), s.c_str(), (int)out.size()));
    return out;
}

static void BM_InstallAgainstCopy(benchmark::State &state) {
    // A writable array, because mkdtemp puts the chosen name over the X characters.
    char root[] = "/tmp/vy-install-bench-XXXXXX";
    if (!mkdtemp(root)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string home = std::string(root) + "/home";
    mkdir(home.c_str(), 0700);
    mkdir((home + "/Desktop").c_str(), 0700);
    // These variables point the home and desktop data folders into the temporary one, which is
    // deleted at the end.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (std::string(root) + "/usr/share").c_str(), 1);
    static const char *const texts[INSTALL_STRINGS] = {
        "Veyrmont", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
        "Error: unable to create folder.", "OK", "Cancel", "/opt", "Veyrmont Web Site",
        "Veyrmont Support Web Site", "https://www.example.com/", "https://support.example.com/",
        "Not enough space: %u MB needed, %u MB free.", "Uninstall Successful"};
    static const u32 gameId[4] = {1, 2, 3, 4};
    InstallResetForTest();
    InstallInitialize(texts, gameId);
    OsPatchSetVerifyProc(AcceptAll);
    // A program, its trailer as a newer build, and a signature AcceptAll takes.
    std::string image(4 << 20, 'p');
    u8 trailer[OS_PATCH_TRAILER_BYTES] = {'V', 'Y', 'P', 'U'};
    StoreU32Le(trailer + 4, OS_PATCH_TRAILER_VERSION);
    StoreU32Le(trailer + 8, BuildGetId() + 1);
    StoreU32Le(trailer + 12, OS_PATCH_PLATFORM_LINUX_X64);
    // Taken before the trailer is appended, so it is the length of the program alone: 4 << 20 =
    // 4,194,304.
    StoreU32Le(trailer + 16, (u32)image.size());
    image.append((const char *)trailer, sizeof(trailer));
    image += std::string(OS_PATCH_SIG_BYTES, 's');
    std::u16string program = Wide(home + "/Games/Veyrmont/Vy");

    // The peer copies what the installer writes: the program and three desktop entries.
    std::string stage = std::string(root) + "/stage";
    mkdir(stage.c_str(), 0700);
    FILE *f = fopen((stage + "/Vy").c_str(), "wb");
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    for (const char *name : {"/a.desktop", "/b.desktop", "/c.desktop"}) {
        f = fopen((stage + name).c_str(), "wb");
        fputs("[Desktop Entry]\nType=Application\nName=Veyrmont\nExec=Vy\n", f);
        fclose(f);
    }
    std::string copy = std::string(root) + "/copy";
    // cp makes copy a twin of stage only while copy does not exist; otherwise it would put stage
    // inside it. So rm has to follow each cp.
    const char *cp[] = {"cp", "-r", stage.c_str(), copy.c_str(), nullptr};
    const char *rm[] = {"rm", "-r", copy.c_str(), nullptr};

    double installer = 0, shell = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        HINSTALLACTIONS actions = InstallBuildActions(program.c_str(), program.c_str(),
                                                      image.data(), (unsigned)image.size());
        u32 scope;
        if (!InstallApplyActions(actions, &scope)) {
            InstallDestroyActions(actions);
            state.SkipWithError("install failed");
            // Leaves the loop rather than the function, so that the verifier is still reset and
            // the temporary folder still deleted below.
            break;
        }
        // Undoes the install under the scope that InstallApplyActions reported, before the actions
        // themselves are destroyed.
        InstallRemoveActions(actions, scope);
        InstallDestroyActions(actions);
        auto t1 = Clock::now();
        Run(cp);
        Run(rm);
        auto t2 = Clock::now();
        installer += Seconds(t0, t1);
        // This sum includes starting two processes, as well as the copying and deleting.
        shell += Seconds(t1, t2);
    }
    state.counters["installer_ms"] = installer / (double)state.iterations() * 1e3;
    state.counters["cp_rm_ms"] = shell / (double)state.iterations() * 1e3;
    state.counters["ratio"] = installer / shell;
    OsPatchSetVerifyProc(nullptr);
    const char *clean[] = {"rm", "-rf", root, nullptr};
    Run(clean);
}
BENCHMARK(BM_InstallAgainstCopy)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    ProgramRegisterModules();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    SDL_Quit();
    return 0;
}
