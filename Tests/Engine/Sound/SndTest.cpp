#include <gtest/gtest.h>

#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Tests/PropFixture.h"

namespace {

class SndTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
    }
    void TearDown() override {
        SndResetForTest();
        TimeResetModeForTest();
        PropContextTest::TearDown();
    }
};

}  // namespace

TEST_F(SndTest, SoundsPlayUntilStoppedOrTheirDurationEnds) {
    const Coord3f at{1, 2, 3};
    HSound held = SndPlay3d(u"a.wav", 0x811, &at, 50);
    SndSetDurationForTest(100);
    HSound timed = SndPlay(u"b.wav", 3);
    ASSERT_TRUE(held && timed);
    EXPECT_TRUE(SndSetPosition(timed, &at));
    TimeAdvanceContextClock(100);
    EXPECT_FALSE(SndSetPosition(timed, &at));
    EXPECT_TRUE(SndSetPosition(held, &at));
    SndStop(held, 500);
    EXPECT_FALSE(SndSetPosition(held, &at));
    SndSetFailForTest(TRUE);
    EXPECT_EQ(SndPlay(u"c.wav", 0), nullptr);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{
                                "SndPlay3d(a.wav, 0x811, 1 2 3, 50)", "SndPlay(b.wav, 0x3)",
                                "SndSetPosition(1 2 3)", "SndSetPosition(1 2 3)",
                                "SndSetPosition(1 2 3)", "SndStop(500)", "SndSetPosition(1 2 3)",
                                "SndPlay(c.wav, 0)"}));
    HandleClose(held);
    HandleClose(timed);
    SndUpdate();
}
