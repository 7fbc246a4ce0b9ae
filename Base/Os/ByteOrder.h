// Little-endian loads and stores for stored and wire formats. Data may sit at any offset, so
// every access goes through memcpy, never through a cast of a packed struct.
#pragma once

#include <cstring>

#include "Base/Os/OsTypes.h"

inline u16 LoadU16Le(const void *p) {
    u8 b[2];
    memcpy(b, p, 2);
    return (u16)(b[0] | (b[1] << 8));
}
inline u32 LoadU32Le(const void *p) {
    u8 b[4];
    memcpy(b, p, 4);
    return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
}
inline u64 LoadU64Le(const void *p) {
    return (u64)LoadU32Le(p) | ((u64)LoadU32Le((const u8 *)p + 4) << 32);
}
inline float LoadF32Le(const void *p) {
    u32 bits = LoadU32Le(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
inline void StoreU16Le(void *p, u16 v) {
    u8 b[2] = {(u8)v, (u8)(v >> 8)};
    memcpy(p, b, 2);
}
inline void StoreU32Le(void *p, u32 v) {
    u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    memcpy(p, b, 4);
}
inline void StoreU64Le(void *p, u64 v) {
    StoreU32Le(p, (u32)v);
    StoreU32Le((u8 *)p + 4, (u32)(v >> 32));
}
inline u32 LoadU32Be(const void *p) {
    u8 b[4];
    memcpy(b, p, 4);
    return ((u32)b[0] << 24) | ((u32)b[1] << 16) | ((u32)b[2] << 8) | (u32)b[3];
}
inline void StoreU32Be(void *p, u32 v) {
    u8 b[4] = {(u8)(v >> 24), (u8)(v >> 16), (u8)(v >> 8), (u8)v};
    memcpy(p, b, 4);
}
