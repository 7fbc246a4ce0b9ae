// The markup text's parse and measure of a 418-character paragraph with bold, colour and
// underline spans, 300 units wide, against Pango parsing the same spans as its own markup and
// laying them out 300 pixels wide; and the selectable text's number-aware comparison against
// glibc's strverscmp on 100,000 generated names (for speed only: the orders differ by design).
// Both timed alternately in one run: microseconds (or nanoseconds) and the ratio.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>
#include <string.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Bench/FrameBenchHost.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// 418 characters of text in both markups.
const char kMarkup[] =
    "The caravan left the <b>northern gate</b> before the bells, carrying salt, lamp oil and letters for "
    "the villages along the river. Its guards watched the ridge where the <c=#FF4040>old watchtower</c> stood, "
    "for travellers had spoken of lights there after dusk. By noon the road bent west into the "
    "marsh, and the carts slowed in the mud while the drivers argued about the <u>shorter ford</u>. The "
    "eldest said only that the water was rising too fast.";
// The same sentences as kMarkup; only the colour tag is spelled in Pango's way, so both sides wrap
// the same text.
const char kPangoMarkup[] =
    "The caravan left the <b>northern gate</b> before the bells, carrying salt, lamp oil and letters for "
    "the villages along the river. Its guards watched the ridge where the <span foreground=\"#FF4040\">old "
    "watchtower</span> stood, for travellers had spoken of lights there after dusk. By noon the road bent west "
    "into the marsh, and the carts slowed in the mud while the drivers argued about the <u>shorter ford</u>. The "
    "eldest said only that the water was rising too fast.";

// Reaches MeasureText through its untyped param and tells it which frame to measure with.
struct Measure {
    FrameId frame;
};

// The callback CtlTextMl::Markup is given to measure text. charCount works both ways: on entry it
// is the length of text offered, on return the count that FrameMeasureText stored in chars. The
// bounds and the offset are written straight into the caller's variables through params.
void MeasureText(const CtlTextMlStyle *style, const Rect2f *rect, Coord2f *offset, Rect2f *bounds, u32 *charCount,
                 const char16_t *text, void *param) {
    u32 chars = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CURSOR, bounds,
                              &chars, nullptr, offset};
    // FrameMeasureText takes a place for the size, but nothing here reads it; the caller gets its
    // result from bounds, offset and charCount.
    Coord2f size;
    FrameMeasureText(&size, static_cast<Measure *>(param)->frame, text, int(*charCount), rect, 0, style->textStyle,
                     style->textFlags, &params);
    *charCount = chars;
}

