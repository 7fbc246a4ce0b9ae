// Chunked data files: a 5-byte header (signature "ffwm", a type byte 1..8) followed by chunks
// {u32 id, u32 bytes, data} back to back, little-endian, without alignment. Readers fetch chunks
// by id; writers fill chunks and serialise the whole file. Which chunks exist is the business of
// each content format.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HRiff);

// "ffwm" read as one little-endian u32.
constexpr u32 RIFF_SIGNATURE = 'f' | ('f' << 8) | ('w' << 16) | ((u32)'m' << 24);
constexpr unsigned RIFF_HEADER_BYTES = 5;

enum : unsigned {
    RIFF_TYPE_INVALID = 0,
    RIFF_TYPES        = 9,
};

enum : unsigned {
    RIFF_CREATE_IN_PLACE = 1,  // an opened file reads the caller's buffer, which outlives the handle
    RIFF_CREATE_WRITE    = 2,  // chunks may be written and replaced
    RIFF_CREATE_APPEND   = 4,  // chunks may be added, existing ones not rewritten
};

// The 8 bytes before every chunk's data, stored little-endian.
struct ChunkHdr {
    u32 id;
    u32 bytes;
};

// Parses a file image (with RIFF_CREATE_IN_PLACE the handle reads data itself, else a copy).
// A header that is short, lacks the signature or has a type above 8 is refused with a log line
// (NULL). Parsing stops quietly at a chunk that runs past the end: the chunks before it remain.
// A later chunk replaces an earlier one of the same id; chunks of 0 bytes are logged and absent.
HRiff RiffOpen(unsigned flags, unsigned dataBytes, const void *data);
// FALSE when RiffOpen stopped before the end of the image (a cut or damaged file): callers that
// need every chunk refuse such a file.
BOOL RiffIsWhole(HRiff riff);
// An empty file of type 1..8 for writing.
HRiff RiffCreate(unsigned type);
// The type of a file image, 0 when it is not one.
unsigned RiffGetType(unsigned bytes, const void *data);

// A chunk's data and size, locked for reading until RiffChunkRelease; NULL and 0 bytes when the
// chunk is absent or empty. The data may sit at any address.
const void *RiffChunkRead(HRiff riff, u32 chunkId, unsigned *bytes);
void RiffChunkRelease(HRiff riff, u32 chunkId);

// An emptied write buffer for a new or replaced chunk (no reads may be outstanding), and its
// commit. A chunk written empty is absent.
TArray<u8> *RiffChunkWriteBegin(HRiff riff, u32 chunkId);
void RiffChunkWriteEnd(HRiff riff, u32 chunkId);
// Appends the file image to buffer: chunks in order of first appearance.
void RiffWrite(HRiff riff, TArray<u8> *buffer);

// The terminated string at *cursor when its terminator lies wholly before end, advancing *cursor
// past it; else NULL with the cursor unchanged.
const char16_t *RiffReadString(const char16_t **cursor, const void *end);
const char *RiffReadString(const char **cursor, const void *end);
