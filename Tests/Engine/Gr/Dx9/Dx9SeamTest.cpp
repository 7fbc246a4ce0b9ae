// The graphics core over this back end: the entry the program registers runs the core's buffers.
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/PropFixture.h"

namespace {

// Creates a device through the graphics core with the null device behind it, then looks into the
// back end's own context to see that the core's calls arrive there. The fixture works on state
// shared by the whole process, so it sets up the environment, the clock and the null device before
// the test and resets the clock and the null device after it.
class Dx9Seam : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        setenv("VY_GFX", "null", 1);
        unsetenv("VY_GFX_PROFILE");
        GfxNullReset();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrPerfResetForTest();
        GrDeviceResetTimingForTest();
    }
    void TearDown() override {
        TimeResetModeForTest();
        GfxNullReset();
        setenv("VY_GFX", "null", 1);
        PropContextTest::TearDown();
    }
};

TEST_F(Dx9Seam, GraphicsCoreDeviceOverTheBackEnd) {
    char16_t description[32];
    u32 caps = 0, memory = 0;
    ASSERT_TRUE(GrDeviceQueryCaps(GR_INTERFACE_DDI, 0, 32, description, &caps, &memory));
    EXPECT_EQ(std::u16string(description), u"Null device");
    EXPECT_EQ(memory, 512u << 20);
    u32 width = 0, height = 0, bits = 0, rate = 0;
    ASSERT_TRUE(GrDeviceQueryMode(GR_INTERFACE_DDI, 0, 5, &width, &height, &bits, &rate));
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(bits, 24u);

    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_TRUE(device);
    GrDeviceSetDefault(device);
    u32 index = GrDeviceGetDefaultId();
    DxContext *context = DdiContextGet(index);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->deviceIndex, index);

    const u32 argb = 0xFF204060;
    GrDeviceSetFog(device, &argb, 0, 100);
    // The fog is checked after the flush, since until then the change may still wait in the core's
    // buffer.
    GrDeviceFlush(device);
    EXPECT_TRUE(context->fogOn);
    EXPECT_EQ(context->fogArgb, argb);

    // Closing this handle ends the context, so the pointer must not be read below; the lookup by
    // index is used instead.
    HandleClose(device);
    EXPECT_EQ(DdiContextGet(index), nullptr);
    EXPECT_EQ(DdiContextSlotCount(), 0u);
}

}  // namespace
