// The store's backdrop drawn by the frame system on the OpenGL device (Mesa's software rasteriser
// through SDL's off-screen driver) against golden images: a 128 x 128 window filled by a frame that
// runs the backdrop as the store frame does, with the store's content archive. State 4 after 5 s
// (model 0 at full weight over the state's blue, the panel from the top) and state 9 (model 1 over
// its brown, the panel 105 units lower). Without GL here the test skips with the reason.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client/Ui/Store/StoreBackdrop.h"
#include "Tests/Client/Ui/Store/StoreContentArchive.h"
#include "Tests/FrameGlHost.h"

namespace StoreBackdropGlTest {

// The store frame's share of the backdrop: it draws it, moves it and rebuilds its panel.
StoreBackdrop s_backdrop;
unsigned s_state;

int BackdropHostProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
        break;
    case FRAME_MSG_RENDER:
        StoreBackdropRender(&s_backdrop, hdr->frameId, static_cast<const FrameMsgRender *>(data));
        break;
    case FRAME_MSG_UPDATE_TICK:
        StoreBackdropAdvance(&s_backdrop, static_cast<const FrameMsgUpdateTick *>(data)->smoothed);
        break;
    case FRAME_MSG_PAINT:
        StoreBackdropPaint(&s_backdrop, s_state, static_cast<const FrameMsgPaint *>(data));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, data, result);
}

class StoreBackdropGl : public FrameGlHost {
protected:
    void SetUp() override {
        FrameGlHost::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(StoreContentArchiveBytes().empty());
        m_archive.Open(m_dir, Context());
        StoreBackdropInit(&s_backdrop);
        StoreBackdropCreateModels(&s_backdrop);
        m_backdrop = true;
    }
    void TearDown() override {
        if (m_backdrop) {
            FrameShutdown();
            StoreBackdropRelease(&s_backdrop);
        }
        m_archive.Close();
        FrameGlHost::TearDown();
    }
    // The store in a state for five seconds of 50 ms frames; the last frame.
    std::vector<u32> Show(unsigned state) {
        s_state = state;
        const FrameId host =
            FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_CLIP_CHILDREN, 1, BackdropHostProc, nullptr, nullptr);
        StoreUpdateBackdrop(&s_backdrop, state, STORE_CATEGORY_NONE);
        FrameInvalidateContent(host);
        std::vector<u32> image;
        for (int i = 0; i < 100; ++i)
            image = Tick(50);
        return image;
    }

    CStoreContentArchive m_archive;
    bool m_backdrop = false;
};

TEST_F(StoreBackdropGl, StoreStateAfterFiveSecondsMatchesItsImage) {
    const std::vector<u32> image = Show(4);
    ASSERT_EQ(image.size(), size_t(kSize) * kSize);
    EXPECT_TRUE(GfxGoldenCompare("StoreBackdropState4", image, kSize, kSize, m_glVersion));
}

TEST_F(StoreBackdropGl, AccountStateHasThePanelLowerAndMatchesItsImage) {
    const std::vector<u32> image = Show(9);
    ASSERT_EQ(image.size(), size_t(kSize) * kSize);
    EXPECT_TRUE(GfxGoldenCompare("StoreBackdropState9", image, kSize, kSize, m_glVersion));
}

}  // namespace StoreBackdropGlTest
