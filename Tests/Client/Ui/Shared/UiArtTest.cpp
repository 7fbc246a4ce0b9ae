// The shared art painters and procedures on the control test host, with an empty archive for the
// art (it stays loading, so its models exist). Geometry is read back as the recording device
// reads it, through the geoset callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModelInt.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// A frame whose paint runs s_paint.
std::function<void(FrameId, const FrameMsgPaint *)> s_paint;
int ArtPainterProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_PAINT && s_paint)
        s_paint(hdr->frameId, static_cast<const FrameMsgPaint *>(data));
    return FrameDefProc(hdr, data, result);
}

struct Geometry {
    u32 fvf = 0;
    std::vector<float> vertices;   // the floats of every vertex in turn
    std::vector<u16> indices;
};

Geometry ReadGeoset(u32 geosetId) {
    Geometry out;
    u32 count = 0, indexCount = 0, limit = 0;
    const void *data = nullptr;
    const u16 *indices = nullptr;
    GrGeosetGetVertexInfo(geosetId, &count, &data, &out.fvf);
    GrGeosetGetIndexInfo(geosetId, &indexCount, &indices, &limit);
    const float *f = static_cast<const float *>(data);
    out.vertices.assign(f, f + count * GrFvfGetVertexSize(out.fvf) / sizeof(float));
    out.indices.assign(indices, indices + indexCount);
    return out;
}

Geometry ReadModel(HGrModel model) {
    return ReadGeoset(GrModelFromHandle(model)->m_submodel[0].geosetId);
}

class UiArtTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        Tick(16);
    }
    void TearDown() override {
        s_paint = nullptr;
        FrameShutdown();  // lets go of the art before its archive
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }
    static std::vector<HGrModel> Models(FrameId f, u32 layer) {
        const HGrModel *models;
        const unsigned n = FrameGetLayerModels(f, layer, &models);
        return std::vector<HGrModel>(models, models + n);
    }
    static std::vector<std::string> Lines(FrameId f, u32 layer) {
        std::vector<std::string> out;
        for (const std::string &line : FrameTestDumpLines(f))
            if (line.rfind(std::to_string(layer) + " ", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The smallest texture u and v of the frame's one background model: which cell of the art it
    // shows.
    static Coord2f MinUv(FrameId f) {
        const std::vector<HGrModel> models = Models(f, 0);
        EXPECT_EQ(models.size(), 1u);
        if (models.empty())
            return {-1, -1};
        const Geometry g = ReadModel(models[0]);
        Coord2f uv = {2, 2};
        for (size_t i = 3; i + 1 < g.vertices.size(); i += 5) {
            uv.x = std::min(uv.x, g.vertices[i]);
            uv.y = std::min(uv.y, g.vertices[i + 1]);
        }
        return uv;
    }
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// The band under the top edge of frames of several widths: four columns of two vertices, the
// caps meeting in the middle below 768 units (u up to width / 768).
TEST_F(UiArtTest, LoadScreenBandGeometry) {
    const float height = 300;
    const struct {
        float width;
        float x1, x2, u1;
    } cases[] = {
        {600, 300, 300, 0.78125f},
        {1024, 384, 640, 0.75f},
        {768, 384, 384, 0.75f},
        {767, 384, 384, 383.5f / 384},   // cap 383.5 snapped up to the pixel
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        s_paint = [&](FrameId id, const FrameMsgPaint *paint) {
            if (paint->dirtyLayers & 1) {
                const float size[2] = {paint->clientWidth, paint->clientHeight};
                UiArtDrawLoadScreen(id, size, 0);
            }
        };
        const FrameId f = Place(FrameCreate(0, 0, 9, ArtPainterProc, nullptr, nullptr), 0, 0, c.width, height);
        Tick(0);
        const std::vector<HGrModel> models = Models(f, 0);
        ASSERT_EQ(models.size(), 1u);
        const Geometry g = ReadModel(models[0]);
        EXPECT_EQ(g.fvf, 0x101u);
        ASSERT_EQ(g.vertices.size(), 8u * 5);
        ASSERT_EQ(g.indices.size(), 18u);
        // Each vertex as (x, y, u, v), sorted: the columns left to right, the bottom row first.
        std::vector<std::vector<float>> got;
        for (unsigned i = 0; i < 8; ++i) {
            const float *v = &g.vertices[i * 5];
            EXPECT_EQ(v[2], 0);
            got.push_back({v[0], v[1], v[3], v[4]});
        }
        std::sort(got.begin(), got.end());
        const float xs[4] = {0, c.x1, c.x2, c.width}, us[4] = {1.0f / 1024, c.u1, c.u1, 0};
        std::vector<std::vector<float>> want;
        for (unsigned col = 0; col < 4; ++col) {
            want.push_back({xs[col], height - 128, us[col], 255.0f / 256});
            want.push_back({xs[col], height, us[col], 1.0f / 256});
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // The triangles cover the band once: their areas add up to it.
        float area = 0;
        for (unsigned t = 0; t < 18; t += 3) {
            const float *a = &g.vertices[g.indices[t] * 5], *b = &g.vertices[g.indices[t + 1] * 5],
                        *d = &g.vertices[g.indices[t + 2] * 5];
            area += std::abs((b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1])) / 2;
        }
        EXPECT_FLOAT_EQ(area, c.width * 128);
        FrameDestroy(f);
    }
}

// Position then count texture sets; the first set's origin at the top-left corner, the format
// (2^count) x 256 - 255.
TEST_F(UiArtTest, QuadGeosetCarriesEverySet) {
    const float size[2] = {40, 20};
    const float uvSizes[3][2] = {{1, 1}, {0.5f, 0.25f}, {2, 4}};
    const float uvOrigins[3][2] = {{0, 0}, {0.25f, 0.5f}, {-1, 3}};
    for (unsigned count : {1u, 2u, 3u}) {
        SCOPED_TRACE(count);
        HGrGeoset geoset = UiArtCreateQuadGeoset(size, count, uvSizes, uvOrigins);
        ASSERT_NE(geoset, nullptr);
        const Geometry g = ReadGeoset(GrGeosetGetId(GrGeosetFromHandle(geoset)));
        EXPECT_EQ(g.fvf, (1u << count) * 256 - 255);
        EXPECT_EQ(g.indices, (std::vector<u16>{0, 1, 2, 1, 3, 2}));
        const unsigned stride = 3 + 2 * count;
        ASSERT_EQ(g.vertices.size(), 4 * stride);
        const float corners[4][2] = {{0, 20}, {40, 20}, {0, 0}, {40, 0}};
        for (unsigned i = 0; i < 4; ++i) {
            std::vector<float> want = {corners[i][0], corners[i][1], 0};
            for (unsigned set = 0; set < count; ++set) {
                want.push_back(uvOrigins[set][0] + (corners[i][0] > 0 ? uvSizes[set][0] : 0));
                want.push_back(uvOrigins[set][1] + (corners[i][1] > 0 ? 0 : uvSizes[set][1]));
            }
            EXPECT_EQ(std::vector<float>(g.vertices.begin() + i * stride, g.vertices.begin() + (i + 1) * stride), want)
                << "vertex " << i;
        }
        HandleClose(geoset);
    }
}

TEST_F(UiArtTest, BarCoversTheWidthSixtyFourHigh) {
    s_paint = [](FrameId id, const FrameMsgPaint *paint) {
        if (paint->dirtyLayers & 1) {
            const float size[2] = {paint->clientWidth, paint->clientHeight};
            UiArtPaintBar(id, size, 0);
        }
    };
    const FrameId f = Place(FrameCreate(m_parent, 0, 0, ArtPainterProc, nullptr, nullptr), 100, 100, 300, 90);
    Tick(0);
    const std::vector<std::string> lines = Lines(f, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" file=")), "0 art 100.00 100.00 400.00 164.00 255");
    EXPECT_NE(lines[0].find("file=0x02824a missing texels=0,0,256,64"), std::string::npos) << lines[0];
}

// The window buttons' image pairs by style, the second of each while pushed.
TEST_F(UiArtTest, WindowButtonImageByStyleAndPush) {
    const struct {
        u32 styles;
        u32 released, pushed;
    } cases[] = {{0x20000, 0, 1}, {0x1020000, 2, 3}, {0x820000, 4, 5}};
    for (const auto &c : cases) {
        EXPECT_EQ(UiArtWindowButtonImage(c.styles, false), c.released) << std::hex << c.styles;
        EXPECT_EQ(UiArtWindowButtonImage(c.styles, true), c.pushed) << std::hex << c.styles;
    }
}

// On the push button: a press paints the next cell of the art (21 texels to the right) and the
// click reaches the parent.
TEST_F(UiArtTest, WindowButtonRepaintsPushedAndClicks) {
    const FrameId f = Place(FrameCreate(m_parent, 0x820000, 5, UiArtWindowButtonProc, nullptr, nullptr), 10, 10, 21, 21);
    Tick(0);
    const float released = MinUv(f).x;
    Press(20, 20);
    Tick(0);
    EXPECT_TRUE(CtlBtnIsPushed(f));
    EXPECT_NEAR(MinUv(f).x - released, 21.0f / 128, 1e-5);
    bool clicked = false;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        clicked |= hdr->msgId == FRAME_MSG_NOTIFY &&
                   static_cast<const FrameMsgNotify *>(data)->notifyId == CTL_BTN_NOTIFY_CLICK;
        return 0;
    };
    Release(20, 20);
    Tick(0);
    FrameTestReact() = nullptr;
    EXPECT_TRUE(clicked);
}

