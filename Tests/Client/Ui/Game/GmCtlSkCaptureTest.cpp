// The skill capture effect on the recording device: its geometry, its colour and the three quads' transforms at
// 0.05, 0.5 and 1 of the run against the closed forms of GmCtlSkCaptureModel.py, its end by
// itself after three seconds of rendered time (two at once running side by side under one child
// code), a frame without a size yet, and the model on its content layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Client/Ui/Game/GmCtlSkCapture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Tests/FrameTestHost.h"

namespace GmCtlSkCaptureTestNs {

// Expected values of one quad at one moment. GmCtlSkCaptureQuad must give scale and angle within
// 1e-6, and the laid-out model's transform k must give m, row by row, within 2e-3.
struct QuadCase {
    float scale, angle;
    float m[3][4];
};
// One icon size at one fraction of the run. The transforms are checked per size, while scale and
// angle are asked for by progress alone.
struct Case {
    float width, height, progress;
    u32 color;
    QuadCase quads[3];
};
const Case kCases[] = {
#include "Tests/Client/Ui/Game/GmCtlSkCaptureCases.inc"
};

// Every capture here uses this one code, so two on the same icon are siblings that only their
// frame ids tell apart.
constexpr u32 kChildCode = 2;

class GmCtlSkCaptureTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        m_icon = Place(Make(), 100, 100, 56, 56);
    }
    FrameId Capture(FrameId icon) {
        const FrameId id = FrameCreate(icon, FRAME_STYLE_FILL_PARENT, kChildCode, GmCtlSkCaptureProc, nullptr, nullptr);
        EXPECT_TRUE(id);
        return id;
    }
    static GmCtlSkCaptureInfo Info(FrameId id) {
        // Zeroed first because EXPECT_TRUE does not stop the test: after a failed query the caller
        // compares zeros, not indeterminate values.
        GmCtlSkCaptureInfo info = {};
        EXPECT_TRUE(GmCtlSkCaptureGetInfo(id, &info));
        return info;
    }
    // Advances one effect by hand, without a Tick, so a test chooses the exact rendered time and
    // other effects stand still.
    static void Render(FrameId id, float seconds) { FrameForwardMsg(id, FRAME_MSG_RENDER_DONE, &seconds, nullptr); }

    FrameId m_icon = 0;
};

TEST(GmCtlSkCaptureFormTest, OpacityAndQuadsFollowTheRun) {
    // Opacity ramps over the first and last tenth of the run: 0.05 / 0.1 and (1 - 0.95) / 0.1 both
    // give 0.5. Beyond the end, as at 2, it stays 0 and does not go negative.
    const struct {
        float p, opacity;
    } fades[] = {{0, 0}, {0.05f, 0.5f}, {0.1f, 1}, {0.5f, 1}, {0.9f, 1}, {0.95f, 0.5f}, {1, 0}, {2, 0}};
    for (const auto &f : fades)
        EXPECT_NEAR(GmCtlSkCaptureOpacity(f.p), f.opacity, 1e-5) << f.p;
    for (const Case &c : kCases)
        for (unsigned k = 0; k < 3; ++k) {
            float scale, angle;
            GmCtlSkCaptureQuad(k, c.progress, &scale, &angle);
            EXPECT_NEAR(scale, c.quads[k].scale, 1e-6) << c.progress << " quad " << k;
            EXPECT_NEAR(angle, c.quads[k].angle, 1e-6) << c.progress << " quad " << k;
        }
}

TEST_F(GmCtlSkCaptureTest, ColourAndTransformsMatchTheModel) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.progress);
        const FrameId icon = Place(Make(), 10, 10, c.width, c.height);
        const FrameId capture = Capture(icon);
        Tick(0);  // lays the effect out over its icon
        // The layout tick may already have counted some render time, so only the remainder is fed
        // below. At progress 0.05 the target is 0.05 * 3 = 0.15 s, and the assertion keeps that
        // remainder from being negative.
        const float start = Info(capture).elapsed;
        ASSERT_LE(start, c.progress * GM_CTL_SK_CAPTURE_SECONDS);
        Render(capture, c.progress * GM_CTL_SK_CAPTURE_SECONDS - start);
        const GmCtlSkCaptureInfo info = Info(capture);
        EXPECT_EQ(info.color, c.color);
        CIGrModel *model = GrModelFromHandle(info.model);
        for (unsigned k = 0; k < 3; ++k) {
            const GrMatrix *m = IGrModelGetTransformMatrix(model, k);
            ASSERT_TRUE(m);
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned col = 0; col < 4; ++col)
                    EXPECT_NEAR(m->m[r][col], c.quads[k].m[r][col], 2e-3) << "quad " << k << " [" << r << "][" << col << "]";
        }
        FrameDestroy(icon);
    }
}

