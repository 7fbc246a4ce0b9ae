// The shell's stand-in windows: a stand-in that fills the screen over the HUD takes none of the
// clicks meant for what lies under it.
#include <gtest/gtest.h>

#include "Client/Ui/UiSeam.h"
#include "Tests/FrameTestHost.h"

namespace UiSeamTest {

int StandInProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"StandIn", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

class UiSeamTest : public FrameTestHost {};

TEST_F(UiSeamTest, AFullScreenStandInLeavesTheMouseToWhatIsUnder) {
    const FrameId button = Place(Make(0, 0, 1), 100, 100, 50, 50);
    const FrameId standIn = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, StandInProc, nullptr, nullptr);
    Tick(16);
    EXPECT_EQ(FrameGetMouseFlags(standIn), 0u);
    const Coord2f p = {125, 125};
    int code = 0;
    EXPECT_EQ(FrameMouseHitTest(&p, FRAME_MOUSE_LEFT, &code), button);
}

}  // namespace UiSeamTest
