// The adapter list: one record per adapter whose hardware device rasterises, with its capability
// word, limits and video memory; and the two device-less queries.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Platform/Gfx/GfxApi.h"

// The capability word of an adapter (device metric 19).
enum : u32 {
    DX_CAPS_CUBE_MIPS        = 0x1,
    DX_CAPS_ANISOTROPY_4     = 0x2,
    DX_CAPS_ANISOTROPY_8     = 0x4,
    DX_CAPS_ANISOTROPY_16    = 0x8,
    DX_CAPS_MIP_LINEAR       = 0x10,
    DX_CAPS_FULLSCREEN_GAMMA = 0x20,
    DX_CAPS_HARDWARE         = 0x40,
    DX_CAPS_HW_RASTER        = 0x80,
    DX_CAPS_HW_TRANSFORM     = 0x100,
    DX_CAPS_MULTISAMPLE_2    = 0x400,
    DX_CAPS_MULTISAMPLE_3    = 0x800,
    DX_CAPS_MULTISAMPLE_4    = 0x1000,
    DX_CAPS_MULTISAMPLE_8    = 0x2000,
    DX_CAPS_ANY_TEXTURE_SIZE = 0x4000,
    DX_CAPS_PIXEL_SHADER_11  = 0x8000,
    DX_CAPS_PIXEL_SHADER_14  = 0x10000,
    DX_CAPS_PIXEL_SHADER_20  = 0x20000,
    DX_CAPS_REFERENCE        = 0x40000,
    DX_CAPS_RT_TEXTURES      = 0x80000,
    DX_CAPS_RT_ALPHA         = 0x100000,
    DX_CAPS_VERTEX_SHADERS   = 0x400000,
    DX_CAPS_VERTEX_SHADER_11 = 0x800000,
    DX_CAPS_ALWAYS           = 0x2000000,
};

constexpr u32 DX_VIDEO_MEMORY_DEFAULT = 512u << 20;
constexpr u32 DX_VIDEO_MEMORY_MAX = 0xDFFFFFFF;

// Rebuilds the list from every adapter of the factory.
void IDxEnumAdapters(IGfxFactory *d3d);
// Appends the record of one adapter when its device qualifies.
void IDxEnumAddAdapter(IGfxFactory *d3d, u32 adapter, u32 deviceType);
// Copies record index; FALSE when the list has no such record.
BOOL IDxEnumGetAdapter(u32 index, DxAdapterDesc *out);
unsigned IDxEnumGetAdapterCount();
void IDxEnumFree();

// The device-less commands DDI_CMD_QUERY_CAPS and DDI_CMD_QUERY_MODE on their records.
u32 IDxEnumQueryCaps(const void *record);
u32 IDxEnumQueryMode(const void *record);
