#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgFmt.h"

TEST(ImgFmt, Smoke) {
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xFF808080), 0x8410u);
}
