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
    SndDetach(timed);
    SndSetFailForTest(TRUE);
    EXPECT_EQ(SndPlay(u"c.wav", 0), nullptr);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{
                                "SndPlay3d(a.wav, 0x811, 1 2 3, 50)", "SndPlay(b.wav, 0x3)",
                                "SndSetPosition(1 2 3)", "SndSetPosition(1 2 3)",
                                "SndSetPosition(1 2 3)", "SndStop(500)", "SndSetPosition(1 2 3)",
                                "SndDetach()", "SndPlay(c.wav, 0)"}));
    HandleClose(held);
    HandleClose(timed);
    SndUpdate();
}

// Type volumes keep what was set until the reset; a callback runs by its key until it is removed
// or replaced.
TEST_F(SndTest, TypeVolumesAndScriptCallbacks) {
    EXPECT_EQ(SndGetVolume(3), 1.0f);
    SndSetVolume(3, 0.25f);
    EXPECT_EQ(SndGetVolume(3), 0.25f);
    int first = 0, second = 0;
    SndRegisterCallback([](void *p) { ++*(int *)p; }, 7, &first);
    EXPECT_TRUE(SndRunCallbackForTest(7));
    SndRegisterCallback([](void *p) { ++*(int *)p; }, 7, &second);
    EXPECT_TRUE(SndRunCallbackForTest(7));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    SndUnregisterCallback(7);
    EXPECT_FALSE(SndRunCallbackForTest(7));
    SndSetTypeScale(4, 0.5f, 250);
    SndSetVariable(0x302FD00D, 1);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndSetVolume(3, 0.25)", "SndRegisterCallback(0x7)",
                                                      "SndUnregisterCallback(0x7)", "SndRegisterCallback(0x7)",
                                                      "SndUnregisterCallback(0x7)", "SndSetTypeScale(4, 0.5, 250)",
                                                      "SndSetVariable(0x302fd00d, 1)"}));
    SndResetForTest();
    EXPECT_EQ(SndGetVolume(3), 1.0f);
}
