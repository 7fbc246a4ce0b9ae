// The GL device's shaders: vertex programs in the version 1.1 token format and pixel programs of
// versions 1.1 to 1.4 translated to GLSL 4.50, the fixed-function vertex stage for devices without
// a vertex program, and one generated fragment shader per texture-stage state key.
//
// Interface between the stages, shared by every program of the device:
//   uniform block 0 (VyVsConst): vec4 vy_c[256], the vertex program constants;
//   uniform block 1 (VyState):   the fields of GlStateBlock below;
//   uniform block 2 (VyPsConst): vec4 vy_pc[8], the pixel program constants;
//   vertex outputs: vy_oD0, vy_oD1 (colours, clamped to [0, 1]), vy_oT[8], vy_oFog;
//   attribute locations: GlAttribLocation (one per usage, as the generated programs number
//   their inputs: v0 position, v1 blend indices, v2 normal, v3 tangent, v4 binormal, v5 colour,
//   v7 + i texture set i).
#pragma once

#include <string>

#include "Platform/Gfx/GfxApi.h"

enum : u32 {
    GL_VS_MAX_TEMPS = 12,
    GL_VS_MAX_SLOTS = 128,
    GL_VS_MAX_CONSTS = 256,
    GL_VS_MAX_TOKENS = 4096,  // a stream without its end token within this is refused
    GL_MAX_STAGES = 8,
    GL_ATTRIB_COUNT = 16,
    GL_PS_MAX_CONSTS = 8,
    GL_PS_MAX_TOKENS = 1024,  // likewise for pixel programs
};

// The std140 layout of uniform block 1.
struct GlStateBlock {
    float posAdjust[4];   // x, y: added to clip x, y per unit of w (pixel centres, tie nudge); z, w unused
    float viewport[4];    // x, y, width, height of the viewport, for pre-transformed vertices
    float tfactor[4];     // the texture factor, RGBA
    float fogColor[4];    // RGBA
    float alphaRef[4];    // x: the alpha reference 0-255
    float bump[8][4];     // per stage: 00, 01, 10, 11
    float ffMatrix[16];   // fixed-function world x view x projection, rows as the device's
    float bumpLum[8][4];  // per stage: x the luminance scale, y its offset
    float clipPlanes[8][4];    // user clip planes as given: clip space, for vertex programs
    float clipPlanesObj[8][4];  // the same planes (world space there) moved into object space
    float clipEnable[4];  // x: the enabled planes' bits; a plane not enabled gets distance 1
};

// The GLSL declaration of uniform block 1.
std::string GlStateBlockSource();

// The location of an attribute of usage and index, or -1 when the device has none for it.
int GlAttribLocation(u32 usage, u32 index);

// A translated vertex program.
struct GlVsProgram {
    std::string source;  // GLSL 4.50
    u32 slots = 0;       // instruction slots used
};

// Translates a token stream; false with *error set (nothing else) for a stream it cannot take:
// an unknown opcode, register, modifier or usage, a limit exceeded, no end token among the count.
bool GlVsTranslate(const u32 *tokens, size_t count, GlVsProgram *out, std::string *error);

// The fixed-function vertex stage for the given attributes: pre-transformed positions
// (positionT) map screen pixels to clip space, other positions go through ffMatrix; colours and
// texture sets pass through.
std::string GlVsFixedFunction(bool positionT, u32 attribMask);

// What the fragment shader depends on.
struct GlStageKey {
    u8 colorOp, colorArg1, colorArg2;
    u8 alphaOp, alphaArg1, alphaArg2;
    u8 texType;    // 0 none, 1 2-D, 2 cube
    u8 coordIndex;  // which vy_oT the stage samples with
    u8 projected;
    u8 pad[3];
};
struct GlPixelKey {
    GlStageKey stages[GL_MAX_STAGES];
    u8 stageCount;   // stages before the first disabled one
    u8 alphaFunc;    // 0 no alpha test, else the comparison
    u8 fog;
    u8 specular;
    bool operator==(const GlPixelKey &o) const;
};

// The fragment shader of a key; false with *error for an operation it does not draw.
bool GlPixelShaderSource(const GlPixelKey &key, std::string *source, std::string *error);

// The alpha test and fog every fragment shader ends with, on `cur`.
std::string GlPixelTail(u8 alphaFunc, bool fog);

// What a pixel program's fragment shader depends on besides its tokens.
struct GlPsEnv {
    u8 texType[GL_MAX_STAGES];     // 0 none, 1 2-D, 2 cube
    u8 coordIndex[GL_MAX_STAGES];  // the vy_oT a stage's coordinates come from
    u8 projectedMask;              // stages whose tex divides by w (versions 1.1 to 1.3)
    u8 alphaFunc;                  // as GlPixelKey's
    u8 fog;
    u8 pad;
    bool operator==(const GlPsEnv &o) const;
};
// The environment of a program alone: 2-D textures, coordinates by stage, no test, no fog.
GlPsEnv GlPsEnvDefault();

// Translates a pixel program of version 1.1 to 1.4; false with *error set for a stream it cannot
// take: an unknown instruction, register, modifier or version, a register past the version's
// limit, no end token among the count.
bool GlPsTranslate(const u32 *tokens, size_t count, const GlPsEnv &env, std::string *source,
                   std::string *error);
