// The golden-image rule: exact on the GL version the goldens were made on; elsewhere 2 per
// channel on all but 0.1 % of the pixels and 24 at most; actual and difference images written on
// failure.
#include <stdlib.h>

#include "Tests/Platform/Gfx/GfxGolden.h"

namespace {

TEST(GfxGolden, ExactOnTheSameVersionToleranceElsewhere) {
    CTestDir dir;
    const std::string folder = dir.Path() + "/";
    setenv("VY_GOLDEN_OUT", dir.Path().c_str(), 1);
    constexpr u32 kSide = 64;  // 4,096 pixels: 4 may differ by more than 2
    std::vector<u32> golden(kSide * kSide);
    for (u32 i = 0; i < golden.size(); ++i)
        golden[i] = 0xFF000000 | (i * 2654435761u & 0x00707070) | 0x080808;  // room above each channel
    ASSERT_TRUE(GfxPngWrite(folder + "G.png", golden, kSide, kSide));
    TestWriteFile(folder + "GL_VERSION", "made here\n");
    auto with = [&](u32 count, u32 delta) {
        std::vector<u32> image = golden;
        for (u32 i = 0; i < count; ++i)
            image[i * 97 % image.size()] += delta;  // the blue channel
        return image;
    };
    struct Case {
        const char *what;
        std::vector<u32> image;
        const char *version;
        bool pass;
    } cases[] = {
        {"equal", golden, "made here", true},
        {"one step on the same version", with(1, 1), "made here", false},
        {"2 everywhere elsewhere", with(kSide * kSide, 2), "other", true},
        {"4 pixels at 24 elsewhere", with(4, 24), "other", true},
        {"5 pixels at 3 elsewhere", with(5, 3), "other", false},
        {"one pixel at 25 elsewhere", with(1, 25), "other", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ((bool)GfxGoldenCompareIn(folder, "G", c.image, kSide, kSide, c.version), c.pass)
            << c.what;
    // A failure leaves the actual image and the difference (8 x, opaque) beside each other.
    std::vector<u32> actual, diff;
    u32 w = 0, h = 0;
    ASSERT_TRUE(GfxPngRead(dir.Path() + "/G.actual.png", &actual, &w, &h));
    EXPECT_EQ(actual, with(1, 25));
    ASSERT_TRUE(GfxPngRead(dir.Path() + "/G.diff.png", &diff, &w, &h));
    EXPECT_EQ(diff[0], 0xFF0000C8u);
    EXPECT_EQ(diff[1], 0xFF000000u);
    EXPECT_FALSE(GfxGoldenCompareIn(folder, "Missing", golden, kSide, kSide, "made here"));
    EXPECT_FALSE(GfxGoldenCompareIn(folder, "G", std::vector<u32>(129 * 4), 129, 4, "made here"));
    unsetenv("VY_GOLDEN_OUT");
}

}  // namespace