TEST_F(GmCtlSkCaptureTest, ThreeQuadsOfTheirOwnGroupAndTextureWindow) {
    const FrameId capture = Capture(m_icon);
    CIGrGeoset *geo = GrGeosetFromIdObject(IGrModelGetGeometry(GrModelFromHandle(Info(capture).model), 0));
    ASSERT_TRUE(geo);
    EXPECT_EQ(GrGeosetGetGroupCount(geo), 3u);
    u32 vertexCount = 0, fvf = 0, indexCount = 0, indexVertices = 0;
    const void *vertices = nullptr;
    const u16 *indices = nullptr;
    GrGeosetGetVertexInfo(GrGeosetGetId(geo), &vertexCount, &vertices, &fvf);
    GrGeosetGetIndexInfo(GrGeosetGetId(geo), &indexCount, &indices, &indexVertices);
    // These assertions must come before the vertices are read: the format justifies the cast to
    // Vertex, and the counts (3 * 4 and 3 * 6) bound the indexing below.
    ASSERT_EQ(fvf, u32(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0));
    ASSERT_EQ(vertexCount, 12u);
    ASSERT_EQ(indexCount, 18u);
    // Mirrors the asserted format field by field: position, group, then one texture coordinate
    // pair, 24 bytes without padding.
    struct Vertex {
        float x, y, z;
        u32 group;
        float u, v;
    };
    const auto *v = static_cast<const Vertex *>(vertices);
    // (u0, v0, u1, v1) of each quad; corners (-1, 1), (1, 1), (1, -1), (-1, -1) take
    // (u0, v1), (u1, v1), (u1, v0), (u0, v0).
    const float windows[3][4] = {{-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                 {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                 {0.390625f, 0.375f, 1.015625f, 1.0f}};
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    // Indices into a window's four numbers for each corner. Corner 0 takes {0, 3}, that is u0 and
    // v1, which for quad 2 is (0.390625, 1.0).
    const int uvOf[4][2] = {{0, 3}, {2, 3}, {2, 1}, {0, 1}};
    const u16 triangles[6] = {0, 2, 1, 0, 3, 2};
    for (u32 k = 0; k < 3; ++k) {
        for (u32 i = 0; i < 4; ++i) {
            const Vertex &q = v[4 * k + i];
            EXPECT_EQ(q.x, corners[i][0]) << k << " " << i;
            EXPECT_EQ(q.y, corners[i][1]) << k << " " << i;
            EXPECT_EQ(q.z, 0.0f);
            EXPECT_EQ(q.group, k);
            // Exact comparison works because the window bounds are binary fractions, such as
            // -1/128 and 65/64, which a float holds without rounding.
            EXPECT_EQ(q.u, windows[k][uvOf[i][0]]) << k << " " << i;
            EXPECT_EQ(q.v, windows[k][uvOf[i][1]]) << k << " " << i;
        }
        // Indices count from the start of the whole vertex array, so quad 1 has 4, 6, 5, 4, 7, 6.
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(indices[6 * k + i], 4 * k + triangles[i]);
    }
}

TEST_F(GmCtlSkCaptureTest, EndsItselfAfterThreeSecondsAndTwoRunSideBySide) {
    const FrameId first = Capture(m_icon);
    Render(first, 1.5f);
    const FrameId second = Capture(m_icon);
    EXPECT_NE(first, second);
    // 1.5 + 3 * 0.5 is exactly 3 in floats, so this lands on the boundary itself. The effect ends
    // only once its time is past that, which the extra 0.001 s below brings about.
    for (int i = 0; i < 3; ++i)
        Render(first, 0.5f);
    // Three seconds exactly: the last frame shows, fully faded.
    EXPECT_TRUE(FrameIsValid(first));
    EXPECT_EQ(Info(first).color, 0u);
    Render(first, 0.001f);
    EXPECT_FALSE(FrameIsValid(first));
    GmCtlSkCaptureInfo gone;
    EXPECT_FALSE(GmCtlSkCaptureGetInfo(first, &gone));
    ASSERT_TRUE(FrameIsValid(second));
    // With the first gone, the shared code must now find the survivor, which received none of the
    // first's forwarded time.
    EXPECT_EQ(FrameGetChild(m_icon, kChildCode), second);

    // Driven by the frame loop alone, at the loop's own (capped) render times.
    int ticks = 0;
    // The limit of 1000 turns an effect that never ends into a failed expectation instead of a
    // hang.
    while (FrameIsValid(second) && ticks < 1000) {
        Tick(100);
        ++ticks;
    }
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_GE(ticks, 3);
    EXPECT_LT(ticks, 1000);
    EXPECT_EQ(FrameGetChild(m_icon, kChildCode), 0u);
}

TEST_F(GmCtlSkCaptureTest, AFrameWithoutSizeShowsNothingAndDoesNotFail) {
    const FrameId bare = Make();
    // Neither the parent nor the effect is given a size, and no Tick runs before the render
    // message, so elapsed time must advance without any layout.
    const FrameId capture = FrameCreate(bare, 0, kChildCode, GmCtlSkCaptureProc, nullptr, nullptr);
    Render(capture, 0.5f);
    const GmCtlSkCaptureInfo info = Info(capture);
    EXPECT_NEAR(info.elapsed, 0.5f, 1e-6);
    EXPECT_EQ(info.color, 0xFFFFFFFFu);
    // Brings the time to 5.5 s in a single step, so an unsized effect must also end itself when it
    // overshoots.
    Render(capture, 5);
    EXPECT_FALSE(FrameIsValid(capture));
}

TEST_F(GmCtlSkCaptureTest, PaintsItsModelOnContentLayerFourAndIgnoresTheMouse) {
    const FrameId capture = Capture(m_icon);
    Tick(16);
    // Content layer 4, the model over the whole icon.
    EXPECT_EQ(FrameTestDumpLines(capture), std::vector<std::string>{"4 model 100.00 100.00 156.00 156.00 255"});
    // The centre of the icon, which spans 100 to 156 on both axes, so the pointer is inside the
    // effect's rectangle.
    MoveTo(128, 128);
    Tick(16);
    EXPECT_NE(FrameGetMouseOver(), capture);
}

}  // namespace GmCtlSkCaptureTestNs
