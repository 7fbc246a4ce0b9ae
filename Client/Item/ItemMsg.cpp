// The item module's tables, built from the rows of ItemMsgRows.h, the dispatch with its bounds,
// and the handler of every server message of the module.
#include "Client/Item/ItemMsg.h"

#include <cstring>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemMsgRows.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

using ItemClient::CItem;

namespace {

using namespace MsgFieldShort;
// The count of up to n elements of two bytes.
constexpr MsgField C2(unsigned n) {
    return MsgFieldMake(MSG_FIELD_ARRAY_COUNT, 1, n);
}

// ITEM_MSG_ROWS is expanded three times with these two macros redefined in between, so a message
// is written down once. This pass makes one field array per message, starting with its id;
// __VA_OPT__ drops the comma for a message without fields.
#define ITEM_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
#define ITEM_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
ITEM_MSG_ROWS
#undef ITEM_C2S
#undef ITEM_S2C

#define ITEM_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define ITEM_S2C(id, ...)
const MsgSendEntry s_send[] = {ITEM_MSG_ROWS};
#undef ITEM_C2S
#undef ITEM_S2C

// In this pass the client's rows vanish and each server row becomes a table entry with
// ItemMsgDispatch as its handler, so a new server message also needs a case in Handle to have an
// effect.
#define ITEM_C2S(id, ...)
#define ITEM_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), ItemMsgDispatch},
const MsgRecvEntry s_recv[] = {ITEM_MSG_ROWS};
#undef ITEM_C2S
#undef ITEM_S2C

// Adding or removing a row without adjusting the counts in the header stops the build here.
static_assert(std::size(s_send) == ITEM_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == ITEM_MSG_RECV_COUNT);

// Element 0 of each field array is the message id, which is what the search compares. An id
// without a send row is a programming error, hence the assertion.
const MsgSendEntry *SendEntry(u32 id) {
    for (const MsgSendEntry &entry : s_send)
        if (entry.cmds[0] == id)
            return &entry;
    ASSERT(!"item send id");
    return nullptr;
}

}  // namespace

void ItemCliRegisterFormats() {
    // Each send format is measured once at registration, so that a record fits buffers of
    // WORLD_MSG_MAX_SEND_BYTES such as the one in ItemCliPvpItemCreate.
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= WORLD_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *ItemMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    // The table is constant and lives as long as the program, so the caller may keep the pointer
    // and must not free it.
    return s_send;
}

const MsgRecvEntry *ItemMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

