// The bytes of the local archive file: the header, the master file table (MFT), the directory and
// the extra records behind a stream's data, with the rules by which a reader accepts them.
// Everything on disk is little-endian and read through the byte-order helpers.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr u32 ARCHIVE_MAGIC_BASE     = 0x1A574D32;  // plus the program id
constexpr unsigned ARCHIVE_HEADER_BYTES = 32;
constexpr u32 ARCHIVE_BLOCK_SIZE     = 512;         // every archive we create
constexpr u32 ARCHIVE_MAX_BLOCK_SIZE = 65536;

// The on-disk magic of this program's archives (0x1A574D33).
u32 ArchiveMagic();
// A non-zero power of two no larger than ARCHIVE_MAX_BLOCK_SIZE.
BOOL ArchiveBlockSizeIsValid(u32 blockSize);
// value rounded up to a multiple of blockSize (a valid block size); 64 bits, so it cannot wrap.
inline u64 ArchiveRoundUp(u64 value, u32 blockSize) {
    return (value + blockSize - 1) & ~(u64)(blockSize - 1);
}

// The 32 bytes at offset 0. Bytes 0 to 15 are written once; bytes 16 to 31 (the committed MFT and
// the flags) are rewritten as one 16-byte write.
struct ArchiveHeader {
    enum : u32 {
        FLAG_MODIFICATION_IN_PROGRESS = 1,
        FLAG_CORRUPT                  = 2,
    };
    static constexpr unsigned POINTER_OFFSET = 16;
    static constexpr unsigned POINTER_BYTES  = 16;

    u32 magic;
    u32 headerBytes;
    u32 blockSize;
    u32 crc;        // CRC-32 of bytes 0 to 11
    u64 mftOffset;
    u32 mftBytes;
    u32 flags;

    BOOL IsModificationInProgress() const { return (flags & FLAG_MODIFICATION_IN_PROGRESS) != 0; }
    // A fresh header of a new archive: block size 512, no MFT yet, modification in progress.
    void Init();
    u32 ComputeCrc() const;
    void Load(const u8 *bytes);
    void Store(u8 *bytes) const;          // all 32 bytes
    void StorePointer(u8 *bytes) const;   // bytes 16 to 31
};

// Accepts the first 32 bytes of a file of fileSize bytes: length, magic, header size, block size
// and CRC in that order. FALSE: the file holds no archive.
BOOL ArchiveHeaderAccept(const u8 *bytes, u64 fileSize, ArchiveHeader *out);

// Fixed MFT entries; files start at INDEX_FIRST_FILE.
enum : unsigned {
    INDEX_DESCRIPTOR = 0,
    INDEX_HEADER     = 1,
    INDEX_DIRECTORY  = 2,
    INDEX_MFT        = 3,
    INDEX_FIRST_FILE = 16,
};
constexpr unsigned MFT_ENTRY_BYTES = 24;
constexpr unsigned MFT_FIXED_BYTES = INDEX_FIRST_FILE * MFT_ENTRY_BYTES;  // 384

struct MftAlloc {
    u64 offset;       // 0 when size is 0
    u32 size;         // stored bytes including the extra records
    u16 extraBytes;   // extra-record bytes at the end of the stored bytes
    u8 flags;
    u8 stream;
    u32 nextStream;   // next entry of the same file, 0 at the end of the chain
};

struct MftEntry {
    enum : u8 {
        FLAG_ENTRY_USED   = 1,
        FLAG_FIRST_STREAM = 2,
        FLAGS_HEAD        = FLAG_ENTRY_USED | FLAG_FIRST_STREAM,
    };
    MftAlloc alloc;
    u32 crc;          // CRC-32 of the stored bytes

    BOOL IsUsed() const { return (alloc.flags & FLAG_ENTRY_USED) != 0; }
    BOOL IsHead() const { return (alloc.flags & FLAGS_HEAD) == FLAGS_HEAD; }
    void Load(const u8 *bytes);
    void Store(u8 *bytes) const;
};

// Entry 0 of the MFT.
struct MftDescriptor {
    enum : u32 { SIGNATURE = 0x1A74664D };
    u32 signature;
    u32 generation;   // advanced at every MFT write, 0xFFFFFFFF wrapping to 1
    u32 reserved;
    u32 entryCount;
    void Load(const u8 *bytes);
    void Store(u8 *bytes) const;
};
// The generation after gen (0 is never reached again).
inline u32 MftNextGeneration(u32 gen) {
    return gen == 0xFFFFFFFF ? 1 : gen + 1;
}

// CRC of a serialised MFT: bytes 0 to 71 continued over bytes 96 to the end (entry 3 left out).
u32 ArchiveMftCrc(const u8 *table, size_t bytes);

constexpr u32 FILE_ID_UNUSED = 0;
constexpr u32 ARCHIVE_TEMP_ID = 0x80000000;   // bit of the temporary ids used while assembling
constexpr unsigned DIRECTORY_ENTRY_BYTES = 8;

struct DirectoryEntry {
    u32 fileId;       // FILE_ID_UNUSED marks a free slot
    u32 mftIndex;     // head entry of the file
};

// Extra records behind a stream's data: {u16 bytes, u16 type, data}.
constexpr u16 EXTRA_TYPE_REQUIRED   = 0x8000;
constexpr u16 EXTRA_TYPE_COMPRESSED = 0x8001;
constexpr unsigned EXTRA_HEAD_BYTES       = 4;
constexpr unsigned EXTRA_COMPRESSED_BYTES = 8;

// Walks the extra records of a stream. *uncompressedBytes receives the size of an
// EXTRA_TYPE_COMPRESSED record, 0 without one. FALSE: the records are corrupt (a head or record
// outside the extra bytes, a compressed record of another size, an unknown required type, or a
// walk that does not end exactly at the end).
BOOL ArchiveExtraParse(const void *extra, unsigned extraBytes, u32 *uncompressedBytes);

// The stored form of a stream: its content verbatim, or the compressor's output followed by an
// EXTRA_TYPE_COMPRESSED record when that saves at least EXTRA_COMPRESSED_BYTES bytes.
// Writing: the caller compresses bytes of content into out (room for bytes) with CmpCompress,
// giving compressedBytes; this keeps that output and appends the record, or copies the content
// into out. Returns the stored size; *extraBytes is 0 or 8.
unsigned ArchiveStoredFormFinish(void *out, const void *content, unsigned bytes, unsigned compressedBytes,
                                 unsigned *extraBytes);
// Reading: splits a stored form into *dataBytes of data before its extra records and the
// uncompressed size (0: the data are the content). FALSE: the stream is corrupt (extra bytes
// beyond the stored size, bad records, or an uncompressed size below the data size). The caller
// checks the size against the decompressor's limit before allocating and expanding.
BOOL ArchiveStoredFormParse(const void *stored, unsigned storedBytes, unsigned extraBytes, unsigned *dataBytes,
                            u32 *uncompressedBytes);
