/*
 * Shares file names through a flat array of counted copies. Interning scans for the same hash and
 * text, and either raises the count or appends a copy with count 1. Releasing scans for the exact
 * pointer that interning returned, so an equal text at another address is not accepted.
 */
#include "Engine/Map/Services/MapNames.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace {

struct NameEntry {
    char16_t *name;
    u32 hash;
    u32 refs;
};

// Few names are held at once (the textures and sounds of one map): a flat table suffices.
TArray<NameEntry> &Names() {
    static TArray<NameEntry> s_names;
    return s_names;
}

}  // namespace

const char16_t *MapNameIntern(const char16_t *name) {
    if (!name)
        return nullptr;
    u32 hash = StrHashI(name);
    for (NameEntry &entry : Names())
        if (entry.hash == hash && !StrCmpI(entry.name, name)) {
            entry.refs++;
            return entry.name;
        }
    NameEntry entry = {StrDup(name), hash, 1};
    Names().Add(entry);
    // This points to the duplicated text, not into the array, so it stays valid when entries move.
    return entry.name;
}

void MapNameRelease(const char16_t *name) {
    if (!name)
        return;
    TArray<NameEntry> &names = Names();
    for (unsigned i = 0; i < names.Count(); ++i)
        if (names[i].name == name) {
            ASSERT(names[i].refs);
            if (--names[i].refs == 0) {
                MemFree(names[i].name);
                // The last entry fills the hole, so order is not kept; indices must not be held
                // across a release.
                names[i] = names[names.Count() - 1];
                names.SetCount(names.Count() - 1);
            }
            return;
        }
    FATAL("name not interned");
}

unsigned MapNameGetCount() {
    return Names().Count();
}
