// The account context and the template store inside it; only the module's sources read them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/IdMgr.h"
#include "Client/Account/AcctStore.h"

struct AccountFeature {
    u32 key;
    u32 granted;
    u32 used;
};

struct AccountEffect {
    u32 key;
    u32 duration;  // seconds
    u32 end;       // absolute seconds
    u32 deadline;  // absolute seconds
    u32 warned;    // one bit per warning threshold
};

struct AccountUnlock {
    u32 unlockIndex;
    u32 start;  // into the value pool
    u32 count;
};

struct AcctTemplateDir {
    unsigned id;
    u32 type;
    std::u16string path;  // relative to the type's folder, '\' between components
};

struct AcctTemplateRecord {
    unsigned id;
    u32 store;
    u32 type;
    std::u16string name;  // filtered, without extension, '\' between components
    std::u16string file;  // the real file relative to the type's folder
    // Counts as not loaded while its first word is 0.
    union {
        TemplateSkillData skill;
        TemplateEquipData equip;
    } data;
};

struct AcctTemplateStore {
    u32 state[ACCOUNT_TEMPLATE_TYPES] = {};  // 0 not loaded, 1 loading, 2 ready
    TIdMgr<AcctTemplateDir> dirIds;
    TIdMgr<AcctTemplateRecord> templateIds;
    // Keys of case-folded names with their type (and store): the id of the record.
    std::unordered_map<std::u16string, unsigned> dirByKey;
    std::unordered_map<std::u16string, unsigned> templateByKey;
};

struct AccountCliContext {
    TArray<AccountFeature> features;
    TArray<AccountEffect> effects;
    AcctTemplateStore templates;
    CBitArray accountBits;
    TArray<u32> pool;
    TArray<AccountUnlock> unlocks;
    CBitArray pvpUnlocks;
    TArray<u32> stagePool;
    TArray<AccountUnlock> stageUnlocks;
    CBitArray stagePvpUnlocks;
    CBitArray skillUnlocks;
    u32 flags = 0;  // bit 0: a complete unlock list was committed
};
constexpr u32 ACCOUNT_FLAG_UNLOCKS_RECEIVED = 1;

AccountCliContext *AccountCliGetContext();
// Destroys every record of the store, silently: the context is ending.
void AcctStoreDestroy(AcctTemplateStore *store);
