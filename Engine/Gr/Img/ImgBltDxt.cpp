// Converters between ARGB 8888 (and ARGB 4444) and the block formats: decoders write the pixels
// of each block that lie inside the rectangle; encoders gather 16 pixels per block, prepare them
// for the format and write the whole block.
#include <emmintrin.h>
#include <string.h>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPixelInt.h"

namespace {

// One row of a block, 4 pixels of 4 bytes: a plain 16-byte move rather than a copy call per row.
inline void CopyRow(void *dest, const void *source) {
    // The unaligned forms put no demand on either address, but a full 16 bytes are read and
    // written, so all 4 pixels must lie inside both buffers.
    _mm_storeu_si128((__m128i *)dest, _mm_loadu_si128((const __m128i *)source));
}

template <unsigned kFormat>
class CDxtDecoder final : public CImgBltConverter {
public:
    // The source pitch steps one row of blocks, the destination pitch one row of pixels. The
    // palette arguments are unused, as neither side is paletted.
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        unsigned alphaEnc = 0, colorMode = 0;
        ImgDxtGetModes(kFormat, &alphaEnc, &colorMode);
        const u32 blockBytes = ImgDxtBlockBytes(kFormat);
        for (u32 by = 0; by * DXT_BLOCK_CY < dims->y; ++by) {
            const u8 *block = (const u8 *)sourceBits + (size_t)by * sourcePitch;
            // Rows left below the top of this block, cut to the block height: with a height of 6
            // the second row of blocks writes only 2.
            u32 rows = dims->y - by * DXT_BLOCK_CY;
            rows = rows < DXT_BLOCK_CY ? rows : DXT_BLOCK_CY;
            for (u32 bx = 0; bx * DXT_BLOCK_CX < dims->x; ++bx, block += blockBytes) {
                u32 pixels[16];
                // The whole block is decoded into a local array even at the edges, so clipping
                // concerns only the copying that follows.
                ImgDxtDecodeBlock(pixels, (const u32 *)block, alphaEnc, colorMode);
                for (u32 &p : pixels)
                    p = Finish(p);
                u32 cols = dims->x - bx * DXT_BLOCK_CX;
                u8 *d = (u8 *)destBits + (size_t)by * DXT_BLOCK_CY * destPitch +
                        (size_t)bx * DXT_BLOCK_CX * 4;
                // The 16-byte move is allowed only where 4 columns remain. With a width of 6 the
                // second block has 2 columns and copies 8 bytes per row, leaving what lies beyond
                // the rectangle untouched.
                if (cols >= DXT_BLOCK_CX) {
                    for (u32 y = 0; y < rows; ++y, d += destPitch)
                        CopyRow(d, &pixels[y * DXT_BLOCK_CX]);
                } else {
                    for (u32 y = 0; y < rows; ++y, d += destPitch)
                        memcpy(d, &pixels[y * DXT_BLOCK_CX], cols * 4);
                }
            }
        }
    }

private:
    // Runs on each decoded pixel. For DXTN, 0x40801020 becomes 0xFF401020: the top byte moves down
    // to red, the old red byte is dropped and alpha is set to full. Prepare in the encoder does
    // the reverse.
    static u32 Finish(u32 p) {
        if constexpr (kFormat == GR_FORMAT_DXTA)
            return p | 0x00FFFFFF;  // alpha alone: the colour is white
        else if constexpr (kFormat == GR_FORMAT_DXTN)
            return 0xFF000000 | ((p >> 8) & 0x00FF0000) | (p & 0x0000FFFF);  // red was in alpha
        else
            return p;
    }
};

// What an encoder keeps of the destination block.
enum Keep { KEEP_NONE, KEEP_DEST_COLOR, KEEP_DEST_ALPHA };

// kSourceBytes is 4 for ARGB 8888 and 2 for ARGB 4444. kKeep is fixed at compile time, so each
// combination is a class of its own with its own registry entry.
template <unsigned kFormat, u32 kSourceBytes, Keep kKeep>
class CDxtEncoder final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        unsigned alphaEnc = 0, colorMode = 0;
        ImgDxtGetModes(kFormat, &alphaEnc, &colorMode);
        const u32 blockBytes = ImgDxtBlockBytes(kFormat);
        for (u32 by = 0; by * DXT_BLOCK_CY < dims->y; ++by) {
            u8 *block = (u8 *)destBits + (size_t)by * destPitch;
            for (u32 bx = 0; bx * DXT_BLOCK_CX < dims->x; ++bx, block += blockBytes) {
                u32 pixels[16];
                Gather(pixels, (const u8 *)sourceBits, sourcePitch, dims, bx, by);
                // Must come before the block is written, since keeping a DXT1 channel reads the
                // old block.
                Prepare(pixels, block, alphaEnc, colorMode);
                // Room for the largest block of 16 bytes; resultCount says how many 32-bit words
                // were really produced.
                u32 words[4];
                unsigned resultCount = 0;
                ImgDxtEncodeBlock(words, &resultCount, pixels, alphaEnc, colorMode);
                if constexpr (kKeep == KEEP_DEST_COLOR && kFormat != GR_FORMAT_DXT1) {
                    // Only the alpha sub-block is stored; the colour stays.
                    ASSERT(resultCount == 4);
                    // Copies the first 8 of 16 bytes, the alpha half, so the stored colour bits
                    // stay exactly as they were.
                    memcpy(block, words, 8);
                } else {
                    // The other preserving encoders are for DXT1, whose block is 2 words. Prepare
                    // has already merged the kept channel into the pixels, so the whole block is
                    // replaced.
                    if constexpr (kKeep != KEEP_NONE)
                        ASSERT(resultCount == 2);
                    memcpy(block, words, resultCount * 4);
                }
            }
        }
    }

