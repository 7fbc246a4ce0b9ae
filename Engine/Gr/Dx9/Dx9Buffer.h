// Shared vertex and index buffers: geometry is carved out of a few large dynamic buffers per
// context. Geosets are uploaded once and cached by id until their space is reclaimed; dynasets,
// processor-transformed and depth-sorted geometry are written into per-frame space rewound at
// every present.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

constexpr u32 BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr u32 BUFFER_GUARD_FREED = 0xDEADBEEF;
constexpr u32 DX_BUFFER_CHUNK = 262144;
// Requests below two thirds of a chunk share chunks; larger ones get a buffer of their own.
constexpr u32 DX_BUFFER_SHARED_LIMIT = (2 * DX_BUFFER_CHUNK) / 3;
constexpr u32 DX_BUFFER_EXPIRE_FRAMES = 601;

// Draw flags asking for a depth sort of the triangles: key = nearest, sum, farthest distance.
enum : u32 {
    DX_DRAW_SORT_MIN = 0x20000,
    DX_DRAW_SORT_SUM = 0x40000,
    DX_DRAW_SORT_MAX = 0x80000,
    DX_DRAW_SORT_ANY = DX_DRAW_SORT_MIN | DX_DRAW_SORT_SUM | DX_DRAW_SORT_MAX,
};

struct DxBuffer;

struct DxBufferAlloc {
    DxBufferAlloc *bufPrev, *bufNext;  // in its buffer's list
    DxBuffer *buffer;                  // NULL once the space was taken back
    u32 fvf;                           // back-end vertex format; 0 for indices
    u32 guardValue;
    u32 offset;
    u32 reserved;  // bytes taken from the buffer: the data and the alignment gap before it
    u32 stride;
    u32 used;
    DxBufferAlloc *framePrev, *frameNext;  // per-frame list
    DxBufferAlloc *allPrev, *allNext;      // every record
    bool perFrame;
};

// What a draw of geometry tells the upload paths.
struct DxDrawGeometry {
    u32 modelId;
    u32 submodel;
    u32 geometryId;  // geoset or dynaset id
    u32 viewId;
    u32 drawFlags;  // DX_DRAW_SORT_*
};

// The context's allocator, made on first use.
DxBufferAllocator *IDxBufferGetAllocator(DxContext *context);
DxBufferAlloc *IDxBufferAlloc(DxBufferAllocator *allocator, DxContext *context, BOOL vertexData,
                              u32 stride, u32 count, BOOL perFrame);
void *IDxBufferLock(DxBufferAllocator *allocator, DxContext *context, DxBufferAlloc *alloc);
void IDxBufferUnlock(DxBufferAlloc *alloc);
void IDxBufferSetIndices(DxContext *context, DxSelectedBuffers *state, DxBufferAlloc *alloc);
void IDxBufferSetStream(DxContext *context, DxSelectedBuffers *state, DxBufferAlloc *alloc);
void IDxBufferGetRange(const DxBufferAlloc *alloc, u32 *first, u32 *count);
u32 IDxBufferGetFvf(const DxBufferAlloc *alloc);
void IDxBufferRetire(DxBufferAllocator *allocator, DxBufferAlloc *alloc);

// The upload paths; FALSE when no space could be had (nothing is cached then).
BOOL IDxBufferPrepareGeoset(DxContext *context, u32 shaderFlags, const DxDrawGeometry &draw,
                            BOOL *transformed, u32 *fvf, DxBufferAlloc **vertices,
                            DxBufferAlloc **indices, u32 *indexCount);
BOOL IDxBufferPrepareDynaset(DxContext *context, const DxDrawGeometry &draw, BOOL *transformed,
                             u32 *fvf, DxBufferAlloc **vertices, DxBufferAlloc **indices,
                             u32 *vertexCount);
// Sorts triangles (three indices each) by descending key of their vertices' distances.
void IDxBufferSortTriangles(DxContext *context, const DxDrawGeometry &draw, const void *vertices,
                            u32 grFvf, u32 vertexCount, u16 *indices, u32 indexCount);

// Command 28 with kind 4.
void IDxBufferDropGeoset(DxContext *context, u32 geosetId);
// At every present, and before a reset or destroy.
void IDxBufferFrameUpkeep(DxContext *context);
void IDxBufferReleaseAll(DxContext *context);

// For tests: the allocator's buffers as {size, write position, bytes in use, per-frame}.
struct DxBufferInfo {
    u32 size, writePos, inUse;
    BOOL perFrame, vertex;
    u32 lastBound;
};
unsigned IDxBufferList(const DxContext *context, DxBufferInfo *out, unsigned max);
u32 IDxBufferFrame(const DxContext *context);
const DxBuffer *IDxBufferOf(const DxBufferAlloc *alloc);
