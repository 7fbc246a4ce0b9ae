// The game's bars on the control test host, with an empty archive for the art (it stays loading,
// so its models exist). Update ticks are sent with exact seconds; Paint() renders without one.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Controls/UiCtlBarPriv.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModelInt.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

class UiCtlBarTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        Tick(16);   // a frame time for Paint()
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }
    // A 200 x 20 bar of the class at (100, 100), at curr of max.
    FrameId Bar(FrameProc proc, u32 curr, u32 max, u32 styles = 0) {
        const FrameId f = Place(FrameCreate(m_parent, styles, 0, proc, nullptr, nullptr), 100, 100, 200, 20);
        CtlProgressSetMax(f, max);
        CtlProgressSetCurrent(f, curr);
        return f;
    }
    // Renders without an update tick, so that fades and flashes move only by Update.
    static void Paint() {
        EventFrameRecord record = {};
        u32 ms = 0;
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_END, sizeof(ms), nullptr, &record};
        FrameUpdateHandler(&hdr, &ms);
    }
    static void Update(FrameId f, float seconds) {
        FrameMsgUpdateTick tick = {seconds, seconds};
        FrameForwardMsg(f, FRAME_MSG_UPDATE_TICK, &tick, nullptr);
    }
    static void Send(FrameId f, u32 msgId, uintptr_t value) {
        FrameSendMsg(f, msgId, reinterpret_cast<void *>(value), nullptr);
    }
    static std::vector<HGrModel> Models(FrameId f, u32 layer) {
        const HGrModel *models;
        const unsigned n = FrameGetLayerModels(f, layer, &models);
        return std::vector<HGrModel>(models, models + n);
    }
    static unsigned AlphaOf(HGrModel model) { return GrModelFromHandle(model)->m_submodel[0].color >> 24; }
    // The dump lines of one layer.
    static std::vector<std::string> Lines(FrameId f, u32 layer) {
        std::vector<std::string> out;
        for (const std::string &line : FrameTestDumpLines(f))
            if (line.rfind(std::to_string(layer) + " ", 0) == 0)
                out.push_back(line);
        return out;
    }
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// A frame whose paint runs g_paint.
std::function<void(FrameId, const FrameMsgPaint *)> g_paint;
int PainterProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_PAINT && g_paint)
        g_paint(hdr->frameId, static_cast<const FrameMsgPaint *>(data));
    return FrameDefProc(hdr, data, result);
}

struct Column {
    float x, u;
};

// The strip's vertex pairs: top (y1, v0) then bottom (y0, v1) at each column.
std::vector<Column> StripColumns(HGrModel model, const Rect2f &r) {
    const GrSubmodel &sub = GrModelFromHandle(model)->m_submodel[0];
    u32 count, fvf;
    const void *data;
    GrGeosetGetVertexInfo(sub.geosetId, &count, &data, &fvf);
    struct V {
        float x, y, z, u, v;
    };
    const V *v = static_cast<const V *>(data);
    std::vector<Column> out;
    for (u32 i = 0; i + 1 < count; i += 2) {
        EXPECT_EQ(v[i].x, v[i + 1].x);
        EXPECT_EQ(v[i].u, v[i + 1].u);
        EXPECT_EQ(std::vector<float>({v[i].y, v[i].v, v[i + 1].y, v[i + 1].v}),
                  std::vector<float>({r.y1, 0, r.y0, 1}));
        out.push_back({v[i].x, v[i].u});
    }
    return out;
}

