// Colour ramps map the 256 intensities of a text band to coloured, translucent pixels of a
// texture format, with 16 more blocks of the same ramp composited over black (for halos,
// shadows and glows); converters write a band through a ramp and an effect into a page image.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    FONT_RAMP_NORMAL        = 0,
    FONT_RAMP_BLENDED_BLACK = 256,  // block k: over black of the ramp's alpha at intensity 16 k
    FONT_RAMP_ENTRIES       = 17 * 256,
    FONT_RAMP_MAX_AGE       = 6001,  // frames a ramp stays cached without a request
};

// Text effects a converter applies.
enum : u32 {
    FONT_EFFECT_THICK        = 0x1,
    FONT_EFFECT_INVERT       = 0x4,
    FONT_EFFECT_HALO         = 0x8,
    FONT_EFFECT_SHADOW_UL    = 0x10,
    FONT_EFFECT_SHADOW_LR    = 0x20,
    FONT_EFFECT_GLOW         = 0x40,
    FONT_EFFECT_MASK         = 0x7D,
};

// An ARGB 8888 value in destFormat.
typedef u32 (*FntColorConvertFn)(u32 destFormat, u32 argb);
void FntColorSetConverter(FntColorConvertFn fn);
// colour: blue, green, red, alpha. levelsA: transparent up to, opaque from; levelsB: full colour
// at, bright colour from. The FONT_RAMP_ENTRIES values stay valid until the next FntColorFrame.
const u32 *FntColorGetRamp(u32 destFormat, const u8 colour[4], const u8 levelsA[2],
                           const u8 levelsB[2]);
// Once a frame with FALSE (ageing); TRUE frees every ramp.
void FntColorFrame(BOOL all);
u32 FntColorGetCachedCount();

// Writes w x h band pixels through the ramp to dest (pitch in pixels, bytesPerPixel each: the low
// bytes of the ramp's values).
typedef void (*FntConverter)(void *dest, u32 destPitch, const u8 *band, u32 w, u32 h,
                             const u32 *ramp, u32 bytesPerPixel);
void FntConvRegister(FntConverter converter, u32 bytesPerPixel, u32 effects);
void FntConvResetRegistrations();
// The start-up registrations.
void FntConvRegisterAll();

// Level i of the band goes to destLevels[i] at destPos >> i with a pitch of destWidth >> i.
void FontConvert(void **destLevels, const u32 destPos[2], u32 destWidth, void **bandLevels,
                 const u32 bandDims[2], u32 levels, u32 effects, const u32 *ramp,
                 u32 bytesPerPixel);
