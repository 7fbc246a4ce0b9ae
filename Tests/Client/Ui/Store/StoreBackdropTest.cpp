// The store's backdrop: targets by state and category with the music they set, the springs against
// the exact critically damped motion, the clear colour, and the panel's place on the screen as the
// recording device draws it.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client/Ui/Store/StoreBackdrop.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Client/Ui/Store/StoreContentArchive.h"
#include "Tests/FrameTestHost.h"

namespace StoreBackdropTest {

std::string Music(u32 parameter) {
    return "SndSetMusicMode(4, " + std::to_string(int(parameter)) + ")";
}

TEST(StoreBackdropGetTarget, CategoriesOverrideEveryStateButTheStartPage) {
    struct Case {
        unsigned state;
        u32 category;
        unsigned model;
        u8 r, g, b;
        u32 music;  // 0: none set
    };
    const Case cases[] = {
        // No category, or one outside the table: the state's row, the music kept.
        {0, STORE_CATEGORY_NONE, 0, 4, 16, 97, 0}, {1, STORE_CATEGORY_NONE, 4, 95, 66, 22, 0},
        {4, STORE_CATEGORY_NONE, 0, 0, 51, 153, 0}, {7, STORE_CATEGORY_NONE, 2, 60, 25, 39, 0},
        {9, STORE_CATEGORY_NONE, 1, 95, 66, 22, 0}, {10, STORE_CATEGORY_NONE, 4, 37, 75, 43, 0},
        {5, 18, 0, 37, 75, 43, 0}, {5, 30, 0, 37, 75, 43, 0}, {5, 37, 0, 37, 75, 43, 0},
        {5, 42, 0, 37, 75, 43, 0}, {5, 49, 0, 37, 75, 43, 0},
        // Each row at its edges.
        {5, 0, 0, 4, 16, 97, 0xA916DEDA}, {5, 6, 0, 4, 16, 97, 0xA916DEDA}, {5, 27, 0, 4, 16, 97, 0xA916DEDA},
        {5, 31, 0, 4, 16, 97, 0xA916DEDA}, {5, 36, 0, 4, 16, 97, 0xA916DEDA}, {5, 43, 0, 4, 16, 97, 0xA916DEDA},
        {5, 48, 0, 4, 16, 97, 0xA916DEDA}, {3, 7, 1, 95, 66, 22, 0x41BDBC26}, {3, 13, 1, 95, 66, 22, 0x41BDBC26},
        {3, 28, 1, 95, 66, 22, 0x41BDBC26}, {10, 14, 3, 113, 63, 106, 0x6838B489},
        {10, 15, 3, 113, 63, 106, 0x6838B489}, {10, 29, 3, 113, 63, 106, 0x6838B489},
        {0, 16, 2, 60, 25, 39, 0xF1145736}, {0, 17, 2, 60, 25, 39, 0xF1145736},
        // The start page ignores the category.
        {8, 7, 0, 77, 37, 26, 0}, {8, 16, 0, 77, 37, 26, 0}, {8, STORE_CATEGORY_NONE, 0, 77, 37, 26, 0},
    };
    for (const Case &c : cases) {
        const StoreBackdropTarget t = StoreBackdropGetTarget(c.state, c.category);
        EXPECT_EQ(t.model, c.model) << c.state << " " << c.category;
        EXPECT_EQ((std::vector<int>{t.rgb[0], t.rgb[1], t.rgb[2]}), (std::vector<int>{c.r, c.g, c.b}))
            << c.state << " " << c.category;
        EXPECT_EQ(t.setsMusic, c.music != 0) << c.state << " " << c.category;
        if (c.music) {
            EXPECT_EQ(t.music, int(c.music));
        }
    }
}

TEST(StoreBackdropPanelOffset, NoneOnTheStartAndPromotionPagesLowerInTheStorePages) {
    const float expected[STORE_BACKDROP_STATES] = {0, 0, 0, 0, 0, 0, 0, -1, -1, 105, 105};
    for (unsigned state = 0; state < STORE_BACKDROP_STATES; ++state)
        EXPECT_EQ(StoreBackdropPanelOffset(state), expected[state]) << state;
}

class StoreBackdropFixture : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        ASSERT_FALSE(StoreContentArchiveBytes().empty());
        m_archive.Open(m_dir, Context());
        ModelSetSyncTextureLoad(TRUE);
        SndResetForTest();
        SndTakeLog();
        StoreBackdropInit(&m_backdrop);
    }
    void TearDown() override {
        StoreBackdropRelease(&m_backdrop);
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        SndResetForTest();
        m_archive.Close();
        FrameTestHost::TearDown();
    }
    CTestDir m_dir;
    CStoreContentArchive m_archive;
    StoreBackdrop m_backdrop;
};

