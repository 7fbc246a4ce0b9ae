// How each format of the device layer is stored in GL: storage, transfer format and type, bytes
// per texel (or per 4 x 4 block), and the swizzle that makes GL sample what the format means.
#pragma once

#include "Platform/Gfx/GfxApi.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

struct GlFormat {
    u32 format;
    GLenum internal;
    GLenum external;
    GLenum type;
    u32 bytes;       // per texel; 0 for block formats
    u32 blockBytes;  // per 4 x 4 block; 0 for texel formats
    bool depth;
    bool stencil;
    bool texture;       // offered for textures
    bool renderTarget;  // offered for render-target textures
    GLint swizzle[4];
};

// The row of format, or NULL.
const GlFormat *GlFindFormat(u32 format);
// Row pitch and row count of a level (rows of blocks for block formats).
u32 GlLevelPitch(const GlFormat *f, u32 width);
u32 GlLevelRows(const GlFormat *f, u32 height);