// Values worked by hand from the art's caps: P = round(x0 + f (w - E)), Q = P + E (swapped when
// E < 0), the art from L = P - capStart to R = Q + artWidth - capEnd, clipped to the bar.
TEST_F(UiCtlBarTest, FillStripMatchesTheClosedForms) {
    const u32 white = 0xFFFFFFFF;
    HGrMaterial material = GrBuildSolidColorMaterial(&white);
    const UiCtlFillSource action = {material, 0, 0, 1, 1, 256, 16, 180, 186};
    const UiCtlFillSource stat = {material, 0, 0, 1, 1, 16, 16, 5, 4};
    const UiCtlFillSource fill = {material, 0, 0, 1, 1, 16, 16, 6, 5};
    const Rect2f bar = {0, 0, 200, 16}, narrow = {0, 0, 100, 10};
    const struct {
        const char *name;
        const UiCtlFillSource *source;
        Rect2f rect;
        u32 curr, max;
        std::vector<Column> columns;
    } cases[] = {
        // Empty: art column 180 at x0, the art's end at 76, then its last column to x1.
        {"action empty", &action, bar, 0, 100, {{0, 180 / 256.0f}, {76, 1}, {200, 1}}},
        {"action full", &action, bar, 100, 100, {{0, 0}, {14, 0}, {200, 1 - 70 / 256.0f}}},
        {"action half", &action, bar, 50, 100, {{0, 83 / 256.0f}, {173, 1}, {200, 1}}},
        {"curr above max", &action, bar, 250, 100, {{0, 0}, {14, 0}, {200, 1 - 70 / 256.0f}}},
        {"max 0", &action, bar, 5, 0, {{0, 180 / 256.0f}, {76, 1}, {200, 1}}},
        {"stat half", &stat, narrow, 50, 100, {{0, 0}, {45, 0}, {63, 1}, {100, 1}}},
        {"stat full", &stat, narrow, 100, 100, {{0, 0}, {95, 0}, {100, 3 / 16.0f}}},
        {"fill empty", &fill, narrow, 0, 10, {{0, 7 / 16.0f}, {11, 1}, {100, 1}}},
    };
    for (const auto &c : cases) {
        HGrModel model = UiCtlProgressBuildFillModel(c.source, c.rect, c.curr, c.max);
        const std::vector<Column> got = StripColumns(model, c.rect);
        ASSERT_EQ(got.size(), c.columns.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.columns[i].x) << c.name << " column " << i;
            EXPECT_FLOAT_EQ(got[i].u, c.columns[i].u) << c.name << " column " << i;
        }
        HandleClose(model);
    }
    HandleClose(material);
}

