// Map flags: up to eight marker models the interface places on the ground, each a ghost that lives
// until it is moved or removed. They exist while a map is loaded and the views are shown.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Map/Path/PathData.h"

struct AvGhost;

constexpr u32 AV_FLAGS = 8;

// Replaces the flag's model; while the views are hidden the old one goes and none is placed.
void AvSetFlag(u32 flag, const AgentPoint *point);
void AvRemoveFlag(u32 flag);
// The archive file of a flag's model.
u32 AvFlagModelFile(u32 flag);
// For tests: the flag's ghost, null when unplaced.
AvGhost *AvFlagGetGhost(u32 flag);
