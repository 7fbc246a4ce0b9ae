// The composite data file: for every campaign set, profession and part type the list of composite
// ids, and for every composite id its entry word and up to eleven content files. Loaded once at
// the client's first event; the tables are read-only afterwards and replaced whole by each load.
#pragma once

#include "Base/Os/OsTypes.h"

// The archive file the client loads.
constexpr u32 COMPOSITE_DATA_FILE_ID = 13290;

constexpr unsigned COMPOSITE_PROFESSIONS = 11;
constexpr unsigned COMPOSITE_PART_TYPES = 20;
// File slots: 0 male geometry, 1-4 male textures, 5 female geometry, 6-9 female textures,
// 10 a complete model used unchanged. The slots of one sex start at 5 x sex.
constexpr unsigned COMPOSITE_FILE_SLOTS = 11;
// Bit 31 of a file id is reserved; no content file carries it.
constexpr u32 COMPOSITE_FILE_ID_RESERVED_BIT = 0x80000000u;
// Units a path from CompositeDataMakePath needs, terminator included.
constexpr unsigned COMPOSITE_FILE_ID_MAX_PATH = 4;

// Bits of an entry word.
constexpr u32 COMPOSITE_ENTRY_FILES = 0x7FF;           // bit n: slot n has a file
constexpr u32 COMPOSITE_ENTRY_TINT_SECOND = 0x800;     // an item's second texture tinted without a mask
constexpr u32 COMPOSITE_ENTRY_OVERLAY = 0x4000;        // blitted over the component's base part
constexpr u32 COMPOSITE_ENTRY_DEV = 0x20000;           // development only: never used live
constexpr unsigned COMPOSITE_ENTRY_PROFESSION_SHIFT = 18;  // 4 bits
constexpr unsigned COMPOSITE_ENTRY_TYPE_SHIFT = 22;        // 10 bits
constexpr unsigned COMPOSITE_ITEM_TYPE_FIRST = 14;         // types 14-19 are item parts

inline unsigned CompositeEntryGetProfession(u32 word) {
    return (word >> COMPOSITE_ENTRY_PROFESSION_SHIFT) & 0xF;
}
inline unsigned CompositeEntryGetType(u32 word) {
    return word >> COMPOSITE_ENTRY_TYPE_SHIFT;
}

struct CompositeEntry {
    u32 word;
    u32 file[COMPOSITE_FILE_SLOTS];  // 0: none
};
static_assert(sizeof(CompositeEntry) == 48);

// ---- loading -------------------------------------------------------------------------------------
// Loads COMPOSITE_DATA_FILE_ID. On failure the tables are empty and CompositeDataGetError tells why;
// a file that fails to parse has been deleted from the archive, with the deletion committed, so
// that the next start fetches it again. The caller stops the client.
BOOL CompositeDataLoad();
// The same for any archive file id.
BOOL CompositeDataLoadFile(u32 fileId);
// Replaces the tables with those of a file's bytes; FALSE (tables empty) when they do not parse.
BOOL CompositeDataLoadBytes(const void *data, unsigned bytes);
// The message of the last failed load (UTF-8), "" after a successful one.
const char *CompositeDataGetError();
// Frees the tables.
void CompositeDataFree();

// ---- the streaming reader ------------------------------------------------------------------------
// The unread rest of the file.
struct CompositeDataCursor {
    const u8 *pos;
    const u8 *term;
};
// Returns the next 4 bytes and advances past them; NULL when fewer than 4 remain.
typedef const u8 *(*CompositeDataReadProc)(CompositeDataCursor *cursor, void *param, void *param2);
// Every callback returns FALSE to refuse what it is given, which fails the parse. Multi-byte values
// are passed as they lie in the file, little-endian and possibly unaligned.
typedef BOOL (*CompositeDataSetCountProc)(unsigned sets, void *param, void *param2);
typedef BOOL (*CompositeDataIdsProc)(unsigned set, unsigned profession, unsigned type, unsigned count,
                                     const u8 *ids, void *param, void *param2);
typedef BOOL (*CompositeDataEntryProc)(u32 word, void *param, void *param2);
// bit: the single slot bit (1 << slot) the file id belongs to.
typedef BOOL (*CompositeDataFileProc)(const u8 *fileId, unsigned bit, void *param, void *param2);

// Reads the file in one forward pass and calls back for the set count, each id list (set by set,
// profession 0..10, type 0..19) and each entry with its file ids, lowest slot first. Any callback may
// be NULL (readFile NULL: the plain 4-byte reader). Refuses a file shorter than 1 byte, a list or a
// file id that runs past the end, an entry of profession above 10 or type above 19, and a file id
// with the reserved bit; 1 to 3 bytes after the last entry are ignored.
BOOL CompositeDataParse(const void *data, unsigned bytes, CompositeDataReadProc readFile,
                        CompositeDataSetCountProc onSetCount, CompositeDataEntryProc onEntry,
                        CompositeDataFileProc onFile, CompositeDataIdsProc onIds, void *param,
                        void *param2);

// ---- queries -------------------------------------------------------------------------------------
// The composite ids of a part type for a set and profession (type < 20, profession < 11). A list the
// set leaves empty comes from the set of the profession's campaign. NULL with *count 0 when there is
// no list: set beyond the file's, empty in both sets, fallback set missing, or a list naming id 0 or
// an id beyond the entries.
const u16 *CompositeDataGetIds(unsigned type, unsigned set, unsigned profession, unsigned *count);
// The entry of composite id 0 < id < entry count (our callers' invariant: ids come from the lists).
const CompositeEntry *CompositeDataGetEntry(unsigned id);
// The whole entry array, id 0 included.
const CompositeEntry *CompositeDataGetEntries(unsigned *count);
// The number of campaign sets.
unsigned CompositeDataGetSetCount();
// TRUE when the file of a slot (< 11) has a half-resolution companion under the next file id.
BOOL CompositeDataFileHasLowRes(unsigned slot);
// TRUE for a file the file lists leave out; none is today.
BOOL CompositeDataIsFileSkipped(u32 fileId);
// The archive pseudo-path of a content file's stream 0 (pathLength >= COMPOSITE_FILE_ID_MAX_PATH).
void CompositeDataMakePath(u32 fileId, char16_t *path, unsigned pathLength);
