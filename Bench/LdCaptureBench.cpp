// The load screen's background: rendering the map view into a 1280 x 960 back buffer on the GL
// device (SDL's off-screen driver; skipped where GL cannot run), capturing it and scaling it to a
// 1024 x 1024 texture, against Pillow's Image.resize (BILINEAR) of the same capture to 1024 x 1024
// in the same run. Counters: ms per capture and scale, ms per Pillow resize, and their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Bench/BenchGlDevice.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"

extern char **environ;

namespace {

constexpr u32 WIDTH = 1280, HEIGHT = 960;

// The graphics core over the GL back end with the default map; device stays null without GL.
struct GlMapDevice : BenchGlDevice {
    GlMapDevice() : BenchGlDevice(WIDTH, HEIGHT) {
        if (device)
            MapCreate(u"(null)", 0, nullptr, nullptr);
    }
    ~GlMapDevice() {
        if (MapIsCreated())
            MapDestroy();
    }
};

// Pillow's seconds per BILINEAR resize of the raw RGBA capture to 1024 x 1024; 0 when it cannot run.
double PillowSeconds(const std::vector<u32> &pixels, u32 width, u32 height) {
    char folder[] = "/tmp/vy-ldbench-XXXXXX";
    if (!mkdtemp(folder))
        return 0;
    const std::string raw = std::string(folder) + "/capture.raw", out = std::string(folder) + "/seconds.txt";
    if (FILE *f = fopen(raw.c_str(), "wb")) {
        fwrite(pixels.data(), 4, pixels.size(), f);
        fclose(f);
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const char *script =
        "import sys, time\n"
        "from PIL import Image\n"
        "w, h = (int(v) for v in sys.argv[2].split('x'))\n"
        "im = Image.frombytes('RGBA', (w, h), open(sys.argv[1], 'rb').read())\n"
        "n = 0; t0 = time.perf_counter()\n"
        "while time.perf_counter() - t0 < 0.5 or n < 5:\n"
        "    im.resize((1024, 1024), Image.BILINEAR); n += 1\n"
        "open(sys.argv[3], 'w').write(str((time.perf_counter() - t0) / n))\n";
    std::vector<char *> argv = {const_cast<char *>("/usr/bin/python3"), const_cast<char *>("-c"),
                                const_cast<char *>(script), const_cast<char *>(raw.c_str()),
                                const_cast<char *>(size.c_str()), const_cast<char *>(out.c_str()), nullptr};
    double seconds = 0;
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
        WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (FILE *f = fopen(out.c_str(), "r")) {
            if (fscanf(f, "%lf", &seconds) != 1)
                seconds = 0;
            fclose(f);
        }
    }
    unlink(raw.c_str());
    unlink(out.c_str());
    rmdir(folder);
    return seconds;
}

void BM_LdCaptureMapView(benchmark::State &state) {
    GlMapDevice gl;
    if (!gl.device) {
        state.SkipWithError("no GL device here");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        HGrTexture texture = LdCaptureMapView(WIDTH, HEIGHT);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(texture);
        HandleClose(texture);
    }
    const double ours = seconds / double(state.iterations());
    state.counters["ms_capture_scale"] = 1e3 * ours;

    // The same capture for Pillow.
    std::vector<u32> pixels(size_t(WIDTH) * HEIGHT);
    const u32 dims[2] = {WIDTH, HEIGHT};
    GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, dims, pixels.data());
    const double pillow = PillowSeconds(pixels, WIDTH, HEIGHT);
    if (pillow > 0) {
        state.counters["ms_pillow_resize"] = 1e3 * pillow;
        state.counters["ratio"] = ours / pillow;
    }
}
BENCHMARK(BM_LdCaptureMapView)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
