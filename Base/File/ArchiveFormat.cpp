/*
 * Turns the archive's on-disk records into structs and back, and decides which stored bytes a
 * reader accepts. The header and MFT records come in Load and Store pairs whose byte offsets must
 * stay in step. ArchiveHeaderAccept tests a header before handing it out. ArchiveExtraParse walks
 * the records behind a stream's data; ArchiveStoredFormFinish writes such a record and
 * ArchiveStoredFormParse splits a stored stream again. Nothing here does file I/O or keeps state
 * between calls.
 */
#include "Base/File/ArchiveFormat.h"

#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Prop.h"

u32 ArchiveMagic() {
    return ARCHIVE_MAGIC_BASE + PropGetProgramId();
}

BOOL ArchiveBlockSizeIsValid(u32 blockSize) {
    // Zero is refused first, and the power of two matters because rounding and alignment tests
    // mask with blockSize - 1.
    return blockSize && MathIsPow2(blockSize) && blockSize <= ARCHIVE_MAX_BLOCK_SIZE;
}

void ArchiveHeader::Init() {
    magic = ArchiveMagic();
    headerBytes = ARCHIVE_HEADER_BYTES;
    blockSize = ARCHIVE_BLOCK_SIZE;
    // Needs magic, headerBytes and blockSize set beforehand, as those twelve bytes are what the
    // CRC covers. The pointer and flags lie outside it and can be rewritten without a new CRC.
    crc = ComputeCrc();
    mftOffset = 0;
    mftBytes = 0;
    flags = FLAG_MODIFICATION_IN_PROGRESS;
}

u32 ArchiveHeader::ComputeCrc() const {
    u8 bytes[ARCHIVE_HEADER_BYTES];
    Store(bytes);
    return CrcCompute(0, bytes, 12);
}

void ArchiveHeader::Load(const u8 *bytes) {
    magic = LoadU32Le(bytes + 0);
    headerBytes = LoadU32Le(bytes + 4);
    blockSize = LoadU32Le(bytes + 8);
    crc = LoadU32Le(bytes + 12);
    mftOffset = LoadU64Le(bytes + 16);
    mftBytes = LoadU32Le(bytes + 24);
    flags = LoadU32Le(bytes + 28);
}

void ArchiveHeader::Store(u8 *bytes) const {
    StoreU32Le(bytes + 0, magic);
    StoreU32Le(bytes + 4, headerBytes);
    StoreU32Le(bytes + 8, blockSize);
    StoreU32Le(bytes + 12, crc);
    StorePointer(bytes + POINTER_OFFSET);
}

void ArchiveHeader::StorePointer(u8 *bytes) const {
    StoreU64Le(bytes + 0, mftOffset);
    StoreU32Le(bytes + 8, mftBytes);
    StoreU32Le(bytes + 12, flags);
}

BOOL ArchiveHeaderAccept(const u8 *bytes, u64 fileSize, ArchiveHeader *out) {
    if (fileSize < ARCHIVE_HEADER_BYTES)
        return FALSE;
    ArchiveHeader header;
    header.Load(bytes);
    // The CRC runs over the raw input bytes. A header larger than 32 bytes is accepted, a smaller
    // one is not; *out is left alone on failure.
    if (header.magic != ArchiveMagic() || header.headerBytes < ARCHIVE_HEADER_BYTES ||
        !ArchiveBlockSizeIsValid(header.blockSize) || header.crc != CrcCompute(0, bytes, 12))
        return FALSE;
    *out = header;
    return TRUE;
}

void MftEntry::Load(const u8 *bytes) {
    alloc.offset = LoadU64Le(bytes + 0);
    alloc.size = LoadU32Le(bytes + 8);
    alloc.extraBytes = LoadU16Le(bytes + 12);
    alloc.flags = bytes[14];
    alloc.stream = bytes[15];
    alloc.nextStream = LoadU32Le(bytes + 16);
    crc = LoadU32Le(bytes + 20);
}

void MftEntry::Store(u8 *bytes) const {
    StoreU64Le(bytes + 0, alloc.offset);
    StoreU32Le(bytes + 8, alloc.size);
    StoreU16Le(bytes + 12, alloc.extraBytes);
    bytes[14] = alloc.flags;
    bytes[15] = alloc.stream;
    StoreU32Le(bytes + 16, alloc.nextStream);
    StoreU32Le(bytes + 20, crc);
}

void MftDescriptor::Load(const u8 *bytes) {
    signature = LoadU32Le(bytes + 0);
    generation = LoadU32Le(bytes + 4);
    reserved = LoadU32Le(bytes + 8);
    entryCount = LoadU32Le(bytes + 12);
}

