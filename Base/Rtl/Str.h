// Stand-in until the string library lands.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr unsigned STR_NO_LIMIT = 0xFFFFFFFF;

inline unsigned StrLen(const char16_t *s) {
    unsigned n = 0;
    while (s[n])
        ++n;
    return n;
}
inline int StrCmpI(const char16_t *a, const char16_t *b, unsigned chars = STR_NO_LIMIT) {
    for (unsigned i = 0; i < chars; ++i) {
        char16_t x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
        char16_t y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            break;
    }
    return 0;
}
inline int StrCmp(const char16_t *a, const char16_t *b, unsigned chars = STR_NO_LIMIT) {
    for (unsigned i = 0; i < chars; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            break;
    }
    return 0;
}
inline void StrCopy(char16_t *dst, const char16_t *src, unsigned dstChars) {
    if (!dstChars)
        return;
    unsigned i = 0;
    for (; i + 1 < dstChars && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}
