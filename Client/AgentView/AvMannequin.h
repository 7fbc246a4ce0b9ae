// Mannequins: standing player figures the server places by index, each a player composite dressed
// with items, posed once and drawn without animation. They exist while a map is loaded
// (AvMannequinSet, AvMannequinClear and AvMannequinSetPlace are in AvApi.h).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Model/Model.h"

constexpr u32 AV_MANNEQUINS = 64;
// Items a figure wears at most.
constexpr u32 AV_MANNEQUIN_ITEMS = 5;
constexpr u32 AV_MANNEQUIN_SEQ_POSE = 0x8985FC38;
constexpr float AV_MANNEQUIN_SCALE = 2.5f;
// Figures this far from the eye or farther are not drawn.
constexpr float AV_MANNEQUIN_RANGE = 5000.0f;

// For tests and tools: the figure's model (null when none) and its stored place.
HModel AvMannequinGetModel(u32 index);
BOOL AvMannequinGetPlace(u32 index, float point[3], float direction[2]);