void BM_MarkupVsPango(benchmark::State &state) {
    static FrameBenchHost host;
    FrameTextStyleSet(0, 0, 0, 0xFFFFFFFF, nullptr);  // the built-in font at 14 pixels
    Measure measure = {FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr)};
    // Widens byte by byte, which is right only while the markup is plain ASCII. The - 1 leaves out
    // the terminating zero of the array.
    const std::u16string text(kMarkup, kMarkup + sizeof(kMarkup) - 1);
    CtlTextMlStyle base;
    CtlTextMlDefaultStyle(&base);

    // The font map, context, font and layout are made once outside the loop, so Pango is timed on
    // parsing, setting the text and laying it out, not on finding its font.
    PangoFontMap *fontMap = pango_ft2_font_map_new();
    PangoContext *pango = pango_font_map_create_context(fontMap);
    PangoLayout *layout = pango_layout_new(pango);
    PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans 14px");
    pango_layout_set_font_description(layout, font);
    // Pango takes the width in its own units, 1024 to a pixel: 300 pixels are 307,200 units.
    pango_layout_set_width(layout, 300 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);

    // As wide as Pango's layout, and so tall that the height does not limit this paragraph.
    const Rect2f rect = {0, 0, 300, 100000};
    Clock::duration ours{}, peer{};
    Rect2f bounds = {};
    PangoRectangle logical = {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CtlTextMl::Markup(&base, FrameGetTextHeight(measure.frame), &rect, &bounds, text.c_str(), nullptr, 0, nullptr,
                          MeasureText, &measure);
        const auto t1 = Clock::now();
        // Each parse allocates a new attribute list and a new plain string. Both are released
        // before the second clock reading, so their cost belongs to Pango's time. The layout
        // copies the text and holds its own reference to the attributes, so releasing them here
        // leaves it intact.
        PangoAttrList *attrs = nullptr;
        char *plain = nullptr;
        pango_parse_markup(kPangoMarkup, -1, 0, &attrs, &plain, nullptr, nullptr);
        // Setting the text and the attributes discards the lines Pango had worked out, so asking
        // for the extents does a full layout in each iteration instead of returning a stored
        // answer.
        pango_layout_set_text(layout, plain, -1);
        pango_layout_set_attributes(layout, attrs);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        pango_attr_list_unref(attrs);
        g_free(plain);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(bounds);
        benchmark::DoNotOptimize(logical);
        ours += t1 - t0;
        peer += t2 - t1;
    }
    const double n = double(state.iterations());
    const double oursUs = std::chrono::duration<double, std::micro>(ours).count() / n;
    const double peerUs = std::chrono::duration<double, std::micro>(peer).count() / n;
    state.counters["markup_us"] = oursUs;
    state.counters["pango_us"] = peerUs;
    state.counters["markup_over_pango"] = oursUs / peerUs;
    // The heights come from the last iteration and are no timings: they show whether the two sides
    // broke the paragraph into a similar number of lines, without which the ratio would say
    // little.
    state.counters["markup_height"] = bounds.y1 - bounds.y0;
    state.counters["pango_height"] = logical.height;

    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(pango);
    g_object_unref(fontMap);
    FrameDestroy(measure.frame);
}
BENCHMARK(BM_MarkupVsPango)->Unit(benchmark::kMicrosecond);

// Builds one set of names in two encodings, then lets each function compare the same neighbouring
// pairs in the same order.
void BM_CompareVsStrverscmp(benchmark::State &state) {
    // A fixed seed, so repeated runs of one build compare the same names.
    std::mt19937 rng(59);
    const char *stems[] = {"item", "Guild Hall ", "x0", "map-", "note"};
    std::vector<std::string> narrow;
    std::vector<std::u16string> wide;
    for (int i = 0; i < 100000; ++i) {
        // Gives names such as "map-4711" and, about half the time, a second number as in
        // "map-4711-part12", so the comparisons meet digit runs both at the end and in the middle.
        std::string s = stems[rng() % 5] + std::to_string(rng() % 5000);
        if (rng() % 2)
            s += "-part" + std::to_string(rng() % 40);
        narrow.push_back(s);
        // Same index and same characters as in narrow; widening each char is enough because the
        // stems, digits and suffix are ASCII.
        wide.emplace_back(s.begin(), s.end());
    }
    Clock::duration ours{}, peer{};
    // Collects the results so that the compiler cannot drop the comparison loops; the value itself
    // means nothing.
    long sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Starts at 1 because each step looks back one name: 100,000 names give 99,999
        // comparisons.
        for (size_t i = 1; i < wide.size(); ++i)
            sink += CtlTextSelectableCompare(wide[i - 1].c_str(), wide[i].c_str());
        const auto t1 = Clock::now();
        // strverscmp promises only the sign of its result, so it is reduced to 0 or 1 before it is
        // added.
        for (size_t i = 1; i < narrow.size(); ++i)
            sink += strverscmp(narrow[i - 1].c_str(), narrow[i].c_str()) > 0;
        const auto t2 = Clock::now();
        ours += t1 - t0;
        peer += t2 - t1;
    }
    benchmark::DoNotOptimize(sink);
    // Counts single comparisons, passes times 99,999, so the counters are nanoseconds per pair,
    // while the library's own column shows milliseconds per pass.
    const double n = double(state.iterations()) * double(wide.size() - 1);
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / n;
    const double peerNs = std::chrono::duration<double, std::nano>(peer).count() / n;
    state.counters["compare_ns"] = oursNs;
    state.counters["strverscmp_ns"] = peerNs;
    state.counters["compare_over_strverscmp"] = oursNs / peerNs;
}
BENCHMARK(BM_CompareVsStrverscmp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
