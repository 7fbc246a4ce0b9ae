// The per-frame arithmetic of the device: frame limiter, gamma ramp, multisampling and
// presentation interval chosen from the device metrics. Pure, so the present and the settings
// application stay thin and the rules are testable without a device or a clock.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Platform/Gfx/GfxApi.h"

struct DxAdapterDesc;

// Minimum frame time in whole milliseconds for a frame-rate cap (metric 3), rounded up so the cap
// holds; 0 = no limit.
u32 DxFrameMinTime(bool hasFps, u32 fps);

// The limiter keeps the time the previous frame was released (the present's time plus its
// sleep), in 100-ns units of the monotonic clock (a wall-clock step back would stall frames).
struct DxFrameLimiter {
    u32 minFrameTime;  // milliseconds, 0 = off
    u64 lastPresent;
};

// Milliseconds to sleep after a present taken at `now` (100-ns units); stores `now` plus that
// sleep as the last present time whenever the limiter is on.
u32 DxFrameLimiterStep(DxFrameLimiter *limiter, u64 now);

// The monotonic clock in 100-ns units, the limiter's clock outside tests.
u64 DxFrameClockNow();

// Gamma ramp for metric 4 (16.16 fixed point, 0 = 1.0). A ramp equal to the current one gets
// bit 0 of entry 255 flipped in each channel, so that setting it is never a no-op.
void DxFrameGammaRamp(u32 gammaMetric, const GfxGammaRamp &current, GfxGammaRamp *out);

// Multisample type and quality for metric 5 (level 0 to 4; above 4 counts as 4).
struct DxMultisample {
    u32 type;
    u32 quality;
};
DxMultisample DxFrameMultisample(const DxAdapterDesc &adapter, bool hasLevel, u32 level);

// Presentation interval for metric 15: absent = the driver's default, 0 = immediate, else one
// vertical blank.
u32 DxFramePresentInterval(bool hasVsync, u32 vsync);
