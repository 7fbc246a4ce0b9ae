// Channel widening (bit replication) and narrowing (rounding that keeps both ends) between 4, 5,
// 6 and 8 bits, as one constant table that the image code indexes.
#pragma once

#include <array>

#include "Base/Os/OsTypes.h"

// n-bit widening of an m-bit value a, and m-bit narrowing of an n-bit value a.
#define EQ_UP(n, m, a) ((u32)(((a) << ((n) - (m))) | ((a) >> (2 * (m) - (n)))))
#define EQ_DN(m, n, a) ((u32)(((a) - ((a) >> (m)) + (1u << ((n) - (m)-1))) >> ((n) - (m))))

// Offsets of the twelve sub-tables.
enum : unsigned {
    IMG_PREC_UP_4_TO_5 = 0,
    IMG_PREC_UP_4_TO_6 = 16,
    IMG_PREC_UP_4_TO_8 = 32,
    IMG_PREC_DN_5_TO_4 = 48,
    IMG_PREC_UP_5_TO_6 = 80,
    IMG_PREC_UP_5_TO_8 = 112,
    IMG_PREC_DN_6_TO_4 = 144,
    IMG_PREC_DN_6_TO_5 = 208,
    IMG_PREC_UP_6_TO_8 = 272,
    IMG_PREC_DN_8_TO_4 = 336,
    IMG_PREC_DN_8_TO_5 = 592,
    IMG_PREC_DN_8_TO_6 = 848,
    IMG_PREC_ENTRIES   = 1104,
};

extern const std::array<u32, IMG_PREC_ENTRIES> g_imgPrecTable;

// Walks every entry against its rule (fatal on a mismatch). Run once at start-up.
void ImgPrecCheck();

inline u32 ImgPrecUp4To8(u32 a) {
    return g_imgPrecTable[IMG_PREC_UP_4_TO_8 + a];
}
inline u32 ImgPrecUp5To8(u32 a) {
    return g_imgPrecTable[IMG_PREC_UP_5_TO_8 + a];
}
inline u32 ImgPrecUp6To8(u32 a) {
    return g_imgPrecTable[IMG_PREC_UP_6_TO_8 + a];
}
inline u32 ImgPrecDn8To4(u32 a) {
    return g_imgPrecTable[IMG_PREC_DN_8_TO_4 + a];
}
inline u32 ImgPrecDn8To5(u32 a) {
    return g_imgPrecTable[IMG_PREC_DN_8_TO_5 + a];
}
inline u32 ImgPrecDn8To6(u32 a) {
    return g_imgPrecTable[IMG_PREC_DN_8_TO_6 + a];
}
