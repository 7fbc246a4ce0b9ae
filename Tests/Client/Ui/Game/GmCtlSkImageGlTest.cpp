// The skill image's recharge sweep on the OpenGL device (Mesa's software rasteriser through SDL's
// off-screen driver): a 64 x 64 icon in the middle of the 128 x 128 window at 0, 0.2 and 0.5 of a
// 10-s recharge (fans of 15, 12 and 9 vertices), against golden images in Tests/Data/Gfx. The
// icon's art is not in the test's archive, so the sweep's shade is drawn over the window's
// background. Without GL here the test skips with the reason.
#include <gtest/gtest.h>

#include "Client/Composite/CompositeApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Tests/FrameGlHost.h"

namespace GmCtlSkImageGlTest {

class GmCtlSkImageGl : public FrameGlHost {
protected:
    void SetUp() override {
        // The host's teardown empties the model cache: the controlled player's composite that a
        // game test of this program may have left must not outlive its models.
        CompositeSetControlledPlayer(nullptr);
        FrameGlHost::SetUp();
    }
};

TEST_F(GmCtlSkImageGl, TheSweepAtThreeMomentsMatchesItsImages) {
    const FrameId image = FrameCreate(0, 0, 1, GmCtlSkImageProc, nullptr, nullptr);
    // UI units per pixel: the window's UI is larger than its pixels.
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const float unit = screen.x / kSize;
    const Coord2f pos = {32 * unit, 32 * unit}, size = {64 * unit, 64 * unit};
    FrameSetRectAnchored(image, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    const struct {
        const char *golden;
        float done;
    } moments[] = {{"SkillSweep0", 0}, {"SkillSweep2", 0.2f}, {"SkillSweep5", 0.5f}};
    for (const auto &m : moments) {
        float recharge[2] = {10 * (1 - m.done), 10};
        FrameSendMsg(image, SKILL_IMAGE_MSG_RECHARGE, recharge, nullptr);
        const std::vector<u32> pixels = Tick(0);
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        EXPECT_TRUE(GfxGoldenCompare(m.golden, pixels, kSize, kSize, m_glVersion)) << m.golden;
    }
}

}  // namespace GmCtlSkImageGlTest
