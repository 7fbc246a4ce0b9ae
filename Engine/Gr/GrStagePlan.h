#pragma once
// Texture-stage planning: turns a stack of texture layers into passes of GrStageDef records that
// fit the back end's stage capacity.

#include "Engine/Gr/GrDdiCmd.h"

// Texture operations.
constexpr u32 GR_TEXOP_LOAD = 0;
constexpr u32 GR_TEXOP_FIRST_EFFECT = 16;
constexpr u32 GR_TEXOPS = 24;

// Texture-layer flags.
constexpr u32 GR_TEXFLAG_OP_ARG_MASK = 0x07;
constexpr u32 GR_TEXFLAG_MODULATE_2X_ARG = 0x04;
constexpr u32 GR_TEXFLAG_ARG_COLOR_MASK = 0x28;
constexpr u32 GR_TEXFLAG_ARG_ALPHA_MASK = 0x50;
constexpr u32 GR_TEXFLAG_TRANSFORM = 0x800;
constexpr u32 GR_TEXFLAG_DXTL = 0x100000;
constexpr u32 GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000;
constexpr u32 GR_TEXFLAG_CARRIED = 0x80000;
constexpr u32 GR_TEXFLAG_NEW_PASS = 0x400000;
constexpr u32 GR_TEXFLAG_GENERATED = 0x1000000;

// The planner's sets are 32-bit masks over the layers.
constexpr unsigned GR_PLAN_MAX_LAYERS = 32;

// The operation with source and destination exchanged; GR_TEXOPS when there is none.
u32 GrTexOpReversed(u32 op);
// TRUE when op cannot simply load a pass's first stage (it needs the alpha channel too).
BOOL GrTexOpCheckLoad(u32 op);
// The extra operation a layer's flags ask for, or GR_TEXOPS.
u32 GrTexFlagsExtraOp(u32 texFlags);

// Plans pass `pass` of layerCount layers (texOp[] below 16 and texFlags[] per layer).
// stageCount[pass] holds the records the caller can take (terminator included); stageCount[] of
// the earlier passes holds what earlier calls answered for them. On TRUE stageCount[pass] is the
// number of records written and *lastPass tells whether more passes follow. FALSE when the pass
// does not fit the capacity. Records get pixelProgram -1; args, texArray and texTransform are the
// material's to complete.
// With fault NULL a contradictory stack is a fatal assertion; otherwise it answers FALSE with
// *fault naming the broken rule (stacks from outside data).
BOOL GrStagePlan(unsigned layerCount, const u32 *texOp, const u32 *texFlags, unsigned pass,
                 unsigned stageCount[], GrStageDef *records, BOOL *lastPass, const char **fault);
