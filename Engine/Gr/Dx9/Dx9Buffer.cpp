// The buffer allocator of a context: records, shared and dedicated buffers, locks, bindings, the
// per-frame upkeep, the geoset and dynaset uploads and the depth sort.
#include "Engine/Gr/Dx9/Dx9Buffer.h"

#include <string.h>

#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/GrFvf.h"

// Turns a draw's geometry into space inside device buffers. A prepare call reuses a cached record
// or allocates, locks, fills and unlocks a new one; the draw then binds the record's buffer and
// asks for its element range. Records and buffers point at each other, and a buffer can take its
// space back by clearing the record's pointer, so a cached record counts only while that pointer
// is set. Retired and per-frame records stay valid until the frame upkeep frees them. The
// allocator's frame number ties locking, expiry and rewinding together.
struct DxBuffer {
    // Exactly one of the two pointers is set; a non-null vertex pointer is what marks a vertex
    // buffer everywhere below.
    IGfxIndexBuffer *index;
    IGfxVertexBuffer *vertex;
    // First byte not handed out yet. It moves only forward until the buffer is rewound, so freed
    // space in the middle is not reused.
    u32 writePos;
    // Bytes still reserved by records that have not been freed, alignment gaps included; compared
    // with writePos it shows how much of the buffer is dead.
    u32 inUse;
    bool perFrame;
    bool dedicated;
    DxBuffer *allPrev, *allNext;    // every buffer, least recently bound first
    DxBuffer *kindPrev, *kindNext;  // its kind's list
    // Allocator frame numbers: the first decides expiry, the second whether this frame's first
    // lock may discard the contents.
    u32 lastBound, lastLocked;
    u32 size;
    // Records that have space here, linked so that Detach can reach them when the space is taken
    // back.
    DxBufferAlloc *allocs;
};

struct DxBufferAllocator {
    DxBufferAlloc *allocs;  // every record
    DxBuffer *bufHead, *bufTail;
    DxBuffer *shared[2];     // by vertex data: shared buffers of the size class
    DxBuffer *dedicated[2];  // and dedicated ones
    // Records the next upkeep frees: those allocated per frame and those retired since.
    DxBufferAlloc *frameAllocs;
    // Starts at 1 and skips 0 when it wraps, because 0 in lastLocked means never locked.
    u32 frame;
    CSpareAlloc pool;
};

