// Reading DXT blocks. The palettes here are the block-reading rules of the whole program.
#include <string.h>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPrec.h"

// Multiplying by 17 spreads 0..15 evenly over the whole byte: 8 becomes 0x88 and 15 becomes 0xFF.
const u32 g_alphaExpandTable[16] = {
    0x00000000, 0x11000000, 0x22000000, 0x33000000, 0x44000000, 0x55000000,
    0x66000000, 0x77000000, 0x88000000, 0x99000000, 0xAA000000, 0xBB000000,
    0xCC000000, 0xDD000000, 0xEE000000, 0xFF000000,
};

BOOL ImgDxtGetModes(unsigned format, unsigned *alphaEnc, unsigned *colorMode) {
    // Indexed by distance from GR_FORMAT_DXT1, so the rows must keep the order of the format
    // constants, which must be consecutive.
    static const unsigned char s_modes[][2] = {
        {IMG_DXT_ALPHA_1BIT, IMG_DXT_COLOR_PLAIN},                // DXT1
        {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED},    // DXT2
        {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN},            // DXT3
        {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED},  // DXT4
        {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN},        // DXT5
        {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE},         // DXTA
        {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_LUMINANCE},    // DXTL
        {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN},        // DXTN
    };
    if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN)
        return FALSE;
    *alphaEnc = s_modes[format - GR_FORMAT_DXT1][0];
    *colorMode = s_modes[format - GR_FORMAT_DXT1][1];
    return TRUE;
}

// The mode depends on the order of the raw 565 words, so swapping the endpoints of a block changes
// what its indices mean.
void ImgDxtColorPalette(u32 palette[4], u32 color0, u32 color1, BOOL alpha1Bit) {
    u32 rgb[4];
    ImgDxtPaletteRgb(rgb, color0, color1);
    u32 opaque = alpha1Bit ? 0xFF000000u : 0;
    palette[0] = rgb[0] | opaque;
    palette[1] = rgb[1] | opaque;
    palette[2] = rgb[2] | opaque;
    palette[3] = rgb[3] | (color0 > color1 ? opaque : 0);
}

// The added 3 or 2 rounds the division to nearest. Endpoints 255 and 0 give 219 as the first step
// and 36 as the last; 0 and 255 give 51 to 204 in four steps, then the fixed 0 and 255. Equal
// endpoints take the second branch.
void ImgDxtAlphaPalette(u32 values[8], u32 a0, u32 a1) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (u32 i = 1; i <= 6; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (u32 i = 1; i <= 4; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

void ImgDxtDecodeAlpha8Values(u8 values[16], const u32 alphaPart[2]) {
    u64 part = ImgDxtLoad64(alphaPart);
    u32 palette[8];
    ImgDxtAlphaPalette(palette, (u32)(part & 0xFF), (u32)((part >> 8) & 0xFF));
    // Past the two endpoint bytes, 48 bits remain: 16 indices of 3 bits.
    u64 bits = part >> 16;
    for (u32 i = 0; i < 16; ++i, bits >>= 3)
        values[i] = (u8)palette[bits & 7];
}

void ImgDxtDecodeAlpha8(u32 pixels[16], const u32 alphaPart[2]) {
    u8 values[16];
    ImgDxtDecodeAlpha8Values(values, alphaPart);
    for (u32 i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0x00FFFFFF) | ((u32)values[i] << 24);
}

void ImgDxtDecodeAlpha4(u32 pixels[16], const u32 alphaPart[2]) {
    u64 bits = ImgDxtLoad64(alphaPart);
    for (u32 i = 0; i < 16; ++i, bits >>= 4)
        pixels[i] = (pixels[i] & 0x00FFFFFF) | g_alphaExpandTable[bits & 15];
}

// The order of the steps matters. Colour is written first because the alpha decoders replace only
// the top byte of existing pixels, and the colour fix-ups come last because they need the decoded
// alpha. With the DXTN modes, the red values therefore end up in the alpha byte.
void ImgDxtDecodeBlock(u32 pixels[16], const u32 *block, unsigned alphaEnc, unsigned colorMode) {
    const u8 *bytes = (const u8 *)block;
    const u8 *colorPart = bytes;
    switch (alphaEnc) {
    case IMG_DXT_ALPHA_NONE:
    case IMG_DXT_ALPHA_1BIT:
        break;
    case IMG_DXT_ALPHA_EXPLICIT:
    case IMG_DXT_ALPHA_INTERPOLATED:
        colorPart = bytes + 8;
        break;
    default:
        FATAL("No valid case for switch variable 'alphaEnc'");
        return;
    }

    if (colorMode == IMG_DXT_COLOR_NONE) {
        for (u32 i = 0; i < 16; ++i)
            pixels[i] = 0;
    } else {
        u32 words[2];
        // Copied bytewise because the block may have any alignment.
        memcpy(words, colorPart, 8);
        u32 palette[4];
        ImgDxtColorPalette(palette, words[0] & 0xFFFF, words[0] >> 16,
                           alphaEnc == IMG_DXT_ALPHA_1BIT);
        // Without alpha1Bit the palette comes back with alpha 0, so all four entries are made
        // opaque here, entry 3 of the three-colour mode included.
        if (alphaEnc == IMG_DXT_ALPHA_NONE) {
            for (u32 &entry : palette)
                entry |= 0xFF000000;
        }
        u32 indices = words[1];
        for (u32 i = 0; i < 16; ++i, indices >>= 2)
            pixels[i] = palette[indices & 3];
    }

    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
        ImgDxtDecodeAlpha4(pixels, block);
    else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED)
        ImgDxtDecodeAlpha8(pixels, block);

    if (colorMode == IMG_DXT_COLOR_PREMULTIPLIED) {
        for (u32 i = 0; i < 16; ++i)
            pixels[i] = ImgDxtUnpremultiply(pixels[i]);
    } else if (colorMode == IMG_DXT_COLOR_LUMINANCE) {
        // Here the alpha byte holds the scale, not opacity. Each channel is multiplied by it and
        // the pixel becomes opaque: a channel of 200 with scale 128 gives (25600 + 128) / 255 =
        // 100.
        for (u32 i = 0; i < 16; ++i) {
            u32 p = pixels[i], a = p >> 24, out = 0xFF000000;
            for (u32 shift = 0; shift < 24; shift += 8)
                out |= ((((p >> shift) & 0xFF) * a + 128) / 255) << shift;
            pixels[i] = out;
        }
    }
}
