/*
 * Lets callers that hold only a vertex format use the reducers that want an explicit layout. Each
 * reducer form builds the layout on its stack and passes its other arguments on unchanged; the
 * pointer in first place selects the overload that does the work, so the call is not recursive.
 */
#include "Engine/Model/MdlMeshReduce.h"

#include "Engine/Gr/GrFvf.h"

// The size of the low-byte elements is used as the byte offset of the texture pair, and
// MESH_REDUCE_NO_UV marks a format without one.
MeshReduceVertexLayout MeshReduceLayoutFromFvf(u32 fvf) {
    return {GrFvfGetVertexSize(fvf & 0xFFFF),
            (fvf & GR_FVF_TEXCOORD0) ? GrFvfGetVertexSize(fvf & 0xFF) : MESH_REDUCE_NO_UV};
}

void MeshReduceToError(u32 fvf, unsigned vertexCount, const void *vertices, unsigned indexCount,
                       const u16 *indices, unsigned lockedCount, const u16 *locked,
                       const MeshReduceAdjacency *adjacency, float maxError, float boundaryWeight,
                       float seamWeight, TArray<u16> *out) {
    const MeshReduceVertexLayout layout = MeshReduceLayoutFromFvf(fvf);
    MeshReduceToError(&layout, vertexCount, vertices, indexCount, indices, lockedCount, locked,
                      adjacency, maxError, boundaryWeight, seamWeight, out);
}

void MeshReduceToTriangles(u32 fvf, unsigned vertexCount, const void *vertices,
                           unsigned indexCount, const u16 *indices, unsigned lockedCount,
                           const u16 *locked, const MeshReduceAdjacency *adjacency,
                           unsigned targetTriangles, float boundaryWeight, float seamWeight,
                           TArray<u16> *out) {
    const MeshReduceVertexLayout layout = MeshReduceLayoutFromFvf(fvf);
    MeshReduceToTriangles(&layout, vertexCount, vertices, indexCount, indices, lockedCount, locked,
                          adjacency, targetTriangles, boundaryWeight, seamWeight, out);
}