namespace {

const DdiCallbacks *Cb() {
    return DdiGetCallbacks();
}

// Catches use of a freed or overwritten record before its pointers are followed.
void Guard(const DxBufferAlloc *a) {
    if (a->guardValue != BUFFER_GUARD_VALUE)
        ErrAssertFailed("alloc->guardValue == BUFFER_GUARD_VALUE", __FILE__, __LINE__);
}

// Head-only doubly linked lists through a pair of member pointers.
template <class T, T *T::*Prev, T *T::*Next>
void Push(T **head, T *n) {
    n->*Prev = nullptr;
    n->*Next = *head;
    if (*head)
        (*head)->*Prev = n;
    *head = n;
}
template <class T, T *T::*Prev, T *T::*Next>
void Remove(T **head, T *n) {
    (n->*Prev ? n->*Prev->*Next : *head) = n->*Next;
    if (n->*Next)
        n->*Next->*Prev = n->*Prev;
    // Cleared links keep a removed node from pointing at neighbours that may be freed later.
    n->*Prev = n->*Next = nullptr;
}

// Expands to the three template arguments of Push and Remove, which lets one record sit in its
// buffer's list, the frame list and the list of all records at once.
#define ALLOC_LIST(name) DxBufferAlloc, &DxBufferAlloc::name##Prev, &DxBufferAlloc::name##Next
#define BUFFER_LIST(name) DxBuffer, &DxBuffer::name##Prev, &DxBuffer::name##Next

// Appending at the tail marks the buffer as the most recently bound one.
void AppendBuffer(DxBufferAllocator *a, DxBuffer *b) {
    b->allPrev = a->bufTail;
    b->allNext = nullptr;
    (a->bufTail ? a->bufTail->allNext : a->bufHead) = b;
    a->bufTail = b;
}
void UnlinkBuffer(DxBufferAllocator *a, DxBuffer *b) {
    (b->allPrev ? b->allPrev->allNext : a->bufHead) = b->allNext;
    (b->allNext ? b->allNext->allPrev : a->bufTail) = b->allPrev;
    b->allPrev = b->allNext = nullptr;
}

// The bool is the array index: 0 for index data, 1 for vertex data. The result depends on fields
// that must not change while the buffer is listed, or Remove would work on the wrong head.
DxBuffer **KindList(DxBufferAllocator *a, const DxBuffer *b) {
    bool vertex = b->vertex != nullptr;
    return b->dedicated ? &a->dedicated[vertex] : &a->shared[vertex];
}

// Every record of the buffer loses its space.
void Detach(DxBuffer *b) {
    // The records themselves survive with a null buffer; whoever holds one sees that and uploads
    // again.
    while (DxBufferAlloc *r = b->allocs) {
        Remove<ALLOC_LIST(buf)>(&b->allocs, r);
        r->buffer = nullptr;
    }
}

void DestroyBuffer(DxBufferAllocator *a, DxBuffer *b) {
    if (b->vertex)
        b->vertex->Release();
    if (b->index)
        b->index->Release();
    Detach(b);
    UnlinkBuffer(a, b);
    // KindList still tests the vertex pointer after its release, only against null, so the pointer
    // must not be cleared earlier.
    Remove<BUFFER_LIST(kind)>(KindList(a, b), b);
    delete b;
}

DxBuffer *CreateBuffer(DxBufferAllocator *a, DxContext *c, bool vertex, u32 size, bool perFrame,
                       bool dedicated) {
    u32 usage = GFX_USAGE_DYNAMIC | GFX_USAGE_WRITEONLY;
    if (c->softwareVertexProcessing)
        usage |= GFX_USAGE_SOFTWAREPROCESSING;
    IGfxVertexBuffer *vb = nullptr;
    IGfxIndexBuffer *ib = nullptr;
    u32 r = GFX_ERR_NOTAVAILABLE;
    // Three tries: video memory as it is, video memory after evicting managed resources, then
    // system memory. A driver internal error ends the tries at once and is recorded on the
    // context.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1)
            c->device->EvictManagedResources();
        u32 pool = attempt == 2 ? GFX_POOL_SYSTEMMEM : GFX_POOL_DEFAULT;
        r = vertex ? c->device->CreateVertexBuffer(size, usage, 0, pool, &vb, nullptr)
                   : c->device->CreateIndexBuffer(size, usage, GFX_FMT_INDEX16, pool, &ib,
                                                  nullptr);
        if (r == GFX_ERR_DRIVERINTERNALERROR) {
            IDxDevSetDriverError(c);
            return nullptr;
        }
        if (r == GFX_E_OUTOFMEMORY)
            MemReportOutOfMemory(__FILE__, __LINE__);
        if (!GfxFailed(r))
            break;
    }
    if (GfxFailed(r))
        return nullptr;
    auto *b = new DxBuffer{};
    b->vertex = vb;
    b->index = ib;
    b->perFrame = perFrame;
    b->dedicated = dedicated;
    b->size = size;
    // Counts as bound now, so a new buffer gets the full expiry time even if its first bind comes
    // late.
    b->lastBound = a->frame;
    b->lastLocked = 0;  // frame numbers skip 0: never locked
    AppendBuffer(a, b);
    Push<BUFFER_LIST(kind)>(KindList(a, b), b);
    return b;
}

// The caller has checked that the space fits. With writePos 100, 320 bytes of stride 32 and a gap
// of 28, the data starts at 128, 348 bytes are reserved and writePos becomes 448.
void Place(DxBuffer *b, DxBufferAlloc *r, u32 gap) {
    r->buffer = b;
    r->offset = b->writePos + gap;
    r->reserved = r->used + gap;
    b->writePos += r->reserved;
    b->inUse += r->reserved;
    Push<ALLOC_LIST(buf)>(&b->allocs, r);
}

// Leaves the buffer's inUse alone; the upkeep subtracts the reserved bytes before it calls this.
void FreeRecord(DxBufferAllocator *a, DxBufferAlloc *r) {
    // Marked before the slot goes back to the pool, so a stale pointer trips Guard as long as the
    // slot still holds this word.
    r->guardValue = BUFFER_GUARD_FREED;
    if (r->buffer)
        Remove<ALLOC_LIST(buf)>(&r->buffer->allocs, r);
    if (r->perFrame)
        Remove<ALLOC_LIST(frame)>(&a->frameAllocs, r);
    Remove<ALLOC_LIST(all)>(&a->allocs, r);
    a->pool.Free(r);
}


