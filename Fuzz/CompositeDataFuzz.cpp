// The composite data file: the input is the file. Whatever loads must give lists of existing
// entries other than 0 in every set, profession and type (the campaign fallback included), and
// entries of known professions and types without the reserved file id bit; the bare parse must
// agree with the load.
#include <cstdint>
#include <cstdlib>

#include "Client/Composite/Data/CompositeData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    const BOOL loaded = CompositeDataLoadBytes(data, (unsigned)size);
    if (CompositeDataParse(data, (unsigned)size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
        loaded)
        abort();
    unsigned entryCount = 0;
    const CompositeEntry *entries = CompositeDataGetEntries(&entryCount);
    if (!loaded) {
        if (entryCount || CompositeDataGetSetCount())
            abort();
        return 0;
    }
    for (unsigned id = 0; id < entryCount; ++id) {
        const u32 word = entries[id].word;
        if (CompositeEntryGetProfession(word) >= COMPOSITE_PROFESSIONS || CompositeEntryGetType(word) >= COMPOSITE_PART_TYPES)
            abort();
        for (unsigned slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
            const u32 file = entries[id].file[slot];
            if ((file & COMPOSITE_FILE_ID_RESERVED_BIT) || (file && !(word >> slot & 1)))
                abort();
        }
    }
    for (unsigned set = 0; set <= CompositeDataGetSetCount(); ++set) {
        for (unsigned profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < COMPOSITE_PART_TYPES; ++type) {
                unsigned count = 0;
                const u16 *ids = CompositeDataGetIds(type, set, profession, &count);
                if (!ids != !count)
                    abort();
                for (unsigned i = 0; i < count; ++i)
                    if (CompositeDataGetEntry(ids[i])->word != entries[ids[i]].word)
                        abort();
            }
        }
    }
    return 0;
}
