#include "Engine/Gr/Img/ImgFlip.h"

#include <string.h>

#include <algorithm>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Index fields of the three sub-blocks. Texel t = 4 * row + column.
//  - colour: 2-bit fields in the u32 at byte 4, one byte per row;
//  - explicit alpha: 4-bit fields in the u64 at byte 0, 16 bits per row;
//  - interpolated: 3-bit fields in the 48 bits at byte 2, 12 bits per row.

inline u32 ColorMirrorX(u32 v) {
    return ((v & 0x03030303u) << 6) | ((v & 0x0C0C0C0Cu) << 2) | ((v >> 2) & 0x0C0C0C0Cu) |
           ((v >> 6) & 0x03030303u);
}
inline u32 ColorMirrorY(u32 v) {
    return __builtin_bswap32(v);
}
inline u64 ExplicitMirrorX(u64 v) {
    return ((v & 0x000F000F000F000Full) << 12) | ((v & 0x00F000F000F000F0ull) << 4) |
           ((v >> 4) & 0x00F000F000F000F0ull) | ((v >> 12) & 0x000F000F000F000Full);
}
inline u64 ExplicitMirrorY(u64 v) {
    return ((v & 0xFFFFull) << 48) | ((v & 0xFFFF0000ull) << 16) | ((v >> 16) & 0xFFFF0000ull) |
           (v >> 48);
}
inline u64 InterpMirrorX(u64 v) {
    return ((v & 0x007007007007ull) << 9) | ((v & 0x038038038038ull) << 3) |
           ((v >> 3) & 0x038038038038ull) | ((v >> 9) & 0x007007007007ull);
}
inline u64 InterpMirrorY(u64 v) {
    return ((v & 0xFFFull) << 36) | ((v & 0xFFF000ull) << 12) | ((v >> 12) & 0xFFF000ull) |
           ((v >> 36) & 0xFFFull);
}

template <BOOL FX, BOOL FY>
void PermuteColor(u8 *sub) {
    u32 v;
    memcpy(&v, sub + 4, 4);
    if (FX)
        v = ColorMirrorX(v);
    if (FY)
        v = ColorMirrorY(v);
    memcpy(sub + 4, &v, 4);
}
template <BOOL FX, BOOL FY>
void PermuteExplicit(u8 *sub) {
    u64 v;
    memcpy(&v, sub, 8);
    if (FX)
        v = ExplicitMirrorX(v);
    if (FY)
        v = ExplicitMirrorY(v);
    memcpy(sub, &v, 8);
}
template <BOOL FX, BOOL FY>
void PermuteInterp(u8 *sub) {
    u64 v = 0;
    memcpy(&v, sub + 2, 6);
    if (FX)
        v = InterpMirrorX(v);
    if (FY)
        v = InterpMirrorY(v);
    memcpy(sub + 2, &v, 6);
}

// What one flipper moves: Bytes per element (a texel, or a block) and the permutation inside it.
template <u32 N>
struct Texel {
    static constexpr u32 Bytes = N;
    static constexpr bool IsTexel = true;
    template <BOOL FX, BOOL FY>
    static void Permute(u8 *) {}
};
// A block of one kind: its sub-blocks permuted in one pass each.
template <unsigned Kind>
struct Block {
    static constexpr u32 Bytes = Kind == IMG_FLIP_DXT1 || Kind == IMG_FLIP_DXTA ? 8 : 16;
    static constexpr bool IsTexel = false;
    template <BOOL FX, BOOL FY>
    static void Permute(u8 *b) {
        if constexpr (Kind == IMG_FLIP_DXT3)
            PermuteExplicit<FX, FY>(b);
        if constexpr (Kind == IMG_FLIP_DXT5 || Kind == IMG_FLIP_DXTA)
            PermuteInterp<FX, FY>(b);
        if constexpr (Kind == IMG_FLIP_DXT1)
            PermuteColor<FX, FY>(b);
        if constexpr (Kind == IMG_FLIP_DXT3 || Kind == IMG_FLIP_DXT5)
            PermuteColor<FX, FY>(b + 8);
    }
};

// Mirrors a grid of cols x rows elements: each element and its mirror exchange places, each
// permuted, in one pass over the pair; an element that is its own mirror is permuted in place.
template <class E, BOOL FX, BOOL FY>
void MirrorGrid(u8 *bits, u32 cols, u32 rows, size_t pitch) {
    constexpr u32 N = E::Bytes;
    for (u32 y = 0; y < rows; ++y) {
        u32 my = FY ? rows - 1 - y : y;
        if (my < y)
            break;
        u8 *row = bits + y * pitch;
        u8 *mirrorRow = bits + my * pitch;
        if (!FX && E::IsTexel) {
            if (my != y)
                std::swap_ranges(row, row + (size_t)cols * N, mirrorRow);
            continue;
        }
        // A row paired with itself covers only its first half.
        u32 end = my == y ? (FX ? (cols + 1) / 2 : cols) : cols;
        for (u32 x = 0; x < end; ++x) {
            u32 mx = FX ? cols - 1 - x : x;
            u8 *a = row + (size_t)x * N;
            u8 *b = mirrorRow + (size_t)mx * N;
            if (a == b) {
                E::template Permute<FX, FY>(a);
                continue;
            }
            u8 ta[N], tb[N];
            memcpy(ta, a, N);
            memcpy(tb, b, N);
            E::template Permute<FX, FY>(ta);
            E::template Permute<FX, FY>(tb);
            memcpy(a, tb, N);
            memcpy(b, ta, N);
        }
    }
}

