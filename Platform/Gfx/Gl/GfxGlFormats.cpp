/*
 * Maps device-layer formats to GL through one constant table and works out level sizes from its
 * rows. A caller takes a row from GlFindFormat, tests it for NULL, and passes it to GlLevelPitch
 * and GlLevelRows, which dereference it untested. Pitch times rows is the byte size of one level.
 * Nothing here calls GL or holds state that changes.
 */
#include "Platform/Gfx/Gl/GfxGlFormats.h"

namespace {

// Swizzle sources for kFormats. With {Z, Z, Z, R} an A8 texel of 255 samples as (0, 0, 0, 1); an O
// in the last place makes alpha read 1 whatever the X bits hold.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Z = GL_ZERO, O = GL_ONE;

// Block rows leave external, type and bytes at 0: a compressed upload names only the internal
// format.
constexpr GlFormat kFormats[] = {
    {GFX_FMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 0, false, false, true,
     true, {R, G, B, A}},
    {GFX_FMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 0, false, false, true,
     true, {R, G, B, O}},
    {GFX_FMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, 0, false, false, true, false,
     {R, G, B, O}},
    {GFX_FMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, false, false, true,
     true, {R, G, B, A}},
    {GFX_FMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, false, false,
     true, true, {R, G, B, A}},
    {GFX_FMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, false, false,
     true, true, {R, G, B, O}},
    // Red in the top five bits, as GL_BGR with the _REV type would put it too.
    {GFX_FMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, false, false, true, true,
     {R, G, B, O}},
    {GFX_FMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, false, false, true, false, {R, R, R, O}},
    {GFX_FMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0, false, false, true, false,
     {R, R, R, G}},
    {GFX_FMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, false, false, true, false, {Z, Z, Z, R}},
    {GFX_FMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, 0, false, false, true, false, {R, G, O, O}},
    {GFX_FMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, 0, false, false, true, false, {R, O, O, O}},
    {GFX_FMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, false, false, true, false,
     {R, G, B, A}},
    {GFX_FMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, false, false, true, false,
     {R, G, B, A}},
    {GFX_FMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, false, false, true, false,
     {R, G, B, A}},
    {GFX_FMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, false, false, true, false,
     {R, G, B, A}},
    {GFX_FMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, false, false, true, false,
     {R, G, B, A}},
    {GFX_FMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, true, true,
     false, false, {R, G, B, A}},
    {GFX_FMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0, true, false,
     false, false, {R, G, B, A}},
    {GFX_FMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, true, false,
     false, false, {R, G, B, A}},
};

}  // namespace

// Rows are static, so the pointer stays valid and two textures of one format hold equal pointers.
const GlFormat *GlFindFormat(u32 format) {
    for (const GlFormat &f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// Partial blocks count whole: a DXT1 level 10 wide takes (10 + 3) / 4 = 3 blocks, 24 bytes. Texel
// rows are packed without padding.
u32 GlLevelPitch(const GlFormat *f, u32 width) {
    return f->blockBytes ? (width + 3) / 4 * f->blockBytes : width * f->bytes;
}

u32 GlLevelRows(const GlFormat *f, u32 height) {
    return f->blockBytes ? (height + 3) / 4 : height;
}
