/*
 * Loads a chunk file into a table keyed by chunk id and writes such a table back as one image. A
 * chunk's data points either into the opened bytes or into its own write buffer, filled between
 * RiffChunkWriteBegin and RiffChunkWriteEnd; RiffChunkRead hands that pointer out under a count
 * that RiffChunkRelease takes back. The bytes member is kept as the exact size of the header and
 * all non-empty chunks, so that RiffWrite can size the output before filling it.
 */
#include "Base/Services/Riff.h"

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"

namespace {

enum : unsigned { CHUNK_FLAG_WRITE_LOCK = 1 };

struct RiffChunk : THashKeyVal<u32> {
    unsigned flags = 0;
    // Reads may nest; while this is not 0, RiffChunkWriteBegin asserts, as a rewrite would pull
    // the data from under the reader.
    unsigned readLock = 0;
    const u8 *data = nullptr;  // into the file's data or the write buffer
    unsigned bytes = 0;
    TArray<u8> writeBuf;
    THashLink<RiffChunk> hashLink;
};

class CRiff : public CRefObj {
public:
    ~CRiff() override;
    RiffChunk *Find(u32 id) const { return chunks.Find(THashKeyVal<u32>(id)); }
    RiffChunk *FindOrAdd(u32 id);

    unsigned type = RIFF_TYPE_INVALID;
    unsigned flags = 0;
    u64 bytes = RIFF_HEADER_BYTES;  // the image size
    BOOL whole = TRUE;              // no bytes left over after the last chunk read
    u8 *ownData = nullptr;          // the copy of an opened file's bytes
    THashTableDecl<RiffChunk, THashKeyVal<u32>, LINK_OFFSET(RiffChunk, hashLink)> chunks;
};

CRiff::~CRiff() {
    while (RiffChunk *chunk = chunks.Head()) {
        chunks.Remove(chunk);
        delete chunk;
    }
    FREE(ownData);
}

RiffChunk *CRiff::FindOrAdd(u32 id) {
    RiffChunk *chunk = Find(id);
    if (!chunk) {
        chunk = new RiffChunk;
        chunk->SetValue(id);
        chunk->writeBuf.SetGrowStep(256);
        chunks.Add(chunk, chunk->GetHash());
    }
    return chunk;
}

CRiff *GetRiff(HRiff handle) {
    return static_cast<CRiff *>(HandleGetObject(handle, 0));
}

HRiff MakeHandle(CRiff *riff) {
    return HandleCreate<HRiff>(riff, "HRiff", 0);
}

constexpr unsigned CHUNK_HDR_BYTES = sizeof(ChunkHdr);

}  // namespace

unsigned RiffGetType(unsigned bytes, const void *data) {
    ASSERT(data);
    if (bytes < RIFF_HEADER_BYTES || LoadU32Le(data) != RIFF_SIGNATURE)
        return RIFF_TYPE_INVALID;
    unsigned type = ((const u8 *)data)[4];
    return type < RIFF_TYPES ? type : RIFF_TYPE_INVALID;
}

HRiff RiffOpen(unsigned flags, unsigned dataBytes, const void *data) {
    ASSERT(data || !dataBytes);
    if (dataBytes < RIFF_HEADER_BYTES || LoadU32Le(data) != RIFF_SIGNATURE) {
        LogMsg(LOG_TYPE_ERROR, "Riff: Not a chunk file (%u bytes)", dataBytes);
        return nullptr;
    }
    unsigned type = ((const u8 *)data)[4];
    if (type >= RIFF_TYPES) {
        LogMsg(LOG_TYPE_ERROR, "Riff: Unknown file type %u", type);
        return nullptr;
    }

    CRiff *riff = new CRiff;
    riff->type = type;
    riff->flags = flags;
    const u8 *ptr = (const u8 *)data;
    // Opened in place, the chunks point into the caller's own bytes, which must then outlive the
    // object.
    if (!(flags & RIFF_CREATE_IN_PLACE)) {
        riff->ownData = (u8 *)MemAllocCopy(data, dataBytes, 0, __FILE__, __LINE__);
        ptr = riff->ownData;
    }
    const u8 *end = ptr + dataBytes;
    ptr += RIFF_HEADER_BYTES;
    // Lengths come from the file: compare them with what remains, never form a pointer past end.
    while ((size_t)(end - ptr) >= CHUNK_HDR_BYTES) {
        u32 id = LoadU32Le(ptr);
        u32 chunkBytes = LoadU32Le(ptr + 4);
        // The loop condition keeps the subtraction from wrapping. With 4 bytes left after a chunk
        // header, a length of 5 stops the reading before that header, which leaves whole FALSE and
        // the earlier chunks usable.
        if (chunkBytes > (size_t)(end - ptr) - CHUNK_HDR_BYTES)
            break;
        ptr += CHUNK_HDR_BYTES;
        if (!chunkBytes) {
            LogMsg(LOG_TYPE_PERF, "Riff: Discarding zero byte chunk %u", id);
            // Only the header was passed; an earlier chunk with the same id keeps its data.
            continue;
        }
        RiffChunk *chunk = riff->FindOrAdd(id);
        // A repeated id replaces the earlier chunk, whose size leaves the total: 10 bytes and then
        // 4 under one id count as 4 plus one header.
        if (chunk->bytes)
            riff->bytes -= CHUNK_HDR_BYTES + chunk->bytes;
        chunk->data = ptr;
        chunk->bytes = chunkBytes;
        riff->bytes += CHUNK_HDR_BYTES + chunkBytes;
        ptr += chunkBytes;
    }
    riff->whole = ptr == end;
    return MakeHandle(riff);
}

