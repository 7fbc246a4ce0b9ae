// The card carousel's shared frame model: a bevelled frame in four corner pieces, one transform
// group (bone) each, as Tools/CardFrameGen.py writes it (placeholder geometry).
#pragma once

#include "Base/Os/OsTypes.h"

constexpr unsigned UI_CARD_FRAME_VERTICES = 184;
constexpr unsigned UI_CARD_FRAME_INDICES = 1014;
constexpr unsigned UI_CARD_FRAME_GROUPS = 4;
// Position, transform group, normal, one texture coordinate set.
constexpr u32 UI_CARD_FRAME_FVF = 0x107;

struct UiCardFrameVertex {
    float x, y, z;
    u32 group;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(UiCardFrameVertex) == 36, "the frame model's vertex format");

extern const UiCardFrameVertex g_uiCardFrameVertices[UI_CARD_FRAME_VERTICES];
extern const u16 g_uiCardFrameIndices[UI_CARD_FRAME_INDICES];
