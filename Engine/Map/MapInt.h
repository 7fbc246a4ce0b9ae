// What the container's files share.
#pragma once

#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"

// The current map; fatal when there is none ("map").
MapContext *MapRequire();
u32 MapPrefGet(unsigned kind);

// The walkable-tile picture: RGB 5-6-5 texels whose red bits hold the covered tiles' walkable
// share scaled to 0-15; sides are powers of two, the width at least the height.
void MapBuildPathTextureImage(const Coord2u &dims, const TArray<u8> &tiles, Coord2u *size,
                              TArray<u16> *texels);
