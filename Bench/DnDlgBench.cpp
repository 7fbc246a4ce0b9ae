// The download windows: BC1 decoding of the 512 x 360 picture against Pillow's decoder of the
// same blocks (a DDS file) in the same run, in Mpixel/s and as a ratio; one full paint of a
// 512 x 360 download window (pattern, logo, labels, percent bar, failure panel) in µs.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ByteOrder.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnDlg.h"
#include "Client/Download/DnSplash.h"

namespace {

// The output buffer is sized from the expanded byte count stored with the picture. A failed
// expansion gives an empty vector, which BM_DnBc1Decode tests before decoding anything.
std::vector<u8> LogoBlocks() {
    const DnPictureData &pic = DnGetPicture(DN_PICTURE_LOGO_FULL);
    std::vector<u8> blocks(pic.expandedBytes);
    if (!CmpDecompress(blocks.data(), pic.expandedBytes, pic.compressed, pic.compressedBytes, nullptr, 0))
        blocks.clear();
    return blocks;
}

// Pillow's seconds per decode of the blocks as a DXT1 DDS file; 0 when it cannot run.
double PillowSeconds(const std::vector<u8> &blocks, unsigned width, unsigned height) {
    // mkdtemp overwrites the six X characters in place, so the name has to be a writable array.
    // Each run gets its own folder, which keeps parallel runs apart.
    char folder[] = "/tmp/vy-dnbench-XXXXXX";
    if (!mkdtemp(folder))
        return 0;
    std::string dds = std::string(folder) + "/logo.dds", out = std::string(folder) + "/seconds.txt";
    // The 4-byte magic and the 124-byte header make 128 bytes. Starting from zeros leaves every
    // field not set below at zero, and the offsets count from the magic.
    std::string file(128, '\0');
    auto put = [&](size_t at, u32 v) { StoreU32Le(&file[at], v); };
    file.replace(0, 4, "DDS ");
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    put(12, height);
    put(16, width);
    put(20, (u32)blocks.size());
    // The pixel format block is 32 bytes long, from 76 up to 108, where the capability field
    // written below begins.
    put(76, 32);
    put(80, 0x4);  // a four-character code
    file.replace(84, 4, "DXT1");
    put(108, 0x1000);
    file.append((const char *)blocks.data(), blocks.size());
    if (FILE *f = fopen(dds.c_str(), "wb")) {
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
    // The script sits in single quotes for the shell, so its Python may use only double quotes.
    // Image.open is lazy and load does the decoding, so the file is reopened on each pass to
    // decode again. The loop runs for at least half a second and at least five decodes: at 0.2 s
    // each it stops after five, about 1 s.
    std::string cmd = "/usr/bin/python3 -c '"
                      "import sys, time\n"
                      "from PIL import Image\n"
                      "n = 0; t0 = time.perf_counter()\n"
                      "while time.perf_counter() - t0 < 0.5 or n < 5:\n"
                      "    im = Image.open(sys.argv[1]); im.load(); n += 1\n"
                      "open(sys.argv[2], \"w\").write(str((time.perf_counter() - t0) / n))\n"
                      "' '" + dds + "' '" + out + "'";
    double seconds = 0;
    // A missing interpreter, a missing Pillow or an unreadable picture ends in a nonzero status,
    // and the result stays 0.
    if (system(cmd.c_str()) == 0) {
        if (FILE *f = fopen(out.c_str(), "r")) {
            if (fscanf(f, "%lf", &seconds) != 1)
                seconds = 0;
            fclose(f);
        }
    }
    // rmdir removes only an empty folder, so both files go first.
    unlink(dds.c_str());
    unlink(out.c_str());
    rmdir(folder);
    return seconds;
}

void BM_DnBc1Decode(benchmark::State &state) {
    const DnPictureData &pic = DnGetPicture(DN_PICTURE_LOGO_FULL);
    std::vector<u8> blocks = LogoBlocks();
    if (blocks.empty()) {
        state.SkipWithError("the picture does not expand");
        return;
    }
    std::vector<u32> pixels((size_t)pic.width * pic.height);
    // Blocks per row of the picture. The indexing below needs sides that are multiples of four, as
    // 512 and 360 are.
    unsigned across = pic.width / 4;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t b = 0; b < blocks.size() / 8; ++b) {
            DnTexel texels[16];
            DnDecodeBc1(&blocks[b * 8], texels);
            // Points at the block's top left pixel. With a width of 512 there are 128 blocks
            // across, so block 130 is in block row 1, column 2, and starts at pixel 1 * 4 * 512 +
            // 2 * 4 = 2056.
            u32 *row = &pixels[(b / across) * 4 * pic.width + (b % across) * 4];
            // Texels come row by row: texel 6 lands in row 1, column 2 of the block. Transparent
            // ones are stored as 0, the others with full alpha.
            for (unsigned i = 0; i < 16; ++i)
                row[(i / 4) * pic.width + i % 4] = texels[i].transparent ? 0 : texels[i].rgb | 0xFF000000u;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // Read before Pillow starts, so its run does not count in this rate.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = (double)pixels.size() * (double)state.iterations() / 1e6 / seconds;
    state.counters["Mpixel_per_s"] = rate;
    double pillow = PillowSeconds(blocks, pic.width, pic.height);
    // A zero means there was no Pillow result. Both counters are then left out, which also avoids
    // dividing by zero.
    if (pillow > 0) {
        double pillowRate = (double)pixels.size() / 1e6 / pillow;
        state.counters["pillow_Mpixel_per_s"] = pillowRate;
        state.counters["ratio"] = rate / pillowRate;
    }
}
BENCHMARK(BM_DnBc1Decode)->Unit(benchmark::kMicrosecond);

void BM_DnWindowPaint(benchmark::State &state) {
    // The video driver is chosen before the dialog creates its window, so that no display is
    // needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("VY_WINDOW_DUMP_DIR");
    CDnDlg dlg("Veyrmont", DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, TRUE);
    if (!dlg.GetWindow()) {
        state.SkipWithError("no window");
        return;
    }
    DnAddFrame(&dlg);
    dlg.AddControls({new CDnLabel(3, {54, 234, 484, 254}, 0xFFE0E0E0, 0x20, "Downloading 512KB (64KB/sec)"),
                     new CDnLabel(4, {54, 234, 484, 254}, 0xFFE0E0E0, 0x22, "12 files remaining"),
                     new CDnPercentBar(2, {54, 254, 484, 278}, 0xFF464646, 0xFFE0E0E0),
                     new CDnFill({20, 180, 492, 340}, 0xC0C02040), new CDnFrame({20, 180, 492, 340}, 0xFFC02040),
                     new CDnLabel(0, {24, 184, 470, 334}, 0xFFFFFFE0, 0x30, ConstTxtEmbGet(8))});
    // The value stays fixed through the loop, so each paint draws the same bar. The id 2 passed
    // below is the one given to the percent bar above.
    unsigned percent = 42;
    dlg.SetControlData(2, &percent, sizeof(percent));
    for (auto _ : state) {
        // Marking the window dirty on each pass makes OnIdle paint it again, rather than timing an
        // idle step with nothing to redraw.
        dlg.SetDirty();
        dlg.OnIdle();
    }
}
BENCHMARK(BM_DnWindowPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