TEST_F(StoreBackdropFixture, UpdateSetsTheTargetsAndOnlyACategoryRowSetsTheMusic) {
    StoreUpdateBackdrop(&m_backdrop, 3, 16);
    EXPECT_EQ(SndTakeLog(), std::vector<std::string>{Music(0xF1145736)});
    EXPECT_EQ(m_backdrop.colour.target[0], 60);
    EXPECT_EQ(m_backdrop.colour.target[1], 25);
    EXPECT_EQ(m_backdrop.colour.target[2], 39);
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
        EXPECT_EQ(m_backdrop.weights[i].target, i == 2 ? 1.0f : 0.0f) << i;

    // Entering the start page after the override: its own row, the music left as it is.
    StoreUpdateBackdrop(&m_backdrop, 8, 16);
    EXPECT_EQ(SndTakeLog(), std::vector<std::string>{});
    EXPECT_EQ(m_backdrop.colour.target[0], 77);
    EXPECT_EQ(m_backdrop.colour.target[1], 37);
    EXPECT_EQ(m_backdrop.colour.target[2], 26);
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
        EXPECT_EQ(m_backdrop.weights[i].target, i == 0 ? 1.0f : 0.0f) << i;
    StoreUpdateBackdrop(&m_backdrop, 9, STORE_CATEGORY_NONE);
    EXPECT_EQ(SndTakeLog(), std::vector<std::string>{});
    StoreUpdateBackdrop(&m_backdrop, 9, 29);
    EXPECT_EQ(SndTakeLog(), std::vector<std::string>{Music(0x6838B489)});

    // Closing the store sets its default music.
    StoreBackdropRelease(&m_backdrop);
    EXPECT_EQ(SndTakeLog(), std::vector<std::string>{Music(0xF1145736)});
}

TEST_F(StoreBackdropFixture, SpringsFollowTheExactCriticallyDampedMotion) {
    // From rest at 0 towards T: x(t) = T (1 - (1 + w t) e^(-w t)), w = 2 / smooth time; the
    // colour's smooth time is 1 s, the weights' 0.25 s. Uneven steps, as frames come; each step's
    // cubic stand-in for the exponential keeps within a few thousandths of the exact motion.
    StoreUpdateBackdrop(&m_backdrop, 4, STORE_CATEGORY_NONE);
    const float steps[] = {0.016f, 0.033f, 0.016f, 0.1f, 0.016f, 0.05f};
    double t = 0;
    for (int i = 0; i < 120; ++i) {
        const float dt = steps[i % 6];
        StoreBackdropAdvance(&m_backdrop, dt);
        t += dt;
        const auto exact = [t](double target, double smooth) {
            const double w = 2 / smooth;
            return target * (1 - (1 + w * t) * exp(-w * t));
        };
        EXPECT_NEAR(m_backdrop.colour.current[1], exact(51, 1.0), 0.02) << t;
        EXPECT_NEAR(m_backdrop.colour.current[2], exact(153, 1.0), 0.06) << t;
        EXPECT_NEAR(m_backdrop.weights[0].current, exact(1, 0.25), 0.01) << t;
        EXPECT_EQ(m_backdrop.weights[1].current, 0.0f);
    }
}