void MftDescriptor::Store(u8 *bytes) const {
    StoreU32Le(bytes + 0, signature);
    StoreU32Le(bytes + 4, generation);
    StoreU32Le(bytes + 8, reserved);
    StoreU32Le(bytes + 12, entryCount);
    // The descriptor fills 16 of its entry's 24 bytes. The rest falls under ArchiveMftCrc, and the
    // buffer may hold older data, so it is zeroed.
    memset(bytes + 16, 0, 8);
}

u32 ArchiveMftCrc(const u8 *table, size_t bytes) {
    ASSERT(bytes >= MFT_FIXED_BYTES);
    // Entry 3 holds this very CRC, so it cannot be part of the sum: 3 * 24 = 72 is the first byte
    // skipped, 96 the first one read again.
    constexpr unsigned skipStart = INDEX_MFT * MFT_ENTRY_BYTES;
    constexpr unsigned skipEnd = skipStart + MFT_ENTRY_BYTES;
    u32 crc = CrcCompute(0, table, skipStart);
    // CrcCompute takes 32-bit lengths; an MFT may pass 4 GB only in theory, so feed it in pieces.
    for (size_t pos = skipEnd; pos < bytes;) {
        size_t piece = bytes - pos;
        if (piece > 0x40000000)
            piece = 0x40000000;
        crc = CrcCompute(crc, table + pos, (unsigned)piece);
        pos += piece;
    }
    return crc;
}

BOOL ArchiveExtraParse(const void *extra, unsigned extraBytes, u32 *uncompressedBytes) {
    const u8 *p = (const u8 *)extra;
    *uncompressedBytes = 0;
    unsigned pos = 0;
    while (pos < extraBytes) {
        // pos is below extraBytes here, so the subtraction cannot wrap. Three leftover bytes, for
        // example, are too few for a head and fail.
        if (extraBytes - pos < EXTRA_HEAD_BYTES)
            return FALSE;
        unsigned bytes = LoadU16Le(p + pos);
        unsigned type = LoadU16Le(p + pos + 2);
        // A record shorter than its own head would never advance the walk.
        if (bytes < EXTRA_HEAD_BYTES || bytes > extraBytes - pos)
            return FALSE;
        if (type == EXTRA_TYPE_COMPRESSED) {
            if (bytes != EXTRA_COMPRESSED_BYTES)
                return FALSE;
            *uncompressedBytes = LoadU32Le(p + pos + EXTRA_HEAD_BYTES);
        } else if (type & EXTRA_TYPE_REQUIRED) {
            // An unknown type with the required bit set makes the stream unreadable; without that
            // bit the record is skipped.
            return FALSE;
        }
        pos += bytes;
    }
    return TRUE;
}

unsigned ArchiveStoredFormFinish(void *out, const void *content, unsigned bytes, unsigned compressedBytes,
                                 unsigned *extraBytes) {
    ASSERT(compressedBytes <= bytes);
    // The record must pay for itself: 100 bytes compressed to 92 are stored as 92 + 8 = 100, while
    // 93 would give 101 and are stored verbatim. The result therefore never exceeds bytes.
    if (bytes - compressedBytes < EXTRA_COMPRESSED_BYTES) {
        memmove(out, content, bytes);
        *extraBytes = 0;
        return bytes;
    }
    u8 *record = (u8 *)out + compressedBytes;
    StoreU16Le(record, EXTRA_COMPRESSED_BYTES);
    StoreU16Le(record + 2, EXTRA_TYPE_COMPRESSED);
    StoreU32Le(record + 4, bytes);
    *extraBytes = EXTRA_COMPRESSED_BYTES;
    return compressedBytes + EXTRA_COMPRESSED_BYTES;
}

BOOL ArchiveStoredFormParse(const void *stored, unsigned storedBytes, unsigned extraBytes, unsigned *dataBytes,
                            u32 *uncompressedBytes) {
    *dataBytes = 0;
    *uncompressedBytes = 0;
    if (extraBytes > storedBytes)
        return FALSE;
    unsigned data = storedBytes - extraBytes;
    u32 uncompressed;
    if (!ArchiveExtraParse((const u8 *)stored + data, extraBytes, &uncompressed))
        return FALSE;
    // Zero means no compressed record. Finish writes one only when the content is at least 8 bytes
    // larger than the data, so a smaller size cannot come from it.
    if (uncompressed && uncompressed < data)
        return FALSE;
    *dataBytes = data;
    *uncompressedBytes = uncompressed;
    return TRUE;
}
