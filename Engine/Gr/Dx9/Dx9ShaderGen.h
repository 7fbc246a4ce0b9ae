// The vertex-shader generator: one shader-model 1.1 vertex program per key (lights, haze, vertex
// flags), vertex format and texture-coordinate words, with the constant map that says where each
// built-in constant lives.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

// Key fields (Dx9ShaderVertexKey): bits 0-2 directional lights, 3-5 point lights, 6-7 haze mode,
// 8 and up these vertex flags.
enum : u32 {
    SHADER_VS_DIFFUSE = 0x100,      // write oD0
    SHADER_VS_DUAL = 0x200,         // write oD1
    SHADER_VS_N_DOT_E = 0x400,      // modulate diffuse lighting by N.E instead of clamping
    SHADER_VS_WRAPPED = 0x800,      // half-Lambert directional lighting
    SHADER_VS_HALVE = 0x1000,       // halve the lit colours
};

constexpr u32 CONST_FLOAT_OFFSET = 512;  // literal k is written as c[512 + k] until placed
constexpr unsigned SHADER_GEN_MAX_TEX_WORDS = 7;

// Opcodes and register types of the token format.
enum : u32 {
    VS_OP_MOV = 1, VS_OP_ADD = 2, VS_OP_MAD = 4, VS_OP_MUL = 5, VS_OP_RCP = 6, VS_OP_RSQ = 7,
    VS_OP_DP3 = 8, VS_OP_DP4 = 9, VS_OP_MIN = 10, VS_OP_MAX = 11, VS_OP_SLT = 12,
    VS_OP_M4x4 = 20, VS_OP_M4x3 = 21, VS_OP_M3x3 = 23, VS_OP_DCL = 31, VS_OP_DEF = 81,
    VS_END = 0x0000FFFF, VS_VERSION_11 = 0xFFFE0101,
};
enum : u32 {
    VS_REG_TEMP = 0, VS_REG_INPUT = 1, VS_REG_CONST = 2, VS_REG_ADDR = 3, VS_REG_RASTOUT = 4,
    VS_REG_ATTROUT = 5, VS_REG_TEXCRDOUT = 6,
};
constexpr u32 VS_RELATIVE = 0x2000;
constexpr u32 VS_NEGATE = 0x01000000;

// Writes the program of one key into tokens (emptied first) and its map into map. FALSE when the
// program cannot run: its constants would pass c52 or its literals would reach the bone
// registers; the caller then treats it like a program the device refused.
BOOL Dx9ShaderGenerate(std::vector<u32> *tokens, DxConstantMap *map, u32 keyFlags,
                       u32 vertexFormat, unsigned texGenCount, const u32 *texGen,
                       unsigned maxTransformGroups);
