// The item client (slot 16): the mirror of every item the game server tells the client about,
// the bags and inventories holding them, and what the lower clients ask of them through
// Client/World's table. Everything runs on the interactive context's thread.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharCli.h"
#include "Client/Const/ConstTypes.h"

typedef u32 ItemId;  // 0 is never an item

// The server picks item ids; the table grows to the largest one seen, so larger ids are refused.
constexpr u32 ITEM_ID_LIMIT = 1u << 20;

// Bag slots of an inventory; ITEM_BAG_SLOTS also means "in no bag slot".
constexpr u32 ITEM_BAG_SLOTS = 21;
constexpr u32 ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr u32 ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr u32 ITEM_BAG_SLOT_EXTRA = 5;
constexpr u32 ITEM_BAG_SLOT_AUX = 6;

enum : u32 {
    ITEM_BAG_TYPE_BASIC   = 1,  // a bag item in a basic slot
    ITEM_BAG_TYPE_EQUIP   = 2,  // the worn equipment, one item per equip slot
    ITEM_BAG_TYPE_AUX     = 3,  // items offered to the player
    ITEM_BAG_TYPE_STORAGE = 4,  // an account-storage page
    ITEM_BAG_TYPE_EXTRA   = 5,
    ITEM_BAG_TYPE_NEW     = 7,  // allocated, not filled yet
};

constexpr u32 ITEM_EQUIP_SLOTS = 9;  // also "no equip slot"
constexpr u32 ITEM_EQUIP_SET_MASK = 0xF;
constexpr u32 ITEM_PROFESSION_NONE = CHAR_PROFESSIONS;
constexpr u32 ITEM_FORMULA_NONE = ITEM_FORMULAS;
constexpr u32 ITEM_MARKET_LISTS = 6;

// Bit 31 of a wire file id asks for the file to be fetched; it is never part of the id.
constexpr u32 ITEM_FILE_FETCH = 0x80000000;

// Server item flags the client tests itself (ITEM_FLAG_COMPOSITE is in Client/World/World.h).
enum : u32 {
    ITEM_FLAG_LOOT_DEF       = 0x40,        // m_def names a loot definition
    ITEM_FLAG_NO_CUSTOMIZE   = 0x80,
    ITEM_FLAG_OWNER_CLEARS   = 0x2000,      // cleared when an owner is set
    ITEM_FLAG_EQUIP_VISIBLE  = 0x200000,    // the equipment visibility rule reads it
    ITEM_FLAG_PVP            = 0x10000000,  // the code names a PvP item index
    ITEM_FLAG_DESC_EXTRA     = 0x40000000,  // the description gets one more text
};
// The client's own flags of an item.
enum : u8 {
    ITEM_FLAG_INTERNAL_ASSIGNED   = 0x1,
    ITEM_FLAG_INTERNAL_DETAIL     = 0x2,  // code, names and texts received
    ITEM_FLAG_INTERNAL_INVENTORY  = 0x4,  // lies in a bag slot or is a bag in use
};

// What callers read of an item: its archive file, kind, colour, worth and definition.
struct ItemData {
    u32 m_fileId;    // without the fetch bit
    u8 m_type;       // below ITEM_TYPES
    u8 m_material;   // below ITEM_MATERIALS
    u16 m_dye;       // packed dye colour
    u32 m_value;     // gold of one unit
    u32 m_flags;     // server item flags
    u32 m_def;       // item definition, or loot definition with ITEM_FLAG_LOOT_DEF
};

// Slot PROP_SLOT_ITEM: its create and destroy callbacks, and the item entries of Client/World's
// table (the other clients' entries stay as they are).
void ItemCliRegister();

// Empties the client: inventories, bags, items, the file table and the market lists, in that
// order; the mission client runs it when the game connection ends.
void ItemCliReset();
// ItemCliEnableFileNotify (Client/World) turns on the notice for items whose prefetched files
// have arrived; every reset turns it off.
BOOL ItemCliIsInventoryReady();
// Null (with a log line) for an unknown item.
const ItemData *ItemCliGetItemData(ItemId item);
