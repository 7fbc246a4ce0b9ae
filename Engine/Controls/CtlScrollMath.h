// The scroll bar's arithmetic: counts and clamps in 64 bits so that ranges reaching the ends of
// i32 neither overflow nor misplace negative positions.
#pragma once

#include "Base/Os/OsTypes.h"

struct CtlScrollThumb {
    float length;
    float ppu;      // units of track per position
};

// pos clamped to [min, max - size + 1], or min when the page covers every position.
i32 CtlScrollClamp(i64 pos, u32 size, i32 min, i32 max);
// The thumb from the track between the arrows' inner edges.
CtlScrollThumb CtlScrollThumbMetrics(float inc, float dec, u32 size, i32 min, i32 max);
// The eased progress of a smooth scroll a quarter second long, t in seconds.
float CtlScrollProgress(float t);
// The positions one tick moves: round(amount p1) - round(amount p0), so the ticks sum to amount.
i32 CtlScrollTickDelta(i32 amount, float t0, float t1);
// The position that brings [lo, hi] into view, or false when none is wanted.
bool CtlScrollShowRange(i32 lo, i32 hi, i32 pos, u32 size, i64 *out);