TEST_F(UiArtTest, PanelInsetsArtAndNoHit) {
    const FrameId f = Place(FrameCreate(m_parent, 0, 0, UiArtPanelProc, nullptr, nullptr), 100, 100, 200, 100);
    Tick(0);
    FrameInsets insets = {};
    FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
              std::vector<float>({8, 10, 16, 14}));
    const std::vector<std::string> lines = Lines(f, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("file=0x028255"), std::string::npos) << lines[0];
    const Coord2f inside = {150, 150};
    EXPECT_EQ(FrameHitTest(f, &inside), FRAME_HIT_NONE);
}

// Image 2 disabled, 1 under the mouse, else 0: two 32 x 16 cells in the art's first row, the
// third below the first.
TEST_F(UiArtTest, ToggleButtonImageByState) {
    const FrameId f = Place(FrameCreate(m_parent, 0, 0, UiArtToggleButtonProc, nullptr, nullptr), 100, 100, 32, 16);
    Tick(0);
    const Coord2f normal = MinUv(f);
    MoveTo(110, 110);
    Tick(0);
    EXPECT_NEAR(MinUv(f).x - normal.x, 0.5f, 1e-5);
    EXPECT_NEAR(MinUv(f).y, normal.y, 1e-5);
    FrameEnable(f, false);
    Tick(0);
    EXPECT_NEAR(MinUv(f).x, normal.x, 1e-5);
    EXPECT_NEAR(std::abs(MinUv(f).y - normal.y), 0.5f, 1e-5);
    Coord2f size = {};
    FrameMsgMeasure measure = {{500, 500}, &size};
    FrameForwardMsg(f, FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(std::vector<float>({size.x, size.y}), std::vector<float>({32, 16}));
}

TEST_F(UiArtTest, BulletLeftOfTheTopLeftCorner) {
    const FrameId f = Place(FrameCreate(m_parent, 0, 0, UiArtBulletProc, nullptr, nullptr), 100, 100, 200, 40);
    Tick(0);
    const std::vector<std::string> lines = Lines(f, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" file=")), "0 art 84.00 128.00 100.00 144.00 255");
    EXPECT_NE(lines[0].find("file=0x02ef92"), std::string::npos) << lines[0];
}

}  // namespace
