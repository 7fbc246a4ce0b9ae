// Shader objects of materials, the compact state blocks a pass is stored in, the shadow of device
// state that makes applying them cheap, and the per-draw vertex-shader and constant setup.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

constexpr unsigned SHADER_MAX_PASSES = 8;
constexpr unsigned SHADER_MAX_STAGES = 7;  // records of a pass, the frame record included
constexpr unsigned SHADER_RS_COUNT = 64;
constexpr unsigned SHADER_SAMPLER_STATE_COUNT = 32;
constexpr unsigned SHADER_TSS_COUNT = 32;
constexpr unsigned SHADER_MAX_VS_CONST = 53;  // c0-c52 for ordinary constants
constexpr unsigned SHADER_BONES_REGISTER = 53;
constexpr unsigned SHADER_BUILTIN_CONSTANTS = 54;
constexpr u32 NODEF = 0xFFFFFFFF;  // a state without a default: never left out of a block

enum : u32 { SHADER_HAZE_MODE_FOG = 0, SHADER_HAZE_MODE_HAZE = 1, SHADER_HAZE_MODE_NONE = 2 };

// Built-in constant ids (the constant map's ids below 54).
enum : u32 {
    SHADER_CONST_PROJECTION = 0,
    SHADER_CONST_VIEW = 1,
    SHADER_CONST_VIEW_PROJ = 2,
    SHADER_CONST_WORLD = 3,
    SHADER_CONST_WORLD_VIEW = 4,
    SHADER_CONST_WORLD_VIEW_PROJ = 5,
    SHADER_CONST_LIGHT_AMBIENT = 6,
    SHADER_CONST_LIGHT_DIR_DIFFUSE0 = 7,
    SHADER_CONST_LIGHT_DIR_DIR0 = 15,
    SHADER_CONST_LIGHT_PT_DIFFUSE0 = 23,
    SHADER_CONST_LIGHT_PT_POS0 = 31,
    SHADER_CONST_TEX_TRANS0 = 39,
    SHADER_CONST_CAMERA_POSITION = 47,
    SHADER_CONST_MODEL_COLOR = 48,
    SHADER_CONST_TIME = 49,
    SHADER_CONST_HAZE_COLOR = 50,
    SHADER_CONST_HAZE_HEIGHT = 51,
    SHADER_CONST_HAZE_PARAMS = 52,
    SHADER_CONST_BONES = 53,
};

// {constant id, register word} pairs, flat: ids 54 and up are named material constants (id - 54);
// the register word holds the first register in its low 16 bits and the count in its high 16.
typedef std::vector<u32> DxConstantMap;

// What a pass reports to the draw code.
struct DxPassInfo {
    const DxConstantMap *constantMap;  // NULL for fixed-function passes
    unsigned samplerCount;
    const u32 *layerWords;
    unsigned texCoordCount;
    const u32 *texCoordWords;
    const u32 *texTransformWords;
    u32 passFlags;
};

// A material's shader object, kept in the context's table under the material id.
struct DxShader {
    DxShader(DxContext *context, u32 shaderId);
    // Unlinks from the context's list; derived destructors clear the table slot.
    virtual ~DxShader();
    DxShader(const DxShader &) = delete;
    DxShader &operator=(const DxShader &) = delete;

    virtual BOOL ApplyPass(unsigned pass, DxPassInfo *out) = 0;
    virtual unsigned GetPassCount() = 0;  // 0: cannot draw
    // vertexShaderId: an id of the shader cache, or -1 for a generated vertex shader.
    virtual void GetVertexInfo(unsigned pass, u32 *vertexShaderId, u32 *vertexFlags,
                               unsigned *texCoordCount, const u32 **texCoordWords) = 0;
    virtual BOOL IsValid() = 0;

    DxShader *m_prev = nullptr;
    DxShader *m_next = nullptr;
    DxContext *m_context;
    u32 m_shaderId;
};

DxShader *Dx9ShaderGet(DxContext *context, u32 materialId);
void Dx9ShaderDestroy(DxContext *context, u32 materialId);
// 0 when the material's shader can draw, else 7.
u32 Dx9ShaderValidate(DxContext *context, u32 materialId);
// Nonzero when the pass was applied; a shader with no passes leaves the outputs untouched.
BOOL Dx9ShaderBeginPass(DxContext *context, u32 materialId, unsigned pass, DxPassInfo *out,
                        BOOL *lastPass);
// Selects the vertex shader and format of a draw and uploads the named constants of its map that
// changed; builtinRegisters receives the register word of each built-in constant, or -1.
// submodelConstants holds count records {u32 id, float value[4]} (DDI_CONSTANT_*), sorted by id.
void Dx9ShaderSetVertexShader(DxContext *context, u32 materialId, u32 drawFlags, unsigned pass,
                              u32 vertexFormat, unsigned directionalLightCount,
                              unsigned pointLightCount, const void *submodelConstants,
                              unsigned submodelConstantCount,
                              u32 builtinRegisters[SHADER_BUILTIN_CONSTANTS]);
// Named constant id: the submodel's value (records sorted by id), else the device table's when id
// is below deviceCount; FALSE when neither has it.
BOOL Dx9ShaderFindNamedConstant(const void *submodelConstants, unsigned count, u32 deviceCount,
                                 const float (*deviceValues)[4], u32 id, float out[4]);
// The key of a generated vertex shader. Light counts above 7 are capped (3-bit fields).
u32 Dx9ShaderVertexKey(u32 vertexFlags, u32 hazeMode, unsigned pointLights,
                       unsigned directionalLights);

void Dx9ShaderReleaseAll(DxContext *context);
void Dx9ShaderResetState(DxContext *context);
void Dx9ShaderSetSimpleState(DxContext *context);
void Dx9ShaderSetRenderState(DxContext *context, u32 state, u32 value);
void Dx9ShaderSetPixelShader(DxContext *context, IGfxPixelShader *shader);
// FOGCOLOR against its shadowed value.
void Dx9ShaderSetFogColor(DxContext *context, u32 argb);

void Dx9ShaderApplyRenderStates(DxContext *context, unsigned wordCount, const u32 *block);
void Dx9ShaderApplySamplerStates(DxContext *context, unsigned sampler, unsigned wordCount,
                                 const u32 *block);
void Dx9ShaderApplyStageStates(DxContext *context, unsigned stage, unsigned wordCount,
                               const u32 *block);

u32 Dx9ShaderGetRenderStateDefault(u32 state);
u32 Dx9ShaderGetSamplerStateDefault(u32 state);
u32 Dx9ShaderGetStageStateDefault(unsigned stage, u32 state);
// The same tables without the NODEF assertion.
u32 Dx9ShaderRenderStateDefaultRaw(u32 state);
u32 Dx9ShaderSamplerStateDefaultRaw(u32 state);
u32 Dx9ShaderStageStateDefaultRaw(unsigned stage, u32 state);

// Id 0-53 of a built-in constant, or 54 when name is none of them (exact, case-sensitive).
u32 Dx9ShaderFindBuiltinConstant(const char *name);
// The name of built-in id 0-53.
const char *Dx9ShaderBuiltinConstantName(u32 id);

// A device-layer call whose failure the back end does not expect.
#define DX_CHECK(call) IDxCheckResult((call), __FILE__, __LINE__)
