// The performance overlay on the null device: graphs made from the scripted core's data on their
// first sample, the layout of a 1024 x 768 frame, the rings, labels, toggles and graph selection,
// and the keys of the game window fed through the input layer.
#include <SDL.h>

#include "Base/Os/Input/OsInput.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

class Dx9PerfHudTest : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        OsInputResetForTest();
        m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
        m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768);
    }
    DxContext *Ctx() { return DdiContextGet(0); }
    DxPerfHud *Hud() { return Ctx()->perfHud; }
    DxPerfGraph *Graph(u32 id) { return id < Hud()->graphs.size() ? Hud()->graphs[id] : nullptr; }

    void AddGraph(u32 id, float minimum, float maximum, std::vector<std::u16string> toggles = {},
                  u32 on = 0) {
        CFakeGrCore::Graph &g = m_core.graphs[id];
        g.title = u"Frame Time (ms)";
        g.series = {u"cpu", u"gpu"};
        g.colors = {0xFFFF0000, 0xFF00FF00};
        g.range[0] = minimum;
        g.range[1] = maximum;
        g.toggleNames = toggles;
        g.toggles = on;
    }
    u32 Show(bool on) {
        CDdiBuffer b;
        b.U32(b.Add(DDI_CMD_ENABLE_PERF_HUD, DDI_PERF_HUD_BYTES), DDI_PERF_HUD_ON, on);
        return Run(b);
    }
    u32 Sample(u32 id, float a, float b2) {
        const float values[2] = {a, b2};
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_PERF_GRAPH_SAMPLE, DDI_GRAPH_BYTES);
        b.U32(at, DDI_GRAPH_ID, id);
        b.Addr(at, DDI_GRAPH_VALUES, values);
        return Run(b);
    }
    void Present() {
        CDdiBuffer b;
        b.Add(DDI_CMD_PRESENT, DDI_PRESENT_BYTES);
        ASSERT_EQ(Run(b), DDI_OK);
    }
    void Destroy(u32 id) {
        CDdiBuffer b;
        b.DestroyId(DDI_ID_PERF_GRAPH, id);
        ASSERT_EQ(Run(b), DDI_OK);
    }
    // The overlay's draws of the last present.
    std::vector<std::string> Draws() {
        std::vector<std::string> out;
        const std::string log = GfxNullLog();
        size_t from = log.rfind("Present");
        from = from == std::string::npos ? 0 : log.rfind("Present", from - 1);
        from = from == std::string::npos ? 0 : from;
        for (size_t at = log.find("DrawPrimitiveUP", from); at != std::string::npos;
             at = log.find("DrawPrimitiveUP", at + 1)) {
            const size_t end = log.find(" crc=", at);
            out.push_back(log.substr(at + 16, end - at - 16));
        }
        return out;
    }
    void Ready() {
        CreateWithDevice();
        ASSERT_EQ(Show(true), DDI_OK);
        ASSERT_TRUE(Hud());
    }
    void FeedKey(SDL_Scancode sc, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID((SDL_Window *)Ctx()->devSdlWindow);
        e.key.keysym.scancode = sc;
        OsInputFeedEvent(&e);
    }
    void Chord(SDL_Scancode modifier, SDL_Scancode key) {
        FeedKey(modifier, true);
        FeedKey(key, true);
        FeedKey(key, false);
        FeedKey(modifier, false);
    }
};

