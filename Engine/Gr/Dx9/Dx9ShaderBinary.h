// Shader objects of compiled materials: the ready-made shaders, samplers, techniques and passes
// of a material's DX9S chunk.
#pragma once

#include "Engine/Gr/Dx9/Dx9Shader.h"

constexpr u32 DX9S_CHUNK_TAG = 0x53395844;  // "DX9S"

// DX9S chunk layout. Offsets are signed and counted from the offset field itself.
enum : u32 {
    DX9S_SIZE = 4,
    DX9S_SAMPLER_COUNT = 8,
    DX9S_SAMPLER_TABLE = 12,
    DX9S_SHADER_COUNT = 16,
    DX9S_SHADER_TABLE = 20,
    DX9S_TECHNIQUE_COUNT = 24,
    DX9S_TECHNIQUE_TABLE = 28,
    DX9S_HEADER_BYTES = 32,

    DX9S_SAMPLER_LAYER = 0,
    DX9S_SAMPLER_STATE_COUNT = 4,
    DX9S_SAMPLER_STATES = 8,
    DX9S_SAMPLER_BYTES = 12,

    DX9S_TECH_NAME = 8,
    DX9S_TECH_PASS_COUNT = 16,
    DX9S_TECH_PASS_TABLE = 20,
    DX9S_TECH_MIN_PS = 24,  // u16
    DX9S_TECH_MIN_VS = 26,  // u16
    DX9S_TECH_BYTES = 28,

    DX9S_PASS_STATE_COUNT = 8,
    DX9S_PASS_STATES = 12,
    DX9S_PASS_SAMPLER_COUNT = 16,
    DX9S_PASS_SAMPLERS = 20,
    DX9S_PASS_PIXEL_SHADER = 24,
    DX9S_PASS_VERTEX_SHADER = 28,
    DX9S_PASS_TEXCOORD_COUNT = 32,
    DX9S_PASS_TEXCOORDS = 36,
    DX9S_PASS_TRANSFORMS = 40,
    DX9S_PASS_VERTEX_FLAGS = 44,
    DX9S_PASS_FLAGS = 48,
    DX9S_PASS_BYTES = 52,
};

// TRUE when every table, record, block and name of the chunk lies inside its first bytes and
// holds together, so that building and applying its passes cannot go wrong on its data.
BOOL Dx9ShaderBinaryValidate(const void *chunk, u32 bytes);

// The material's compiled shader object, stored in the table; it has no passes when the chunk
// is missing or broken or no technique suits the device (the caller then builds the stage form).
DxShader *Dx9ShaderBinaryCreate(DxContext *context, u32 materialId);
