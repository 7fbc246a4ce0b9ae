// Fixed-function stage shaders: each pass of a layered material, turned once into state blocks.
#pragma once

#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/GrDdiCmd.h"

// Three-component generated coordinates (a stage record's texFlags).
constexpr i32 DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000;

// Pass flags the draw code reads.
enum : u32 {
    SHADER_PASS_NO_COLOR_WRITE = 0x4,
    SHADER_PASS_ALPHA_WRITE_ONLY = 0x8,
    SHADER_PASS_LATER = 0x10,
    SHADER_PASS_TRANSFORM_KIND2 = 0x400,
    SHADER_PASS_TEX_TRANSFORM = 0x800,
};

// Creates the material's stage shader, stores it in the table and builds every pass.
DxShader *Dx9ShaderStageCreate(DxContext *context, u32 materialId);

// The words of one pass built from records[0..count-1] (the frame record last); FALSE when the
// device cannot draw it. Exposed for tests.
BOOL Dx9ShaderStageBuildPass(DxContext *context, unsigned pass, const GrStageDef *records,
                             unsigned count, u32 materialFlags, std::vector<u32> *words);

// The constants of a material program, whose name i sits at register i, as cache entries: the rows
// of a built-in matrix ("grWorldViewProjT0", "T1", ... on consecutive registers) become the
// built-in with its row count in the register word's high half, and "grCamera", "grFogColor" and
// "grConstColor" name the built-in camera position, haze colour and model colour.
void Dx9ShaderStageProgramConstants(u32 count, const char *const *names,
                                    std::vector<std::string> *outNames,
                                    std::vector<u32> *outRegisters);
