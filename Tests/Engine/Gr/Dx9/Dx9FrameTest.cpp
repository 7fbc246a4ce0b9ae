// Frame limiter with an injected clock, gamma ramp, multisampling and presentation interval.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"

namespace {

constexpr u64 kMs = 10000;  // 100-ns units per millisecond

TEST(Dx9Frame, MinimumFrameTimeFromCap) {
    EXPECT_EQ(DxFrameMinTime(true, 50), 20u);
    EXPECT_EQ(DxFrameMinTime(true, 60), 17u);  // rounded up: 16 ms would allow 62 frames
    EXPECT_EQ(DxFrameMinTime(true, 1000), 1u);
    EXPECT_EQ(DxFrameMinTime(true, 0), 0u);
    EXPECT_EQ(DxFrameMinTime(false, 60), 0u);
    EXPECT_EQ(DxFrameMinTime(true, 2000), 0u);
}

TEST(Dx9Frame, LimiterSleepsTheRestOfTheFrameOnce) {
    DxFrameLimiter limiter{DxFrameMinTime(true, 60), 0};
    const u64 t0 = 1000 * kMs;
    EXPECT_EQ(DxFrameLimiterStep(&limiter, t0), 0u);  // first frame: long since the start
    EXPECT_EQ(DxFrameLimiterStep(&limiter, t0 + 10 * kMs), 7u);
    // Measured from the end of the previous sleep; a partial millisecond left is slept whole.
    EXPECT_EQ(limiter.lastPresent, t0 + 17 * kMs);
    EXPECT_EQ(DxFrameLimiterStep(&limiter, t0 + 34 * kMs + kMs / 2), 0u);
    EXPECT_EQ(DxFrameLimiterStep(&limiter, t0 + 34 * kMs + kMs / 2 + 16 * kMs + 1), 1u);
    EXPECT_EQ(limiter.lastPresent, t0 + 51 * kMs + kMs / 2 + 1);
}

// Cheap frames (1 ms of work) under a cap: the sleeps move the injected clock, and no second of
// it holds more frames than the cap.
TEST(Dx9Frame, TheCapHoldsForCheapFrames) {
    for (u32 fps : {50u, 60u, 144u}) {
        SCOPED_TRACE(fps);
        DxFrameLimiter limiter{DxFrameMinTime(true, fps), 0};
        u64 now = 1000 * kMs;
        std::vector<u64> released;
        for (int frame = 0; frame < 3 * (int)fps; ++frame) {
            now += kMs;  // the frame's work
            now += DxFrameLimiterStep(&limiter, now) * kMs;
            released.push_back(now);
        }
        for (size_t i = 0; i < released.size(); ++i) {
            size_t inSecond = 0;
            for (size_t j = i; j < released.size() && released[j] < released[i] + 1000 * kMs; ++j)
                ++inSecond;
            ASSERT_LE(inSecond, fps) << "from frame " << i;
        }
        // And the loop is not slowed far below the cap either.
        EXPECT_GE(released.size() * 1000 * kMs / (released.back() - released.front() + 1), fps * 9 / 10);
    }
}

TEST(Dx9Frame, LimiterOffNeverSleepsAndClockIsMonotonic) {
    DxFrameLimiter limiter{0, 5};
    EXPECT_EQ(DxFrameLimiterStep(&limiter, 6), 0u);
    EXPECT_EQ(limiter.lastPresent, 5u);
    // A clock behind the stored time counts as no time passed, never as a huge frame.
    limiter = {16, 100 * kMs};
    EXPECT_EQ(DxFrameLimiterStep(&limiter, 50 * kMs), 16u);
    const u64 a = DxFrameClockNow(), b = DxFrameClockNow();
    EXPECT_LE(a, b);
}

TEST(Dx9Frame, GammaRampAndTheFlipRule) {
    GfxGammaRamp current{}, ramp{};
    DxFrameGammaRamp(0, current, &ramp);  // 0 = 1.0: the identity ramp
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[128], (u16)(128 / 255.0 * 65535.0));
    EXPECT_EQ(ramp.blue[255], 65535);

    DxFrameGammaRamp(2 << 16, current, &ramp);  // gamma 2: square root
    EXPECT_EQ(ramp.red[64], (u16)(std::sqrt(64 / 255.0) * 65535.0));
    EXPECT_GT(ramp.red[64], 64 * 257);

    // The same ramp again still changes the device's ramp: entry 255's low bit flips.
    current = ramp;
    GfxGammaRamp again{};
    DxFrameGammaRamp(2 << 16, current, &again);
    for (const u16 *ch : {again.red, again.green, again.blue}) {
        EXPECT_EQ(ch[255], 65534);
        EXPECT_EQ(ch[254], current.red[254]);
    }
}

TEST(Dx9Frame, MultisampleByLevel) {
    static const u32 quality[5] = {0, 1, 2, 3, 4};
    DxAdapterDesc plain{}, nonMaskable{};
    nonMaskable.msNonMaskable = 1;
    nonMaskable.msQuality = quality;
    DxAdapterDesc noMs{};
    noMs.compatFlags = COMPAT_NO_MULTISAMPLE;
    struct Case {
        const DxAdapterDesc *adapter;
        bool has;
        u32 level, type, quality;
    } cases[] = {
        {&plain, false, 0, GFX_MULTISAMPLE_NONE, 0},
        {&plain, true, 0, GFX_MULTISAMPLE_NONE, 0},
        {&plain, true, 1, GFX_MULTISAMPLE_2_SAMPLES, 0},
        {&plain, true, 2, GFX_MULTISAMPLE_3_SAMPLES, 0},
        {&plain, true, 4, GFX_MULTISAMPLE_8_SAMPLES, 0},
        {&plain, true, 9, GFX_MULTISAMPLE_8_SAMPLES, 0},  // out of range: highest level
        {&nonMaskable, true, 3, GFX_MULTISAMPLE_NONMASKABLE, 3},
        {&noMs, true, 2, GFX_MULTISAMPLE_NONE, 0},
    };
    for (const Case &c : cases) {
        const DxMultisample ms = DxFrameMultisample(*c.adapter, c.has, c.level);
        EXPECT_EQ(ms.type, c.type) << c.level;
        EXPECT_EQ(ms.quality, c.quality) << c.level;
    }
}

TEST(Dx9Frame, PresentIntervalByVsync) {
    EXPECT_EQ(DxFramePresentInterval(false, 0), (u32)GFX_PRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(DxFramePresentInterval(true, 0), (u32)GFX_PRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(DxFramePresentInterval(true, 1), (u32)GFX_PRESENT_INTERVAL_ONE);
}

}  // namespace
