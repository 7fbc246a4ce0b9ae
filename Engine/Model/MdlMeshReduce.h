// The mesh reducers over vertices described by a graphics vertex format. The reducers themselves
// sit below the graphics core and take an explicit layout; these forms derive it from the format:
// the stride from its low 16 bits, the first texture-coordinate pair (when the format has one)
// behind the elements of its low 8 bits.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

MeshReduceVertexLayout MeshReduceLayoutFromFvf(u32 fvf);

void MeshReduceToError(u32 fvf, unsigned vertexCount, const void *vertices, unsigned indexCount,
                       const u16 *indices, unsigned lockedCount, const u16 *locked,
                       const MeshReduceAdjacency *adjacency, float maxError, float boundaryWeight,
                       float seamWeight, TArray<u16> *out);
void MeshReduceToTriangles(u32 fvf, unsigned vertexCount, const void *vertices,
                           unsigned indexCount, const u16 *indices, unsigned lockedCount,
                           const u16 *locked, const MeshReduceAdjacency *adjacency,
                           unsigned targetTriangles, float boundaryWeight, float seamWeight,
                           TArray<u16> *out);