template <class T>
void GrowCache(TArray<T> *cache, u32 count) {
    unsigned first = cache->Count();
    if (count <= first)
        return;
    cache->SetCount(count);
    // A null alloc means nothing is cached, so entries for ids not seen before have to start as
    // zero.
    memset(cache->Ptr(first), 0, (count - first) * sizeof(T));
}

// Space of count elements written by fill(bytes); NULL when there is none.
template <class Fill>
DxBufferAlloc *Upload(DxContext *c, bool vertex, u32 stride, u32 count, bool perFrame, u32 fvf,
                      Fill fill) {
    // Sets the format before the data is written, and runs fill only while the lock is held.
    DxBufferAllocator *a = c->bufferAllocator;
    DxBufferAlloc *r = IDxBufferAlloc(a, c, vertex, stride, count, perFrame);
    if (!r)
        return nullptr;
    r->fvf = fvf;
    void *bytes = IDxBufferLock(a, c, r);
    if (!bytes) {
        // The space is already reserved, so the record is handed to the next upkeep, which gives
        // the bytes back.
        IDxBufferRetire(a, r);
        return nullptr;
    }
    fill(bytes);
    IDxBufferUnlock(r);
    return r;
}

// Scratch space kept between calls to save allocations, one set per thread.
thread_local std::vector<u16> t_sortIndices;
thread_local std::vector<float> t_distances;

}  // namespace

// ---- records --------------------------------------------------------------------------------

DxBufferAllocator *IDxBufferGetAllocator(DxContext *c) {
    if (!c->bufferAllocator) {
        c->bufferAllocator = new DxBufferAllocator{};
        c->bufferAllocator->frame = 1;
    }
    return c->bufferAllocator;
}

// First fit over the shared buffers of the same kind, then a new buffer. The record is linked
// before space is found, so the failure path can undo everything through FreeRecord.
DxBufferAlloc *IDxBufferAlloc(DxBufferAllocator *a, DxContext *c, BOOL vertexData, u32 stride,
                              u32 count, BOOL perFrame) {
    auto *r = static_cast<DxBufferAlloc *>(a->pool.Alloc(sizeof(DxBufferAlloc),
                                                         "IDx9::DxBufferAlloc"));
    memset(r, 0, sizeof(*r));
    r->stride = stride;
    r->used = count * stride;
    r->guardValue = BUFFER_GUARD_VALUE;
    r->perFrame = perFrame != 0;
    Push<ALLOC_LIST(all)>(&a->allocs, r);
    if (perFrame)
        Push<ALLOC_LIST(frame)>(&a->frameAllocs, r);
    const bool vertex = vertexData != 0;
    // The limit is 174762 bytes: 5461 vertices of 32 bytes (174752) share a chunk, 5462 (174784)
    // get their own buffer.
    if (r->used < DX_BUFFER_SHARED_LIMIT) {
        for (DxBuffer *b = a->shared[vertex]; b; b = b->kindNext) {
            // Per-frame buffers are rewound at every upkeep, which would overwrite lasting
            // geometry placed in them.
            if (b->perFrame != r->perFrame)
                continue;
            // Pads the offset to a multiple of the stride, since draws address the data by element
            // number. At writePos 100 with stride 32 the remainder is 4, so the gap is 28.
            u32 gap = (stride - b->writePos % stride) % stride;
            if (b->size - b->writePos >= r->used + gap) {
                Place(b, r, gap);
                return r;
            }
        }
    }
    const bool dedicated = r->used >= DX_BUFFER_SHARED_LIMIT;
    DxBuffer *b = CreateBuffer(a, c, vertex, dedicated ? r->used : DX_BUFFER_CHUNK, r->perFrame,
                               dedicated);
    if (!b) {
        FreeRecord(a, r);
        return nullptr;
    }
    // A fresh buffer starts at offset 0, which suits any stride. A dedicated one is thereby filled
    // exactly, which the upkeep recognises.
    Place(b, r, 0);
    return r;
}

