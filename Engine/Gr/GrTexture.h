// Textures: a handle names a texture object, which names a data object holding the pixels, the
// back-end id and the file it loads from. Users who only draw share one texture object per file;
// a modifiable texture gets an object per handle and a private copy of the data at its first
// change. Files load asynchronously: the handle is usable at once and shows a transparent 4 x 4
// placeholder until the image arrives through the frame pump or a reader that needs it.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDdiCmd.h"

DECLARE_HANDLE(HGrTexture);
DECLARE_HANDLE(HGrTextureCube);

constexpr u32 GR_TEXTURE_KEY = HandleKey("grtx");

// Texture flags (the same word reaches the back end through its info callback).
enum : u32 {
    GR_TEXTURE_TRANSFER_OWNERSHIP  = 0x1,    // creation only: the caller's block is adopted
    GR_TEXTURE_BLIT_SOURCE         = 0x2,    // the CPU copy stays after upload
    GR_TEXTURE_CURSOR              = 0x4,    // 32 x 32 cursor image
    GR_TEXTURE_PREFER_DETAIL       = 0x8,
    GR_TEXTURE_FULL_DETAIL         = 0x10,
    GR_TEXTURE_NO_MIP_LEVELS       = 0x20,
    GR_TEXTURE_ENABLE_MODIFICATION = 0x40,
    GR_TEXTURE_FORCE_MIP_LEVELS    = 0x100,
    GR_TEXTURE_HIGH_PRIORITY       = 0x200,
    DDI_TEXTURE_RENDER_TARGET      = 0x10000,
    DDI_TEXTURE_TRANSFER_DEVICE    = 0x20000,
};

// bits: an image block (GrImage.h) of levels levels.
HGrTexture GrTextureCreate(const void *bits, u32 format, const Coord2u *dims, u32 levels, u32 flags);
HGrTexture GrTextureCreateEmpty(u32 format, const Coord2u *dims, u32 levels, u32 flags);
HGrTexture GrTextureCreateRenderTarget(const Coord2u *dims, BOOL alpha);
HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u *dims, u32 format, BOOL highPriority);
void GrTextureResizeRenderTarget(HGrTexture texture, const Coord2u *dims, u32 format);
HGrTexture GrTextureCreateFromFile(const char16_t *filename, u32 flags);
// While the count is above 0, a texture file is read where it is asked for rather than over the
// frames after (tools whose images must not depend on how fast the machine reads). Returns the
// count after the change.
int GrTextureSetSyncFileLoad(int enable);
HGrTexture GrTextureClone(HGrTexture texture);
// TRUE once the image is in: loaded, or the placeholder of a load that failed.
BOOL GrTextureIsLoaded(HGrTexture texture);
// Alpha (0 to 255) at uv (each 0 to 1) of one level (clamped to the last), completing the load
// and queued changes first.
float GrTextureSampleAlpha(HGrTexture texture, const float uv[2], u32 level);

// Changes to modifiable textures (GR_TEXTURE_ENABLE_MODIFICATION). Each runs at once when the
// textures are ready, nothing is queued before it and the frame's budget allows; otherwise it is
// queued and runs in order from the frame pump, or when the back end or a reader needs the
// texture. Blit flags are the image blit flags (GR_BLT_*); dest and source are different textures.
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue,
                          float saturation, float value);
// sourceRect in pixels of the source level levelOffset (x1, y1 exclusive), clipped to both.
void GrTextureBlt(HGrTexture dest, const Coord2u *destPos, HGrTexture source,
                  const Rect2u *sourceRect, u32 levelOffset, u32 bltFlags);
void GrTextureBltAll(HGrTexture dest, const Coord2u *destPos, HGrTexture source, u32 bltFlags);
// Drops the top mip level; without invalidate the back end is not told (another change follows).
void GrTextureRemoveLevel(HGrTexture texture, BOOL invalidate);
// Rewrites the alpha of every level by the unpacker of the texture's format and mode.
void GrTextureUnpack(HGrTexture texture, BOOL mode);
// Limited: 60 cost units of changes a frame (blended blits, adjustments, unpacks); else none.
void GrTextureSetModificationBudget(BOOL limited);
// From the present, before the frame pump.
void GrTextureResetFrameBudget();

// Cube textures: six square faces with one chain, never modified. bits: a cube block.
HGrTextureCube GrTextureCubeCreate(const void *bits, u32 format, const Coord2u *dims, u32 levels,
                                   u32 flags);
// TRUE when a cube texture takes faces of dims (both sides at least 4 and powers of two).
BOOL GrTextureCubeCheckDims(const Coord2u *dims);
// Cube-map surface files only; anything else gets the transparent placeholder cube.
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t *filename, u32 flags);
void GrTextureCubeProcessFrame();

// From the graphics core: once a frame from the present, and before the queues of a flush.
void GrTextureProcessFrame();
void GrTextureFlushDirtyRects();

// Upward callbacks.
void GrTextureDdiDiscardBits(u32 textureId);
void DdiTextureBlt(u32 textureId, void *destBits, u32 destFormat, u32 destPitch, u32 level);
void DdiTextureBltRect(u32 textureId, void *destBits, u32 destFormat, const Coord2u *destPos,
                       const Coord2u *destDims, u32 destPitch, const u32 sourceRect[4], u32 levels);
void DdiTextureCubeBlt(u32 textureId, u32 face, void *destBits, u32 destFormat, u32 destPitch,
                       u32 level);
void GrTextureDdiGetInfo(u32 textureId, u32 dims[2], u32 *levels, u32 *flags);
BOOL GrTextureDdiGetLevelFormat(u32 textureId, u32 candidate, u32 *format, u32 *bitsPerPixel);
u32 GrTextureDdiGetType(u32 textureId);
BOOL GrTextureDdiIsValid(u32 textureId);

// The candidate-th format a back end may use for format (0: the format itself), or GR_FORMATS
// past the end of the list.
u32 GrTextureGetFallbackFormat(u32 format, u32 candidate);

// Fills the device's texture hooks.
void GrTextureRegister();
