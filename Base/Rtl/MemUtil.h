// Byte comparison, copy and fill. A NULL pointer is fine with a count of 0.
#pragma once

#include <cstring>

#include "Base/Os/OsTypes.h"

// -1, 0 or 1 by the first differing byte, compared unsigned.
int MemCmp(const void *a, const void *b, unsigned bytes);

// Overlap-safe.
inline void MemCopy(void *dst, const void *src, unsigned bytes) {
    if (bytes)
        memmove(dst, src, bytes);
}
// Fills with the low byte of value.
inline void MemSet(void *dst, int value, unsigned bytes) {
    if (bytes)
        memset(dst, (u8)value, bytes);
}
inline void MemZero(void *dst, unsigned bytes) {
    if (bytes)
        memset(dst, 0, bytes);
}