TEST_F(StoreBackdropFixture, RenderClearsWithTheColourAndPutsThePanelOnTheFrame) {
    Tick(16);
    const FrameId frame = Make(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_CLIP_CHILDREN);
    Tick(16);
    Rect2f client;
    FrameGetClientRect(frame, &client);
    ASSERT_GT(client.y1 - client.y0, 200);
    StoreBackdropCreateModels(&m_backdrop);
    StoreUpdateBackdrop(&m_backdrop, 4, STORE_CATEGORY_NONE);
    for (int i = 0; i < 300; ++i)
        StoreBackdropAdvance(&m_backdrop, 1.0f / 60);

    const float height = client.y1 - client.y0;
    for (unsigned state : {4u, 9u, 8u}) {
        FrameMsgPaint paint = {};
        paint.dirtyLayers = 1;
        paint.clientWidth = client.x1 - client.x0;
        paint.clientHeight = height;
        StoreBackdropPaint(&m_backdrop, state, &paint);
        EXPECT_EQ(m_backdrop.panel != nullptr, state != 8) << state;

        DdiRecordClearLog();
        DdiRecordSetLogging(TRUE);
        const FrameMsgRender render = {0.016f, {0, 0, 1, 1}};
        StoreBackdropRender(&m_backdrop, frame, &render);
        GrDeviceFlush(nullptr);
        DdiRecordSetLogging(FALSE);

        const auto clears = DdiRecordFind(DDI_CMD_CLEAR);
        ASSERT_FALSE(clears.empty());
        u32 flags, colour;
        memcpy(&flags, clears[0].data() + DDI_CLEAR_FLAGS, 4);
        memcpy(&colour, clears[0].data() + DDI_CLEAR_COLOR, 4);
        EXPECT_EQ(flags, 3u);
        // After 5 s the colour spring is within a unit of (0, 51, 153); components truncate.
        EXPECT_EQ(colour & 0xFFFF0000u, 0xFF000000u);
        EXPECT_NEAR(double((colour >> 8) & 0xFF), 51, 1);
        EXPECT_NEAR(double(colour & 0xFF), 153, 1);

        // Each model draws at its weight x 0.4 (model 0 at 1, the others at 0), then the panel.
        const std::vector<DdiRecordDraw> &draws = DdiRecordGetDraws();
        ASSERT_EQ(draws.size(), STORE_BACKDROP_MODELS + (state == 8 ? 0 : 1)) << state;
        for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
            EXPECT_NEAR(double(draws[i].color >> 24), i == 0 ? 102 : 0, 1) << i;
        if (state == 8)
            continue;
        // The panel's corners in normalised device coordinates: the frame's width, from its bottom
        // to its top, or 105 units below it in state 9.
        const DdiRecordDraw &panel = draws.back();
        ASSERT_EQ(panel.clip.size(), 16u) << state;
        std::vector<float> ndc;
        for (size_t v = 0; v < 4; ++v)
            for (size_t c = 0; c < 3; ++c)
                ndc.push_back(panel.clip[v * 4 + c] / panel.clip[v * 4 + 3]);
        const float top = 1 - 2 * StoreBackdropPanelOffset(state) / height;
        const float expected[4][2] = {{-1, -1}, {-1, top}, {1, -1}, {1, top}};
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_NEAR(ndc[v * 3], expected[v][0], 1e-3) << state << " " << v;
            EXPECT_NEAR(ndc[v * 3 + 1], expected[v][1], 1e-3) << state << " " << v;
            // Behind the models, inside the far plane.
            EXPECT_GT(ndc[v * 3 + 2], 0.99f) << state;
            EXPECT_LT(ndc[v * 3 + 2], 1.0f) << state;
        }
    }
}

}  // namespace StoreBackdropTest
