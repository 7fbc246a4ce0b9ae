// Stand-ins for the calls the game view's key actions make into units that have not landed yet:
// the observer's leave prompt, the developer dialogs and the engine's debug switches of the game masters' keys. Each records one line
// (UiSeamCall) and does nothing else, unless its comment says what more it does.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Debug switches of the map, models, props, terrain, paths and agents.
void GmDebugMapGridReset();
void GmDebugModelLodToggle();
void GmDebugModelFlagToggle();
void GmDebugPropsCycleDisplay();
void GmDebugGraphicsOptionToggle();
void GmDebugTerrainToggle();
void GmDebugPathTextureBuild();
void GmDebugPathDisplayToggle(u32 color);
void GmDebugAgentsResync();
void GmDebugTerrainOccluderToggle();
// The prop a ray of the length from a screen point of the view meets: FALSE for none; else its
// archive file id (0 when it has none) and its path (null when it has none).
BOOL GmDebugPropRayCast(const float point[2], float length, u32 *fileId, const char16_t **path);
