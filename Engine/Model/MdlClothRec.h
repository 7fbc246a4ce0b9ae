// The loadable cloth record: a 46-byte head, then arrays whose sizes the head gives. The loader
// measures and checks records with it, the instance build reads them.
#pragma once

#include "Base/Os/OsTypes.h"

struct MdlClothRecord {
    u32 groupCount, transformCount, material, flags;
    float weight;
    u32 rigidness, texSets, vertexCount, indexCount, lockedCount, colliderCount, softLockCount;
    u32 edgeCount[2], lodVertexCount, lodIndexCount, transitionCount, perVertexCount;
    // Byte offsets from the record's start.
    u64 groupsAt, transformsAt, perVertexAt, verticesAt, indicesAt, collidersAt, softLocksAt,
        edgesAt[2], lodIndicesAt, weightsAt, sourcesAt, bytes;
};

// Reads the head and places the arrays; false when the head does not fit in room (the arrays are
// not checked against room).
bool MdlClothReadHead(const u8 *r, u64 room, MdlClothRecord *out);