void *IDxBufferLock(DxBufferAllocator *a, DxContext *c, DxBufferAlloc *r) {
    Guard(r);
    DxBuffer *b = r->buffer;
    if (!b)
        return nullptr;
    // The first lock of a per-frame buffer in a frame discards last frame's contents, so the
    // device need not finish with them. Later locks promise not to touch data already written,
    // which holds because writePos only advances between rewinds.
    u32 flags = b->perFrame && b->lastLocked != a->frame
                    ? GFX_LOCK_DISCARD | GFX_LOCK_NOSYSLOCK
                    : GFX_LOCK_NOOVERWRITE | GFX_LOCK_NOSYSLOCK;
    if (c->adapterInfo.compatFlags & COMPAT_NO_LOCK_HINTS)
        flags = 0;
    void *data = nullptr;
    u32 result = b->vertex ? b->vertex->Lock(r->offset, r->used, &data, flags)
                           : b->index->Lock(r->offset, r->used, &data, flags);
    if (result == GFX_ERR_DRIVERINTERNALERROR)
        IDxDevSetDriverError(c);
    if (GfxFailed(result))
        return nullptr;
    // Set only after a successful lock, so a failed first lock leaves the discard to the next one.
    b->lastLocked = a->frame;
    return data;
}

void IDxBufferUnlock(DxBufferAlloc *r) {
    Guard(r);
    if (DxBuffer *b = r->buffer)
        DX_CHECK(b->vertex ? b->vertex->Unlock() : b->index->Unlock());
}

// Converts bytes to elements: offset 128 and 320 bytes used at stride 32 give first 4, count 10.
// The gap added on allocation is what makes the offset divide evenly.
void IDxBufferGetRange(const DxBufferAlloc *r, u32 *first, u32 *count) {
    Guard(r);
    if (r->offset % r->stride)
        ErrAssertFailed("(alloc->offset % alloc->stride) == 0", __FILE__, __LINE__);
    if (r->used % r->stride)
        ErrAssertFailed("(alloc->used % alloc->stride) == 0", __FILE__, __LINE__);
    *first = r->offset / r->stride;
    *count = r->used / r->stride;
}

u32 IDxBufferGetFvf(const DxBufferAlloc *r) {
    Guard(r);
    return r->fvf;
}

// Frees nothing yet, so draws of the current frame can go on using the record. The perFrame test
// makes a second call harmless and keeps the record from being linked twice.
void IDxBufferRetire(DxBufferAllocator *a, DxBufferAlloc *r) {
    Guard(r);
    if (!r->perFrame) {
        r->perFrame = true;
        Push<ALLOC_LIST(frame)>(&a->frameAllocs, r);
    }
}

// ---- binding --------------------------------------------------------------------------------

namespace {

// Shared by both bind calls: refreshes the expiry stamp and moves the buffer to the recently bound
// end of the list.
DxBuffer *MarkBound(DxContext *c, DxBufferAlloc *r, const char *what) {
    Guard(r);
    if (!c->bufferAllocator)
        ErrAssertFailed("context->bufferAllocator", __FILE__, __LINE__);
    if (!r->buffer)
        ErrAssertFailed(what, __FILE__, __LINE__);
    DxBufferAllocator *a = c->bufferAllocator;
    DxBuffer *b = r->buffer;
    b->lastBound = a->frame;
    UnlinkBuffer(a, b);
    AppendBuffer(a, b);
    return b;
}

}  // namespace

void IDxBufferSetIndices(DxContext *c, DxSelectedBuffers *state, DxBufferAlloc *r) {
    DxBuffer *b = MarkBound(c, r, "indexBuffer");
    if (state->indices != b->index) {
        DX_CHECK(c->device->SetIndices(b->index));
        state->indices = b->index;
    }
}

void IDxBufferSetStream(DxContext *c, DxSelectedBuffers *state, DxBufferAlloc *r) {
    DxBuffer *b = MarkBound(c, r, "vertexBuffer");
    if (!b->vertex)
        ErrAssertFailed("vertexBuffer->vertex", __FILE__, __LINE__);
    if (!r->fvf)
        ErrAssertFailed("alloc->fvf", __FILE__, __LINE__);
    if (state->stream != b->vertex || state->stride != r->stride) {
        // The stream always starts at byte 0; a record's place inside the buffer reaches the draw
        // as an element number from IDxBufferGetRange. Records of equal stride in one buffer
        // therefore need no new call.
        DX_CHECK(c->device->SetStreamSource(0, b->vertex, 0, r->stride));
        state->stream = b->vertex;
        state->stride = r->stride;
    }
}

// ---- upkeep ---------------------------------------------------------------------------------

