// Draw batches: the sub-commands of a batch become a draw list regrouped by vertex format inside
// each sort group, which is walked once per material pass; every state, constant and binding is
// compared with what was last set and sent only when it changed. Also the light slots (command
// 29), the shadowed constant writes and the 4 x 4 matrix helpers.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

struct DxBufferAlloc;

constexpr unsigned DX_DRAW_LIST_GROW = 256;

// Draw flags (a draw record's drawFlags).
enum : u32 {
    DX_DRAW_DEPTH_EQUAL = 0x4,
    DX_DRAW_LATER_LESS_EQUAL = 0x40,
    DX_DRAW_NO_FOG = 0x100,
    DX_DRAW_NO_MULTISAMPLE = 0x200,
    DX_DRAW_NO_DIRECTIONAL = 0x1000,
    DX_DRAW_SORTED = 0xE0000,
};

// Material flags (a material record's flags) the draw reads.
enum : u32 {
    DX_MATERIAL_NO_DEPTH_TEST = 0x80,
    DX_MATERIAL_NO_DEPTH_WRITE = 0x100,
    DX_MATERIAL_FACTOR_COLOR = 0x20000,
    DX_MATERIAL_FACTOR_ZERO = 0x40000,
    DX_MATERIAL_LIT = 0x80000,
    DX_MATERIAL_DEPTH_BIAS = 0x40000000,
};

struct DxDrawListEntry {
    const u8 *item;      // the draw record
    const u8 *textures;  // texture-set record in force for it, or NULL
    const u8 *shader;    // material record in force for it
    BOOL softwareTransformed;
    DxBufferAlloc *vertexAlloc;  // NULL: nothing to draw
    DxBufferAlloc *indexAlloc;   // NULL: not indexed
    u32 vertexCount;
    i32 next;  // next entry in drawing order, -1 at the end
};

// Command 21: 0 done, 2 device lost, 3 driver internal error (now or earlier in the frame), 4 no
// device, 9 a batch whose sub-commands do not hold together (nothing drawn).
u32 IDxDrawBatch(DxContext *context, const void *record);
// Command 29 into one of the 32 slots: 0, or 9 for a slot past them.
u32 IDxLightSet(DxContext *context, const void *record);

// The selected state's initial image; at device creation and after a reset.
void IDxDrawResetSelected(DxContext *context);
// The next draw sets its vertex format again (present and capture).
void IDxDrawForgetDeclaration(DxContext *context);

// grTime: seconds within 8 hours on the monotonic millisecond clock, advanced by the time since
// the last reading (across the clock's 32-bit wrap); setting the wall clock moves nothing.
float IDxDrawTime(DxContext *context);

// Shadowed constant writes. A register handle holds the first register in its low 16 bits and
// the register count in its high 16 bits.
void IDxSetVertexConstant(DxContext *context, u32 reg, const float v[4]);
void IDxSetVertexConstants(DxContext *context, u32 handle, const float *v);
void IDxSetPixelConstant(DxContext *context, u32 reg, const float v[4]);

// Row-major 4 x 4 matrices. out = a x b (out may be a or b).
void IDxMatrixMultiply(float out[16], const float a[16], const float b[16]);
// In place by cofactors; a determinant of magnitude at most 1e-8 gives the zero matrix.
void IDxMatrixInvert(float m[16]);
void IDxMatrixTranspose(float m[16]);
