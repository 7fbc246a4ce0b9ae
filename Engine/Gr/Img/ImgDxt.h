// DXT blocks: decoding one 4 x 4 block of any of the eight block formats to ARGB 8888 pixels and
// encoding 16 pixels into one. Every part of the program reads blocks through these rules, so a
// block decodes the same way everywhere. Stateless; any thread may call.
//
// Layouts (little-endian; pixel i is row i / 4, column i % 4):
//  - colour sub-block, 8 bytes: colour0, colour1 (RGB 565), then 2-bit indices, pixel i at bit 2i;
//  - explicit alpha, 8 bytes: 4-bit alphas, pixel i at bit 4i;
//  - interpolated sub-block, 8 bytes: value0, value1, then 3-bit indices, pixel i at bit 3i.
// DXT1 is a colour sub-block; DXT2/3 explicit alpha then colour; DXT4/5 interpolated alpha then
// colour; DXTA interpolated alpha alone; DXTL an interpolated scale L then the colour divided by
// L; DXTN red in the interpolated sub-block, green and blue in the colour sub-block.
//
// Block pointers may have any alignment: blocks are read and written bytewise.
#pragma once

#include "Base/Os/OsTypes.h"

// How a block codes alpha.
enum : unsigned {
    IMG_DXT_ALPHA_NONE         = 0,  // every pixel opaque
    IMG_DXT_ALPHA_1BIT         = 1,  // palette entry 3 of the three-colour mode is transparent
    IMG_DXT_ALPHA_EXPLICIT     = 2,  // 4 bits per pixel
    IMG_DXT_ALPHA_INTERPOLATED = 3,  // two endpoints, 3-bit indices
};

// What the colour sub-block holds.
enum : unsigned {
    IMG_DXT_COLOR_PLAIN         = 0,
    IMG_DXT_COLOR_PREMULTIPLIED = 1,  // colour multiplied by alpha
    IMG_DXT_COLOR_LUMINANCE     = 2,  // colour divided by the interpolated scale
    IMG_DXT_COLOR_NONE          = 3,  // no colour sub-block; colour reads as 0
};

// The refinement stops once the error falls below this per opaque pixel.
constexpr u32 IMG_DXT_GOOD_ENOUGH = 524288;

// The 4-bit explicit alpha a widened to the alpha byte: a * 0x11000000.
extern const u32 g_alphaExpandTable[16];

// The (alphaEnc, colour mode) pair of a block format; FALSE (both untouched) for other formats.
BOOL ImgDxtGetModes(unsigned format, unsigned *alphaEnc, unsigned *colorMode);

// Decoder.

// Writes 16 ARGB pixels in row order from one block read with these modes.
void ImgDxtDecodeBlock(u32 pixels[16], const u32 *block, unsigned alphaEnc, unsigned colorMode);
// Replace each pixel's alpha byte with that of an explicit or interpolated alpha part.
void ImgDxtDecodeAlpha4(u32 pixels[16], const u32 alphaPart[2]);
void ImgDxtDecodeAlpha8(u32 pixels[16], const u32 alphaPart[2]);
// The 16 values of an interpolated sub-block as bytes (alpha, DXTL scale or DXTN red).
void ImgDxtDecodeAlpha8Values(u8 values[16], const u32 alphaPart[2]);

// The four ARGB entries of a colour sub-block's endpoint pair: four-colour mode when colour0 >
// colour1, else three-colour mode (entry 3 repeats the midpoint). With alpha1Bit the entries are
// opaque but entry 3 of the three-colour mode, which keeps its colour with alpha 0; otherwise
// every entry has alpha 0.
void ImgDxtColorPalette(u32 palette[4], u32 color0, u32 color1, BOOL alpha1Bit);
// The eight values of an interpolated sub-block's endpoints.
void ImgDxtAlphaPalette(u32 values[8], u32 value0, u32 value1);

// Encoder.

// Encodes 16 pixels (changed in place: pass a scratch copy). Writes the alpha part (2 words) when
// alphaEnc is explicit or interpolated, then the endpoint word and index word unless colorMode is
// IMG_DXT_COLOR_NONE; *outWords receives the number of words written.
void ImgDxtEncodeBlock(u32 *out, unsigned *outWords, u32 pixels[16], unsigned alphaEnc,
                       unsigned colorMode);
void ImgDxtEncodeAlpha4(u32 out[2], const u32 pixels[16]);
void ImgDxtEncodeAlpha8(u32 out[2], const u32 pixels[16]);
// The same from 16 byte values.
void ImgDxtEncodeAlpha8Values(u32 out[2], const u8 values[16]);
// The colour part alone; pixels whose alpha is below alphaThreshold are transparent (index 3).
// endpointsOut[0] and [1] receive the two RGB 565 endpoints.
void ImgDxtEncodeColor(u32 endpointsOut[2], u32 *indexOut, const u32 pixels[16],
                       unsigned alphaThreshold);

// Luma/chroma coordinates (each 0..16777215) and back, clamped to 0..255 per channel; rgb is
// 0x00RRGGBB.
void ImgDxtRgbToYcc(u32 ycc[3], u32 rgb);
u32 ImgDxtYccToRgb(const u32 ycc[3]);

// Solid blocks; their words are stored in files and must not change. The alpha block holds one
// value; the colour block one colour (rgb 0x00RRGGBB), with the three-colour mode allowed when
// dxt1 is set. ImgDxtSolidColorBlock returns the index word, which it also writes to block[1].
void ImgDxtSolidAlphaBlock(u32 block[2], unsigned alpha);
u32 ImgDxtSolidColorBlock(u32 block[2], u32 rgb, BOOL dxt1);

// Converters between ARGB 8888 / ARGB 4444 and the block formats (ImgRegisterAll).
void ImgBltRegisterDxtConverters();