void IDxBufferFrameUpkeep(DxContext *c) {
    DxBufferAllocator *a = c->bufferAllocator;
    if (!a)
        return;
    // Frees the frame's records first; the rewinding below relies on no record still pointing into
    // a per-frame buffer.
    while (DxBufferAlloc *r = a->frameAllocs) {
        Guard(r);
        if (DxBuffer *b = r->buffer) {
            // This record alone fills the buffer, as in a dedicated one, so the buffer goes too.
            // Destroying it clears r->buffer, so FreeRecord does not touch the deleted buffer.
            if (r->reserved == b->size)
                DestroyBuffer(a, b);
            else
                b->inUse -= r->reserved;
        }
        FreeRecord(a, r);
    }
    for (DxBuffer *b = a->bufHead, *next; b; b = next) {
        // Read first, because the buffer may be deleted in this pass.
        next = b->allNext;
        // Unsigned subtraction keeps the age right across a wrap of the frame number. A buffer
        // last bound in frame 1 goes at the upkeep of frame 602.
        if (a->frame - b->lastBound >= DX_BUFFER_EXPIRE_FRAMES) {
            DestroyBuffer(a, b);
        } else if (b->perFrame) {
            b->writePos = b->inUse = 0;
        } else if (b->writePos > (u64)b->size * 3 / 4 && b->inUse < b->size / 4) {
            Detach(b);
            b->writePos = b->inUse = 0;
            void *data = nullptr;
            // Locked only for the discard, nothing is written. Size 0 covers the whole buffer, and
            // fresh storage lets later no-overwrite locks start again at offset 0 while the device
            // may still read the old contents.
            u32 r = b->vertex ? b->vertex->Lock(0, 0, &data, GFX_LOCK_DISCARD)
                              : b->index->Lock(0, 0, &data, GFX_LOCK_DISCARD);
            if (!GfxFailed(r))
                DX_CHECK(b->vertex ? b->vertex->Unlock() : b->index->Unlock());
        }
    }
    if (!++a->frame)
        ++a->frame;
}

// Must run outside a batch. Buffers go first, which detaches the records, so freeing those
// afterwards touches no deleted buffer. The caches are emptied as well because they hold pointers
// to the freed records.
void IDxBufferReleaseAll(DxContext *c) {
    if (c->drawInBatch)
        ErrAssertFailed("!context->drawInBatch", __FILE__, __LINE__);
    if (DxBufferAllocator *a = c->bufferAllocator) {
        while (a->bufHead)
            DestroyBuffer(a, a->bufHead);
        while (a->allocs)
            FreeRecord(a, a->allocs);
        delete a;  // the record pool goes with it
        c->bufferAllocator = nullptr;
    }
    c->geosetIndexCache.Free();
    c->geosetVertexCache.Free();
    c->shadow.vertexFormat = 0;
}

void IDxBufferDropGeoset(DxContext *c, u32 geosetId) {
    DxBufferAllocator *a = c->bufferAllocator;
    if (!a)
        return;
    // An id beyond the array was never prepared on this context and has nothing to drop.
    if (geosetId < c->geosetIndexCache.Count()) {
        DxGeosetIndexCache &ib = c->geosetIndexCache[geosetId];
        if (ib.alloc)
            IDxBufferRetire(a, ib.alloc);
        ib = {};
    }
    if (geosetId < c->geosetVertexCache.Count()) {
        DxGeosetVertexCache &vb = c->geosetVertexCache[geosetId];
        if (vb.alloc)
            IDxBufferRetire(a, vb.alloc);
        vb = {};
    }
}

// ---- uploads --------------------------------------------------------------------------------

