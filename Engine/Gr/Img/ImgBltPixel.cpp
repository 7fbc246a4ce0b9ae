// Converters between uncompressed formats: same-format copies, decoders to ARGB 8888, encoders
// from ARGB 8888 and three direct pairs. Channels widen and narrow through g_imgPrecTable.
#include <bit>
#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPixelCodec.h"
#include "Engine/Gr/Img/ImgPixelInt.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// Copies: rows of whole units (pixels, or 4 x 4 blocks over block rows), in one move when both
// images are packed.
template <u32 kUnitBytes, u32 kBlockSide>
class CCopyConverter final : public CImgBltConverter {
public:
    // The two palette parameters stay unnamed because units move unchanged: a P8 copy keeps its
    // indices and leaves both palettes to the caller.
    void Convert(void *destBits, const u32 *, const unsigned char *, unsigned destPitch,
                 const void *sourceBits, const u32 *, unsigned sourcePitch,
                 const Coord2u *dims) override {
        // Sides round up to whole units, so a partly covered edge block is copied in full. A 10 x
        // 5 DXT1 image gives (10 + 3) / 4 = 3 blocks, or 24 bytes a row, and (5 + 3) / 4 = 2 rows.
        // With kBlockSide 1 the rounding adds nothing.
        size_t rowBytes = (size_t)((dims->x + kBlockSide - 1) / kBlockSide) * kUnitBytes;
        u32 rows = (dims->y + kBlockSide - 1) / kBlockSide;
        if (!rowBytes || !rows)
            return;
        // Both pitches must equal the row size. If either image had padding, one long move would
        // shift every row after the first.
        if (destPitch == rowBytes && sourcePitch == rowBytes) {
            memcpy(destBits, sourceBits, rowBytes * rows);
            return;
        }
        u8 *d = (u8 *)destBits;
        const u8 *s = (const u8 *)sourceBits;
        // Just rowBytes are written per row, so padding between destination rows keeps its old
        // contents.
        for (u32 y = 0; y < rows; ++y, d += destPitch, s += sourcePitch)
            memcpy(d, s, rowBytes);
    }
};

// A size of 3 would fall through to u32 here, which is why ConvertRow keeps three-byte pixels away
// from this alias.
template <u32 kBytes>
using PixelWord = std::conditional_t<kBytes == 1, u8, std::conditional_t<kBytes == 2, u16, u32>>;

// Pixel by pixel: Op is made per call from the destination's inverse palette and the source
// palette, and maps one source word to one destination word.
template <u32 kDestBytes, u32 kSourceBytes, class Op>
class CPixelConverter final : public CImgBltConverter {
public:
    void Convert(void *destBits, const u32 *, const unsigned char *destInverse,
                 unsigned destPitch, const void *sourceBits, const u32 *sourcePalette,
                 unsigned sourcePitch, const Coord2u *dims) override {
        // The op is built once per call, before the first row, so its set-up cost does not depend
        // on the image size. It lives on the stack and may point into the caller's tables just
        // until Convert returns.
        Op op(destInverse, sourcePalette);
        u8 *d = (u8 *)destBits;
        const u8 *s = (const u8 *)sourceBits;
        for (u32 y = 0; y < dims->y; ++y, d += destPitch, s += sourcePitch)
            ConvertRow(d, s, dims->x, op);
    }

private:
    // Source and destination never overlap.
    static void ConvertRow(u8 *__restrict d, const u8 *__restrict s, u32 width, const Op &op) {
        // Decided at compile time. If either side has three-byte pixels there is no matching word
        // type, and a four-byte access would touch the neighbouring pixel, so that case goes
        // through the sized load and store below.
        if constexpr (kDestBytes != 3 && kSourceBytes != 3) {
            // Whole words, which the compiler can take several at a time.
            using TDest = PixelWord<kDestBytes>;
            using TSource = PixelWord<kSourceBytes>;
            for (size_t x = 0; x < width; ++x)
                ImgStore<TDest>(d + x * kDestBytes,
                                (TDest)op(ImgLoad<TSource>(s + x * kSourceBytes)));
        } else {
            for (size_t x = 0; x < width; ++x)
                ImgStorePixel(d + x * kDestBytes, kDestBytes,
                              op(ImgLoadPixel(s + x * kSourceBytes, kSourceBytes)));
        }
    }
};

// Ops without context.
template <u32 (*kFunc)(u32)>
struct FuncOp {
    // Takes and ignores both tables so that CPixelConverter can build every op the same way;
    // callers may pass anything for them.
    FuncOp(const unsigned char *, const u32 *) {}
    u32 operator()(u32 v) const { return kFunc(v); }
};


// Palette lookups keep a local copy of the palette (masked for the RGB 888 pair).
template <u32 kMask>
struct PaletteOp {
    // Reads all 256 entries whatever indices the image uses, so the caller's palette must be full
    // length. Working from a member copy also means that writes to the destination cannot change
    // the table during the loop.
    PaletteOp(const unsigned char *, const u32 *palette) {
        for (u32 i = 0; i < 256; ++i)
            m_table[i] = palette[i] & kMask;
    }
    // There is no range check: v stays below 256 because both registrations of this op use
    // one-byte sources. A wider source would index past the table.
    u32 operator()(u32 v) const { return m_table[v]; }
    u32 m_table[256];
};

