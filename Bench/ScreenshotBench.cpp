// A 1920 x 1080 screenshot on the GL device (SDL's off-screen driver; skipped where GL cannot
// run): the back buffer captured, encoded as JPEG and written to a new file, against libjpeg-turbo's
// cjpeg encoding the same pixels (as a binary PPM) at the same quality into a file, in the same run.
// Counters: ms per capture and write, ms per cjpeg run (its process start included), their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Base/Os/Install/Install.h"
#include "Bench/BenchGlDevice.h"
#include "Client/Ui/UiScreenshot.h"
#include "Client/World/World.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgJpeg.h"

// Sets the program's screenshot code and an external encoder to work on one picture.
// BM_ScreenshotJpeg points the data folder at a new temporary directory, prepares the install,
// world, event and frame state, clears the back buffer to a colour and times one capture after
// another. It then reads the back buffer into an array and passes that to CjpegSeconds, which runs
// the encoder as a child process. Frame and event state is torn down at the end of the function,
// while the local device still exists.
extern char **environ;

namespace {

constexpr u32 WIDTH = 1920, HEIGHT = 1080;

// Takes the place of the world's commPostText callback for the run and drops whatever it is given.
void NoChat(u32, const char16_t *) {}

// Seconds per cjpeg run over the pixels at the program's JPEG quality; 0 when it cannot run.
double CjpegSeconds(const std::vector<u32> &pixels, const std::string &folder) {
    const std::string ppm = folder + "/capture.ppm", out = folder + "/cjpeg.jpg";
    if (FILE *f = fopen(ppm.c_str(), "wb")) {
        // In a binary PPM header 255 is the largest channel value, which makes each channel one
        // byte.
        fprintf(f, "P6\n%u %u\n255\n", WIDTH, HEIGHT);
        std::vector<u8> rgb;
        rgb.reserve(pixels.size() * 3);
        for (u32 p : pixels) {
            // A pixel holds alpha, red, green and blue from the top byte down, and PPM wants red
            // first without alpha: 0xFF6080A0 becomes 60 80 A0.
            rgb.push_back(u8(p >> 16));
            rgb.push_back(u8(p >> 8));
            rgb.push_back(u8(p));
        }
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
    }
    const std::string quality = std::to_string(IMG_JPEG_QUALITY);
    // The array holds bare pointers into quality, out and ppm, so those strings must outlive the
    // last spawn; the null entry ends the list.
    std::vector<char *> argv = {const_cast<char *>("/usr/bin/cjpeg"), const_cast<char *>("-quality"),
                                const_cast<char *>(quality.c_str()), const_cast<char *>("-outfile"),
                                const_cast<char *>(out.c_str()), const_cast<char *>(ppm.c_str()), nullptr};
    constexpr int kRuns = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        pid_t pid;
        int status = -1;
        // A run counts only if the child started, was waited for and exited normally with code 0.
        // One failure gives up the whole measurement, and the caller then leaves out both cjpeg
        // counters.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
    unlink(ppm.c_str());
    unlink(out.c_str());
    return seconds;
}

// Deletes vy001.jpg, vy002.jpg and so on, stopping at the first number that cannot be removed. It
// therefore relies on shots being numbered from 1 without gaps.
void RemoveShots(const std::string &folder) {
    const std::string screens = folder + "/Veyrmont/Screens";
    for (unsigned i = 1; i < 1000; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "/vy%03u.jpg", i);
        if (unlink((screens + name).c_str()) != 0)
            break;
    }
}

void BM_ScreenshotJpeg(benchmark::State &state) {
    BenchGlDevice gl(WIDTH, HEIGHT);
    if (!gl.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/vy-shotbench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_DATA_HOME", folder, 1);
    static const char *const kTexts[INSTALL_STRINGS] = {"Veyrmont"};
    static const u32 kGameId[4] = {1, 2, 3, 4};
    InstallResetForTest();
    InstallInitialize(kTexts, kGameId);
    // Starts from a copy of the current table, so the other callbacks stay as they were.
    WorldProcs procs = *WorldGetProcs();
    procs.commPostText = NoChat;
    WorldSetProcs(&procs);
    const u32 size[2] = {WIDTH, HEIGHT};
    EventTrackInput(EVENT_WINDOW_SIZE, size);
    FrameInit(gl.device);
    const u32 grey = 0xFF6080A0;
    GrDeviceClear(nullptr, 1, &grey);

    double seconds = 0;
    unsigned shots = 0;
    for (auto _ : state) {
        // This clock covers the two capture calls alone, so the clean-up below stays out of the
        // reported milliseconds.
        const auto start = std::chrono::steady_clock::now();
        UiScreenBeginCapture(TRUE);
        UiScreenFinishCapture();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Keep the folder from filling its 999 numbers.
        if (++shots == 900) {
            state.PauseTiming();
            RemoveShots(folder);
            shots = 0;
            state.ResumeTiming();
        }
    }
    const double ours = seconds / double(state.iterations());
    state.counters["ms_capture_write"] = 1e3 * ours;

    std::vector<u32> pixels(size_t(WIDTH) * HEIGHT);
    const u32 dims[2] = {WIDTH, HEIGHT};
    // Reads the picture once, outside the timed loop, in the 32-bit layout that CjpegSeconds takes
    // apart.
    GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, dims, pixels.data());
    const double cjpeg = CjpegSeconds(pixels, folder);
    if (cjpeg > 0) {
        state.counters["ms_cjpeg"] = 1e3 * cjpeg;
        state.counters["ratio"] = ours / cjpeg;
    }
    FrameShutdown();
    FrameIdFlushPending();
    EventReleaseGrDevice();
    // rmdir removes only empty directories, so the shots go first and then the folders from the
    // innermost outwards.
    RemoveShots(folder);
    rmdir((std::string(folder) + "/Veyrmont/Screens").c_str());
    rmdir((std::string(folder) + "/Veyrmont").c_str());
    rmdir(folder);
    InstallResetForTest();
    unsetenv("XDG_DATA_HOME");
}
BENCHMARK(BM_ScreenshotJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