TEST_F(Dx9PerfHudTest, LaysOutA1024By768Frame) {
    Ready();
    AddGraph(1, 0, 100, {u"wire", u"bounds"}, 1);
    ASSERT_EQ(Sample(1, 50, 50), DDI_OK);
    DxPerfGraph *g = Graph(1);
    ASSERT_TRUE(g);
    EXPECT_NE(std::find(m_core.calls.begin(), m_core.calls.end(), "GrIdMarkDirty 6 1"),
              m_core.calls.end());
    // Before the first layout the rings have no points: that sample was dropped.
    EXPECT_TRUE(g->rings[0].empty());
    Present();

    EXPECT_EQ(g->layoutWidth, 1024u);
    EXPECT_EQ(g->plot[0], 4.0f);
    EXPECT_EQ(g->plot[1], 614.0f);
    EXPECT_EQ(g->plot[2], 836.0f);
    EXPECT_EQ(g->plot[3], 154.0f);
    ASSERT_EQ(g->rings[0].size(), 416u);
    EXPECT_EQ(g->rings[1].front().x, 4.0f);
    EXPECT_EQ(g->rings[1].back().x, 834.0f);
    EXPECT_EQ(g->rings[1].back().y, 614.0f);
    EXPECT_EQ(g->rings[1].back().color, 0xFF00FF00u);

    // The top value label sits on the plot's top edge, the next on the first grid line.
    EXPECT_EQ(g->axisQuads[0].x, 837.0f);
    EXPECT_EQ(g->axisQuads[0].y, 146.0f);
    EXPECT_EQ(g->axisQuads[0].v, 9 * 16.0f / 256);
    EXPECT_EQ(g->axisQuads[6].y, 192.0f);
    // Legend names from x 902, titles one pixel in from the plot, the legend and the toggles.
    EXPECT_EQ(g->nameQuads[6].x, 902.0f);
    EXPECT_EQ(g->nameQuads[6].y, 170.0f);
    EXPECT_EQ(g->nameQuads[6].color, 0xFF00FF00u);
    ASSERT_EQ(g->titleQuads.size(), 18u);
    EXPECT_EQ(g->titleQuads[0].x, 5.0f);
    EXPECT_EQ(g->titleQuads[0].y, 138.0f);
    EXPECT_EQ(g->titleQuads[6].x, 901.0f);
    EXPECT_EQ(g->titleQuads[12].x, 901.0f);
    EXPECT_EQ(g->titleQuads[12].y, 190.0f);  // toggle box top 206: legend bottom 186 + 20
    // Toggle 0 is on (white label), toggle 1 off.
    ASSERT_EQ(g->toggleQuads.size(), 12u);
    EXPECT_EQ(g->toggleQuads[0].x, 920.0f);
    EXPECT_EQ(g->toggleQuads[0].y, 208.0f);
    EXPECT_EQ(g->toggleQuads[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(g->toggleQuads[6].y, 228.0f);
    EXPECT_EQ(g->toggleQuads[6].color, DX_PERF_TOGGLE_OFF_COLOR);

    // Outline, nine grid lines, legend, toggle box, two check boxes and one check mark.
    const std::vector<std::string> expected = {
        "2 31 stride=20", "3 415 stride=20", "3 415 stride=20", "4 20 stride=28",
        "4 6 stride=28",  "4 4 stride=28",   "4 4 stride=28",
    };
    EXPECT_EQ(Draws(), expected) << GfxNullLog();
}

TEST_F(Dx9PerfHudTest, LabelTextsOfRanges) {
    struct Case {
        float minimum, maximum;
        const char *first, *top;
    } cases[] = {{0, 100, "10", "100"}, {0, 1, "0.10", "1.00"}, {0, 25, "2.50", "25.00"}};
    for (const Case &k : cases) {
        char text[16];
        DxPerfAxisLabel(k.minimum, k.maximum, 1, text);
        EXPECT_STREQ(text, k.first);
        DxPerfAxisLabel(k.minimum, k.maximum, 10, text);
        EXPECT_STREQ(text, k.top);
    }
}

TEST_F(Dx9PerfHudTest, TextTexturesCarryCoverageInAlphaOnWhite) {
    Ready();
    AddGraph(1, 0, 100);
    Sample(1, 0, 0);
    Present();
    IGfxTexture *axis = Graph(1)->axisTexture;
    ASSERT_TRUE(axis);
    GfxSurfaceDesc desc = {};
    axis->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, DX_PERF_AXIS_TEX_HEIGHT);
    EXPECT_EQ(desc.Format, (u32)GFX_FMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, (u32)GFX_POOL_MANAGED);
    GfxLockedRect locked = {};
    ASSERT_EQ(axis->LockRect(0, &locked, nullptr, GFX_LOCK_READONLY), GFX_OK);
    unsigned covered[16] = {}, notWhite = 0;
    for (u32 y = 0; y < desc.Height; ++y)
        for (u32 x = 0; x < 128; ++x) {
            const u32 texel = ((const u32 *)((const u8 *)locked.pBits + y * locked.Pitch))[x];
            notWhite += (texel & 0xFFFFFF) != 0xFFFFFF;
            covered[y / 16] += (texel >> 24) != 0;
        }
    axis->UnlockRect(0);
    EXPECT_EQ(notWhite, 0u);
    for (unsigned row = 0; row < 16; ++row)
        EXPECT_EQ(covered[row] != 0, row < 10) << row;
}

TEST_F(Dx9PerfHudTest, SamplesClampAndSweepTheRing) {
    Ready();
    AddGraph(1, 0, 100);
    AddGraph(2, 5, 5);  // an empty range
    Sample(1, 0, 0);
    Sample(2, 0, 0);
    Present();
    DxPerfGraph *g = Graph(1);
    Sample(1, -5, 105);
    EXPECT_EQ(g->rings[0][0].y, 614.0f);
    EXPECT_EQ(g->rings[1][0].y, 154.0f);
    Sample(1, 25, 50);
    EXPECT_EQ(g->rings[0][1].y, 499.0f);
    EXPECT_EQ(g->rings[1][1].y, 384.0f);
    for (u32 i = 2; i < 416; ++i)
        Sample(1, 100, 100);
    EXPECT_EQ(g->cursor, 0u);
    Sample(1, 100, 0);
    EXPECT_EQ(g->rings[0][0].y, 154.0f);
    EXPECT_EQ(g->cursor, 1u);

    // With no range every value lies on the bottom edge.
    DxPerfGraph *flat = Graph(2);
    IDxPerfGraphLayout(flat, Ctx()->device, 1024, 768);
    const float values[2] = {5, 1e9f};
    IDxPerfGraphAddSample(flat, values);
    EXPECT_EQ(flat->rings[0][0].y, 614.0f);
    EXPECT_EQ(flat->rings[1][0].y, 614.0f);
}

TEST_F(Dx9PerfHudTest, ResizingRebuildsTheRings) {
    Ready();
    AddGraph(1, 0, 100);
    Sample(1, 0, 0);
    Present();
    DxPerfGraph *g = Graph(1);
    const float top[2] = {100, 100};
    for (int i = 0; i < 300; ++i)
        IDxPerfGraphAddSample(g, top);

    // Shrinking: flat rings of the new length, and the cursor past it restarts at the left.
    IDxPerfGraphLayout(g, Ctx()->device, 600, 400);
    ASSERT_EQ(g->rings[0].size(), 204u);
    EXPECT_EQ(g->rings[0][0].y, 320.0f);
    EXPECT_EQ(g->cursor, 300u);
    IDxPerfGraphAddSample(g, top);
    EXPECT_EQ(g->rings[0][0].y, 80.0f);
    EXPECT_EQ(g->cursor, 1u);
    // Growing keeps the cursor.
    IDxPerfGraphLayout(g, Ctx()->device, 1024, 768);
    EXPECT_EQ(g->rings[0].size(), 416u);
    EXPECT_EQ(g->cursor, 1u);
    // Too narrow for a plot: no ring, and samples are ignored.
    for (u32 width : {195u, 150u, 1u}) {
        IDxPerfGraphLayout(g, Ctx()->device, width, 768);
        EXPECT_TRUE(g->rings[0].empty()) << width;
        IDxPerfGraphAddSample(g, top);
        EXPECT_EQ(g->cursor, 1u);
    }
    IDxPerfGraphLayout(g, Ctx()->device, 196, 768);
    EXPECT_EQ(g->rings[0].size(), 2u);
}

TEST_F(Dx9PerfHudTest, ToggleKeysFlipBitsAndReportThem) {
    Ready();
    AddGraph(1, 0, 100, {u"a", u"b"}, 0x1);
    Sample(1, 0, 0);
    Present();
    struct Case {
        char ch;
        u32 toggles;
    } cases[] = {
        {'w', 0x0},          // 'w' to 'z' wrap onto bits 0 to 3
        {'0', 0x1},          // Alt+'w' then Alt+'0': toggle 0 as it was
        {'a', 0x401},        // bit 10
        {'v', 0x80000401},   // bit 31, beyond the toggle count
        {'A', 0x80000401},   // not a toggle key
        {'!', 0x80000401},
    };
    for (const Case &k : cases) {
        IDxPerfHudOnChar(Hud(), k.ch);
        EXPECT_EQ(Graph(1)->toggles, k.toggles) << k.ch;
        EXPECT_EQ(m_core.graphs[1].toggles, k.toggles) << k.ch;
    }
    EXPECT_TRUE(Graph(1)->togglesChanged);
    Present();
    EXPECT_FALSE(Graph(1)->togglesChanged);
    EXPECT_EQ(Graph(1)->toggleQuads[0].color, 0xFFFFFFFFu);
}

TEST_F(Dx9PerfHudTest, TabSelectsGraphsAndDestroyingTheCurrentMovesOn) {
    Ready();
    // Tab with no graph keeps current 0 and draws nothing.
    IDxPerfHudCycle(Hud(), FALSE);
    EXPECT_EQ(Hud()->current, 0u);
    Present();
    EXPECT_TRUE(Draws().empty());

    AddGraph(1, 0, 100);
    AddGraph(3, 0, 100);
    Sample(1, 0, 0);
    Sample(3, 0, 0);
    Sample(2, 0, 0);  // no data for id 2: nothing made
    EXPECT_FALSE(Graph(2));
    Present();
    EXPECT_EQ(Hud()->current, 1u);
    IDxPerfHudCycle(Hud(), TRUE);
    EXPECT_EQ(Hud()->current, 3u);
    IDxPerfHudCycle(Hud(), TRUE);
    EXPECT_EQ(Hud()->current, 1u);
    IDxPerfHudCycle(Hud(), FALSE);
    EXPECT_EQ(Hud()->current, 3u);
    IDxPerfHudCycle(Hud(), FALSE);
    EXPECT_EQ(Hud()->current, 1u);

    Destroy(1);
    EXPECT_EQ(Hud()->current, 3u);
    // The only graph gone: current stays on its empty slot and nothing is drawn.
    Destroy(3);
    EXPECT_EQ(Hud()->current, 3u);
    Present();
    EXPECT_TRUE(Draws().empty());
    Destroy(7);  // beyond the table
    Sample(3, 0, 0);
    Present();
    EXPECT_FALSE(Draws().empty());
}

TEST_F(Dx9PerfHudTest, HiddenOverlayKeepsSamplingAndDrawsNothing) {
    CreateWithDevice();
    AddGraph(1, 0, 100);
    // Without an overlay a sample asks nothing.
    EXPECT_EQ(Sample(1, 0, 0), DDI_OK);
    EXPECT_EQ(std::count(m_core.calls.begin(), m_core.calls.end(), "GrIdMarkDirty 6 1"), 0);
    ASSERT_EQ(Show(true), DDI_OK);
    Sample(1, 0, 0);
    Present();
    ASSERT_EQ(Show(false), DDI_OK);
    Sample(1, 100, 100);
    EXPECT_EQ(Graph(1)->cursor, 1u);
    Present();
    EXPECT_TRUE(Draws().empty());
    // A graph without toggles has no toggle box and no third title.
    ASSERT_EQ(Show(true), DDI_OK);
    Present();
    EXPECT_EQ(Graph(1)->titleQuads.size(), 12u);
    EXPECT_EQ(Draws().size(), 6u);
}

TEST_F(Dx9PerfHudTest, GameWindowKeys) {
    Ready();
    AddGraph(1, 0, 100, {u"a"});
    AddGraph(3, 0, 100);
    Sample(1, 0, 0);
    Sample(3, 0, 0);
    Present();
    Chord(SDL_SCANCODE_LALT, SDL_SCANCODE_W);
    EXPECT_EQ(Graph(1)->toggles, 1u);
    FeedKey(SDL_SCANCODE_TAB, true);
    FeedKey(SDL_SCANCODE_TAB, false);
    EXPECT_EQ(Hud()->current, 3u);
    Chord(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_TAB);
    EXPECT_EQ(Hud()->current, 1u);
}

}  // namespace
