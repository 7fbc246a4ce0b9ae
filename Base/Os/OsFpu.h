// Floating-point precision control. x86-64 does its float arithmetic in SSE registers, whose
// precision no control word changes: setting it is a no-op that answers the field unchanged.
#pragma once

#include "Base/Os/OsTypes.h"

// Sets the precision-control field (0 = 24-bit single precision) and returns the previous one.
inline u16 OsFpuSetPrecision(u16 precisionBits) {
    (void)precisionBits;
    return 0;
}
