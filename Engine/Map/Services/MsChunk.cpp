/*
 * Reads and writes tagged records in two framings, chosen by the stage. The read calls share one
 * header parser, which moves the cursor past the header and reports separately whether the payload
 * fits. Writing goes in two steps when the length is not known yet: write the tag, append the
 * payload, then patch the length.
 */
#include "Engine/Map/Services/MsChunk.h"

#include "Base/Os/ByteOrder.h"

namespace {

// One tag byte and the four bytes of the u32 length.
const unsigned LONG_HEADER_BYTES = 5;

// Reads a header of either framing; *fits tells whether the payload lies before end.
BOOL ReadHeader(unsigned stage, const u8 **cursor, const u8 *end, unsigned *tag, u32 *length,
                BOOL *fits) {
    ASSERT(cursor);
    ASSERT(stage < MAP_STAGES);
    const u8 *p = *cursor;
    if (stage == MAP_STAGE_STRIP) {
        ASSERT(!length && "bytes == NULL");
        if (end <= p)
            return FALSE;
        *tag = p[0];
        *cursor = p + 1;
        *fits = TRUE;
        return TRUE;
    }
    if (end < p || (size_t)(end - p) < LONG_HEADER_BYTES)
        return FALSE;
    *tag = p[0];
    u32 bytes = LoadU32Le(p + 1);
    p += LONG_HEADER_BYTES;
    *cursor = p;
    // The remaining bytes are compared, not p + bytes, which could pass the buffer. With 15 bytes
    // left before the header, 10 remain after it, so a length of 10 fits and 11 does not.
    if (length)
        *length = bytes;
    *fits = (size_t)bytes <= (size_t)(end - p);
    return TRUE;
}

}  // namespace

BOOL MsChunkReadTag(unsigned stage, const u8 **cursor, const u8 *end, unsigned tag, u32 *length) {
    ASSERT(tag < 256);
    unsigned found = 0;
    u32 bytes = 0;
    BOOL fits = FALSE;
    // The Stripped stage has no length field, and ReadHeader asserts that none is asked for.
    if (!ReadHeader(stage, cursor, end, &found, stage == MAP_STAGE_STRIP ? nullptr : &bytes, &fits))
        return FALSE;
    if (found != tag)
        return FALSE;
    if (length)
        *length = bytes;
    return fits;
}

BOOL MsChunkReadHeader(unsigned stage, const u8 **cursor, const u8 *end, unsigned *tag,
                       u32 *length) {
    ASSERT(tag);
    BOOL fits = FALSE;
    if (!ReadHeader(stage, cursor, end, tag, length, &fits))
        return FALSE;
    return fits;
}

BOOL MsChunkSkip(unsigned stage, const u8 **cursor, const u8 *end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    unsigned tag = 0;
    u32 bytes = 0;
    BOOL fits = FALSE;
    if (!ReadHeader(stage, cursor, end, &tag, &bytes, &fits))
        return FALSE;
    if (!fits) {
        // A pointer past the buffer is never formed: the reader stops at its end.
        *cursor = end;
        return FALSE;
    }
    *cursor += bytes;
    return TRUE;
}

void MsChunkWriteTag(unsigned stage, unsigned tag, u32 length, u32 *lengthOffset, TArray<u8> *out) {
    ASSERT(tag < 256);
    ASSERT(stage < MAP_STAGES);
    ASSERT(out);
    if (stage == MAP_STAGE_STRIP) {
        out->Add((u8)tag);
        return;
    }
    unsigned at = out->Count();
    // With 20 bytes already in the buffer, the tag goes to offset 20, the length to 21 and the
    // payload starts at 25.
    if (lengthOffset)
        *lengthOffset = at + 1;
    out->SetCount(at + LONG_HEADER_BYTES);
    u8 *p = out->Ptr(at);
    p[0] = (u8)tag;
    StoreU32Le(p + 1, length);
}

// Call it when the payload is complete and before anything else is appended, since everything up
// to the buffer's end is counted. For a length at 21 and a count of 35, it stores 35 - 21 - 4 =
// 10.
void MsChunkPatchLength(unsigned stage, u32 lengthOffset, TArray<u8> *out) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT(out);
    ASSERT((u64)lengthOffset + 4 <= out->Count());
    StoreU32Le(out->Ptr(lengthOffset), out->Count() - lengthOffset - 4);
}
