// Materials: how a piece of geometry is coloured. Layered materials stack texture layers, each
// combined onto the ones beneath (the split into passes and stages is planned on demand);
// multi-pass and program materials give every pass themselves; binary materials come from
// compiled material data (a file or a blob). Every object behind these calls is interned:
// creating a material equal to an existing one returns the existing object. The back end never
// sees the creation arguments; it pulls a material's passes through the upward callbacks.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrStagePlan.h"
#include "Engine/Gr/GrTexture.h"

DECLARE_HANDLE(HGrMaterial);
DECLARE_HANDLE(HGrMaterialProgram);

constexpr u32 GR_MATERIAL_KEY = HandleKey("grmt");
constexpr u32 GR_MATERIAL_PROGRAM_KEY = HandleKey("grmp");

// Render sort groups; 0 picks the default for the material.
constexpr unsigned GR_SORT_DEFAULT = 0;
constexpr unsigned GR_SORTS = 17;

// Material flags given by callers.
enum : u32 {
    GR_MATERIAL_WAIT_LOADED      = 0x2,   // IsLoaded waits for binding and every texture
    GR_MATERIAL_DISABLE_CULLING  = 0x80,
};

// Layered: one texture per layer; texOp below GR_TEXOP_FIRST_EFFECT. NULL texFlags, texArray or
// texTransform mean zeros. Layers beneath the topmost loading layer (operation 0) are dropped.
HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture *textures, const unsigned *texOp,
                             const u32 *texFlags, const int *texArray, const int *texTransform,
                             u32 materialFlags, unsigned sortOrder);
// Explicit passes: per-stage arrays of stageTotalCount entries in pass order; a NULL texture gives
// its stage no texture and the others are numbered consecutively.
HGrMaterial GrMaterialCreateMultiPass(unsigned passCount, const unsigned *bufferOp,
                                      const unsigned *stageCount, unsigned stageTotalCount,
                                      const int *args, const HGrTexture *textures,
                                      const unsigned *texColorOp, const unsigned *texAlphaOp,
                                      const u32 *texFlags, const int *texArray,
                                      const int *texTransform, u32 materialFlags, unsigned sortOrder);
// Every pass runs a pixel program and optionally a vertex program (NULL array: none; NULL entry:
// none for that pass); textureCount[pass] textures a pass, one stage each.
HGrMaterial GrMaterialCreateProgram(unsigned passCount, const HGrMaterialProgram *pixelProgram,
                                    const HGrMaterialProgram *vertexProgram,
                                    const unsigned *textureCount, const HGrTexture *textures,
                                    const u32 *texFlags, const int *texArray, const int *texTransform,
                                    const unsigned *frameBlend, u32 materialFlags, unsigned sortOrder);
// Compiled material data; the bytes are copied and equal blobs share one copy. Bound at once.
HGrMaterial GrMaterialCreateFromData(unsigned bytes, const void *data, unsigned textureCount,
                                     const HGrTexture *textures, unsigned texTransformCount,
                                     const u32 *texTransform, u32 materialFlags);
// Compiled material file; never waits: the file loads in the background and the material binds
// to it on its first query that needs the data.
HGrMaterial GrMaterialCreateFromFile(const char16_t *filename, unsigned textureCount,
                                     const HGrTexture *textures, unsigned texTransformCount,
                                     const u32 *texTransform, u32 materialFlags);
// kind 0 and any other value are the back end's two program kinds.
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, unsigned size, const void *code,
                                           unsigned constantCount, const char *const *constantNames);

BOOL GrMaterialIsLoaded(HGrMaterial material);
// Once a frame from the device's present: advances pending material files without waiting.
void GrMaterialPollFiles();

// FALSE when the material is not ready or the device cannot draw it. Not inside a sub-frame.
BOOL GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);

// ---- inside the graphics core ---------------------------------------------------------------------

class CGrMaterial;
class CIGrTexture;

CGrMaterial *GrMaterialFromHandle(HGrMaterial material);
BOOL GrMaterialIsReady(CGrMaterial *material);
BOOL GrMaterialIsValid(CGrMaterial *material);
void GrMaterialGetDrawInfo(CGrMaterial *material, u32 *shaderId, u32 *shaderFlags, u32 *textureSetId,
                           u32 *materialFlags, unsigned *sortOrder);
unsigned GrMaterialGetTexArrayRange(CGrMaterial *material);
unsigned GrMaterialGetTexTransformRange(CGrMaterial *material);
// usage: the device's shader level (0 to 3).
void GrMaterialMarkPreload(CGrMaterial *material, unsigned deviceIndex, unsigned usage, float depth);
// GrMaterialCreate for texture objects, without the argument checks or hidden-layer dropping;
// the caller owns one reference.
CGrMaterial *GrMaterialCreateInternal(unsigned layerCount, CIGrTexture *const *textures,
                                      const unsigned *texOp, const u32 *texFlags, const int *texArray,
                                      const int *texTransform, u32 materialFlags, unsigned sortOrder);

// ---- upward callbacks -----------------------------------------------------------------------------

void GrMaterialDdiGetTextures(u32 textureSetId, unsigned *count, const u32 **textureIds);
// On entry stageCount[pass] is the room in records (terminator included), on TRUE the records
// written. When the pass does not fit it stores 2, writes the two default records and answers
// FALSE: records must always have room for two, whatever the capacity given.
BOOL GrMaterialDdiGetPassState(u32 shaderId, unsigned pass, unsigned stageCount[], GrStageDef *records,
                               u32 *shaderFlags, BOOL *lastPass);
BOOL GrMaterialDdiIsBinary(u32 shaderId);
// The chunk of a binary material's data with that id (from its id word on), or NULL.
const void *GrMaterialDdiGetBinaryShader(u32 shaderId, u32 chunkId, u32 *shaderFlags,
                                         unsigned *texTransformCount, const u32 **texTransform);
void GrMaterialProgramDdiGetInfoA(u32 programId, u32 *codeSize, const void **code, u32 *constantCount,
                                  const char *const **constantNames);
void GrMaterialProgramDdiGetInfoB(u32 programId, u32 *codeSize, const void **code, u32 *constantCount,
                                  const char *const **constantNames);

// Material data chunk ids (four characters in file order).
constexpr u32 GrMaterialChunkId(const char (&text)[5]) {
    return (u32)(u8)text[0] | ((u32)(u8)text[1] << 8) | ((u32)(u8)text[2] << 16) |
           ((u32)(u8)text[3] << 24);
}
constexpr u32 GR_MATERIAL_CHUNK_DX9S = GrMaterialChunkId("DX9S");

// Fills the device's material hook.
void GrMaterialRegister();
