// Textures of the graphics core on the device: one object per texture id, made lazily at its first
// bind, preload or surface request in a format the device takes, filled through the graphics
// core's conversion callbacks, kept within the video-memory budget and rebuilt after a reset.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

// Texture flags the back end reads (the graphics core's texture flags, passed through).
enum : u32 {
    DDI_TEXTURE_DETAIL_PLUS     = 0x8,
    DDI_TEXTURE_FULL_DETAIL     = 0x10,
    DDI_TEXTURE_NO_BUDGET       = 0x20,
    DDI_TEXTURE_DXT1_ALPHA      = 0x80,
    DDI_TEXTURE_PRIORITY        = 0x200,
    DDI_TEXTURE_RENDER_TARGET   = 0x10000,
    DDI_TEXTURE_TRANSFER_DEVICE = 0x20000,
};

constexpr u32 DX_TEXTURE_REDUCE_PER_FRAME = 4;
constexpr u32 DX_TEXTURE_RESTORE_FRAMES = 600;
constexpr u32 DX_TEXTURE_BUDGET_SLACK = 1u << 20;

enum : u32 { DX_POOL_DEFAULT = 0, DX_POOL_MANAGED = 1 };

struct DxTexture {
    IGfxBaseTexture *texture;  // 2-D or cube; NULL when creation failed
    IGfxTexture *m_bufferStaging;  // system-memory copy for uploads and read-backs
    DxContext *m_context;
    float minScale;  // smallest texture scale of this frame's binds
    u32 pool;        // DX_POOL_*
    u32 width, height;
    u32 flags;
    u32 m_format;  // GR_FORMAT_*, GR_FORMATS when none
    u32 bitsPerPixel;
    u32 lastFrame;
    u32 levels;
    u32 lodLevel;
    u32 m_textureId;
    u32 m_type;  // DDI_TEXTURE_2D or DDI_TEXTURE_CUBE
    u32 byteSize;
    DxTexture *prev, *next;  // the context's list, oldest use first
};

// Makes the object for textureId and registers it in context->textures (whose slot must be
// empty).
DxTexture *IDxTextureCreate(DxContext *context, u32 textureId);
void IDxTextureDestroy(DxTexture *texture);

// Sampler binding for draws: samplers from the highest down, a device call only on a change.
void IDxTextureBindSamplers(DxContext *context, u32 samplerCount, const u32 textureIds[],
                            float textureScale);
void IDxTextureUnbindAll(DxContext *context);

// Commands 33 and 34, and command 28 for kind 10.
u32 IDxTexturePreload(DxContext *context, const void *record);
u32 IDxTextureUpdateRectCmd(DxContext *context, const void *record);
void IDxTextureDestroyId(DxContext *context, u32 textureId);

// The object's level-0 size; {0, 0} and FALSE without an object.
BOOL IDxTextureGetDims(DxContext *context, u32 textureId, u32 dims[2]);
// A texture's level-0 surface (made when missing), read back into system memory when asked:
// a DDI result; 7 for a texture that is not a render target when one is required.
u32 IDxTextureGetSurface(DxContext *context, u32 textureId, BOOL readBack,
                         BOOL requireRenderTarget, u32 *format, u32 dims[2], IGfxSurface **out);
u32 IDxTextureGetLevelSurface(DxTexture *texture, BOOL readBack, IGfxSurface **out);

// The global detail skip (device metric 13).
void IDxTextureSetDetail(DxContext *context, u32 skip);
BOOL IDxTextureSetLodLevel(DxTexture *texture, u32 level);
// Once a frame after the present, with the bytes of the render surfaces.
void IDxTextureManageBudget(DxContext *context, u32 surfaceBytes);

// Device loss (release what the device loses; with destroy every object) and rebuild.
void IDxTextureReleaseAll(DxContext *context, BOOL destroy);
void IDxTextureRecreateAll(DxContext *context);
// The format masks of the device and the render-target capability bits.
void IDxTextureCheckFormats(DxContext *context);

// Bits per pixel of a device format for memory accounting (0 for formats not counted).
u32 IDxFormatGetBits(u32 format);
u32 IDxSurfaceGetBytes(const GfxSurfaceDesc &desc);
u32 IDxTextureCalcBytes(const DxTexture *texture, u32 level);
// The device format of a graphics-core format, or GFX_FMT_UNKNOWN.
u32 IDxTextureDeviceFormat(u32 grFormat);
