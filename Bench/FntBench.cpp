// Text: characters per second through the CPU work of a text model (layout, band drawing, ramp
// conversion, page placement) for 40-character lines of the default font, against FreeType
// rendering the same characters of DejaVu Sans at the built-in glyphs' pixel size (FT_Load_Char
// with FT_LOAD_RENDER, then a copy into a line buffer), timed alternately in one run.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench/BenchContext.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/Fnt/FntPage.h"
#include "Engine/Gr/Fnt/GrFontInt.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 PIXELS = 18;  // the size Tools/GlyphGen.py chose for the built-in range
const char16_t LINE[] = u"Sphinx of black quartz, judge my vow! 42";

void BM_TextPagesVsFreeType(benchmark::State &state) {
    BenchProgramContext context;
    HGrFont font = GrFontCreateDefault();
    CIGrFont *fontPtr = IGrFontResolve(font);
    const u32 length = (u32)(sizeof(LINE) / sizeof(LINE[0]) - 1);
    const Coord3f origin{0, 0, 0};
    const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    const u8 colour[4] = {255, 255, 255, 255};

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
        state.SkipWithError("DejaVu Sans is not installed (make deps)");
        HandleClose(font);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, PIXELS);
    std::vector<u8> line(1024 * 32);

    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            FntTextPages pages;
            IGrFontBuildPages(fontPtr, LINE, length, 21.0f, &origin, clip, colour, 0, &pages);
            benchmark::DoNotOptimize(pages.vertices.data());
        }
        Clock::time_point t1 = Clock::now();
        u32 x = 0;
        for (u32 i = 0; i < length; ++i) {
            FT_Load_Char(face, LINE[i], FT_LOAD_RENDER);
            const FT_Bitmap &bm = face->glyph->bitmap;
            for (u32 y = 0; y < bm.rows && y < 32; ++y)
                memcpy(&line[y * 1024 + (x % 900)], bm.buffer + y * bm.pitch,
                       bm.width < 100 ? bm.width : 100);
            x += (u32)(face->glyph->advance.x >> 6);
        }
        benchmark::DoNotOptimize(line.data());
        theirs += Clock::now() - t1;
        ours += t1 - t0;
    }
    double chars = (double)length * (double)state.iterations();
    double oursRate = chars / std::chrono::duration<double>(ours).count();
    double theirsRate = chars / std::chrono::duration<double>(theirs).count();
    state.counters["chars/s"] = oursRate;
    state.counters["freetype chars/s"] = theirsRate;
    state.counters["ratio"] = oursRate / theirsRate;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    HandleClose(font);
}

BENCHMARK(BM_TextPagesVsFreeType)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
