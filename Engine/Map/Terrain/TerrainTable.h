// The fixed trees every chunk's level of detail is expressed on: a quadtree of square boxes over
// the chunk's 32 x 32 samples, and inside each box a binary tree of right isosceles triangles made
// by bisecting hypotenuses. The tables are pure functions of the positions, built once.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    TRN_TREE_BOXES = 341,   // boxes of sizes 32 to 2: the ones that may be subdivided
    TRN_BOXES      = 1365,  // with the size-1 leaves
    TRN_TRIANGLES  = 4094,  // of the reference tree: 4 x 32 x 32 - 2
    TRN_TRI_LEVELS = 11,    // 0 (the two roots) to 10 (legs of one sample)
    TRN_VERTICES   = 1089,  // 33 x 33 samples
    TRN_TRI_BITS   = 4096,
};

enum : u32 {
    EDGE_VERTICAL   = 0x10,
    EDGE_HORIZONTAL = 0x20,
    EDGE_LEFT       = 0x11,
    EDGE_RIGHT      = 0x12,
    EDGE_TOP        = 0x24,
    EDGE_BOTTOM     = 0x28,
};

// Directions; the opposite of d is d ^ 1. Up is towards sample row 0.
enum : u32 {
    DIR_LEFT   = 0,
    DIR_RIGHT  = 1,
    DIR_UP     = 2,
    DIR_DOWN   = 3,
    DIRECTIONS = 4,
};

struct TrnBox {
    u8 x, y;      // origin in samples, y downwards
    u8 size;      // 32 >> depth
    u8 edgeMask;  // 1 left, 2 right, 4 top, 8 bottom: the chunk edges it touches
    u16 bitOffset;  // its range of triangle bits, 4 x size^2 long
    u16 neighbour[DIRECTIONS];  // the box of equal size on that side
    u8 outside;                 // bit d: neighbour[d] lies in the adjacent chunk (mirrored index)
    u8 childOrder[4];           // the order its children are visited in when collecting leaves
};

// A triangle of the reference tree over the 32 x 32 square: apex (right angle), then a and b, the
// ends of the hypotenuse. A box of size s uses triangles 0 to 4 s^2 - 3 scaled by s / 32.
struct TrnTri {
    u8 v[3][2];
    u8 level;  // 0 for the roots; the legs shrink by sqrt 2 each level
    u8 edge;   // EDGE_* of the box side its hypotenuse lies on, 0 inside the box
    u16 base;  // the triangle across the hypotenuse: in this box, or in the adjacent box on `edge`
};

struct TrnTables {
    TrnBox box[TRN_BOXES];
    TrnTri tri[TRN_TRIANGLES];
    u16 vertex[33][33];          // [y][x]: the number of sample (x, y) in the chunk's vertex order
    u8 sample[TRN_VERTICES][2];  // the inverse: x, y of each vertex number
};

void TrnTableBuild();
const TrnTables *TrnTableGet();

inline u32 TrnBoxParent(u32 box) {
    return (box - 1) / 4;
}
inline u32 TrnBoxChild(u32 box, u32 k) {
    return 4 * box + 1 + k;
}
inline u32 TrnTriParent(u32 tri) {
    return tri / 2 - 1;
}
// Triangles a box of the given size holds.
inline u32 TrnBoxTriangles(u32 size) {
    return 4 * size * size - 2;
}
