// The six market lists the server fills: entries arrive one by one into the staging list, and a
// commit hands them to one list. Every change of a list is posted with its index.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"

void ItemMarketAppend(u32 a, u32 b, u32 c, u32 age) {
    ItemCliGetContext()->marketStaging.push_back({a, b, c, TimeGetSeconds() - age});
}

void ItemMarketCommit(u32 list, u32 value) {
    ASSERT(list < ITEM_MARKET_LISTS);
    ItemCliContext *ctx = ItemCliGetContext();
    std::unique_ptr<ItemMarketList> &slot = ctx->marketLists[list];
    if (!slot)
        slot = std::make_unique<ItemMarketList>();
    else
        slot->entries.clear();
    if (!ctx->marketStaging.empty())
        slot->entries.swap(ctx->marketStaging);
    slot->value = value;
    WorldUiPost(UI_MSG_ITEM_MARKET, &list);
}

void ItemMarketDropItem(ItemId item) {
    ItemCliContext *ctx = ItemCliGetContext();
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemMarketList *record = ctx->marketLists[list].get();
        if (!record)
            continue;
        for (ItemMarketEntry &entry : record->entries) {
            if (entry.a != item)
                continue;
            entry = record->entries.back();
            record->entries.pop_back();
            WorldUiPost(UI_MSG_ITEM_MARKET, &list);
            break;
        }
    }
}

void ItemMarketClear(ItemCliContext *ctx) {
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!ctx->marketLists[list])
            continue;
        ctx->marketLists[list].reset();
        WorldUiPost(UI_MSG_ITEM_MARKET, &list);
    }
    std::vector<ItemMarketEntry>().swap(ctx->marketStaging);
}
