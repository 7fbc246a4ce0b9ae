// Tagged record framing inside map element chunks. In the Raw and Bloated stages a record is an
// 8-bit tag, a u32 little-endian payload length and the payload; in the Stripped stage the tag
// stands alone and the element's own format implies the payload. Tag 255 ends a sequence.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

enum : unsigned {
    MAP_STAGE_RAW   = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOAT = 2,
    MAP_STAGES      = 3,
};

enum : unsigned {
    MS_CHUNK_TAG_END = 255,
};

// Reads one record header and leaves the cursor after it, even when the tag differs. TRUE when the
// tag matches and, outside the Stripped stage, the whole payload lies before end. Too few bytes for
// a header leave the cursor where it was. length must be NULL in the Stripped stage.
BOOL MsChunkReadTag(unsigned stage, const u8 **cursor, const u8 *end, unsigned tag, u32 *length);
// As MsChunkReadTag, answering whatever tag is there.
BOOL MsChunkReadHeader(unsigned stage, const u8 **cursor, const u8 *end, unsigned *tag,
                       u32 *length);
// Skips a whole record (not in the Stripped stage). FALSE when no header remains (cursor kept) or
// the payload runs past end (cursor left at end).
BOOL MsChunkSkip(unsigned stage, const u8 **cursor, const u8 *end);
// Appends a record header; outside the Stripped stage *lengthOffset (when asked) receives the
// buffer offset of its length field for MsChunkPatchLength.
void MsChunkWriteTag(unsigned stage, unsigned tag, u32 length, u32 *lengthOffset, TArray<u8> *out);
// Stores the number of bytes appended after the length field at lengthOffset.
void MsChunkPatchLength(unsigned stage, u32 lengthOffset, TArray<u8> *out);