BOOL RiffIsWhole(HRiff handle) {
    CRiff *riff = GetRiff(handle);
    ASSERT(riff);
    return riff->whole;
}

HRiff RiffCreate(unsigned type) {
    ASSERT(type != RIFF_TYPE_INVALID && type < RIFF_TYPES);
    CRiff *riff = new CRiff;
    riff->type = type;
    riff->flags = RIFF_CREATE_WRITE;
    return MakeHandle(riff);
}

const void *RiffChunkRead(HRiff handle, u32 chunkId, unsigned *bytes) {
    CRiff *riff = GetRiff(handle);
    ASSERT(riff);
    ASSERT(bytes);
    *bytes = 0;
    RiffChunk *chunk = riff->Find(chunkId);
    if (!chunk)
        return nullptr;
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    // An empty chunk gives NULL without taking a lock, so no RiffChunkRelease may follow.
    if (!chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkRelease(HRiff handle, u32 chunkId) {
    CRiff *riff = GetRiff(handle);
    ASSERT(riff);
    RiffChunk *chunk = riff->Find(chunkId);
    ASSERT(chunk);
    ASSERT(chunk->readLock);
    --chunk->readLock;
}

TArray<u8> *RiffChunkWriteBegin(HRiff handle, u32 chunkId) {
    CRiff *riff = GetRiff(handle);
    ASSERT(riff);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk *chunk = riff->Find(chunkId);
    if (chunk) {
        // With RIFF_CREATE_APPEND an id that is already present cannot be written again.
        ASSERT(!(riff->flags & RIFF_CREATE_APPEND));
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        ASSERT(!chunk->readLock);
        // Until RiffChunkWriteEnd the chunk counts as empty, so its old size comes off the total.
        if (chunk->bytes) {
            ASSERT(riff->bytes > chunk->bytes + sizeof(ChunkHdr));
            riff->bytes -= chunk->bytes + sizeof(ChunkHdr);
        }
    } else {
        chunk = riff->FindOrAdd(chunkId);
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->data = nullptr;
    chunk->bytes = 0;
    chunk->writeBuf.SetCountFewer(0);
    return &chunk->writeBuf;
}

void RiffChunkWriteEnd(HRiff handle, u32 chunkId) {
    CRiff *riff = GetRiff(handle);
    ASSERT(riff);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk *chunk = riff->Find(chunkId);
    ASSERT(chunk);
    ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // Pointer and size are taken now, so the caller must not add to the buffer after this: growth
    // could move the bytes, and the total would not include them.
    chunk->data = chunk->writeBuf.Ptr();
    chunk->bytes = chunk->writeBuf.Count();
    if (chunk->bytes)
        riff->bytes += CHUNK_HDR_BYTES + chunk->bytes;
}

void RiffWrite(HRiff handle, TArray<u8> *buffer) {
    CRiff *riff = GetRiff(handle);
    ASSERT(riff);
    ASSERT(buffer);
    // The image must fit one array.
    ASSERT(riff->bytes <= 0xFFFFFFFFu - buffer->Count());
    unsigned start = buffer->Count();
    buffer->SetCount(start + (unsigned)riff->bytes);
    // The pointer is taken after SetCount, which may move the array; the image goes behind what
    // buffer already held.
    u8 *ptr = buffer->Ptr() + start;
    u8 *term = ptr + riff->bytes;
    StoreU32Le(ptr, RIFF_SIGNATURE);
    ptr[4] = (u8)riff->type;
    ptr += RIFF_HEADER_BYTES;
    for (RiffChunk *chunk = riff->chunks.Head(); chunk; chunk = riff->chunks.Next(chunk)) {
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        // Empty chunks are not in the total either, so leaving them out keeps ptr on course to
        // meet term.
        if (!chunk->bytes)
            continue;
        u8 *chunkTerm = ptr + CHUNK_HDR_BYTES + chunk->bytes;
        ASSERT(chunkTerm <= term);
        StoreU32Le(ptr, chunk->GetValue());
        StoreU32Le(ptr + 4, chunk->bytes);
        memcpy(ptr + CHUNK_HDR_BYTES, chunk->data, chunk->bytes);
        ptr = chunkTerm;
    }
    ASSERT(ptr == term);
}

// Units are loaded one by one: the string may sit at an odd address.
template <class Char>
static const Char *ReadString(const Char **cursor, const void *end) {
    ASSERT(cursor && *cursor && end);
    const u8 *start = (const u8 *)*cursor;
    const u8 *stop = (const u8 *)end;
    // A rest shorter than one unit ends the search: with 5 bytes of char16_t text, units at 0 and
    // 2 are tested and the last byte is ignored.
    for (const u8 *p = start; p < stop && (size_t)(stop - p) >= sizeof(Char); p += sizeof(Char)) {
        Char unit;
        memcpy(&unit, p, sizeof(Char));
        // Past the terminator lies the next string, so repeated calls walk "ab", 0, "c", 0 as "ab"
        // and then "c".
        if (!unit) {
            *cursor = (const Char *)(p + sizeof(Char));
            return (const Char *)start;
        }
    }
    // Without a terminator before end, the cursor stays where it was.
    return nullptr;
}

const char16_t *RiffReadString(const char16_t **cursor, const void *end) {
    return ReadString(cursor, end);
}

const char *RiffReadString(const char **cursor, const void *end) {
    return ReadString(cursor, end);
}
