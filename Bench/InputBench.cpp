// Input and window text against plain alternatives, in one run:
// - 100 fed SDL events pumped through the adapter, the raw queue and the event layer, against
//   posting the same 100 event records straight into a queue (ratio = pumped / posted);
// - DrawText of a 60-character line into a window's back buffer, against rendering the same
//   glyphs with FreeType alone (ratio = DrawText / FreeType).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>

#include <chrono>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Event/EvtQueue.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Window/OsWindow.h"
#include "Client/Main/ProgramModules.h"

using Clock = std::chrono::steady_clock;

static double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Takes what the queue holds and steps over each record without using it, then ends the reader.
// Both timed halves finish with it, so each side pays for reading and the queue is emptied before
// the next half.
static void Drain(EventQueue *queue) {
    EventQueueReader reader;
    EventQueueTake(queue, &reader);
    u32 id, bytes;
    BOOL source;
    while (EventQueueReaderNext(&reader, &id, &bytes, &source)) {
    }
    EventQueueReaderEnd(&reader);
}

static void BM_PumpedAgainstPosted(benchmark::State &state) {
    SDL_Event events[100];
    for (int i = 0; i < 100; ++i) {
        events[i] = {};
        // Events come in pairs, a press then a release of one key: 0 and 1 are A, 2 and 3 are B,
        // and after 26 pairs the letters start again.
        events[i].type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
        events[i].key.keysym.scancode = (SDL_Scancode)(SDL_SCANCODE_A + (i / 2) % 26);
    }
    EventQueue queue;
    double pumped = 0, posted = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const SDL_Event &e : events)
            OsInputFeedEvent(&e);
        EventPumpOsInput(&queue);
        Drain(&queue);
        auto t1 = Clock::now();
        for (int i = 0; i < 100; ++i) {
            EventKeyPayload p = {(u32)(65 + (i / 2) % 26), i % 2 ? OS_KEY_REPEAT : 0u, 0};
            EventQueuePost(&queue, i % 2 ? EVENT_KEY_UP : EVENT_KEY_DOWN, sizeof(p), &p, 0, nullptr,
                           EVENT_QUEUE_OWN_SOURCE);
        }
        Drain(&queue);
        auto t2 = Clock::now();
        pumped += Seconds(t0, t1);
        posted += Seconds(t1, t2);
    }
    // Microseconds per batch of 100 events, not per event.
    state.counters["pumped_us"] = pumped / (double)state.iterations() * 1e6;
    state.counters["posted_us"] = posted / (double)state.iterations() * 1e6;
    state.counters["ratio"] = pumped / posted;
}
BENCHMARK(BM_PumpedAgainstPosted);

static const char kLine[] = "The quick brown fox jumps over the lazy dog, again and again";
static_assert(sizeof(kLine) - 1 == 60);

class CBenchWindow : public COsWindow {
public:
    CBenchWindow() : COsWindow("Bench", 600, 40, TRUE) { font = CreateFont(-13, FALSE, FALSE); }
    void OnPaint(void *, unsigned) override {
        static const unsigned char kBlack[3] = {0, 0, 0};
        OsRect rect = {0, 0, 600, 40};
        // The clock runs inside OnPaint, so the window's other repaint work stays out of the
        // figure.
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            DrawText(font, kBlack, &rect, 0, kLine, nullptr);
        // Replaced, not added to, on each paint, so the caller has to read it after every Redraw.
        seconds = Seconds(t0, Clock::now());
    }
    unsigned font;
    // With rounds at 0, a paint before the first measurement draws no text.
    int rounds = 0;
    double seconds = 0;
};

static void BM_DrawTextAgainstFreeType(benchmark::State &state) {
    // Set before the window exists because SDL reads it when video starts; the final 0 keeps a
    // driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    CBenchWindow window;
    if (!window.GetWindow()) {
        state.SkipWithError("no window");
        return;
    }
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face);
    FT_Set_Pixel_Sizes(face, 0, 13);
    double drawn = 0, plain = 0;
    unsigned checksum = 0;
    for (auto _ : state) {
        window.rounds = 10;
        window.Redraw();
        drawn += window.seconds;
        auto t0 = Clock::now();
        // FT_Load_Char with FT_LOAD_RENDER loads and rasterises the glyph on each call, 600 times
        // per iteration. Adding up the rows gives the results a use.
        for (int r = 0; r < 10; ++r)
            for (const char *p = kLine; *p; ++p)
                if (FT_Load_Char(face, (FT_ULong)(unsigned char)*p, FT_LOAD_RENDER) == 0)
                    checksum += face->glyph->bitmap.rows;
        plain += Seconds(t0, Clock::now());
    }
    benchmark::DoNotOptimize(checksum);
    // The extra division by 10 undoes the ten rounds, giving the time for one line.
    state.counters["drawtext_us"] = drawn / (double)state.iterations() / 10 * 1e6;
    state.counters["freetype_us"] = plain / (double)state.iterations() / 10 * 1e6;
    state.counters["ratio"] = drawn / plain;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_DrawTextAgainstFreeType);

// Written out instead of BENCHMARK_MAIN so that the modules are registered before the first
// benchmark and SDL is shut down after the last.
int main(int argc, char **argv) {
    ProgramRegisterModules();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    SDL_Quit();
    return 0;
}