TEST_F(UiCtlBarTest, EaseAndItsEnds) {
    EXPECT_EQ(UiCtlEase(0.3f, 0.3f), 0.0f);
    EXPECT_EQ(UiCtlEase(0, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(UiCtlEase(0.15f, 0.3f), 0.5f);
    EXPECT_EQ(UiCtlEase(5, 0), 1.0f);
}

// Skin 1 to 2 fades the old fill out over 0.3 s on layer 5; 1 to 4 changes at once.
TEST_F(UiCtlBarTest, ActionSkinChangesFadeBetweenArtFillsOnly) {
    const FrameId f = Bar(UiCtlProgressActionProc, 50, 100);
    Send(f, UI_CTL_ACTION_MSG_SET_SKIN, 1);
    Paint();
    EXPECT_TRUE(Models(f, 5).empty());
    ASSERT_EQ(Models(f, 4).size(), 1u);
    Send(f, UI_CTL_ACTION_MSG_SET_SKIN, 2);
    Paint();
    ASSERT_EQ(Models(f, 5).size(), 1u);
    EXPECT_EQ(AlphaOf(Models(f, 5)[0]), 255u);
    Update(f, 0.15f);   // ease(0.15, 0.3) = 0.5
    EXPECT_EQ(AlphaOf(Models(f, 5)[0]), 128u);
    Update(f, 0.15f);
    Paint();
    EXPECT_TRUE(Models(f, 5).empty());
    Send(f, UI_CTL_ACTION_MSG_SET_SKIN, 4);
    Paint();
    EXPECT_TRUE(Models(f, 5).empty());
    // The plain fill: magenta to 50 %, purple after.
    EXPECT_EQ(Lines(f, 4), (std::vector<std::string>{"4 quad 104.00 102.00 200.00 118.00 255 color=0xffff00ff",
                                                    "4 quad 200.00 102.00 296.00 118.00 255 color=0xff800080"}));
    EXPECT_EXIT(Send(f, UI_CTL_ACTION_MSG_SET_SKIN, 5), testing::ExitedWithCode(1), "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
}

// The overlay rises to full at 0.2 s and falls back to nothing at 1.2 s, when it goes.
TEST_F(UiCtlBarTest, ActionFlashPeaksAtAFifthAndEndsAtOnePointTwo) {
    const FrameId f = Bar(UiCtlProgressActionProc, 50, 100);
    FrameSendMsg(f, UI_CTL_ACTION_MSG_FLASH_B, nullptr, nullptr);
    Paint();
    ASSERT_EQ(Lines(f, 9).size(), 1u);
    EXPECT_NE(Lines(f, 9)[0].find("file=0x032271"), std::string::npos);   // 205425
    const struct {
        float dt;
        unsigned alpha;
    } steps[] = {{0.1f, 128}, {0.1f, 255}, {0.5f, 128}, {0.4f, 7}};
    for (const auto &s : steps) {
        Update(f, s.dt);
        ASSERT_EQ(Models(f, 9).size(), 1u);
        EXPECT_NEAR(AlphaOf(Models(f, 9)[0]), s.alpha, 1);
    }
    Update(f, 0.1f);
    Paint();
    EXPECT_TRUE(Models(f, 9).empty());
}

// Fill selection by skin type and team colour, the limit mark, insets.
TEST_F(UiCtlBarTest, StatBarSelectsItsFillByTypeAndTeam) {
    auto materialOf = [](HGrModel model) { return GrModelFromHandle(model)->m_submodel[0].material; };
    const Rect2f rect = {0, 0, 10, 10};
    auto reference = [&](u32 fill) {
        HGrModel model = UiCtlProgressBuildFillModel(UiBarStatFill(fill), rect, 1, 2);
        auto *material = materialOf(model);
        HandleClose(model);
        return material;
    };
    const FrameId f = Bar(UiCtlProgressStatProc, 50, 100);
    const struct {
        u32 type, colorId;
        int fill;   // -1: the plain fill
    } cases[] = {{7, 8, 8}, {0, 8, 0}, {8, 8, 9}, {5, 3, 13}, {5, 0, 10}, {2, 3, -1}, {9, 8, -1}};
    for (const auto &c : cases) {
        Send(f, UI_CTL_STATBAR_MSG_SET_SKIN, c.type);
        Send(f, UI_CTL_STATBAR_MSG_SET_COLOR_ID, c.colorId);
        Paint();
        if (c.fill < 0) {
            EXPECT_EQ(Lines(f, 4), (std::vector<std::string>{"4 quad 102.00 102.00 200.00 118.00 255 color=0xffff00ff",
                                                            "4 quad 200.00 102.00 298.00 118.00 255 color=0xff800080"}))
                << c.type << "/" << c.colorId;
        } else {
            ASSERT_EQ(Models(f, 4).size(), 1u);
            EXPECT_EQ(materialOf(Models(f, 4)[0]), reference(u32(c.fill))) << c.type << "/" << c.colorId;
        }
    }
    // Limit mark 60 of 100: stat fill 7 to 60 % on layer 5.
    Send(f, UI_CTL_STATBAR_MSG_SET_LIMIT, 60);
    Paint();
    ASSERT_EQ(Models(f, 5).size(), 1u);
    EXPECT_EQ(materialOf(Models(f, 5)[0]), reference(7));
    EXPECT_EXIT(Send(f, UI_CTL_STATBAR_MSG_SET_SKIN, 10), testing::ExitedWithCode(1), "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_EXIT(Send(f, UI_CTL_STATBAR_MSG_SET_COLOR_ID, 9), testing::ExitedWithCode(1), "colorId <= COLOR_IDS");
}

// Between two art fills the old one fades out over 0.2 s; a dim bar changes at once and draws
// every model at alpha 60.
TEST_F(UiCtlBarTest, StatBarFadesBetweenArtFillsUnlessDim) {
    const FrameId f = Bar(UiCtlProgressStatProc, 50, 100);
    const FrameId dim = Bar(UiCtlProgressStatProc, 50, 100, UI_CTL_STATBAR_STYLE_DIM);
    for (FrameId bar : {f, dim})
        Send(bar, UI_CTL_STATBAR_MSG_SET_SKIN, 0);
    Paint();
    for (FrameId bar : {f, dim})
        Send(bar, UI_CTL_STATBAR_MSG_SET_SKIN, 1);
    Paint();
    ASSERT_EQ(Models(f, 5).size(), 1u);
    Update(f, 0.1f);
    EXPECT_EQ(AlphaOf(Models(f, 5)[0]), 128u);
    Update(f, 0.1f);
    Paint();
    EXPECT_TRUE(Models(f, 5).empty());
    EXPECT_TRUE(Models(dim, 5).empty());
    for (u32 layer : {4u, 6u})
        for (HGrModel model : Models(dim, layer))
            EXPECT_EQ(AlphaOf(model), 60u) << layer;
    EXPECT_EQ(AlphaOf(Models(f, 4).at(0)), 255u);
}

// Three right arrows 10 wide around a text 40 wide start at min(cx + 30, x1 - 40); left arrows
// end at max(cx - gap / 2, x0 + S); arrows that would leave the rect are dropped.
TEST_F(UiCtlBarTest, RateArrowsPlaceAroundTheText) {
    const FrameId f = Bar(UiCtlProgressStatProc, 50, 100);
    const struct {
        Rect2f rect;
        int arrows;
        float textWidth;
        std::vector<float> x0s;
    } cases[] = {
        {{0, 0, 200, 16}, 3, 40, {130, 140, 150}},
        {{0, 0, 100, 16}, 3, 40, {60, 70, 80}},
        {{0, 0, 200, 16}, -2, 0, {75, 65}},        // gap 3w: ends at 85
        {{0, 0, 60, 16}, -2, 40, {20, 10}},        // ends at x0 + S = 30
        {{0, 0, 30, 16}, 4, 0, {}},                // starts at x1 - 50 = -20 and leaves the rect
    };
    for (const auto &c : cases) {
        TArray<HGrModel> models;
        g_paint = [&](FrameId id, const FrameMsgPaint *paint) {
            if (paint->dirtyLayers & 0x100)
                UiCtlProgressDrawArrows(id, 8, c.rect, c.arrows, 16, c.textWidth, &models);
        };
        const FrameId host = Place(FrameCreate(m_parent, 0, 0, PainterProc, nullptr, nullptr), 0, 0, 300, 50);
        Tick(0);
        std::vector<float> x0s;
        for (const std::string &line : Lines(host, 8))
            x0s.push_back(std::stof(line.substr(line.find("image ") + 6)));
        EXPECT_EQ(x0s, c.x0s) << c.arrows << " in " << c.rect.x1;
        EXPECT_EQ(models.Count(), c.x0s.size());
        for (HGrModel model : models)
            HandleClose(model);
        FrameDestroy(host);
    }
    g_paint = nullptr;
    (void)f;
}

// Text 4 with the value, or text 5 with the magnitude of a negative one, the most negative
// included.
TEST_F(UiCtlBarTest, StatLabelShowsTheMagnitudeOfNegativeValues) {
    const FrameId f = Place(FrameCreate(m_parent, 0, 0, UiCtlStatProc, nullptr, nullptr), 0, 0, 200, 20);
    const struct {
        int value;
        unsigned textId;
        u32 param;
    } cases[] = {{-5, 5, 5}, {7, 4, 7}, {0, 4, 0}, {INT32_MIN, 5, 2147483648u}, {INT32_MAX, 4, 2147483647u}};
    for (const auto &c : cases) {
        Send(f, UI_CTL_STAT_MSG_SET_VALUE, uintptr_t(intptr_t(c.value)));
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(f, 1), &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncode(c.textId, TEXT_PARAM_NUM_1, c.param, 0)))
            << c.value;
    }
    EXPECT_EXIT(FrameSendMsg(f, UI_CTL_STAT_MSG_SET_NAME, nullptr, nullptr), testing::ExitedWithCode(1), "codedName");
}

// The spring after a flash follows (1 + wt) e^(-wt) with w = 2 / 0.5 at 60 frames a second; the
// foreground's red moves from white back to its colour.
TEST_F(UiCtlBarTest, MeterFlashSettlesWithACriticallyDampedSpring) {
    const FrameId f = Bar(UiCtlProgressMeterProc, 30, 100);
    const u32 color = 0xFF204080;
    FrameSendMsg(f, UI_CTL_METER_MSG_SET_COLOR, const_cast<u32 *>(&color), nullptr);
    Tick(0);
    ASSERT_EQ(Models(f, 1).size(), 1u);
    auto red = [&] { return (GrModelFromHandle(Models(f, 1)[0])->m_submodel[0].color >> 16) & 0xFF; };
    EXPECT_EQ(red(), 0x20u);
    FrameSendMsg(f, UI_CTL_METER_MSG_FLASH, nullptr, nullptr);
    EXPECT_EQ(red(), 0xFFu);
    const float dt = 1.0f / 60, omega = 4;
    for (int frame = 1; frame <= 60; ++frame) {
        Update(f, dt);
        const float t = frame * dt;
        const float expected = (1 + omega * t) * expf(-omega * t);
        const float c = 0x20 + (255 - 0x20) * expected;
        EXPECT_NEAR(float(red()), c, 0.5f + 223 * 1e-4f) << "frame " << frame;
    }
}

TEST_F(UiCtlBarTest, InsetsAndHeightsOfTheBars) {
    const float text = FrameGetTextHeight(m_parent);
    const struct {
        FrameProc proc;
        u32 styles;
        FrameInsets insets;
        float height;
    } cases[] = {
        {UiCtlProgressActionProc, 0, {4, 2, 4, 2}, text + 2},
        {UiCtlProgressFillProc, 0, {2, 2, 2, 2}, text + 2},
        {UiCtlProgressMeterProc, 0, {0, 0, 0, 0}, 3 * FrameGetPixelSize()},
        {UiCtlProgressStatProc, 0, {2, 2, 2, 2}, text + 2},
        {UiCtlProgressStatProc, UI_CTL_STATBAR_STYLE_WIDE_FRAME, {-1, -1, -1, -1}, text + 2},
        {UiCtlStatProc, 0, {0, 2, 0, 2}, -1},
        {UiCtlBulletProc, 0, {0, 0, 2, 0}, 10},
    };
    for (const auto &c : cases) {
        const FrameId f = FrameCreate(m_parent, c.styles, 0, c.proc, nullptr, nullptr);
        FrameInsets insets = {-1, -1, -1, -1};
        FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &insets);
        EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
                  std::vector<float>({c.insets.left, c.insets.bottom, c.insets.right, c.insets.top}));
        if (c.height >= 0) {
            Coord2f size = {};
            FrameMsgMeasure measure = {{150, 300}, &size};
            FrameForwardMsg(f, FRAME_MSG_MEASURE, &measure, nullptr);
            EXPECT_FLOAT_EQ(size.y, c.height);
        }
        FrameDestroy(f);
    }
    // The stat label's value sits on a panel whose bottom inset is 2 less.
    const FrameId stat = FrameCreate(m_parent, 0, 0, UiCtlStatProc, nullptr, nullptr);
    FrameInsets value = {};
    FrameForwardMsg(FrameGetChild(stat, 1), FRAME_MSG_GET_INSETS, nullptr, &value);
    EXPECT_EQ(std::vector<float>({value.left, value.bottom, value.right, value.top}), std::vector<float>({6, 2, 6, 4}));
    FrameDestroy(stat);
}

