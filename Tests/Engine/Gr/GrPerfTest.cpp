// Performance counters over their periods, and named shader constants.
#include "Engine/Gr/GrConstant.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/TestSupport.h"

namespace {

using GrPerfTest = GrDeviceTest;

// Amounts are counted during a frame, GrPerfFrame closes the frame into a snapshot, and
// GrPerfGetCounter then answers for a chosen period. The tests move the context clock by hand, so
// the one-second window can be checked exactly, also across the 32-bit wrap. The last test covers
// the table that maps constant names to ids and register counts.
TEST_F(GrPerfTest, CounterPeriods) {
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_AVERAGE), 0u);  // no frame yet
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_FRAME), 0u);
    const u32 perFrame[] = {3, 3, 4};
    for (u32 amount : perFrame) {
        TimeAdvanceContextClock(10);
        GrPerfCount(GR_COUNTER_TRIANGLES, amount);
        GrPerfFrame();
    }
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 3u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_AVERAGE), 3u);  // (10 + 1) / 3
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), 4u);
    // The three frames span only 30 ms, so all 3 + 3 + 4 triangles lie in the window.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_SECOND), 10u);
    GrPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, 100);
    GrPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, -30);
    // The current value follows each signed change at once, while the total stays 0 until a frame
    // is closed.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_RESOURCES, GR_PERIOD_CURRENT), 70u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_RESOURCES, GR_PERIOD_TOTAL), 0u);

    // After a pause of more than a second the window holds the two newest snapshots.
    TimeAdvanceContextClock(1500);
    GrPerfCount(GR_COUNTER_TRIANGLES, 6);
    GrPerfFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_SECOND), 6u);
    // The average covers the window and not the whole run: 16 triangles over four frames would
    // give 4.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_AVERAGE), 6u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_RESOURCES, GR_PERIOD_LAST_FRAME), 70u);
}

TEST_F(GrPerfTest, WindowAcrossTheMillisecondWrap) {
    // Step the context clock to just before the 32-bit wrap.
    TimeAdvanceContextClock(0xFFFFFFFFu - 1000 - 450);
    GrPerfResetForTest();
    // The clock must be within 512 ms of the wrap, so that the 2000 ms of frames below cross it.
    ASSERT_GT(TimeGetMs(), 0xFFFFFE00u);
    for (int frame = 0; frame < 20; frame++) {
        TimeAdvanceContextClock(100);
        GrPerfCount(GR_COUNTER_MODELS, 1);
        GrPerfFrame();
    }
    EXPECT_LT(TimeGetMs(), 2000u);
    // The head is the youngest snapshot at least a second old: ten frames in the window.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MODELS, GR_PERIOD_LAST_SECOND), 10u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MODELS, GR_PERIOD_AVERAGE), 1u);
}

TEST(GrConstant, IdsFollowFirstRegistration) {
    // Ids are checked relative to the first one, since names registered earlier in the process
    // shift the start.
    unsigned first = GrMaterialConstantGetId("testConstFirst");
    EXPECT_EQ(GrMaterialConstantGetId("testConstSecond"), first + 1);
    EXPECT_EQ(GrMaterialConstantGetId("testConstFirst"), first);
    EXPECT_EQ(GrMaterialConstantGetId("TestConstFirst"), first + 2);  // case matters
    EXPECT_STREQ(GrMaterialConstantGetName(first + 1), "testConstSecond");
    EXPECT_STREQ(GrMaterialConstantGetName(first + 1000), "");

    CTestLog log;
    unsigned levels = GrMaterialConstantRegister("testLevels", 1);
    // A conflicting count still returns the existing id.
    EXPECT_EQ(GrMaterialConstantRegister("testLevels", 4), levels);
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"Constant testLevels already specified as 1 registers not 4."});
    EXPECT_EQ(GrMaterialConstantGetRegisterCount(levels), 1u);
    unsigned wide = GrMaterialConstantRegister("testWide", 4);
    GrMaterialConstantRegister("testWide", 1);
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"Constant testWide already specified as 4 registers not 1."});
    // The smaller count wins whichever comes first, so registering 1 again now matches and logs
    // nothing.
    EXPECT_EQ(GrMaterialConstantGetRegisterCount(wide), 1u);
    GrMaterialConstantRegister("testWide", 1);
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace
