// Laying out a 418-character paragraph in a rect 300 units wide (the frame layout's measure with
// the built-in font) against Pango 1.50 laying out the same text 300 pixels wide with a
// FreeType font map, timed alternately in one run: microseconds per layout, lines made and the
// ratio.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <chrono>
#include <string>

#include "Engine/Frame/Frame.h"
#include "Bench/FrameBenchHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each iteration lays the same paragraph out twice, once through the frame system and once through
// Pango, and adds each half to its own steady_clock total, since the library's own timer spans
// both halves. The frame side draws on a host, frame and UTF-16 text built on first use and kept;
// the Pango objects are made and freed per call, outside the loop. Averages, their ratio and the
// line counts leave as counters, so a frame_over_pango below 1 means the frame layout was faster.
const char kParagraph[] =
    "The caravan left the northern gate before the bells, carrying salt, lamp oil and letters for "
    "the villages along the river. Its guards watched the ridge where the old watchtower stood, "
    "for travellers had spoken of lights there after dusk. By noon the road bent west into the "
    "marsh, and the carts slowed in the mud while the drivers argued about the shorter ford. The "
    "eldest said only that the water was rising too fast.";
// sizeof counts the closing zero, hence the minus one here and where the text is copied.
static_assert(sizeof(kParagraph) - 1 == 418);

struct TextBenchSystem {
    TextBenchSystem() {
        FrameTextStyleSet(0, 0, 0, 0xFFFFFFFF, nullptr);  // the built-in font at 14 pixels
        frame = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
        // Widens char by char to UTF-16, which is right only while the paragraph stays plain
        // ASCII.
        text.assign(kParagraph, kParagraph + sizeof(kParagraph) - 1);
    }
    // Declared first and built before the constructor body runs, so the host exists by the time
    // the style is set and the frame created.
    FrameBenchHost host;
    FrameId frame;
    std::u16string text;
};

TextBenchSystem &System() {
    // The benchmark function can be entered several times while the library settles on an
    // iteration count; the static keeps one host and frame for them all.
    static TextBenchSystem system;
    return system;
}

void BM_TextLayoutVsPango(benchmark::State &state) {
    TextBenchSystem &system = System();
    PangoFontMap *fontMap = pango_ft2_font_map_new();
    PangoContext *pango = pango_font_map_create_context(fontMap);
    PangoLayout *layout = pango_layout_new(pango);
    PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans 14px");
    pango_layout_set_font_description(layout, font);
    // Pango widths are in 1/1024 pixel: 300 * 1024 = 307200 matches the 300 units of the rect
    // below.
    pango_layout_set_width(layout, 300 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);

    const Rect2f rect = {0, 0, 300, 100000};
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    Clock::duration ours{}, peer{};
    int pangoLines = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Emptying the array falls inside the frame's timed span; the array itself is reused from
        // round to round.
        lines.SetCountFewer(0);
        Coord2f size;
        FrameMeasureText(&size, system.frame, system.text.c_str(), -1, &rect, 0, 0, 0, &params);
        const auto t1 = Clock::now();
        // Setting the text drops Pango's cached lines: each round lays out afresh.
        pango_layout_set_text(layout, kParagraph, -1);
        PangoRectangle ink, logical;
        // Pango lays out lazily, so asking for the extents is what makes it do the work being
        // timed.
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        pangoLines = pango_layout_get_line_count(layout);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(logical);
        // t1 closes the first span and opens the second, so the two halves share one clock
        // reading.
        ours += t1 - t0;
        peer += t2 - t1;
    }
    const double n = double(state.iterations());
    const double oursUs = std::chrono::duration<double, std::micro>(ours).count() / n;
    const double peerUs = std::chrono::duration<double, std::micro>(peer).count() / n;
    state.counters["frame_us"] = oursUs;
    state.counters["pango_us"] = peerUs;
    state.counters["frame_over_pango"] = oursUs / peerUs;
    state.counters["frame_lines"] = double(lines.Count());
    state.counters["pango_lines"] = pangoLines;

    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(pango);
    g_object_unref(fontMap);
}
BENCHMARK(BM_TextLayoutVsPango)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