private:
    // Positions outside the rectangle repeat the pixel gathered last before them in the block.
    static void Gather(u32 pixels[16], const u8 *source, unsigned pitch, const Coord2u *dims,
                       u32 bx, u32 by) {
        // The shortcut needs 4-byte pixels because its rows are taken over without expansion.
        if constexpr (kSourceBytes == 4) {
            const u32 x0 = bx * DXT_BLOCK_CX, y0 = by * DXT_BLOCK_CY;
            if (x0 + DXT_BLOCK_CX <= dims->x && y0 + DXT_BLOCK_CY <= dims->y) {
                // The block lies inside: its rows as they are.
                const u8 *row = source + (size_t)y0 * pitch + (size_t)x0 * 4;
                for (u32 y = 0; y < DXT_BLOCK_CY; ++y, row += pitch)
                    CopyRow(&pixels[y * DXT_BLOCK_CX], row);
                return;
            }
        }
        // The starting 0 never reaches the output: the loops in Convert visit only blocks whose
        // first pixel is inside. In a 2 by 2 image, positions 2 and 3 of row 0 repeat pixel 1, and
        // the two lower rows repeat the last pixel of row 1.
        u32 last = 0;
        for (u32 i = 0; i < 16; ++i) {
            u32 x = bx * DXT_BLOCK_CX + i % 4, y = by * DXT_BLOCK_CY + i / 4;
            if (x < dims->x && y < dims->y) {
                const u8 *p = source + (size_t)y * pitch + (size_t)x * kSourceBytes;
                last = kSourceBytes == 2 ? Expand4444(ImgLoad<u16>(p)) : ImgLoad<u32>(p);
            }
            pixels[i] = last;
        }
    }

    // Multiplying a 4-bit value by 17 repeats its digit, so 0 stays 0 and 15 becomes 255. Each
    // digit lands at twice its old shift: 0xF08A becomes 0xFF0088AA.
    static u32 Expand4444(u32 v) {
        u32 out = 0;
        for (u32 shift = 0; shift < 16; shift += 4)
            out |= ((v >> shift) & 15) * 17 << (2 * shift);
        return out;
    }

    static void Prepare(u32 pixels[16], const u8 *destBlock, unsigned alphaEnc,
                        unsigned colorMode) {
        if constexpr (kFormat == GR_FORMAT_DXTN) {
            // Red goes to the alpha byte, the red byte gets a constant 0x80 and the source alpha
            // is lost: 0xFF401020 becomes 0x40801020.
            for (u32 i = 0; i < 16; ++i)
                pixels[i] = ((pixels[i] & 0x00FF0000) << 8) | 0x00800000 | (pixels[i] & 0xFFFF);
        }
        // DXT1 has no separate alpha half that could be left alone. The old block is decoded, its
        // kept channel is joined with the new one from the source, and the result is encoded
        // afresh, so the kept channel passes through compression again.
        if constexpr (kFormat == GR_FORMAT_DXT1 && kKeep != KEEP_NONE) {
            u32 dest[16];
            ImgDxtDecodeBlock(dest, (const u32 *)destBlock, alphaEnc, colorMode);
            for (u32 i = 0; i < 16; ++i) {
                pixels[i] = kKeep == KEEP_DEST_COLOR
                                ? (pixels[i] & 0xFF000000) | (dest[i] & 0x00FFFFFF)
                                : (dest[i] & 0xFF000000) | (pixels[i] & 0x00FFFFFF);
            }
        }
        (void)destBlock;
        (void)alphaEnc;
        (void)colorMode;
    }
};

template <class T>
void RegisterOne(u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    // One static object per type, alive for the rest of the program as the registry needs. Its key
    // and hash link sit inside it, so a type may be registered under one key only.
    static T s_object;
    ImgBltRegister(&s_object, destFormat, sourceFormat, bltFlags);
}

template <unsigned kFormat>
void RegisterPair() {
    // Decoding to and encoding from ARGB 8888 are what the two-pass route relies on, so this pair
    // links the format to every other one that has such converters.
    RegisterOne<CDxtDecoder<kFormat>>(GR_FORMAT_ARGB8888, kFormat, 0);
    RegisterOne<CDxtEncoder<kFormat, 4, KEEP_NONE>>(kFormat, GR_FORMAT_ARGB8888, 0);
}

}  // namespace

void ImgBltRegisterDxtConverters() {
    RegisterPair<GR_FORMAT_DXT1>();
    RegisterPair<GR_FORMAT_DXT2>();
    RegisterPair<GR_FORMAT_DXT3>();
    RegisterPair<GR_FORMAT_DXT4>();
    RegisterPair<GR_FORMAT_DXT5>();
    RegisterPair<GR_FORMAT_DXTA>();
    RegisterPair<GR_FORMAT_DXTL>();
    RegisterPair<GR_FORMAT_DXTN>();
    // Spares this pair the scratch image: the 4444 pixels are expanded while each block is
    // gathered.
    RegisterOne<CDxtEncoder<GR_FORMAT_DXT5, 2, KEEP_NONE>>(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0);
    // The preserve flag is part of the key, so the variant is found only when exactly that flag is
    // asked for. It also serves as the second pass for other source formats.
    RegisterOne<CDxtEncoder<GR_FORMAT_DXT3, 4, KEEP_DEST_COLOR>>(
        GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB);
    RegisterOne<CDxtEncoder<GR_FORMAT_DXT5, 4, KEEP_DEST_COLOR>>(
        GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB);
    RegisterOne<CDxtEncoder<GR_FORMAT_DXT1, 4, KEEP_DEST_COLOR>>(
        GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB);
    RegisterOne<CDxtEncoder<GR_FORMAT_DXT1, 4, KEEP_DEST_ALPHA>>(
        GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA);
}