template <class E, BOOL FX, BOOL FY>
class CGridFlipper final : public CImgFlipper {
public:
    void Flip(void *bits, const Coord2u *dims, unsigned pitch) override {
        if constexpr (E::IsTexel) {
            MirrorGrid<E, FX, FY>((u8 *)bits, dims->x, dims->y, pitch);
        } else {
            // A horizontal flip takes any height (the last block row may be partly used); a
            // vertical one moves whole block rows and needs whole blocks both ways.
            ASSERT(!(dims->x % DXT_BLOCK_CX));
            if (FY)
                ASSERT(!(dims->y % DXT_BLOCK_CY));
            MirrorGrid<E, FX, FY>((u8 *)bits, dims->x / DXT_BLOCK_CX,
                                  (dims->y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY, pitch);
        }
    }
};

// The in-block flips: the index fields of one sub-block, at byte offset, bits wide each.
struct IndexField {
    u32 offset;
    u32 bytes;
    u32 bits;
};
constexpr IndexField COLOR_FIELD    = {4, 4, 2};
constexpr IndexField EXPLICIT_FIELD = {0, 8, 4};
constexpr IndexField INTERP_FIELD   = {2, 6, 3};

void FlipFieldsInBlock(u8 *sub, const IndexField &field, const Coord2u *dims, BOOL flipX,
                       BOOL flipY) {
    u64 in = 0;
    memcpy(&in, sub + field.offset, field.bytes);
    u64 mask = ((u64)1 << field.bits) - 1;
    u64 out = in;
    for (u32 y = 0; y < dims->y; ++y) {
        for (u32 x = 0; x < dims->x; ++x) {
            u32 sx = flipX ? dims->x - 1 - x : x;
            u32 sy = flipY ? dims->y - 1 - y : y;
            u32 to = (4 * y + x) * field.bits;
            u32 from = (4 * sy + sx) * field.bits;
            out = (out & ~(mask << to)) | (((in >> from) & mask) << to);
        }
    }
    memcpy(sub + field.offset, &out, field.bytes);
}

// Checks the in-block preconditions; FALSE when nothing would move.
BOOL InBlockNeeded(const Coord2u *dims, BOOL flipX, BOOL flipY) {
    ASSERT(dims->x);
    ASSERT(dims->y);
    ASSERT(dims->x < DXT_BLOCK_CX);
    ASSERT(dims->y < DXT_BLOCK_CY);
    return (flipX && dims->x > 1) || (flipY && dims->y > 1);
}

void FlipInBlock(unsigned kind, void *block, const Coord2u *dims, BOOL flipX, BOOL flipY) {
    if (!InBlockNeeded(dims, flipX, flipY))
        return;
    u8 *b = (u8 *)block;
    switch (kind) {
    case IMG_FLIP_DXT1:
        FlipFieldsInBlock(b, COLOR_FIELD, dims, flipX, flipY);
        break;
    case IMG_FLIP_DXT3:
        FlipFieldsInBlock(b, EXPLICIT_FIELD, dims, flipX, flipY);
        FlipFieldsInBlock(b + 8, COLOR_FIELD, dims, flipX, flipY);
        break;
    case IMG_FLIP_DXT5:
        FlipFieldsInBlock(b, INTERP_FIELD, dims, flipX, flipY);
        FlipFieldsInBlock(b + 8, COLOR_FIELD, dims, flipX, flipY);
        break;
    case IMG_FLIP_DXTA:
        FlipFieldsInBlock(b, INTERP_FIELD, dims, flipX, flipY);
        break;
    default:
        FATAL("No valid case for switch variable 'kind'");
    }
}

unsigned FlipKind(unsigned format) {
    switch (format) {
    case GR_FORMAT_DXT1:
        return IMG_FLIP_DXT1;
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3:
        return IMG_FLIP_DXT3;
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL:
        return IMG_FLIP_DXT5;
    case GR_FORMAT_DXTA:
        return IMG_FLIP_DXTA;
    default:
        break;
    }
    if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED)
        FATAL("No valid case for switch variable 'format'");
    return ImgFmtGetBitsPerPixel(format);
}

CImgFlipper *FindFlipper(unsigned kind, BOOL flipX, BOOL flipY) {
    ImgFlipKey key = {kind, flipX, flipY};
    return ImgFlipFind(&key);
}

inline u32 HalfSide(u32 side) {
    return side > 1 ? side >> 1 : 1;
}

}  // namespace

