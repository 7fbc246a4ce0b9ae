/*
 * Keeps one counted copy of each distinct map name. Interning looks a name up by hash and text and
 * adds an entry on a miss; releasing finds the entry by the stored pointer itself and frees it
 * with the last reference. Callers must therefore hand back the pointer they were given, once for
 * each intern.
 */
#include "Engine/Map/Services/MapName.h"

#include <atomic>
#include <unordered_map>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

struct NameEntry {
    std::atomic<u32> refs{0};
    char16_t *text = nullptr;
};

// Keyed by the case-insensitive hash; entries of one hash are told apart by their text.
std::unordered_multimap<u32, NameEntry *> &Table() {
    static auto *table = new std::unordered_multimap<u32, NameEntry *>();
    return *table;
}

NameEntry *Find(const char16_t *name, u32 hash) {
    auto [first, last] = Table().equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (!StrCmpI(it->second->text, name))
            return it->second;
    return nullptr;
}

}  // namespace

const char16_t *MapNameIntern(const char16_t *name) {
    if (!name)
        return nullptr;
    u32 hash = StrHashI(name);
    NameEntry *entry = Find(name, hash);
    if (!entry) {
        // The first caller's spelling is kept: after Wind.mp3, interning WIND.MP3 returns the text
        // Wind.mp3.
        entry = new NameEntry();
        entry->text = StrDup(name);
        Table().emplace(hash, entry);
    }
    entry->refs.fetch_add(1);
    return entry->text;
}

void MapNameRelease(const char16_t *name) {
    if (!name)
        return;
    // The stored copy hashes to its own key again, so the pointer test runs only over entries of
    // that hash.
    u32 hash = StrHashI(name);
    auto [first, last] = Table().equal_range(hash);
    for (auto it = first; it != last; ++it) {
        NameEntry *entry = it->second;
        if (entry->text != name)
            continue;
        ASSERT(entry->refs.load() > 0);
        // fetch_sub gives the count before the drop, so 1 means this was the last reference.
        if (entry->refs.fetch_sub(1) == 1) {
            Table().erase(it);
            MemFree(entry->text);
            delete entry;
        }
        return;
    }
    ASSERT(!"MapNameRelease: not an interned name");
}

unsigned MapNameGetCount() {
    return (unsigned)Table().size();
}

unsigned MapNameGetRefs(const char16_t *name) {
    if (!name)
        return 0;
    NameEntry *entry = Find(name, StrHashI(name));
    return entry ? entry->refs.load() : 0;
}
