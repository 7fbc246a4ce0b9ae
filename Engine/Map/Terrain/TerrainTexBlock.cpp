// Block routines of the terrain textures. Colours are worked on in 5/6/5-bit channels held with
// eight fraction bits, and rounded once when the block is encoded again.
#include "Engine/Map/Terrain/TerrainTexBlock.h"

#include <array>

namespace {

enum : u32 {
    KEY_MAX  = 439,  // 3 x 31 + 5 x 63 + 31
    FRAC     = 8,
    FRAC_ONE = 1u << FRAC,
};

// 0x70000 / i: the alpha level (0-7, 16.16 fixed point) of one byte over a range of i.
constexpr std::array<u32, 256> MakeAlphaRecip() {
    std::array<u32, 256> r{};
    for (u32 i = 1; i < 256; ++i)
        r[i] = 0x70000 / i;
    return r;
}
// 0x30000 / i: the colour level (0-3, 16.16 fixed point) over a key range of i. Kept at 32 bits:
// a 16-bit entry would put the far end of a range of one or two keys on a near level.
constexpr std::array<u32, KEY_MAX + 1> MakeColorRecip() {
    std::array<u32, KEY_MAX + 1> r{};
    r[0] = 0;
    for (u32 i = 1; i <= KEY_MAX; ++i)
        r[i] = 0x30000 / i;
    return r;
}
constexpr std::array<u32, 256> s_alphaRecip = MakeAlphaRecip();
constexpr std::array<u32, KEY_MAX + 1> s_colorRecip = MakeColorRecip();

// Alpha level 0 (least byte) to 7 (greatest) -> DXT5 alpha code.
constexpr u8 s_alphaCode[8] = {0, 2, 3, 4, 5, 6, 7, 1};
// Colour level 0 (first endpoint) to 3 (second) -> DXT1 code.
constexpr u8 s_colorCode[4] = {0, 2, 3, 1};

struct Pixel {
    u32 c[3];  // red (5 bits), green (6), blue (5), each with FRAC fraction bits
};
using Block16 = std::array<Pixel, 16>;

u16 Read16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
void Write16(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

Pixel Expand565(u32 c) {
    return {{(c >> 11 & 31) << FRAC, (c >> 5 & 63) << FRAC, (c & 31) << FRAC}};
}

// The 16 pixels of a DXT1 colour block, always with the four-colour palette.
void DecodeColor(const u8 *blk, Block16 *px) {
    const Pixel c0 = Expand565(Read16(blk)), c1 = Expand565(Read16(blk + 2));
    Pixel pal[4] = {c0, c1, {}, {}};
    for (u32 k = 0; k < 3; ++k) {
        pal[2].c[k] = (2 * c0.c[k] + c1.c[k]) / 3;
        pal[3].c[k] = (c0.c[k] + 2 * c1.c[k]) / 3;
    }
    const u32 bits = (u32)blk[4] | (u32)blk[5] << 8 | (u32)blk[6] << 16 | (u32)blk[7] << 24;
    for (u32 i = 0; i < 16; ++i)
        (*px)[i] = pal[bits >> (2 * i) & 3];
}

void EncodeColor(const Block16 &px, u8 out[8]) {
    u32 rgb[16], key[16];
    u32 kmin = ~0u, kmax = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 ch[3];
        for (u32 k = 0; k < 3; ++k) {
            const u32 top = k == 1 ? 63 : 31;
            const u32 v = (px[i].c[k] + FRAC_ONE / 2) >> FRAC;
            ch[k] = v > top ? top : v;
        }
        rgb[i] = ch[0] << 11 | ch[1] << 5 | ch[2];
        key[i] = 3 * ch[0] + 5 * ch[1] + ch[2];
        const u32 sk = key[i] * 16 + i;
        kmin = sk < kmin ? sk : kmin;
        kmax = sk > kmax ? sk : kmax;
    }
    u32 ymin = kmin >> 4, ymax = kmax >> 4;
    if (ymin > KEY_MAX || ymax - ymin > KEY_MAX)
        ymin = ymax = 0;
    u32 c0 = rgb[kmin & 15], c1 = rgb[kmax & 15];
    const u32 d = ymax - ymin, recip = s_colorRecip[d];
    u32 flip = 0;
    if (c0 < c1) {
        const u32 t = c0;
        c0 = c1;
        c1 = t;
        flip = 1;
    }
    u32 bits = 0;
    for (u32 i = 0; i < 16; ++i) {
        const u32 off = key[i] > ymin ? key[i] - ymin : 0;
        u32 level = (off * recip + 0x8000) >> 16;
        level = level > 3 ? 3 : level;
        bits |= (u32)(s_colorCode[level] ^ flip) << (2 * i);
    }
    Write16(out, c0);
    Write16(out + 2, c1);
    for (u32 b = 0; b < 4; ++b)
        out[4 + b] = (u8)(bits >> (8 * b));
}

// A DXT3 layer's 64 alpha bits: all set (opaque), all clear (transparent) or neither.
enum class Cover { Clear, Opaque, Partial };
Cover LayerCover(const u8 *layer) {
    bool all = true, none = true;
    for (u32 b = 0; b < 8; ++b) {
        all = all && layer[b] == 0xFF;
        none = none && layer[b] == 0;
    }
    return all ? Cover::Opaque : none ? Cover::Clear : Cover::Partial;
}

void CopyColor(const u8 *layer, u8 out[8]) {
    for (u32 b = 0; b < 8; ++b)
        out[b] = layer[8 + b];
}

void BlendOver(const u8 *layer, Block16 *px) {
    Block16 top;
    DecodeColor(layer + 8, &top);
    for (u32 i = 0; i < 16; ++i) {
        const u32 a = (u32)(layer[i / 2] >> (4 * (i & 1)) & 15) * 17;
        for (u32 k = 0; k < 3; ++k)
            (*px)[i].c[k] = (a * top[i].c[k] + (255 - a) * (*px)[i].c[k]) / 255;
    }
}

}  // namespace

