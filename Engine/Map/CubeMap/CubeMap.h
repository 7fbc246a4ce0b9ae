// The cube map element: environment cube textures sampled at points of the map, for reflective
// materials. Its chunk is copied unchanged into the Bloated file and always uses 1-byte tags.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"

struct CubeMapElement;

constexpr u32 CUBEMAP_MAGIC   = 0x45425543;  // "CUBE"
constexpr u32 CUBEMAP_VERSION = 2;
// Sample flag: the sample may serve CubeMapGetFirst.
constexpr u32 CUBEMAP_SAMPLE_FIRST = 1;

CubeMapElement *CubeMapCreate();
// NULL when the chunk is bad; a sample whose image does not decode is a white cube (logged).
CubeMapElement *CubeMapLoad(u32 bytes, const void *data, const char16_t *deps);
void CubeMapDestroy(CubeMapElement *cubeMap);
// The texture of the sample nearest point (the first of equal ones), owned by the element; with
// no samples a grey cube made on first use.
HGrTextureCube CubeMapGetNearest(CubeMapElement *cubeMap, const Coord3f *point);
// A new reference to sample 0's texture for kind 1 when that sample allows it; else NULL.
HGrTextureCube CubeMapGetFirst(CubeMapElement *cubeMap, u32 kind);
unsigned CubeMapGetSampleCount(const CubeMapElement *cubeMap);
