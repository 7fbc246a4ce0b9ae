// Stand-in for the store's price text control until the shared store page controls are built:
// the price record it shows and its procedure, a plain text that logs the records it is given.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// What a price text shows: a price per currency, the currency to show, the regular price (0 none).
struct StorePrice {
    float price[4];
    i32 currency;
    float regular;
};

// Price text message: data = const StorePrice *.
constexpr u32 STORE_PRICE_MSG_SET = 78;

int StorePriceTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