// ---- bounds ------------------------------------------------------------------------------------------
namespace {

// These five share code and are told apart by id. The general forms carry fields 1 to 9, the full
// forms add the details from field 10, and the replace forms free a known item first; MSG_DETAILS
// has the details alone, from field 2.
enum : u32 {
    MSG_GENERAL = 0x15d,
    MSG_REPLACE_GENERAL = 0x15e,
    MSG_DETAILS = 0x15f,
    MSG_FULL = 0x160,
    MSG_REPLACE_FULL = 0x161,
};

// A bag's slot count travels as a byte; the record's word could hold more.
constexpr u32 ITEM_BAG_SLOT_COUNT_LIMIT = 256;

// Values that index the client's tables or reach an assertion further on, and counts past their
// format's maximum, which only a forged record can hold.
const WorldMsgBound s_bounds[] = {
    {0x137, 1, WORLD_BOUND_BELOW, ITEM_TEXT_ROWS_MAX, "text row out of range"},
    {0x137, 2, WORLD_BOUND_BELOW, ITEM_TEXT_COLUMNS_MAX, "text column out of range"},
    {0x13a, 2, WORLD_BOUND_FILE, 0, "file id out of range"},
    {0x13e, 5, WORLD_BOUND_BELOW, ITEM_BAG_SLOT_COUNT_LIMIT, "slot count out of range"},
    {0x145, 2, WORLD_BOUND_BELOW, ITEM_BAG_SLOT_BASIC_LAST + 1, "bag slot not basic"},
    {0x145, 4, WORLD_BOUND_BELOW, ITEM_BAG_SLOT_COUNT_LIMIT, "slot count out of range"},
    {0x146, 2, WORLD_BOUND_BELOW, ITEM_PLAYER_EQUIP_SETS, "set out of range"},
    {0x147, 2, WORLD_BOUND_BELOW, ITEM_PLAYER_EQUIP_SETS, "set out of range"},
    {0x148, 3, WORLD_BOUND_BELOW, ITEM_BAG_SLOT_COUNT_LIMIT, "slot count out of range"},
    {0x14b, 2, WORLD_BOUND_BELOW, ITEM_BAG_SLOT_BASIC_LAST + 1, "bag slot not basic"},
    {0x14b, 3, WORLD_BOUND_BELOW, ITEM_BAG_SLOT_BASIC_LAST + 1, "bag slot not basic"},
    {0x157, 1, WORLD_BOUND_BELOW, ITEM_MARKET_LISTS, "market list out of range"},
    {0x15b, 2, WORLD_BOUND_BELOW, ITEM_EQUIP_SPEC_ENTRIES + 1, "count out of range"},
    {0x15b, 5, WORLD_BOUND_BELOW, ITEM_UPGRADE_SLOTS + 1, "unlock count out of range"},
    {MSG_GENERAL, 1, WORLD_BOUND_BELOW, ITEM_ID_LIMIT, "item id out of range"},
    {MSG_GENERAL, 3, WORLD_BOUND_BELOW, ITEM_TYPES, "item type out of range"},
    {MSG_GENERAL, 4, WORLD_BOUND_BELOW, ITEM_MATERIALS, "material out of range"},
    {MSG_REPLACE_GENERAL, 1, WORLD_BOUND_BELOW, ITEM_ID_LIMIT, "item id out of range"},
    {MSG_REPLACE_GENERAL, 3, WORLD_BOUND_BELOW, ITEM_TYPES, "item type out of range"},
    {MSG_REPLACE_GENERAL, 4, WORLD_BOUND_BELOW, ITEM_MATERIALS, "material out of range"},
    {MSG_DETAILS, 5, WORLD_BOUND_BELOW, ITEM_CODE_WORDS + 1, "count out of range"},
    {MSG_FULL, 1, WORLD_BOUND_BELOW, ITEM_ID_LIMIT, "item id out of range"},
    {MSG_FULL, 3, WORLD_BOUND_BELOW, ITEM_TYPES, "item type out of range"},
    {MSG_FULL, 4, WORLD_BOUND_BELOW, ITEM_MATERIALS, "material out of range"},
    {MSG_FULL, 13, WORLD_BOUND_BELOW, ITEM_CODE_WORDS + 1, "count out of range"},
    {MSG_REPLACE_FULL, 1, WORLD_BOUND_BELOW, ITEM_ID_LIMIT, "item id out of range"},
    {MSG_REPLACE_FULL, 3, WORLD_BOUND_BELOW, ITEM_TYPES, "item type out of range"},
    {MSG_REPLACE_FULL, 4, WORLD_BOUND_BELOW, ITEM_MATERIALS, "material out of range"},
    {MSG_REPLACE_FULL, 13, WORLD_BOUND_BELOW, ITEM_CODE_WORDS + 1, "count out of range"},
    {0x162, 3, WORLD_BOUND_BELOW, 3 + 1, "count out of range"},
    {0x169, 3, WORLD_BOUND_BELOW, 3 + 1, "count out of range"},
};

// ---- handlers ----------------------------------------------------------------------------------------
void PostValue(u32 id, u32 value) {
    // The payload is the address of the parameter, which ends with this call; a receiver that
    // wants the value later must copy it.
    WorldUiPost(id, &value);
}

template <class T>
void Post(u32 id, const T &payload) {
    WorldUiPost(id, &payload);
}

// The bag functions answer null for success and otherwise the reason, so their result can be
// passed straight in and a success logs nothing.
void Refuse(u32 msgId, const char *why) {
    if (why)
        WorldDrop(msgId, why);
}

// An item the message needs, or null after the drop line.
CItem *Need(const WorldMsgReader &r, unsigned field, bool detailed = false) {
    // Both failures log their own line and fall out of the chain to the null return. Callers that
    // need the item's details pass detailed, and an item with general data alone is then refused.
    CItem *item = ItemCliFind(r.U32(field));
    if (!item)
        WorldDrop(r.Id(), "unknown item");
    else if (detailed && !item->IsDetailHigh())
        WorldDrop(r.Id(), "item without details");
    else
        return item;
    return nullptr;
}

// Messages 0x162 and 0x169 have the same layout and differ in the UI message they raise. Their
// count is bounded to three in s_bounds, matching the three values copied.
void Session(const WorldMsgReader &r, u32 uiMsg) {
    // The record holds room for three values whatever the count.
    WorldItemSession session = {r.U32(1), r.U32(2), {r.Element(3, 0), r.Element(3, 1), r.Element(3, 2)}};
    Post(uiMsg, session);
}

void TextCell(const WorldMsgReader &r) {
    ItemCliContext *c = ItemCliGetContext();
    const u32 row = r.U32(1), column = r.U32(2);
    // Cells arrive singly and in any order, so the table grows to fit: row 5 sent to an empty
    // table makes six rows, the first five empty until their own cells come.
    if (c->textRows.size() <= row)
        c->textRows.resize(row + 1);
    // Taken after the resize above, which may move the rows and would leave an earlier reference
    // dangling.
    std::vector<ItemTextCell> &cells = c->textRows[row];
    if (cells.size() <= column)
        cells.resize(column + 1);
    for (unsigned i = 0; i < 4; ++i) {
        char16_t text[8];
        r.String(3 + i, text, 8);
        cells[column].text[i] = text;
    }
}

// The general data of 0x15d to 0x161; replace frees a known item first. Null after a drop.
CItem *General(const WorldMsgReader &r, bool replace, BOOL *existed) {
    const u32 id = r.U32(1);
    // Checked before anything is freed, so a message with file id 0 leaves a known item as it was,
    // even in the replace forms.
    if (!r.U32(2)) {
        if (r.Id() == MSG_FULL || r.Id() == MSG_REPLACE_FULL) {
            char16_t name[64];
            r.String(12, name, 64);
            u32 nameWord;
            // The log line shows the first two UTF-16 units of the name as one number; memcpy
            // reads them without an aliasing cast.
            std::memcpy(&nameWord, name, 4);
            LogMsg(LOG_TYPE_ERROR, "FileId=0, item name=%d. type=%d", (int)nameWord, (int)r.U32(3));
        } else {
            LogMsg(LOG_TYPE_ERROR, "FileId=0, type=%d", (int)r.U32(3));
        }
        WorldDrop(r.Id(), "file id 0");
        return nullptr;
    }
    // The order matters: the market entries go by id, the unlink needs the old item alive, and
    // after ItemCliFreeItem the pointer old must not be used.
    if (replace) {
        if (CItem *old = ItemCliFind(id)) {
            ItemMarketDropItem(id);
            ItemBagItemUnlink(old);
            ItemCliFreeItem(old);
        }
    }
    // Looked up afresh because a replace has just freed the old item. What is found here is a
    // record about to be overwritten in place.
    if (CItem *known = ItemCliFind(id); known && !known->IsInInventory())
        ItemBagDropStaleSlot(known);
    // Fields 2 to 9 follow the id in the member order of ItemGeneral. The bounds keep the type
    // below 46, so its cast to a byte loses nothing.
    const ItemGeneral general = {id,
                                 r.U32(2),
                                 (u8)r.U32(3),
                                 (u8)r.U32(4),
                                 (u16)r.U32(5),
                                 (u16)r.U32(6),
                                 (u8)r.U32(7),
                                 r.U32(8),
                                 r.U32(9)};
    CItem *item = ItemCliSetGeneral(general, existed);
    if (!item)
        WorldDrop(r.Id(), "item id out of range");
    return item;
}

// The details starting at field first: definition, quantity, name, the code words' group.
bool Details(const WorldMsgReader &r, CItem *item, unsigned first) {
    char16_t name[64];
    r.String(first + 2, name, 64);
    // The count stands in field first + 3 and the words in first + 4: for first 10 these are
    // fields 13 and 14, for first 2 they are 5 and 6. s_bounds limits the count field to
    // ITEM_CODE_WORDS, the size of code, so a new message using this function needs such a bound
    // too.
    const unsigned count = r.Reps(first + 4);
    u32 code[ITEM_CODE_WORDS];
    for (unsigned i = 0; i < count; ++i)
        code[i] = r.U32(first + 4, i);
    // The name and words are in local buffers that end with this call. A false result means the
    // drop is already logged, so callers simply stop.
    if (!ItemCliSetDetails(item, r.U32(first), r.U32(first + 1), name, code, count)) {
        WorldDrop(r.Id(), "item code refused");
        return false;
    }
    return true;
}

void GeneralMessage(const WorldMsgReader &r) {
    const u32 id = r.Id();
    const bool replace = id == MSG_REPLACE_GENERAL || id == MSG_REPLACE_FULL;
    BOOL existed = FALSE;
    CItem *item = General(r, replace, &existed);
    if (!item)
        return;
    // The general data is already stored when the details are refused; the message then ends
    // without a change notice.
    if ((id == MSG_FULL || id == MSG_REPLACE_FULL) && !Details(r, item, 10))
        return;
    // The notice is for items that ItemCliSetGeneral reports as already there; a new item raises
    // none from here.
    if (existed)
        ItemCliNotifyChanged(item);
}

void SpecMessage(const WorldMsgReader &r) {
    ItemEquipSpecEntry entries[ITEM_EQUIP_SPEC_ENTRIES] = {};
    const unsigned count = r.Reps(3);
    // The fields are parallel arrays, entry i being element i of each. The bound on field 2 keeps
    // the count within entries, and entries beyond it stay zero.
    for (unsigned i = 0; i < count; ++i) {
        ItemEquipSpecEntry &e = entries[i];
        e.equipSlot = r.U32(3, i);
        e.pvpItem = r.U32(4, i);
        e.unlockCount = r.U32(5, i);
        // Unlock u stands in field 6 + u, so unlock 1 of entry 2 is element 2 of field 7. All
        // unlock fields are copied whatever unlockCount says. The value follows in field 9, so
        // more than three upgrade slots would run into it.
        for (unsigned u = 0; u < ITEM_UPGRADE_SLOTS; ++u)
            e.unlock[u] = r.U32(6 + u, i);
        e.value = r.U32(9, i);
    }
    ItemBagEquipSpecSet(r.U32(1), count, entries);
}

// Field 0 is the message id, so the first value of each message is field 1. A case that finds its
// item gone logs a drop through Need and leaves the rest undone.
void Handle(const WorldMsgReader &r) {
    const u32 id = r.Id();
    switch (id) {
    case 0x134:
        if (CItem *item = Need(r, 1, true))
            ItemCliAssign(item->m_id, r.U32(2), r.Float(3));
        break;
    case 0x135: PostValue(UI_MSG_ITEM_BOOK, r.U32(1)); break;
    case 0x136: Post(UI_MSG_OPEN_BOOK, WorldItemOpenBook{r.U32(1), r.U32(2)}); break;
    case 0x137: TextCell(r); break;
    case 0x138:
        if (CItem *item = Need(r, 1, true)) {
            // Stored first, because the texts are built from the narrowed quantity, and the notice
            // comes last so that listeners find the new count and texts together.
            item->m_quantity = (u16)r.U32(2);
            ItemCliBuildTexts(item, item->m_quantity, &item->m_name, nullptr, &item->m_description);
            ItemCliNotifyChanged(item);
        }
        break;
    case 0x139:
        if (CItem *item = Need(r, 1)) {
            char16_t text[32];
            r.String(2, text, 32);
            item->m_customizer = text;
            ItemCliNotifyChanged(item);
        }
        break;
    case 0x13a: {
        const u32 file = r.U32(2);
        ItemCliFetchFiles(r.U32(1), 1, &file);
        break;
    }
    case 0x13b:
        // Other values of field 1 are ignored without a drop line.
        if (r.U32(1) == 3)
            Post(UI_MSG_ITEM_WEAPON_STATE, WorldItemWeaponState{0, r.U32(2)});
        break;
    case 0x13c: break;
    case 0x13d: {
        const char *why = ItemBagPut(r.U32(1), r.U32(2), r.U32(3), r.U32(4));
        Refuse(id, why);
        // The item is looked up once the put has succeeded; a refused put fetches no files.
        // Composite items need the files behind their file id.
        const CItem *item = why ? nullptr : ItemCliFind(r.U32(2));
        if (item && (item->m_data.m_flags & ITEM_FLAG_COMPOSITE))
            ItemCliFetchCompositeFiles(item->m_data.m_fileId);
        break;
    }
    case 0x13e: Refuse(id, ItemBagCreate(r.U32(1), r.U32(2), r.U32(3), r.U32(4), r.U32(5), r.U32(6))); break;
    case 0x13f: Refuse(id, ItemBagGold(r.U32(1), r.U32(2), FALSE)); break;
    case 0x140: Refuse(id, ItemBagGold(r.U32(1), r.U32(2), TRUE)); break;
    case 0x141:
    // Both ids remove an inventory in the same way; id still holds the one received, so a drop
    // line names the right message.
    case 0x144: Refuse(id, ItemBagInventoryRemove(r.U32(1))); break;
    case 0x142: Refuse(id, ItemBagCompact(r.U32(1), r.U32(2))); break;
    case 0x143: Refuse(id, ItemBagInventoryCreate(r.U32(1), r.U32(2) != 0)); break;
    case 0x145: Refuse(id, ItemBagUseAsBasic(r.U32(1), r.U32(2), r.U32(3), r.U32(4), r.U32(5))); break;
    case 0x146: Refuse(id, ItemBagSetWeapons(r.U32(1), r.U32(2), r.U32(3), r.U32(4))); break;
    case 0x147: Refuse(id, ItemBagChooseSet(r.U32(1), r.U32(2))); break;
    case 0x148: Refuse(id, ItemBagResize(r.U32(1), r.U32(2), r.U32(3))); break;
    case 0x14a: Refuse(id, ItemBagMove(r.U32(1), r.U32(2), r.U32(3), r.U32(4))); break;
    case 0x14b: Refuse(id, ItemBagSwapBasic(r.U32(1), r.U32(2), r.U32(3))); break;
    case 0x14c: Refuse(id, ItemBagTakeOut(r.U32(1), r.U32(2))); break;
    case 0x14d: Refuse(id, ItemBagRemove(r.U32(1), r.U32(2))); break;
    // The amount is negated modulo 2 to the 32: 5 goes in as 0xfffffffb, which added to an
    // unsigned 20 gives 15. So 0x14e and 0x14f share the function of 0x13f and 0x140.
    case 0x14e: Refuse(id, ItemBagGold(r.U32(1), 0u - r.U32(2), FALSE)); break;
    case 0x14f: Refuse(id, ItemBagGold(r.U32(1), 0u - r.U32(2), TRUE)); break;
    case 0x150: Refuse(id, ItemBagSetCarried(r.U32(1), r.U32(2))); break;
    case 0x151: Refuse(id, ItemBagExchange(r.U32(1), r.U32(2), r.U32(3))); break;
    case 0x152: Refuse(id, ItemBagPutBack(r.U32(1), r.U32(2), r.U32(3), r.U32(4))); break;
    case 0x153: Post(UI_MSG_ITEM_DIALOG, WorldItemDialog{r.U32(1), r.U32(2), r.U32(3)}); break;
    case 0x154:
    case 0x155:
        if (CItem *item = Need(r, 1)) {
            // Message 0x155 clears the price tag, and field 2 is read for 0x154 alone.
            item->m_priceTag = id == 0x154 ? r.U32(2) : 0;
            // An item with general data only has no texts to rebuild yet, but its change is still
            // announced.
            if (item->IsDetailHigh())
                ItemCliRebuildTexts(item);
            ItemCliNotifyChanged(item);
        }
        break;
    case 0x156:
        // Entries pile up until 0x157 hands them to a list and leaves the staging list empty; this
        // limit stops a run of entries without a commit from growing it endlessly.
        if (ItemCliGetContext()->marketStaging.size() >= ITEM_MARKET_STAGING_MAX)
            WorldDrop(id, "market staging list full");
        else
            ItemMarketAppend(r.U32(1), r.U32(2), r.U32(3), r.U32(4));
        break;
    case 0x157: ItemMarketCommit(r.U32(1), r.U32(2)); break;
    case 0x158:
        if (CItem *item = Need(r, 1)) {
            if (item->IsAssigned())
                ItemCliUnassign(item);
            item->m_data.m_flags &= ~ITEM_FLAG_OWNER_CLEARS;
            // An agent id of 0 means the item has no agent in the world, and so no view to tell.
            if (item->m_agentId)
                AvItemViewSetOwner(item->m_agentId, r.U32(2));
        }
        break;
    case 0x159:
        if (CItem *item = Need(r, 1))
            item->m_profession = (u8)r.U32(2);
        break;
    case 0x15a:
        // Posts when both fields hold the same nonzero id; any other pair is passed over silently.
        if (r.U32(1) && r.U32(1) == r.U32(2))
            PostValue(UI_MSG_ITEM_CREATE_SLOT, r.U32(1));
        break;
    case 0x15c: {
        const u32 request = r.U32(1), itemId = r.U32(2);
        // Equal ids mean the creation is done. Otherwise the two act in turn: request 7 with item
        // 9 frees item 9 and then posts 7, request 0 with item 9 just frees it, and request 7 with
        // item 0 just posts 7.
        if (request && request == itemId) {
            PostValue(UI_MSG_ITEM_CREATE_DONE, request);
            break;
        }
        if (itemId) {
            CItem *item = Need(r, 2);
            // This break leaves the whole case, so an unknown item also keeps the request from
            // being posted.
            if (!item)
                break;
            ItemBagItemUnlink(item);
            ItemCliFreeItem(item);
            // The item is gone by now, so the id comes from the local copy and receivers cannot
            // look the item up.
            PostValue(UI_MSG_ITEM_ICON_CHANGED, itemId);
        }
        if (request)
            PostValue(UI_MSG_ITEM_CREATE_ITEM, request);
        break;
    }
    case 0x15b: SpecMessage(r); break;
    case MSG_GENERAL:
    case MSG_REPLACE_GENERAL:
    case MSG_FULL:
    case MSG_REPLACE_FULL: GeneralMessage(r); break;
    case MSG_DETAILS:
        // Details has logged any refusal itself, so its result is not needed. Field 1 is the item
        // id and the details start at field 2.
        if (CItem *item = Need(r, 1))
            Details(r, item, 2);
        break;
    case 0x162: Session(r, UI_MSG_ITEM_SALVAGE); break;
    case 0x163: WorldUiPost(UI_MSG_ITEM_SALVAGE_CLOSE, nullptr); break;
    case 0x164: WorldUiPost(UI_MSG_ITEM_FD, nullptr); break;
    case 0x165: WorldUiPost(UI_MSG_ITEM_REFRESH, nullptr); break;
    case 0x166: PostValue(UI_MSG_ITEM_REFRESH_2, r.U32(1)); break;
    // The view of the item agent waits for the agent's pick-up.
    case 0x167: AvItemViewSetOwner(r.U32(2), r.U32(1)); break;
    case 0x168: Post(UI_MSG_ITEM_SESSION_OPEN, WorldItemSessionOpen{r.U32(1), r.U32(2)}); break;
    case 0x169: Session(r, UI_MSG_ITEM_SESSION); break;
    case 0x16a: WorldUiPost(UI_MSG_ITEM_SESSION_CLOSE, nullptr); break;
    case 0x16b: WorldUiPost(UI_MSG_ITEM_109, nullptr); break;
    case 0x16c: PostValue(UI_MSG_ITEM_10A, r.U32(1)); break;
    // A registered message without a case above ends here without effect or log line.
    default: break;
    }
}

}  // namespace

