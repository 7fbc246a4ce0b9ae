#include "Base/Rtl/Handle.h"

#include <stdio.h>

#include "Base/Os/CritSect.h"
#include "Base/Os/Mem.h"

#define marrsize(type, member) arrsize(((type *)nullptr)->member)

CRefObj::~CRefObj() {
    ASSERT(!m_refCount);
}

void CRefObj::Release() {
    int prevCount = m_refCount.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete this;
}

// ---- the record table --------------------------------------------------------------------------
// Records sit in chunks of 256 that never move; a chunk's number is its place in s_chunks, so a
// handle's index finds its record without trusting the handle. Chunks are released together when
// the last handle of the process closes.

struct HandleChunk {
    HandleRec rec[256];
};

constexpr u32 HANDLE_MAX_CHUNKS = 1 << 14;
constexpr u32 HANDLE_FREE_KEY = 0xFFFFFFFF;

static CCritSect s_handleLock;
static std::atomic<HandleChunk *> s_chunks[HANDLE_MAX_CHUNKS];
static unsigned s_chunkCount;
static unsigned s_allocCount;
// Closed records go onto s_freeList[s_closeList]; new ones are drawn from the other list until it
// runs dry, which delays the reuse of a record.
static HandleRec *s_freeList[2];
static unsigned s_closeList;
static u32 s_lastGeneration;

static HHandle MakeHandle(u32 index, u32 generation) {
    return (HHandle)(((uintptr_t)generation << 32) | index);
}

static HandleRec *PopFree(unsigned list) {
    HandleRec *rec = s_freeList[list];
    if (rec)
        s_freeList[list] = rec->nextFree;
    return rec;
}

static void PushFree(unsigned list, HandleRec *rec) {
    rec->nextFree = s_freeList[list];
    s_freeList[list] = rec;
}

static void AddChunk(unsigned list) {
    ASSERT(s_allocCount == s_chunkCount * marrsize(HandleChunk, rec));
    ASSERT(s_chunkCount < HANDLE_MAX_CHUNKS);
    unsigned chunkIndex = s_chunkCount++;
    HandleChunk *chunk = (HandleChunk *)ALLOCZERO(sizeof(HandleChunk));
    // Pushed in reverse so the chunk's first record is handed out first.
    for (unsigned i = arrsize(chunk->rec); i-- > 0;) {
        HandleRec *rec = &chunk->rec[i];
        rec->accessKey = HANDLE_FREE_KEY;
        rec->index = chunkIndex * arrsize(chunk->rec) + i;
        PushFree(list, rec);
    }
    s_chunks[chunkIndex].store(chunk, std::memory_order_release);
}

static void ReleaseChunks() {
    for (unsigned i = 0; i < s_chunkCount; ++i) {
        FREE(s_chunks[i].load(std::memory_order_relaxed));
        s_chunks[i].store(nullptr, std::memory_order_release);
    }
    s_chunkCount = 0;
    s_freeList[0] = s_freeList[1] = nullptr;
}

// Takes a record and gives it a generation no live or earlier handle of that record carries.
static HandleRec *TakeRecord(u32 *generation) {
    CCritSectLock lock(s_handleLock);
    unsigned drawList = s_closeList ^ 1;
    HandleRec *rec = PopFree(drawList);
    if (!rec) {
        s_closeList ^= 1;
        drawList ^= 1;
        rec = PopFree(drawList);
    }
    if (!rec) {
        AddChunk(drawList);
        rec = PopFree(drawList);
    }
    ++s_allocCount;
    ASSERT(s_allocCount);
    if (!++s_lastGeneration)
        ++s_lastGeneration;
    *generation = s_lastGeneration;
    return rec;
}

static void ReturnRecord(HandleRec *rec) {
    CCritSectLock lock(s_handleLock);
    PushFree(s_closeList, rec);
    ASSERT(s_allocCount);
    if (!--s_allocCount)
        ReleaseChunks();
}

static HandleRec *LookupRec(HHandle handle) {
    uintptr_t value = (uintptr_t)handle;
    u32 index = (u32)value;
    u32 generation = (u32)(value >> 32);
    u32 chunkIndex = index / marrsize(HandleChunk, rec);
    HandleChunk *chunk =
        chunkIndex < HANDLE_MAX_CHUNKS ? s_chunks[chunkIndex].load(std::memory_order_acquire) : nullptr;
    HandleRec *rec = chunk ? &chunk->rec[index % marrsize(HandleChunk, rec)] : nullptr;
    if (!rec || !generation || rec->generation.load(std::memory_order_acquire) != generation) {
        char text[80];
        snprintf(text, sizeof(text), "handle (%p) is stale or invalid", (void *)handle);
        ErrAssertFailed(text, __FILE__, __LINE__);
    }
    return rec;
}

static HHandle FillRecord(CRefObj *object, const char *typeName, u32 accessKey,
                          HandleCloseFn closeFn, HandleDupFn dupFn, HandleRec **recOut) {
    ASSERT(object);
    object->AddRef();
    u32 generation;
    HandleRec *rec = TakeRecord(&generation);
    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeFn = closeFn;
    rec->dupFn = dupFn;
    rec->nextFree = nullptr;
    // Published last: a lookup that sees the generation sees the filled record.
    rec->generation.store(generation, std::memory_order_release);
    if (recOut)
        *recOut = rec;
    return MakeHandle(rec->index, generation);
}

HHandle HandleCreate(CRefObj *object, const char *typeName, u32 accessKey, HandleCloseFn closeFn,
                     HandleDupFn dupFn) {
    return FillRecord(object, typeName, accessKey, closeFn, dupFn, nullptr);
}

CRefObj *HandleGetObject(HHandle handle, u32 accessKey) {
    if (!handle)
        return nullptr;
    HandleRec *rec = LookupRec(handle);
    ASSERT(rec->object);
    if (rec->accessKey && rec->accessKey != accessKey) {
        char text[128];
        snprintf(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (%p)",
                 accessKey, rec->accessKey, (void *)rec->object);
        ErrAssertFailed(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void HandleClose(HHandle handle) {
    ASSERT(handle);
    HandleRec *rec = LookupRec(handle);
    ASSERT(rec->object);
    // Stale from here on, before the object can go.
    rec->generation.store(0, std::memory_order_release);
    CRefObj *object = rec->object;
    object->Release();
    rec->object = nullptr;
    rec->accessKey = HANDLE_FREE_KEY;
    if (rec->closeFn)
        rec->closeFn(rec);
    ReturnRecord(rec);
}

void HandleCloseSafe(HHandle handle) {
    if (handle)
        HandleClose(handle);
}

HHandle HandleDuplicate(HHandle handle) {
    ASSERT(handle);
    HandleRec *rec = LookupRec(handle);
    ASSERT(rec->object);
    HandleRec *newRec;
    HHandle result = FillRecord(rec->object, rec->typeName, rec->accessKey, rec->closeFn, rec->dupFn, &newRec);
    if (rec->dupFn)
        rec->dupFn(rec, newRec);
    return result;
}

unsigned HandleGetAllocCount() {
    CCritSectLock lock(s_handleLock);
    return s_allocCount;
}

unsigned HandleGetChunkCount() {
    CCritSectLock lock(s_handleLock);
    return s_chunkCount;
}
