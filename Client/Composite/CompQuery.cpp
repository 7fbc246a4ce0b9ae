// Questions about composite ids and the file lists of download manifests.
#include "Base/Rtl/Log.h"
#include "Client/Composite/CompInt.h"
#include "Client/Composite/Data/CompositeData.h"

namespace {

// The entry of an id the data file has; null for 0 and ids beyond the table.
const CompositeEntry *FindEntry(unsigned compositeId) {
    // The count is an exclusive bound, and entry 0 stands for no composite.
    unsigned count = 0;
    const CompositeEntry *entries = CompositeDataGetEntries(&count);
    return compositeId && compositeId < count ? &entries[compositeId] : nullptr;
}

// Compares only the top ten bits: 0x03800000, where they hold 14, is the lowest word that passes,
// while 13 fails.
bool IsItemWord(u32 word) {
    return (word & 0xFFC00000u) > 0x37FFFFFu;
}

// Drops empty slots and skipped files but does not look for duplicates, so a file shared by two
// entries is appended twice.
void AppendFile(TArray<u32> *files, u32 fileId) {
    if (fileId && !CompositeDataIsFileSkipped(fileId))
        files->Add(fileId);
}

}  // namespace

const u16 *CompositeDataGetPartIds(unsigned type, unsigned set, unsigned profession, unsigned *count) {
    return CompositeDataGetIds(type, set, profession, count);
}

// An unknown id gives COMPOSITE_PART_TYPES, which callers must check before using the result as an
// index.
unsigned CompositeDataGetType(unsigned compositeId) {
    const CompositeEntry *entry = FindEntry(compositeId);
    return entry ? CompositeEntryGetType(entry->word) : COMPOSITE_PART_TYPES;
}

BOOL CompositeIsItem(unsigned compositeId) {
    const CompositeEntry *entry = FindEntry(compositeId);
    return entry && IsItemWord(entry->word);
}

BOOL CompositeIsOfType(unsigned compositeId, unsigned profession, unsigned type) {
    const CompositeEntry *entry = FindEntry(compositeId);
    return entry && CompositeEntryGetProfession(entry->word) == profession &&
           CompositeEntryGetType(entry->word) == type;
}

// Bad ids are logged and passed over, so one does not stop the rest. Files are appended to
// whatever the array holds.
void CompositeGetManifestFiles(unsigned count, const u32 *ids, TArray<u32> *files) {
    ASSERT(!count || ids);
    ASSERT(files);
    for (unsigned i = 0; i < count; ++i) {
        const CompositeEntry *entry = FindEntry(ids[i]);
        if (!entry) {
            LogMsg(LOG_TYPE_ERROR, "Composite %u requested for manifest is not in the composite data", ids[i]);
            continue;
        }
        // Tested before the item check, so development entries are left out without a log line.
        if (entry->word & COMPOSITE_ENTRY_DEV)
            continue;
        // Only a notice: the files of a non-item are still added below.
        if (!IsItemWord(entry->word))
            LogMsg(LOG_TYPE_PERF, "Non-item composite %u requested for manifest", ids[i]);
        for (u32 file : entry->file)
            AppendFile(files, file);
    }
}

// Unlike CompositeGetManifestFiles, this also lists low-resolution files.
void CompositeGetAllFiles(TArray<u32> *files) {
    ASSERT(files);
    unsigned count = 0;
    const CompositeEntry *entries = CompositeDataGetEntries(&count);
    for (unsigned id = 1; id < count; ++id) {
        if (entries[id].word & COMPOSITE_ENTRY_DEV)
            continue;
        for (unsigned slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
            const u32 file = entries[id].file[slot];
            // Needed although AppendFile ignores 0: an empty slot with a low-resolution variant
            // would otherwise append file 1.
            if (!file)
                continue;
            AppendFile(files, file);
            // The low-resolution file has the next id and passes the skip test on its own, so it
            // can be listed when the full one is not.
            if (CompositeDataFileHasLowRes(slot))
                AppendFile(files, file + 1);
        }
    }
}
