// The shader cache of one device: compiled shaders (SHAD records) registered once by content and
// shared by id with reference counts, and vertex shaders made per key, from a registered shader
// or by the generator, with the constant maps the draw code reads.
#pragma once

#include "Engine/Gr/Dx9/Dx9Shader.h"

// SHAD record layout: offsets are signed and counted from the offset field itself.
enum : u32 {
    SHAD_TAG = 0,             // "SHAD"
    SHAD_SIZE = 4,            // bytes after this field
    SHAD_TOKEN_COUNT = 8,
    SHAD_TOKENS = 12,
    SHAD_CONSTANT_COUNT = 16,
    SHAD_CONSTANT_REGISTERS = 20,
    SHAD_CONSTANT_NAMES = 24,
    SHAD_HEADER_BYTES = 28,
};

DxShaderCache *Dx9ShaderCacheCreate(IGfxDevice *device);
void Dx9ShaderCacheDestroy(DxShaderCache *cache);

// Registers one reference to the record's shader (bytes: what the caller holds of it) and
// returns its id; a record that does not hold together is refused with DDI_INVALID_ID.
u32 Dx9ShaderCacheAddShader(DxShaderCache *cache, const void *record, u32 bytes);
// Registers one reference to a program given as its tokens and its constants (name i at the
// register word registers[i]); DDI_INVALID_ID when the tokens are no whole shader.
u32 Dx9ShaderCacheAddProgram(DxShaderCache *cache, const u32 *tokens, u32 tokenCount,
                             u32 constantCount, const char *const *names, const u32 *registers);
void Dx9ShaderCacheReleaseShader(DxShaderCache *cache, u32 id);
u32 Dx9ShaderCacheRefCount(DxShaderCache *cache, u32 id);  // 0 for a free id

// NULL when the device refuses the program.
IGfxPixelShader *Dx9ShaderCacheGetPixelShader(DxShaderCache *cache, const DxConstantMap **map,
                                              u32 pixelShaderId);
// vertexShaderId -1 asks for a generated shader of (flags, vertexFormat, texGen words); a
// registered id ignores those. NULL when no variant could be made or the device refuses the
// registered program.
IGfxVertexShader *Dx9ShaderCacheGetVertexShader(DxShaderCache *cache, const DxConstantMap **map,
                                                u32 vertexShaderId, u32 flags, u32 vertexFormat,
                                                unsigned texGenCount, const u32 *texGen,
                                                unsigned maxTransformGroups);
// The map of a registered shader: built-in ids, or 54 + the material constant's id, sorted.
void Dx9ShaderCacheBuildConstantMap(DxShaderCache *cache, u32 id, DxConstantMap *map);
// The content hash of a registered shader.
u32 Dx9ShaderCacheHash(DxShaderCache *cache, u32 id);
