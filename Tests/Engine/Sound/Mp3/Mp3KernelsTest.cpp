// The kernel choice by processor features, the 16-bit conversion of each windowing version, and
// the code tables as complete prefix codes.
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Mp3/Mp3Int.h"
#include "Engine/Sound/Mp3/Mp3Kernels.h"

namespace Mp3KernelsTest {

class Mp3KernelsTest : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
    void TearDown() override { Mp3SelectKernels(Mp3CpuFeatures()); }
};

TEST_F(Mp3KernelsTest, FeaturesSelectEachStepsVersion) {
    struct Row {
        unsigned features;
        Mp3KernelVersion transforms; // long and short IMDCT, matrixing
        Mp3KernelVersion window;
    } rows[] = {
        {0, MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN}, // no identification
        {MP3_CPU_MMX, MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN},
        {MP3_CPU_MMX | MP3_CPU_SSE, MP3_KERNEL_PLAIN, MP3_KERNEL_SSE},
        {MP3_CPU_MMX | MP3_CPU_3DNOW, MP3_KERNEL_TRUNCATE, MP3_KERNEL_TRUNCATE},
        {MP3_CPU_MMX | MP3_CPU_3DNOW | MP3_CPU_SSE, MP3_KERNEL_TRUNCATE, MP3_KERNEL_SSE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.features);
        Mp3SelectKernels(r.features);
        Mp3KernelChoice c = Mp3GetKernels();
        EXPECT_EQ(r.transforms, c.imdctLong);
        EXPECT_EQ(r.transforms, c.imdctShort);
        EXPECT_EQ(r.transforms, c.matrix);
        EXPECT_EQ(r.window, c.window);
    }
    // Every x86-64 processor has SSE.
    EXPECT_TRUE(Mp3CpuFeatures() & MP3_CPU_SSE);
}

// One output sample of the windowing step at a chosen value: sample 1 is the newest vector's
// element 1 times the window's D[1] (-0.5 at full scale), everything else being zero.
i16 WindowSample(float value) {
    alignas(16) static float ring[16][64];
    memset(ring, 0, sizeof(ring));
    ring[5][1] = value / g_mp3.window[1];
    i16 pcm[32];
    Mp3Window(ring, 5, pcm, 1);
    return pcm[1];
}

TEST_F(Mp3KernelsTest, EachWindowingVersionRoundsAndSaturatesItsWay) {
    ASSERT_EQ(-0.5f, g_mp3.window[1]);
    struct Row {
        unsigned features;
        i16 big;      // 32,767.6
        i16 negative; // -3.7
        i16 huge;     // 1e9
        i16 low;      // -1e9
    } rows[] = {
        {MP3_CPU_MMX, 32767, -4, 32767, -32768},
        {MP3_CPU_MMX | MP3_CPU_SSE, 32767, -4, 32767, -32768},
        {MP3_CPU_MMX | MP3_CPU_3DNOW, 32767, -3, 32767, -32768},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.features);
        Mp3SelectKernels(r.features);
        EXPECT_EQ(r.big, WindowSample(32767.6f));
        EXPECT_EQ(r.negative, WindowSample(-3.7f));
        EXPECT_EQ(r.huge, WindowSample(1e9f));
        EXPECT_EQ(r.low, WindowSample(-1e9f));
        EXPECT_EQ(r.big, Mp3KernelConvert(Mp3GetKernels().window, 32767.6f));
        EXPECT_EQ(r.negative, Mp3KernelConvert(Mp3GetKernels().window, -3.7f));
    }
}

TEST_F(Mp3KernelsTest, EveryCodeTableIsACompletePrefixCode) {
    for (unsigned t = 0; t < MP3_HUFF_TABLES; ++t) {
        SCOPED_TRACE(t);
        BOOL prefixFree;
        u32 kraft = Mp3HuffKraft(t, &prefixFree);
        EXPECT_TRUE(prefixFree);
        bool empty = t == 0 || t == 4 || t == 14;
        EXPECT_EQ(empty ? 0u : 1u << 20, kraft);
    }
}

}  // namespace Mp3KernelsTest