void IDxBufferSortTriangles(DxContext *, const DxDrawGeometry &draw, const void *vertices,
                            u32 grFvf, u32 vertexCount, u16 *indices, u32 indexCount) {
    // Fewer than two triangles need no sorting.
    if (indexCount < 6)
        return;
    const float *bones = nullptr;
    Cb()->GrModelGetViewBoneMatrices(draw.viewId, draw.modelId, draw.submodel, &bones);
    t_distances.resize(vertexCount);
    Cb()->GrFvfPlaneDistances(t_distances.data(), vertices, grFvf, vertexCount, bones);
    float (*key)(float, float, float);
    if (draw.drawFlags & DX_DRAW_SORT_MIN)
        key = [](float a, float b, float d) { return a < b ? (a < d ? a : d) : (b < d ? b : d); };
    else if (draw.drawFlags & DX_DRAW_SORT_SUM)
        key = [](float a, float b, float d) { return a + b + d; };
    else if (draw.drawFlags & DX_DRAW_SORT_MAX)
        key = [](float a, float b, float d) { return a > b ? (a > d ? a : d) : (b > d ? b : d); };
    else
        ErrAssertFailed("func", __FILE__, __LINE__);
    const u32 triangles = indexCount / 3;
    std::vector<float> keys(triangles);
    for (u32 i = 0; i < triangles; ++i) {
        // An index outside the vertex data counts as distance 0 instead of reading past the array.
        auto dist = [&](u16 v) { return v < vertexCount ? t_distances[v] : 0.0f; };
        keys[i] = key(dist(indices[3 * i]), dist(indices[3 * i + 1]), dist(indices[3 * i + 2]));
    }
    // Descending key, equal keys by their indices ascending; a quicksort on an explicit stack
    // with the middle triangle as pivot.
    auto swap = [&](u32 x, u32 y) {
        // Keys and index triples must move together, since keys[i] belongs to the triangle at
        // indices[3 * i].
        std::swap(keys[x], keys[y]);
        for (int k = 0; k < 3; ++k)
            std::swap(indices[3 * x + k], indices[3 * y + k]);
    };
    std::vector<std::pair<u32, u32>> stack;
    stack.emplace_back(0, triangles - 1);
    // Keys 1, 5, 3: the pivot is 5, swapping the first two gives 5, 1, 3, and the remaining range
    // 1 to 2 is then swapped to 5, 3, 1.
    while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        if (lo >= hi)
            continue;
        const u32 mid = lo + (hi - lo) / 2;
        const float pk = keys[mid];
        // Copied, because a swap can move the pivot triangle while it is still being compared
        // against.
        const u16 pt[3] = {indices[3 * mid], indices[3 * mid + 1], indices[3 * mid + 2]};
        // Signed, because j can step below 0: keys 2, 1 end their first partition with j at -1.
        i64 i = lo, j = hi;
        while (i <= j) {
            // i advances while triangle i sorts before the pivot, j retreats while the pivot
            // sorts before triangle j.
            while (true) {
                const u16 *ti = &indices[3 * i];
                bool less = keys[i] != pk ? keys[i] > pk
                                          : (ti[0] != pt[0]   ? ti[0] < pt[0]
                                             : ti[1] != pt[1] ? ti[1] < pt[1]
                                                              : ti[2] < pt[2]);
                if (!less)
                    break;
                ++i;
            }
            while (true) {
                const u16 *tj = &indices[3 * j];
                bool greater = keys[j] != pk ? keys[j] < pk
                                             : (tj[0] != pt[0]   ? tj[0] > pt[0]
                                                : tj[1] != pt[1] ? tj[1] > pt[1]
                                                                 : tj[2] > pt[2]);
                if (!greater)
                    break;
                --j;
            }
            if (i <= j) {
                swap((u32)i, (u32)j);
                ++i;
                --j;
            }
        }
        if ((i64)lo < j)
            stack.emplace_back(lo, (u32)j);
        if (i < (i64)hi)
            stack.emplace_back((u32)i, hi);
    }
}

