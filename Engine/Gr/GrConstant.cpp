/*
 * Keeps a process-wide table from constant names to ids counted up from 0. Registration looks a
 * name up by hash and creates it on first sight, while the queries by id walk the whole table.
 */
#include "Engine/Gr/GrConstant.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"

namespace {

struct Constant : THashKeyStr<char> {
    THashLink<Constant> link;
    char *nameCopy;
    unsigned id;
    unsigned registerCount;
    Constant(const char *name, unsigned id, unsigned registerCount)
        : THashKeyStr<char>(nullptr), nameCopy(StrDup(name)), id(id), registerCount(registerCount) {
        // The base is constructed before nameCopy exists, so the key can be set only here. The
        // entry owns the copy.
        SetName(nameCopy);
    }
    ~Constant() { FREE(nameCopy); }
};

struct Registry {
    THashTableDecl<Constant, THashKeyStr<char>, LINK_OFFSET(Constant, link)> table;
    unsigned nextId = 0;
    // Entries live until the process ends.
    ~Registry() {
        while (Constant *entry = table.Head()) {
            table.Remove(entry);
            delete entry;
        }
    }
};
Registry s_registry;

}  // namespace

unsigned GrMaterialConstantRegister(const char *name, unsigned registerCount) {
    THashKeyStr<char> key(name);
    if (Constant *entry = s_registry.table.Find(key)) {
        if (entry->registerCount != registerCount) {
            LogMsg(LOG_TYPE_ERROR, "Constant %s already specified as %u registers not %u.", name,
                   entry->registerCount, registerCount);
            // On a mismatch the smaller count is kept: 4 then 2 leaves 2, and 2 then 4 also leaves
            // 2. The id does not change.
            if (registerCount < entry->registerCount)
                entry->registerCount = registerCount;
        }
        return entry->id;
    }
    Constant *entry = new Constant(name, s_registry.nextId++, registerCount);
    s_registry.table.Add(entry, entry->GetHash());
    return entry->id;
}

// An unknown name is registered here with one register, so this never reports a missing name.
unsigned GrMaterialConstantGetId(const char *name) {
    return GrMaterialConstantRegister(name, 1);
}

// Linear, since the table is hashed by name and not by id.
static const Constant *FindId(unsigned id) {
    for (const Constant *entry = s_registry.table.Head(); entry; entry = s_registry.table.Next(entry))
        if (entry->id == id)
            return entry;
    return nullptr;
}

const char *GrMaterialConstantGetName(unsigned id) {
    const Constant *entry = FindId(id);
    return entry ? entry->nameCopy : "";
}

unsigned GrMaterialConstantGetRegisterCount(unsigned id) {
    const Constant *entry = FindId(id);
    return entry ? entry->registerCount : 0;
}
