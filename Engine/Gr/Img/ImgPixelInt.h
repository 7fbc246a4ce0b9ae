// Little-endian pixel words of 1 to 4 bytes at any address (rows need not be aligned).
#pragma once

#include <string.h>

#include "Base/Os/OsTypes.h"

inline u32 ImgLoadPixel(const u8 *p, u32 bytes) {
    u32 v = 0;
    memcpy(&v, p, bytes);
    return v;
}

inline void ImgStorePixel(u8 *p, u32 bytes, u32 v) {
    memcpy(p, &v, bytes);
}

template <class T>
inline T ImgLoad(const u8 *p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void ImgStore(u8 *p, T v) {
    memcpy(p, &v, sizeof(T));
}
