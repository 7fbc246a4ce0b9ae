// Welding and triangle adjacency of an indexed triangle mesh, prepared for the mesh reducer.
//
// Vertices split where texture coordinates or normals differ share one position; welding joins
// vertices whose positions lie within a weld distance and reports the groups. Adjacency finds for
// each triangle edge the triangle on the other side, once through vertex indices and once through
// welded positions.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct MeshReduceAdjacency {
    // Three per triangle, edge k running from corner k to corner k + 1 (mod 3): the triangle whose
    // edge runs between the same two vertex indices in the opposite direction, or -1.
    TArray<int> adjacency;
    // The same through welded positions.
    TArray<int> weldedAdjacency;
    // One group per welded position used by two or more vertices: the count, then the vertex
    // indices, the most recently welded first and the vertex that made the position last.
    TArray<u16> sharedVertices;
};

// Each vertex starts with its position as three floats; vertexSize is the stride. Returns TRUE when
// two triangles run along the same welded edge in the same direction (the first keeps it). A mesh
// the arrays cannot describe (index count not a non-zero multiple of 3, no vertices or more than 16-bit
// indices reach, an index past the vertices, a position that is not finite) is refused with a log
// line: TRUE, with every result array empty.
BOOL MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void *vertices,
                              unsigned indexCount, const u16 *indices, float weldDistance,
                              MeshReduceAdjacency *result);