// Nothing for neither; otherwise one of three arts over the rect grown by 2.
TEST_F(UiCtlBarTest, HighlightArtByState) {
    const struct {
        bool selected, highlighted;
        const char *file;
    } cases[] = {{false, false, nullptr}, {false, true, "0x01df37"}, {true, false, "0x01df39"}, {true, true, "0x01df3b"}};
    for (const auto &c : cases) {
        g_paint = [&](FrameId id, const FrameMsgPaint *paint) {
            if (!(paint->dirtyLayers & 1))
                return;
            const Rect2f r = {10, 10, 50, 30};
            EXPECT_EQ(UiArtDrawHighlight(id, &r, 0, c.selected, c.highlighted, nullptr), c.file ? 1 : 0);
        };
        const FrameId f = Place(FrameCreate(m_parent, 0, 0, PainterProc, nullptr, nullptr), 0, 0, 100, 50);
        Tick(0);
        const std::vector<std::string> lines = Lines(f, 0);
        if (!c.file) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], std::string("0 nine 8.00 8.00 52.00 32.00 255 file=") + c.file +
                                    " missing texels=0,0,16,16 corners=5,5,5,5");
        }
        FrameDestroy(f);
    }
    g_paint = nullptr;
}

// A new colour fades in over 0.5 s from the one shown, also when it changes mid-fade.
TEST_F(UiCtlBarTest, FillBarColoursFadeFromTheShownBlend) {
    const FrameId f = Bar(UiCtlProgressFillProc, 50, 100);
    Paint();
    auto fillColor = [&] { return GrModelFromHandle(Models(f, 4).at(0))->m_submodel[0].color; };
    auto set = [&](u32 argb) { FrameSendMsg(f, UI_CTL_FILL_MSG_SET_FILL_COLOR, &argb, nullptr); };
    EXPECT_EQ(fillColor(), 0xFFFFFFFFu);
    set(0xFF000000);
    Update(f, 0.25f);
    EXPECT_EQ(fillColor(), 0xFF7F7F7Fu);   // halfway, truncated
    set(0xFFFFFFFF);
    Update(f, 0.25f);
    EXPECT_EQ(fillColor(), 0xFFBFBFBFu);
    Update(f, 0.25f);
    EXPECT_EQ(fillColor(), 0xFFFFFFFFu);
    EXPECT_EXIT(FrameSendMsg(f, UI_CTL_FILL_MSG_SET_BORDER_COLOR, nullptr, nullptr), testing::ExitedWithCode(1),
                "borderColor");
}

TEST_F(UiCtlBarTest, BulletShowsTheHollowImageForFalse) {
    const FrameId f = FrameCreate(m_parent, 0, 0, UiCtlBulletProc, nullptr, nullptr);
    EXPECT_EQ(CtlImageListGetIndex(f), 0u);
    Send(f, UI_CTL_BULLET_MSG_SET, 0);
    EXPECT_EQ(CtlImageListGetIndex(f), 1u);
    Send(f, UI_CTL_BULLET_MSG_SET, 1);
    EXPECT_EQ(CtlImageListGetIndex(f), 0u);
}

}  // namespace
