// Vertex-format routines of model expansion and combination: interleaving separately stored vertex
// streams, the mesh vertex flags and their graphics format, texture-coordinate comparison of seam
// vertices and triangle areas.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Mesh vertex flags: the expansion's own word for what a mesh stores.
enum : u32 {
    MDL_MESH_POSITION       = 0x1,
    MDL_MESH_GROUP          = 0x2,
    MDL_MESH_NORMAL         = 0x4,
    MDL_MESH_TEXCOORD0      = 0x10,  // one bit a set, upwards
    MDL_MESH_TANGENT        = 0x1000,
    MDL_MESH_BITANGENT      = 0x2000,
};

// The graphics vertex format of mesh vertex flags (also the stored geoset format's conversion).
u32 MdlMeshFlagsToFvf(u32 meshFlags);

// Byte offset of a component (one GR_FVF_* bit, or a texture-coordinate set bit) in a vertex.
unsigned MdlFvfComponentOffset(u32 fvf, u32 component);

// Fills vertexCount vertices of stride bytes from the component arrays fvf names (positions,
// normals, tangents, bitangents: 12 bytes a vertex; texCoords[i]: 8 bytes a vertex). With
// GR_FVF_GROUP the group index after the position counts through groupSizes; a group reaching past
// the last vertex is cut there. Returns the number of group indices written.
u32 MdlVertexInterleave(void *dest, u32 fvf, unsigned stride, u32 vertexCount, const void *positions,
                        const void *normals, const void *tangents, const void *bitangents,
                        const void *const *texCoords, u32 groupCount, const u32 *groupSizes);

// Mesh vertex flags of a mesh with n texture-coordinate sets, and its vertex size.
u32 MdlVertexMeshFormat(BOOL hasNormals, BOOL hasTangents, BOOL hasBitangents, BOOL forceGroups,
                        unsigned texCoordSets, u32 groupCount, unsigned *vertexSize);

// TRUE when every texture-coordinate pair of the two vertices agrees within 1/256 in u and v.
BOOL MdlVertexTexCoordsEqual(u32 fvf, unsigned vertexSize, const void *a, const void *b);

float MdlTriangleArea(const Coord3f &a, const Coord3f &b, const Coord3f &c);
