// Simplification of an indexed triangle mesh by edge collapses ordered by quadric error.
//
// Each step moves one vertex onto a neighbour and drops the triangles that become degenerate.
// Costs are the area-weighted distance to the planes of the input triangles, extended by a
// texture-coordinate error, by planes along boundaries and texture seams, and by a fourfold penalty
// for moves that flip a triangle or squeeze texture space. Vertices welded to one position move
// together. Vertices are never moved or created: the result is a new index list over the unchanged
// vertex array, the remaining triangles in their input order.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Services/MeshReduce/MeshReduceAdj.h"

// Where the reducer finds its data in a vertex: the position is the first three floats; the first
// texture-coordinate pair (two floats) lies at uvOffset, or there is none (MESH_REDUCE_NO_UV) and
// texture terms are 0.
struct MeshReduceVertexLayout {
    unsigned vertexSize;
    unsigned uvOffset;
};
constexpr unsigned MESH_REDUCE_NO_UV = ~0u;

// adjacency comes from MeshReduceBuildAdjacency over the same mesh; when its arrays do not match
// the index count (a refused mesh) the input indices are returned unchanged. Locked vertices (and
// their welded copies) never move. out receives three indices per remaining triangle, appended.

// Collapses while the cheapest cost is below maxError.
void MeshReduceToError(const MeshReduceVertexLayout *layout, unsigned vertexCount,
                       const void *vertices, unsigned indexCount, const u16 *indices,
                       unsigned lockedCount, const u16 *locked,
                       const MeshReduceAdjacency *adjacency, float maxError, float boundaryWeight,
                       float seamWeight, TArray<u16> *out);
// Makes (triangles - targetTriangles) / 2 collapse steps; a target at or above the triangle count
// makes none.
void MeshReduceToTriangles(const MeshReduceVertexLayout *layout, unsigned vertexCount,
                           const void *vertices, unsigned indexCount, const u16 *indices,
                           unsigned lockedCount, const u16 *locked,
                           const MeshReduceAdjacency *adjacency, unsigned targetTriangles,
                           float boundaryWeight, float seamWeight, TArray<u16> *out);
