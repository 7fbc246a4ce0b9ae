// Shared tables of the decoder, built by Mp3Startup, and the pieces its files share.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Sound/Mp3/Mp3.h"

constexpr unsigned MP3_HUFF_TABLES = 34;  // 0..31 big values, 32 and 33 quadruples
constexpr u16 MP3_SIGN_BIT = 0x4000;
constexpr unsigned MP3_POW43_ENTRIES = 8208;

// A code table as stored: codes and lengths of dim x dim pairs (x major), or of the 16 quadruples.
struct Mp3CodeTable {
    const u16 *codes;
    const u8 *lengths;
    unsigned dim;
    unsigned linbits;
};
extern const Mp3CodeTable g_mp3CodeTables[MP3_HUFF_TABLES];

// Scale-factor band bounds in lines by rate (0..2 MPEG-1 44.1/48/32 kHz, 3..5 MPEG-2 22.05/24/16
// kHz, 6..8 MPEG-2.5 11.025/12/8 kHz): 23 long bounds, 14 short bounds.
extern const u16 g_mp3LongBands[9][23];
extern const u16 g_mp3ShortBands[9][14];
extern const u8 g_mp3Pretab[22];
// Synthesis window: half of its symmetric form in units of 1/65,536 (Mp3KernelsBuild makes D).
extern const i32 g_mp3WindowHalf[257];

// First-level entry of a Huffman table, indexed by the next 8 bits. length 0: the code is longer
// and continues at tree node `node`, walked one bit at a time from the ninth bit.
struct Mp3HuffEntry {
    u8 length;
    u8 xy; // x in the low nibble, y in the high one (quadruples: v w x y from bit 3 down)
    u16 node;
};
struct Mp3HuffNode {
    i16 child[2]; // -1: none
    i8 x;         // -1 for an internal node
    i8 y;
};
struct Mp3Huff {
    Mp3HuffEntry first[256];
    Mp3HuffNode *tree;
    unsigned nodes;
    unsigned linbits;
};

struct Mp3Shared {
    Mp3Huff huff[MP3_HUFF_TABLES];
    float *pow43; // MP3_POW43_ENTRIES values of x^(4/3)
    float gain[256];      // 2^((g - 210) / 4)
    float halfPow[256];   // 2^(-x / 2)
    float quarterPow[256]; // 2^(-2x)
    alignas(16) float window[512];
    alignas(16) float imdctWindow[4][36]; // block types 0..3 (2: the short window in 0..11)
    float isRatio[7][2];                 // MPEG-1 intensity factors, left and right
    float isLsf[2][32];                  // MPEG-2 intensity powers by scale bit
    float aliasCs[8];                    // alias-reduction butterflies
    float aliasCa[8];
};
extern Mp3Shared g_mp3;

// Expands every code table into first-level tables and trees (Mp3Huff.cpp).
void Mp3HuffBuild();
void Mp3HuffFree();
// The Kraft sum of a stored code table times 2^20 and whether its codes are prefix-free, for tests.
u32 Mp3HuffKraft(unsigned table, BOOL *prefixFree);

// Kernel tables (Mp3Kernels.cpp).
void Mp3KernelsBuild();

// Decodes the granules of the frame whose side information and main data are in place (Mp3Layer3.cpp).
void Mp3DecodeGranules(Mp3Stream *mp);