// Vertices and indices are cached separately, so either can be reused while the other is uploaded.
// Software-transformed vertices and sorted indices depend on the current pose or view and are
// written anew for each draw.
BOOL IDxBufferPrepareGeoset(DxContext *c, u32 shaderFlags, const DxDrawGeometry &draw,
                            BOOL *transformed, u32 *fvf, DxBufferAlloc **vertices,
                            DxBufferAlloc **indices, u32 *indexCount) {
    DxBufferAllocator *a = IDxBufferGetAllocator(c);
    const u32 id = draw.geometryId;
    GrowCache(&c->geosetIndexCache, id + 1);
    GrowCache(&c->geosetVertexCache, id + 1);
    // Taken after both arrays have grown, since growing may move the entries.
    DxGeosetVertexCache &vb = c->geosetVertexCache[id];
    DxGeosetIndexCache &ib = c->geosetIndexCache[id];
    const bool sorted = (draw.drawFlags & DX_DRAW_SORT_ANY) != 0;
    bool cached = false;
    *vertices = nullptr;
    *indices = nullptr;

    u32 sourceCount = 0, sourceFvf = 0;
    const void *source = nullptr;
    u32 idxCount = 0, idxVertices = 0;
    const u16 *sourceIndices = nullptr;
    Cb()->GrGeosetGetIndexInfo(id, &idxCount, &sourceIndices, &idxVertices);
    Cb()->GrGeosetGetVertexInfo(id, &sourceCount, &source, &sourceFvf);

    // A record whose buffer pointer is null lost its space to expiry or reclaiming and takes the
    // upload path.
    if (vb.alloc && vb.alloc->buffer) {
        if (vb.alloc->guardValue != BUFFER_GUARD_VALUE)
            ErrAssertFailed("vbAlloc->guardValue == BUFFER_GUARD_VALUE", __FILE__, __LINE__);
        if (!vb.alloc->fvf)
            ErrAssertFailed("vbAlloc->fvf != 0", __FILE__, __LINE__);
        *vertices = vb.alloc;
        *fvf = vb.fvf;
        *transformed = vb.softwareTransformed;
    } else {
        if (vb.alloc)
            IDxBufferRetire(a, vb.alloc);
        vb = {};
        u32 target = sourceFvf;
        if (((shaderFlags & 0x80000) && !(sourceFvf & GR_FVF_DIFFUSE)) || (shaderFlags & 0x100000))
            target |= GR_FVF_NORMAL;
        // The separate normal, tangent and bitangent are replaced by the tangent-frame format,
        // unless the source already has that format and lacks at least one of the three; then the
        // target stays as it is.
        if (shaderFlags & 0x200000) {
            const u32 frame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
            if (!((sourceFvf & GR_FVF_TANGENT_FRAME) && (sourceFvf & frame) != frame)) {
                target &= ~frame;
                target |= GR_FVF_TANGENT_FRAME;
            }
        }
        bool software = false;
        const GrMatrix *matrices = nullptr;
        // Only the last vertex's group is tested, so this relies on no earlier vertex having a
        // higher one. With a limit of 20, group 19 stays on the hardware path and 20 moves to
        // software. The count test keeps sourceCount - 1 from wrapping.
        if ((target & GR_FVF_GROUP) && sourceCount) {
            const u8 *last = static_cast<const u8 *>(source) +
                             (size_t)(sourceCount - 1) * GrFvfGetVertexSize(sourceFvf);
            u32 group;
            memcpy(&group, last + 12, sizeof(group));  // the word after the position
            if ((c->adapterInfo.compatFlags & COMPAT_SOFTWARE_GROUP_TRANSFORM) ||
                group >= c->skinningMatrixLimit) {
                // The conversion applies the matrices itself, so the output carries no group word.
                target &= ~GR_FVF_GROUP;
                software = true;
                Cb()->GrModelGetSubmodelMatrix(draw.modelId, draw.submodel, &matrices);
                if (!matrices)
                    ErrAssertFailed("dynamicVertices", __FILE__, __LINE__);
            }
        }
        const u32 word = IDxFvfFromGr(target);
        const u32 stride = GrFvfGetVertexSize(target);
        // The software flag doubles as the per-frame flag: the result holds one pose and must not
        // outlive the frame.
        DxBufferAlloc *r = Upload(c, true, stride, sourceCount, software, word, [&](void *bytes) {
            Cb()->GrFvfConvertVertices(bytes, target, source, sourceFvf, sourceCount, matrices);
        });
        if (r) {
            *vertices = r;
            *fvf = word;
            *transformed = software;
            if (!software) {
                if (vb.alloc)
                    ErrAssertFailed("!geosetVb.vertex", __FILE__, __LINE__);
                vb.alloc = r;
                vb.fvf = word;
                vb.softwareTransformed = FALSE;
                cached = true;
            }
        }
    }

    if (!sorted && ib.alloc && ib.alloc->buffer) {
        Guard(ib.alloc);
        if (ib.alloc->fvf != 0)
            ErrAssertFailed("ibAlloc->fvf == 0", __FILE__, __LINE__);
        *indices = ib.alloc;
        *indexCount = ib.indexCount;
    } else {
        // Also reached by a sorted draw with a valid cached copy, which is given up here; the next
        // unsorted draw uploads the indices again.
        if (ib.alloc)
            IDxBufferRetire(a, ib.alloc);
        ib = {};
        const u16 *from = sourceIndices;
        if (sorted) {
            // Sorts a copy, leaving the geoset's own indices in their original order.
            t_sortIndices.assign(sourceIndices, sourceIndices + idxCount);
            IDxBufferSortTriangles(c, draw, source, sourceFvf, sourceCount, t_sortIndices.data(),
                                   idxCount);
            from = t_sortIndices.data();
        }
        DxBufferAlloc *r = Upload(c, false, 2, idxCount, sorted, 0, [&](void *bytes) {
            memcpy(bytes, from, (size_t)idxCount * 2);
        });
        if (r) {
            *indices = r;
            *indexCount = idxCount;
            if (!sorted) {
                ib.alloc = r;
                ib.indexCount = idxCount;
                cached = true;
            }
        }
    }
    // Reported only when a cache entry was filled in this call.
    if (cached)
        Cb()->GrIdMarkDirty(c->deviceIndex, DDI_ID_GEOSET, id);
    if (*vertices) {
        const DxBufferAlloc *v = *vertices;
        Cb()->GrPerfAddCounter(*transformed ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                            : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                               (i32)(v->used / v->stride));
    }
    // The uploads can fail independently; vertices cached above stay cached, so a later draw may
    // need only the indices.
    return *vertices && *indices;
}

