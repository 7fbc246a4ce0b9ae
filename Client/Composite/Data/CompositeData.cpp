// The composite data file and its three tables.
#include <bit>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"

namespace {

// The start of a list whose ids do not all name an entry: it gives no list.
constexpr u32 kRefusedList = 0xFFFFFFFFu;

// One campaign set. Starts are kept 32 bits wide in memory so the id pool is not bound to the
// 65,536 ids a 16-bit start could reach.
struct CSet {
    // A count of 0 sends CompositeDataGetIds to the set of the profession's own campaign.
    u16 count[COMPOSITE_PROFESSIONS][COMPOSITE_PART_TYPES];
    // Index of the list's first id in s_ids, or kRefusedList.
    u32 start[COMPOSITE_PROFESSIONS][COMPOSITE_PART_TYPES];
};

// Which file slots have a half-resolution companion under the next file id.
constexpr u32 s_fileFlags[COMPOSITE_FILE_SLOTS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

TArray<CSet> s_type;
// The ids of all lists, one after another in file order; CSet says where each begins.
TArray<u16> s_ids;
// Indexed by entry id, which is simply the entry's position in the file. Lists may not name id 0.
TArray<CompositeEntry> s_items;
// Points at string literals, so it needs no freeing; empty after a successful load.
const char *s_error = "";

const u8 *ReadFour(CompositeDataCursor *cursor, void *, void *) {
    // Fewer than four bytes count as the end. Between entries that finishes the table; inside an
    // entry the parser refuses the data.
    if (cursor->term - cursor->pos < 4)
        return nullptr;
    const u8 *at = cursor->pos;
    cursor->pos += 4;
    return at;
}

BOOL Refuse(const char *why, unsigned where) {
    LogMsg(LOG_TYPE_ERROR, "Composite data: %s at byte %u", why, where);
    return FALSE;
}

// ---- the loader's callbacks ----------------------------------------------------------------------

BOOL OnSetCount(unsigned sets, void *, void *) {
    s_type.SetCount(sets);
    // Zero counts mark lists as empty until OnIds fills them in.
    s_type.Zero(0, sets);
    return TRUE;
}

BOOL OnIds(unsigned set, unsigned profession, unsigned type, unsigned count, const u8 *ids, void *, void *) {
    CSet *entry = &s_type[set];
    entry->count[profession][type] = (u16)count;
    // Taken before the ids are added: with 10 ids in the pool, a list of 3 starts at 10 and fills
    // 10..12.
    entry->start[profession][type] = s_ids.Count();
    for (unsigned i = 0; i < count; ++i)
        s_ids.Add(LoadU16Le(ids + 2 * i));
    return TRUE;
}

BOOL OnEntry(u32 word, void *, void *) {
    // Zeroed so that file slots without a bit in the word stay 0.
    CompositeEntry entry = {};
    entry.word = word;
    s_items.Add(entry);
    return TRUE;
}

BOOL OnFile(const u8 *fileId, unsigned bit, void *, void *) {
    ASSERT(s_items.Count());
    ASSERT(std::has_single_bit(bit) && (bit & COMPOSITE_ENTRY_FILES));
    // The bit's position is the slot: bit 0x8 fills file[3]. The id belongs to the last entry
    // added, which relies on the parser calling onEntry before that entry's onFile calls.
    s_items.Top().file[std::countr_zero(bit)] = LoadU32Le(fileId);
    return TRUE;
}

// A list that names id 0 or an id beyond the entries would send its users to entries that do not
// exist: it gives no list.
void RefuseBadLists() {
    // The lists come before the entries in the data, so their ids can be checked only once parsing
    // has finished.
    const unsigned entries = s_items.Count();
    for (unsigned set = 0; set < s_type.Count(); ++set) {
        CSet *entry = &s_type[set];
        for (unsigned profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < COMPOSITE_PART_TYPES; ++type) {
                const u16 *ids = s_ids.Ptr() + entry->start[profession][type];
                for (unsigned i = 0; i < entry->count[profession][type]; ++i) {
                    if (ids[i] == 0 || ids[i] >= entries) {
                        LogMsg(LOG_TYPE_ERROR,
                               "Composite data: set %u profession %u type %u names id %u of %u entries: no list",
                               set, profession, type, ids[i], entries);
                        // The count stays nonzero on purpose of the lookup: CompositeDataGetIds
                        // then stops at the refusal instead of falling back to another set's list.
                        entry->start[profession][type] = kRefusedList;
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace

// ---- parsing -------------------------------------------------------------------------------------

BOOL CompositeDataParse(const void *data, unsigned bytes, CompositeDataReadProc readFile,
                        CompositeDataSetCountProc onSetCount, CompositeDataEntryProc onEntry,
                        CompositeDataFileProc onFile, CompositeDataIdsProc onIds, void *param,
                        void *param2) {
    const u8 *const begin = (const u8 *)data;
    const u8 *pos = begin;
    const u8 *const term = begin + bytes;
    if (bytes < 1)
        return Refuse("no set count", 0);
    // The layout is one byte for the number of sets, then for each set, profession and part type a
    // 16-bit count with its ids, then entries up to the end.
    const unsigned sets = *pos++;
    if (onSetCount && !onSetCount(sets, param, param2))
        return FALSE;

    for (unsigned set = 0; set < sets; ++set) {
        for (unsigned profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < COMPOSITE_PART_TYPES; ++type) {
                if (term - pos < 2)
                    return Refuse("list count past the end", (unsigned)(pos - begin));
                const unsigned count = LoadU16Le(pos);
                pos += 2;
                // Compares in whole ids, so nothing is multiplied or moved past term: 7 bytes left
                // hold 3 ids, and a count of 4 is refused.
                if ((size_t)(term - pos) / 2 < count)
                    return Refuse("list past the end", (unsigned)(pos - begin));
                // The callback gets the raw little-endian bytes inside data, not a u16 array, and
                // has to copy what it wants to keep.
                if (onIds && !onIds(set, profession, type, count, pos, param, param2))
                    return FALSE;
                pos += 2 * count;
            }
        }
    }

    CompositeDataCursor cursor = {pos, term};
    if (!readFile)
        readFile = ReadFour;
    // The entries have no count of their own, so a reader passed in must return null at the end to
    // stop this loop.
    while (const u8 *wordAt = readFile(&cursor, param, param2)) {
        const u32 word = LoadU32Le(wordAt);
        const unsigned where = (unsigned)(wordAt - begin);
        if (CompositeEntryGetProfession(word) >= COMPOSITE_PROFESSIONS)
            return Refuse("entry of a profession above 10", where);
        if (CompositeEntryGetType(word) >= COMPOSITE_PART_TYPES)
            return Refuse("entry of a part type above 19", where);
        if (onEntry && !onEntry(word, param, param2))
            return FALSE;
        // Takes the lowest set bit each time, so file ids are read in slot order: for bits 0x16
        // that is 0x2, 0x4, then 0x10.
        for (u32 files = word & COMPOSITE_ENTRY_FILES; files; files &= files - 1) {
            const u8 *fileAt = readFile(&cursor, param, param2);
            if (!fileAt)
                return Refuse("entry's file id past the end", (unsigned)(cursor.pos - begin));
            if (LoadU32Le(fileAt) & COMPOSITE_FILE_ID_RESERVED_BIT)
                return Refuse("file id with the reserved bit", (unsigned)(fileAt - begin));
            // Callbacks have already run for everything before a failure, so the receiver must
            // discard partial results, as CompositeDataLoadBytes does.
            if (onFile && !onFile(fileAt, files & (0u - files), param, param2))
                return FALSE;
        }
    }
    return TRUE;
}

// ---- loading -------------------------------------------------------------------------------------

void CompositeDataFree() {
    // Pointers handed out by the queries below end here, and every load begins with this call.
    s_type.Free();
    s_ids.Free();
    s_items.Free();
}

BOOL CompositeDataLoadBytes(const void *data, unsigned bytes) {
    // The callbacks append to the pools, so the old tables have to go first or entry ids would be
    // shifted.
    CompositeDataFree();
    if (!CompositeDataParse(data, bytes, nullptr, OnSetCount, OnEntry, OnFile, OnIds, nullptr, nullptr)) {
        CompositeDataFree();
        s_error = "Failed to parse composite data file (corrupt)";
        return FALSE;
    }
    RefuseBadLists();
    s_error = "";
    return TRUE;
}

BOOL CompositeDataLoadFile(u32 fileId) {
    CompositeDataFree();
    HFile file = FileHasDefaultArchive() ? FileOpenArchiveFile(fileId, FILE_OPEN_READ, nullptr) : nullptr;
    if (!file) {
        s_error = "Failed to open composite data file";
        LogMsg(LOG_TYPE_ERROR, "%s %u", s_error, fileId);
        return FALSE;
    }
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    // A read that gives no data counts as a failed parse. The tables copy what they need, so the
    // file's bytes can be released right after.
    BOOL ok = data && CompositeDataLoadBytes(data, bytes);
    if (data)
        FileReleaseData(file, data);
    HandleClose(file);
    if (!ok) {
        // Gone from the archive at once, so that the next start fetches it again.
        s_error = "Failed to parse composite data file (corrupt)";
        LogMsg(LOG_TYPE_ERROR, "%s %u: deleted", s_error, fileId);
        FileArchiveDelete(nullptr, fileId);
        FileArchiveSetAutoFlush(nullptr, TRUE);
    } else {
        LogMsg(LOG_TYPE_DEBUG, "Composite data loaded: %u sets, %u entries", s_type.Count(), s_items.Count());
    }
    return ok;
}

BOOL CompositeDataLoad() {
    return CompositeDataLoadFile(COMPOSITE_DATA_FILE_ID);
}

const char *CompositeDataGetError() {
    return s_error;
}

// ---- queries -------------------------------------------------------------------------------------

const u16 *CompositeDataGetIds(unsigned type, unsigned set, unsigned profession, unsigned *count) {
    // Returns null with *count 0 when there is no list. Otherwise the pointer leads into the
    // shared id pool and lasts until the tables are freed or loaded again.
    ASSERT(profession < COMPOSITE_PROFESSIONS);
    ASSERT(type < COMPOSITE_PART_TYPES);
    ASSERT(count);
    *count = 0;
    // A set that was not loaded gives no list at all; the fallback below is only for a loaded set
    // whose list is empty.
    if (set >= s_type.Count())
        return nullptr;
    const CSet *list = &s_type[set];
    if (!list->count[profession][type]) {
        // The profession's own campaign holds what a later one leaves out.
        const u32 chapter = ConstCharGetProfessionChapter(profession);
        // Chapters count from 1 and sets from 0: chapter 3 falls back to set 2, and chapter 0 to
        // set 0.
        const unsigned fallback = chapter ? chapter - 1 : 0;
        if (fallback >= s_type.Count())
            return nullptr;
        list = &s_type[fallback];
        if (!list->count[profession][type])
            return nullptr;
    }
    const u32 start = list->start[profession][type];
    if (start == kRefusedList)
        return nullptr;
    *count = list->count[profession][type];
    return s_ids.Ptr() + start;
}

const CompositeEntry *CompositeDataGetEntry(unsigned id) {
    ASSERT(id != 0);
    ASSERT(id < s_items.Count());
    // Points into the entry table, so it must not be kept across a load.
    return &s_items[id];
}

const CompositeEntry *CompositeDataGetEntries(unsigned *count) {
    ASSERT(count);
    *count = s_items.Count();
    return s_items.Ptr();
}

unsigned CompositeDataGetSetCount() {
    return s_type.Count();
}

BOOL CompositeDataFileHasLowRes(unsigned slot) {
    ASSERT(slot < COMPOSITE_FILE_SLOTS);
    return s_fileFlags[slot] & 1;
}

BOOL CompositeDataIsFileSkipped(u32 fileId) {
    ASSERT(fileId);
    ASSERT(!(fileId & COMPOSITE_FILE_ID_RESERVED_BIT));
    return FALSE;
}

void CompositeDataMakePath(u32 fileId, char16_t *path, unsigned pathLength) {
    ASSERT(fileId);
    ASSERT(!(fileId & COMPOSITE_FILE_ID_RESERVED_BIT));
    // FileMakeArchivePath is not told the length, so this check is what ties the buffer to the
    // size it needs.
    ASSERT(pathLength >= COMPOSITE_FILE_ID_MAX_PATH);
    FileMakeArchivePath(fileId, path);
}