// Turns an ARGB 8888 pixel into a palette index. Alpha 128 and above looks up the colour by its
// 565 value, so colours that differ only in the bits lost there share an index. Alpha 127 and
// below takes the single transparent slot, whatever the colour.
struct InverseOp {
    InverseOp(const unsigned char *inverse, const u32 *) : m_inverse(inverse) {}
    u32 operator()(u32 v) const {
        return m_inverse[ImgPixA(v) >= 128 ? ImgPixTo565(v) : IMG_PAL_INVERSE_TRANSPARENT];
    }
    // Borrowed from the caller, not copied; it must be non-null and stay valid for the whole
    // Convert call.
    const unsigned char *m_inverse;
};

// Sizes go destination first, then source, as in CPixelConverter.
template <u32 kDestBytes, u32 kSourceBytes, u32 (*kFunc)(u32)>
using CFuncConverter = CPixelConverter<kDestBytes, kSourceBytes, FuncOp<kFunc>>;

// One static object per key; each class is registered by one call.
template <class T, size_t N>
void RegisterRoutine(const ImgBltKey (&keys)[N]) {
    // Static storage keeps the registered addresses valid after this returns. The array belongs to
    // the pair T and N, so a second call with the same two would register the same objects again
    // under other keys.
    static T s_objects[N];
    for (size_t i = 0; i < N; ++i)
        ImgBltRegister(&s_objects[i], keys[i].destFormat, keys[i].sourceFormat, keys[i].bltFlags);
}

// For a class with a single key and no blit flags.
template <class T>
void RegisterOne(u32 destFormat, u32 sourceFormat) {
    const ImgBltKey keys[] = {{destFormat, sourceFormat, 0}};
    RegisterRoutine<T>(keys);
}

// kDestBytes must be the pixel size of destFormat. Nothing checks it, and a wrong value would make
// the row loop step by the wrong distance.
template <u32 kDestBytes, u32 (*kFunc)(u32)>
void RegisterEncoder(u32 destFormat) {
    RegisterOne<CFuncConverter<kDestBytes, 4, kFunc>>(destFormat, GR_FORMAT_ARGB8888);
}

// The mirror of RegisterEncoder: here kSourceBytes has to match sourceFormat, while the
// destination is fixed at four bytes.
template <u32 kSourceBytes, u32 (*kFunc)(u32)>
void RegisterDecoder(u32 sourceFormat) {
    RegisterOne<CFuncConverter<4, kSourceBytes, kFunc>>(GR_FORMAT_ARGB8888, sourceFormat);
}

}  // namespace

