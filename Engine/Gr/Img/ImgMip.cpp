#include "Engine/Gr/Img/ImgMip.h"

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPixelInt.h"

// A plain 2 x 2 box filter on the channels of packed formats, widened to 8 bits; block formats
// and formats without packed channels have no shrinker yet.
namespace {

u32 Average(const u32 *argb, u32 count) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        u32 sum = 0;
        for (u32 i = 0; i < count; ++i)
            sum += (argb[i] >> shift) & 0xFF;
        out |= ((sum + count / 2) / count) << shift;
    }
    return out;
}

void Shrink(u8 *dest, u32 destPitch, const Coord2u &destDims, const u8 *source, u32 sourcePitch,
            unsigned format, u32 bytes, BOOL halveX, BOOL halveY) {
    for (u32 y = 0; y < destDims.y; ++y) {
        const u8 *row0 = source + (size_t)(halveY ? 2 * y : y) * sourcePitch;
        const u8 *row1 = halveY ? row0 + sourcePitch : row0;
        for (u32 x = 0; x < destDims.x; ++x) {
            u32 sx = halveX ? 2 * x : x, count = 0, argb[4];
            const u8 *rows[2] = {row0, row1};
            for (u32 r = 0; r < (halveY ? 2u : 1u); ++r)
                for (u32 c = 0; c < (halveX ? 2u : 1u); ++c)
                    argb[count++] = ImgFmtConvertPixel(
                        GR_FORMAT_ARGB8888, format, ImgLoadPixel(rows[r] + (sx + c) * bytes, bytes));
            u32 v = ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, Average(argb, count));
            ImgStorePixel(dest + (size_t)y * destPitch + x * bytes, bytes, v);
        }
    }
}

}  // namespace

void ImgMipRegenerate(void **levelBits, unsigned format, const Coord2u *dims,
                      const unsigned *levelPitches, unsigned levelsProvided,
                      unsigned levelsRequested) {
    u32 flags = ImgFmtClassify(format);
    ASSERT(!(flags & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    BOOL shrink = (flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) &&
                  !(flags & IMG_FMT_COMPRESSED);
    ASSERT(shrink);

    u32 bytes = ImgFmtGetBitsPerPixel(format) / 8;
    Coord2u prevDims;
    ImgCalcLevelDims(&prevDims, dims, levelsProvided - 1);
    u32 prevPitch = levelPitches ? levelPitches[levelsProvided - 1] : 0;
    for (unsigned k = levelsProvided; k < levelsRequested; ++k) {
        ASSERT(prevDims.x == 1 || !(prevDims.x & 1));
        ASSERT(prevDims.y == 1 || !(prevDims.y & 1));
        Coord2u nextDims = {prevDims.x > 1 ? prevDims.x / 2 : 1, prevDims.y > 1 ? prevDims.y / 2 : 1};
        u32 nextPitch = levelPitches ? levelPitches[k] : 0;
        BOOL halveX = nextDims.x < prevDims.x, halveY = nextDims.y < prevDims.y;
        ASSERT(halveX || prevDims.y > nextDims.y);
        Shrink((u8 *)levelBits[k], nextPitch ? nextPitch : nextDims.x * bytes, nextDims,
               (const u8 *)levelBits[k - 1], prevPitch ? prevPitch : prevDims.x * bytes, format,
               bytes, halveX, halveY);
        prevDims = nextDims;
        prevPitch = nextPitch;
    }
}