// Every row of s_recv points here, so all server messages of the module take one path: this
// function, WorldMsgDispatch with the table and bounds, then Handle.
int ItemMsgDispatch(const void *msg, void *) {
    static const WorldMsgModule s_module = {s_recv, s_bounds, Handle};
    return WorldMsgDispatch(s_module, msg);
}

// ---- senders -----------------------------------------------------------------------------------------
const MsgSendEntry *ItemMsgSendEntry(u32 id) {
    return SendEntry(id);
}

void ItemMsgSend(u32 id, std::initializer_list<u32> fields) {
    WorldMsgWriter w(SendEntry(id));
    // Numbering starts at 1 because field 0 is the id. The list must follow the row's field order:
    // {item, bagId, slot} becomes fields 1, 2 and 3, and an empty list sends the id alone.
    unsigned field = 1;
    for (u32 value : fields)
        w.Set(field++, value);
    WorldSend(w.Record(), w.Bytes());
}

// Sends the same message as ItemCliMove but takes a bag id instead of a bag slot and looks nothing
// up, so the caller must have checked the item and bag.
void ItemMsgSendMove(u32 item, u32 bagId, u32 slot) {
    ItemMsgSend(0x71, {item, bagId, slot});
}

// The message of ItemCliUse, 0x6f being 111, without the lookup of the item.
void ItemMsgSendUse(u32 item) {
    ItemMsgSend(0x6f, {item});
}

// The message of ItemCliDestroy, 0x68 being 104, likewise without a lookup or a result.
void ItemMsgSendDestroy(u32 item) {
    ItemMsgSend(0x68, {item});
}

void ItemMsgSendEquipSpecRequest(u32 inventory) {
    ItemMsgSend(0x84, {inventory});
}