// Keys list the destination format first, then the source, then the flags. The copy lists are
// grouped by unit size, since that is all CCopyConverter needs to know about a format.
void ImgBltRegisterPixelConverters() {
    // Same-format copies; a blend of an opaque format onto itself is a copy too.
    const ImgBltKey copy32[] = {{GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0},
                                {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 0},
                                {GR_FORMAT_R32F, GR_FORMAT_R32F, 0}};
    // The formats with alpha in this list, ARGB4444, ARGB1555 and AL88, have no key with flag 1:
    // blending them is not a plain copy.
    const ImgBltKey copy16[] = {
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0}, {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0},
        {GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0},     {GR_FORMAT_RGB555, GR_FORMAT_RGB555, 0},
        {GR_FORMAT_AL88, GR_FORMAT_AL88, 0},         {GR_FORMAT_VU88, GR_FORMAT_VU88, 0},
        {GR_FORMAT_RGB565, GR_FORMAT_RGB565, 1},     {GR_FORMAT_RGB555, GR_FORMAT_RGB555, 1},
        {GR_FORMAT_VU88, GR_FORMAT_VU88, 1}};
    const ImgBltKey copy24[] = {{GR_FORMAT_RGB888, GR_FORMAT_RGB888, 0},
                                {GR_FORMAT_RGB888, GR_FORMAT_RGB888, 1}};
    const ImgBltKey copy8[] = {{GR_FORMAT_AL44, GR_FORMAT_AL44, 0}, {GR_FORMAT_AL8, GR_FORMAT_AL8, 0},
                               {GR_FORMAT_L8, GR_FORMAT_L8, 0},     {GR_FORMAT_A8, GR_FORMAT_A8, 0},
                               {GR_FORMAT_P8, GR_FORMAT_P8, 0},     {GR_FORMAT_L8, GR_FORMAT_L8, 1}};
    const ImgBltKey copyBlock8[] = {{GR_FORMAT_DXT1, GR_FORMAT_DXT1, 0},
                                    {GR_FORMAT_DXTA, GR_FORMAT_DXTA, 0},
                                    {GR_FORMAT_DXTA, GR_FORMAT_DXTA, 1}};
    const ImgBltKey copyBlock16[] = {
        {GR_FORMAT_DXT2, GR_FORMAT_DXT2, 0}, {GR_FORMAT_DXT3, GR_FORMAT_DXT3, 0},
        {GR_FORMAT_DXT4, GR_FORMAT_DXT4, 0}, {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 0},
        {GR_FORMAT_DXTL, GR_FORMAT_DXTL, 0}, {GR_FORMAT_DXTN, GR_FORMAT_DXTN, 0},
        {GR_FORMAT_DXTL, GR_FORMAT_DXTL, 1}};
    RegisterRoutine<CCopyConverter<4, 1>>(copy32);
    RegisterRoutine<CCopyConverter<2, 1>>(copy16);
    RegisterRoutine<CCopyConverter<3, 1>>(copy24);
    RegisterRoutine<CCopyConverter<1, 1>>(copy8);
    // The block width also serves as the height inside the converter, which holds because blocks
    // are 4 x 4. The first argument is the size of one block: 8 bytes here, 16 for the next list.
    RegisterRoutine<CCopyConverter<8, DXT_BLOCK_CX>>(copyBlock8);
    RegisterRoutine<CCopyConverter<16, DXT_BLOCK_CX>>(copyBlock16);

    RegisterDecoder<4, ImgPixDecodeXrgb8888>(GR_FORMAT_XRGB8888);
    RegisterDecoder<2, ImgPixDecodeArgb4444>(GR_FORMAT_ARGB4444);
    RegisterDecoder<2, ImgPixDecodeArgb1555>(GR_FORMAT_ARGB1555);
    RegisterDecoder<3, ImgPixDecodeRgb888>(GR_FORMAT_RGB888);
    RegisterDecoder<2, ImgPixDecodeRgb565>(GR_FORMAT_RGB565);
    RegisterDecoder<2, ImgPixDecodeRgb555>(GR_FORMAT_RGB555);
    RegisterDecoder<4, ImgPixDecodeR32f>(GR_FORMAT_R32F);
    RegisterDecoder<2, ImgPixDecodeAl88>(GR_FORMAT_AL88);
    RegisterDecoder<1, ImgPixDecodeAl44>(GR_FORMAT_AL44);
    RegisterDecoder<1, ImgPixDecodeAl8>(GR_FORMAT_AL8);
    RegisterDecoder<1, ImgPixDecodeL8>(GR_FORMAT_L8);
    RegisterDecoder<1, ImgPixDecodeA8>(GR_FORMAT_A8);
    // P8 cannot use RegisterDecoder, as its function would see the index but not the palette. The
    // full mask keeps the palette's alpha.
    RegisterOne<CPixelConverter<4, 1, PaletteOp<0xFFFFFFFF>>>(GR_FORMAT_ARGB8888, GR_FORMAT_P8);
    RegisterDecoder<2, ImgPixDecodeVu88>(GR_FORMAT_VU88);

    RegisterEncoder<4, ImgPixEncodeXrgb8888>(GR_FORMAT_XRGB8888);
    RegisterEncoder<2, ImgPixEncodeArgb4444>(GR_FORMAT_ARGB4444);
    RegisterEncoder<2, ImgPixEncodeArgb1555>(GR_FORMAT_ARGB1555);
    RegisterEncoder<3, ImgPixEncodeRgb888>(GR_FORMAT_RGB888);
    RegisterEncoder<2, ImgPixTo565>(GR_FORMAT_RGB565);
    RegisterEncoder<2, ImgPixTo555>(GR_FORMAT_RGB555);
    RegisterEncoder<2, ImgPixEncodeAl88>(GR_FORMAT_AL88);
    RegisterEncoder<1, ImgPixEncodeAl44>(GR_FORMAT_AL44);
    // Both formats store the same luminance byte and so use the same converter class. They go in
    // one call with two keys to get an object each; two RegisterOne calls would share one.
    const ImgBltKey luminance[] = {{GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0},
                                   {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0}};
    RegisterRoutine<CFuncConverter<1, 4, ImgPixLuminance>>(luminance);
    RegisterEncoder<1, ImgPixEncodeA8>(GR_FORMAT_A8);
    // The one encoder that needs context: the destination's inverse palette.
    RegisterOne<CPixelConverter<1, 4, InverseOp>>(GR_FORMAT_P8, GR_FORMAT_ARGB8888);
    RegisterEncoder<2, ImgPixEncodeVu88>(GR_FORMAT_VU88);

    // These last three pairs go straight from source to destination with no ARGB 8888 image in
    // between. The mask here clears the palette's alpha byte, which RGB 888 has no room for.
    RegisterOne<CPixelConverter<3, 1, PaletteOp<0x00FFFFFF>>>(GR_FORMAT_RGB888, GR_FORMAT_P8);
    RegisterOne<CFuncConverter<2, 1, ImgPixA8ToArgb4444>>(GR_FORMAT_ARGB4444, GR_FORMAT_A8);
    RegisterOne<CFuncConverter<2, 1, ImgPixL8ToRgb565>>(GR_FORMAT_RGB565, GR_FORMAT_L8);
}