void TerrainEncodeAlphaBlock(const u8 *src, u32 stride, u32 colour, u8 block[16], u8 *average) {
    for (u32 j = 0; j < 2; ++j)
        for (u32 i = 0; i < 2; ++i) {
            const u8 *s = src + 2 * j * stride + 2 * i;
            average[j * stride + i] = (u8)((s[0] + s[1] + s[stride] + s[stride + 1]) / 4);
        }
    u8 lo = 255, hi = 0;
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const u8 v = src[y * stride + x];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    const u32 recip = s_alphaRecip[hi - lo];
    u64 codes = 0;
    for (u32 k = 0; k < 16; ++k) {
        const u32 v = src[(k / 4) * stride + k % 4];
        const u32 level = ((v - lo) * recip + 0x8000) >> 16;
        codes |= (u64)s_alphaCode[level] << (3 * k);
    }
    block[0] = (u8)(255 - lo);
    block[1] = (u8)(255 - hi);
    for (u32 b = 0; b < 6; ++b)
        block[2 + b] = (u8)(codes >> (8 * b));
    Write16(block + 8, colour);
    Write16(block + 10, colour >> 16);
    for (u32 b = 12; b < 16; ++b)
        block[b] = 0;
}

void TerrainBlendLayerBlocks(const u8 *l0, const u8 *l1, const u8 *l2, u8 out[8]) {
    const Cover c1 = LayerCover(l1), c2 = LayerCover(l2);
    if (c2 == Cover::Opaque)
        return CopyColor(l2, out);
    if (c2 == Cover::Clear && c1 == Cover::Opaque)
        return CopyColor(l1, out);
    if (c2 == Cover::Clear && c1 == Cover::Clear)
        return CopyColor(l0, out);
    // The lowest layer that shows is the first drawn; the clear ones add nothing.
    const u8 *base = c1 == Cover::Opaque ? l1 : l0;
    Block16 px;
    DecodeColor(base + 8, &px);
    if (base == l0 && c1 != Cover::Clear)
        BlendOver(l1, &px);
    if (c2 != Cover::Clear)
        BlendOver(l2, &px);
    EncodeColor(px, out);
}

void TerrainReduceColorBlocks(const u8 *first, u32 strideBlocks, u8 out[8]) {
    Block16 q[4];
    DecodeColor(first, &q[0]);
    DecodeColor(first + 8, &q[1]);
    DecodeColor(first + 8 * strideBlocks, &q[2]);
    DecodeColor(first + 8 * strideBlocks + 8, &q[3]);
    Block16 px;
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const Block16 &src = q[(y / 2) * 2 + x / 2];
            const u32 sx = (x % 2) * 2, sy = (y % 2) * 2;
            for (u32 k = 0; k < 3; ++k)
                px[y * 4 + x].c[k] = (src[sy * 4 + sx].c[k] + src[sy * 4 + sx + 1].c[k] +
                                      src[(sy + 1) * 4 + sx].c[k] +
                                      src[(sy + 1) * 4 + sx + 1].c[k]) / 4;
        }
    EncodeColor(px, out);
}
