// The store's local messages, broadcast among its own frames (FrameBroadcastMsg to the frames that
// subscribed). Ids from 0x20000000 mean something only inside the store.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    STORE_MSG_CART_LINE_ADDED = 0x20000000,     // const u32 *index
    STORE_MSG_STATE_CHANGED = 0x20000001,       // const u32 *page
    STORE_MSG_PURCHASE_REPLY = 0x20000002,      // const u32 *success
    STORE_MSG_LIST_RESET = 0x20000003,
    STORE_MSG_GET_DATA = 0x20000004,            // query: StoreShopCart ** out
    STORE_MSG_GET_STORE_PAGE = 0x20000005,      // query: u32 *page out
    STORE_MSG_FILE_READY = 0x20000006,          // const u32 *fileId
    STORE_MSG_SELECT = 0x20000007,              // const u32 *category
    STORE_MSG_PHONE_CHOSEN = 0x20000008,        // const u32 *index
    STORE_MSG_SHOW_WAIT = 0x20000009,
    STORE_MSG_CART_LINE_REMOVED = 0x2000000A,   // const i32 *index, -1 after the cart was emptied
    STORE_MSG_CART_COUNT_CHANGED = 0x2000000B,  // const StoreCartCountMsg *
    STORE_MSG_GO_TO_PAGE = 0x2000000C,          // const u32 *page
    STORE_MSG_SHOW_PROMO = 0x2000000D,
    STORE_MSG_CART_LINE_REPLACED = 0x2000000E,  // const StoreCartReplaceMsg *
    STORE_MSG_VARIANTS_RESOLVED = 0x2000000F,
    STORE_MSG_LINK_PAGE_REFRESH = 0x20000010,
};

struct StoreCartCountMsg {
    u32 index;
    i32 count;
};

struct StoreCartReplaceMsg {
    u32 oldIndex;
    u32 newIndex;
};
