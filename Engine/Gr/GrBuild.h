// Procedural builders used instead of loaded content: solid-colour textures, cube textures and
// materials, small geosets (a box, a capped cylinder, a disc and screen quads) and one-submodel
// models over them. Every builder returns a new handle owned by the caller and keeps none of its
// own. Geometry uses GR_BUILD_FVF: position, normal and one texture set, 32 bytes a vertex.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

constexpr u32 GR_BUILD_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;

struct GrBuildVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(GrBuildVertex) == 32, "the builders' vertex format");

// The largest block GrBuildSolidColorBlock writes.
constexpr unsigned GR_BUILD_SOLID_BLOCK_BYTES = 16;

// One 4 x 4 compressed block of the ARGB colour: alpha 0 a transparent DXT1 block, alpha 255 an
// opaque DXT1 block, anything else DXT5. block takes GR_BUILD_SOLID_BLOCK_BYTES.
void GrBuildSolidColorBlock(const u32 *argb, u32 *format, void *block);
// 4 x 4, three levels, every level the same block.
HGrTexture GrBuildSolidColorTexture(const u32 *argb);
HGrTexture GrBuildSolidColorTextureEx(const u32 *argb, u32 textureFlags);
HGrTextureCube GrBuildSolidColorCubeTexture(const u32 *argb, u32 flags);
// One layer over the solid-colour texture: loaded opaque, blended (operation 7) otherwise.
HGrMaterial GrBuildSolidColorMaterial(const u32 *argb);
HGrMaterial GrBuildSolidColorMaterialEx(const u32 *argb, u32 materialFlags, u32 textureFlags);

// 26 vertices, 16 triangles: fans on the bottom and top, the texture wrapped around the sides.
HGrGeoset GrBuildBox(const Coord3f *minPoint, const Coord3f *maxPoint);
// A cylinder from zRange[0] (bottom) to zRange[1] (top) closed by two caps; at least 3 segments.
HGrGeoset GrBuildRingGeoset(const float center[2], float radius, const float zRange[2],
                            u32 segments);
// rect {x0, y0, x1, y1}; table 1 maps the texture once (v down), any other table -1 to 1.
HGrGeoset GrBuildQuadGeoset(const float rect[4], float z, u32 table);
// The disc of the disc model, facing -z; uvMode 1 maps it into the unit square, any other mode
// gives the rim cos and sin.
HGrGeoset GrBuildDiscGeoset(const Coord3f *center, float radius, u32 segments, u32 uvMode);

// Models of one submodel (default visibility and colour) over the geosets above.
HGrModel GrBuildDiscModel(const Coord3f *center, float radius, u32 segments, u32 uvMode,
                          HGrMaterial material);
HGrModel GrBuildRingModel(const float center[2], float radius, const float zRange[2],
                          u32 segments, HGrMaterial material);
HGrModel GrBuildQuadGeosetColored(const float rect[4], float z, u32 table, HGrMaterial material);