BOOL IDxBufferPrepareDynaset(DxContext *c, const DxDrawGeometry &draw, BOOL *transformed,
                             u32 *fvf, DxBufferAlloc **vertices, DxBufferAlloc **indices,
                             u32 *vertexCount) {
    DxBufferAllocator *a = IDxBufferGetAllocator(c);
    const u32 id = draw.geometryId;
    const u32 grFvf = Cb()->GrDynasetDdiGetFvf(id);
    const u32 count = Cb()->GrDynasetDdiGetVertexCount(id);
    const u32 indexCount = Cb()->GrDynasetDdiGetIndexCount(id);
    const u32 word = IDxFvfFromGr(grFvf);
    if (!word)
        ErrAssertFailed("fvf", __FILE__, __LINE__);
    *vertices = *indices = nullptr;
    *transformed = FALSE;
    *fvf = word;
    *vertexCount = count;
    // Per-frame records need no cleanup on failure, as the next upkeep frees them.
    DxBufferAlloc *v = IDxBufferAlloc(a, c, TRUE, GrFvfGetVertexSize(grFvf), count, TRUE);
    void *vbytes = v ? IDxBufferLock(a, c, v) : nullptr;
    if (v)
        v->fvf = word;
    const GrMatrix *matrix = nullptr;
    Cb()->GrModelGetSubmodelMatrix(draw.modelId, draw.submodel, &matrix);
    DxBufferAlloc *i = nullptr;
    void *ibytes = nullptr;
    // A dynaset without indices is valid and returns a null index record.
    if (indexCount) {
        i = IDxBufferAlloc(a, c, FALSE, 2, indexCount, TRUE);
        ibytes = i ? IDxBufferLock(a, c, i) : nullptr;
    }
    // Both locks are held together because one call writes vertices and indices. They cannot fall
    // in the same buffer, as the two kinds never share one.
    const bool ok = vbytes && (!indexCount || ibytes);
    if (ok)
        Cb()->GrDynasetOutputVertices(count, vbytes, grFvf, indexCount, (u16 *)ibytes, id,
                                      draw.viewId, matrix, transformed, 0);
    if (vbytes)
        IDxBufferUnlock(v);
    if (ibytes)
        IDxBufferUnlock(i);
    if (!ok)
        return FALSE;
    *vertices = v;
    *indices = i;
    return TRUE;
}

// ---- inspection -----------------------------------------------------------------------------

unsigned IDxBufferList(const DxContext *c, DxBufferInfo *out, unsigned max) {
    unsigned n = 0;
    if (const DxBufferAllocator *a = c->bufferAllocator)
        for (const DxBuffer *b = a->bufHead; b; b = b->allNext, ++n)
            if (n < max)
                out[n] = {b->size, b->writePos, b->inUse, b->perFrame, b->vertex != nullptr,
                          b->lastBound};
    return n;
}

// 0 means there is no allocator yet, as a live one never has that frame number.
u32 IDxBufferFrame(const DxContext *c) {
    return c->bufferAllocator ? c->bufferAllocator->frame : 0;
}

const DxBuffer *IDxBufferOf(const DxBufferAlloc *r) {
    return r->buffer;
}