void ImgFlipPlan(unsigned format, unsigned width, unsigned height, unsigned levels, BOOL flipX,
                 BOOL flipY, u8 *routes) {
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    unsigned j = 0;
    // A vertical block flip moves whole block rows, so it needs whole blocks both ways.
    for (; j < levels; ++j) {
        BOOL partX = (width % block.x) != 0, partY = (height % block.y) != 0;
        if ((flipX && partX) || (flipY && (partX || partY)))
            break;
        routes[j] = IMG_FLIP_ROUTE_FULL;
        width = HalfSide(width);
        height = HalfSide(height);
    }
    // Inside one block only for sides below a block: a side of a whole block beside a shorter
    // one goes to the buffer.
    for (; j < levels && width < block.x && height < block.y; ++j) {
        routes[j] = IMG_FLIP_ROUTE_IN_BLOCK;
        width = HalfSide(width);
        height = HalfSide(height);
    }
    for (; j < levels; ++j)
        routes[j] = IMG_FLIP_ROUTE_BUFFERED;
}

void ImgFlip(void **levelBits, unsigned format, unsigned width, unsigned height, unsigned levels,
             BOOL flipX, BOOL flipY) {
    if (!flipX && !flipY)
        return;
    ASSERT(levels <= IMG_MAX_CHAIN);
    unsigned kind = FlipKind(format);
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    u32 bitsPerTexel = ImgFmtGetBitsPerPixel(format);
    CImgFlipper *fullFlip = FindFlipper(kind, flipX, flipY);
    if (!fullFlip)
        FATAL("fullFlip");

    u8 routes[IMG_MAX_CHAIN];
    ImgFlipPlan(format, width, height, levels, flipX, flipY, routes);
    Coord2u dims = {width, height};
    void *buffer = nullptr;
    CImgFlipper *bufferedFlip = nullptr;
    for (unsigned j = 0; j < levels; ++j) {
        switch (routes[j]) {
        case IMG_FLIP_ROUTE_FULL: {
            u32 pitch = MathNextMultiplePow2(dims.x, block.x) * bitsPerTexel * block.y / 8;
            fullFlip->Flip(levelBits[j], &dims, pitch);
            break;
        }
        case IMG_FLIP_ROUTE_IN_BLOCK:
            FlipInBlock(kind, levelBits[j], &dims, flipX, flipY);
            break;
        default: {
            // The first buffered level is the largest of them.
            if (!buffer) {
                buffer = ALLOC((size_t)dims.x * dims.y * 4);
                bufferedFlip = FindFlipper(32, flipX, flipY);
                if (!bufferedFlip)
                    FATAL("bufferedFlip");
            }
            void *bufferLevel[1] = {buffer};
            ImgConvert(bufferLevel, nullptr, GR_FORMAT_ARGB8888, nullptr, &levelBits[j], nullptr,
                       format, nullptr, &dims, 1, 0, nullptr);
            bufferedFlip->Flip(buffer, &dims, dims.x * 4);
            ImgConvert(&levelBits[j], nullptr, format, nullptr, bufferLevel, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, &dims, 1, 0, nullptr);
            break;
        }
        }
        dims.x = HalfSide(dims.x);
        dims.y = HalfSide(dims.y);
    }
    if (buffer)
        FREE(buffer);
}

void ImgFlipBlockDxt1(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY) {
    FlipInBlock(IMG_FLIP_DXT1, block, dims, flipX, flipY);
}
void ImgFlipBlockDxt3(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY) {
    FlipInBlock(IMG_FLIP_DXT3, block, dims, flipX, flipY);
}
void ImgFlipBlockDxt5(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY) {
    FlipInBlock(IMG_FLIP_DXT5, block, dims, flipX, flipY);
}
void ImgFlipBlockDxta(void *block, const Coord2u *dims, BOOL flipX, BOOL flipY) {
    FlipInBlock(IMG_FLIP_DXTA, block, dims, flipX, flipY);
}

namespace {

template <class E>
void RegisterKind(unsigned kind) {
    static CGridFlipper<E, TRUE, FALSE> s_x;
    static CGridFlipper<E, FALSE, TRUE> s_y;
    static CGridFlipper<E, TRUE, TRUE> s_xy;
    ImgFlipRegister(&s_x, kind, TRUE, FALSE);
    ImgFlipRegister(&s_y, kind, FALSE, TRUE);
    ImgFlipRegister(&s_xy, kind, TRUE, TRUE);
}

}  // namespace

void ImgFlipRegisterFlippers() {
    RegisterKind<Texel<1>>(8);
    RegisterKind<Texel<2>>(16);
    RegisterKind<Texel<3>>(24);
    RegisterKind<Texel<4>>(32);
    RegisterKind<Block<IMG_FLIP_DXT1>>(IMG_FLIP_DXT1);
    RegisterKind<Block<IMG_FLIP_DXT3>>(IMG_FLIP_DXT3);
    RegisterKind<Block<IMG_FLIP_DXT5>>(IMG_FLIP_DXT5);
    RegisterKind<Block<IMG_FLIP_DXTA>>(IMG_FLIP_DXTA);
}
