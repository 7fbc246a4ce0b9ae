#include "Engine/Gr/Dx9/Dx9Frame.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"

// Rounded up: a period of 1000 / fps whole milliseconds rounded down would let more frames than
// the cap through (62 a second for 60).
u32 DxFrameMinTime(bool hasFps, u32 fps) {
    return hasFps && fps && fps <= 1000 ? (1000 + fps - 1) / fps : 0;
}

u32 DxFrameLimiterStep(DxFrameLimiter *limiter, u64 now) {
    if (!limiter->minFrameTime)
        return 0;
    const u64 period = (u64)limiter->minFrameTime * 10000;
    const u64 elapsed = now >= limiter->lastPresent ? now - limiter->lastPresent : 0;
    // Whole milliseconds, rounded up, so the frame never starts early.
    const u32 sleepMs = elapsed < period ? (u32)((period - elapsed + 9999) / 10000) : 0;
    // The frame is released when the sleep ends: measured from before it, every other frame of a
    // cheap loop would find its period already over and skip the sleep.
    limiter->lastPresent = now + (u64)sleepMs * 10000;
    return sleepMs;
}

u64 DxFrameClockNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 10000000u + (u64)ts.tv_nsec / 100u;
}

void DxFrameGammaRamp(u32 gammaMetric, const GfxGammaRamp &current, GfxGammaRamp *out) {
    const double gamma = gammaMetric ? gammaMetric / 65536.0 : 1.0;
    for (u32 i = 0; i < 256; ++i) {
        const u16 v = (u16)(std::pow(i / 255.0, 1.0 / gamma) * 65535.0);
        out->red[i] = out->green[i] = out->blue[i] = v;
    }
    if (std::memcmp(out, &current, sizeof *out) == 0) {
        out->red[255] ^= 1;
        out->green[255] ^= 1;
        out->blue[255] ^= 1;
    }
}

DxMultisample DxFrameMultisample(const DxAdapterDesc &adapter, bool hasLevel, u32 level) {
    static const u32 kTypes[5] = {GFX_MULTISAMPLE_NONE, GFX_MULTISAMPLE_2_SAMPLES,
                                  GFX_MULTISAMPLE_3_SAMPLES, GFX_MULTISAMPLE_4_SAMPLES,
                                  GFX_MULTISAMPLE_8_SAMPLES};
    if (!hasLevel || !level || (adapter.compatFlags & COMPAT_NO_MULTISAMPLE))
        return {GFX_MULTISAMPLE_NONE, 0};
    if (level > 4)
        level = 4;
    if (adapter.msNonMaskable)
        return {GFX_MULTISAMPLE_NONMASKABLE, adapter.msQuality ? adapter.msQuality[level] : 0};
    return {kTypes[level], 0};
}

u32 DxFramePresentInterval(bool hasVsync, u32 vsync) {
    if (!hasVsync)
        return GFX_PRESENT_INTERVAL_DEFAULT;
    return vsync ? GFX_PRESENT_INTERVAL_ONE : GFX_PRESENT_INTERVAL_IMMEDIATE;
}
