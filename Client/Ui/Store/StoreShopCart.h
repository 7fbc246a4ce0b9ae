// The store's shopping cart: the lines the player put in it, the shop settings that came with the
// catalogue (currency, discount, prices) and the offer flags the store was opened with. There is
// one cart; every store page reaches it. Products are the 100 store items of the constant table,
// addressed by their index 0..99. The cart also answers how many more units of each product the
// account may buy, which decides every buying control of the store.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Engine/Frame/Frame.h"

constexpr unsigned STORE_ITEMS = 100;
constexpr u32 STORE_ITEM_NONE = 100;          // campaignChoice: no campaign product in the cart
constexpr unsigned STORE_CART_MAX_UNITS = 127;  // more units in all lines: nothing can be added
constexpr unsigned STORE_CART_GROW_STEP = 32;

// Availability codes.
enum : u32 {
    STORE_AVAIL_YES = 0,        // the product can be added
    STORE_AVAIL_NO = 1,         // owned, or the cart holds every unit the account may still buy
    STORE_AVAIL_CART_FULL = 5,  // the cart holds more than STORE_CART_MAX_UNITS units
};

// Offer bits (the store's create parameter).
enum : u32 {
    STORE_OFFER_CAMPAIGN_CHOICE = 0x4,
    STORE_OFFER_ITEM_61 = 0x8,
    STORE_OFFER_CAMPAIGNS = 0x10,
    STORE_OFFER_SKILL_PACKS = 0x800,
    STORE_OFFER_BUNDLES = 0x1000,
    STORE_OFFER_STORAGE = 0x2000,
};

struct StoreCartLine {
    const StoreConst *item;
    i32 count;
};

struct StoreShopCart {
    TArray<StoreCartLine> lines;  // in the order added; a removal moves the last line into the gap
    u32 phoneItem;                // store item chosen for a phone payment
    u32 currency;                 // 0..3, from the catalogue answer
    u32 discount;                 // 0..3, from the catalogue answer
    u32 offerFlags;               // STORE_OFFER_*, given when the store was opened
    u32 campaignChoice;           // the campaign product in the cart, STORE_ITEM_NONE = none
    u32 purchaseDone;             // 1 after a purchase answer with a positive amount
};

StoreShopCart *StoreShopCartGet();
void StoreShopCartInit();

// The catalogue answer (client message 56, VC_STORE_CATALOGUE_BYTES): currency, discount, prices.
void StoreShopCartSetCatalogue(const void *answer);
void StoreShopCartAdd(u32 index);
// The line must exist; products that depend on it and are no longer available leave with it.
void StoreShopCartRemove(u32 index);
// The line must exist; the count is cut to what the account may have.
void StoreShopCartSetCount(u32 index, u32 count);
void StoreShopCartClear();
// The line number of index, -1 when absent.
int StoreShopCartFind(u32 index);
i32 StoreShopCartGetCount(u32 index);
void StoreShopCartSetPhoneItem(u32 index);
// The purchase answer (client messages 59 and 201, 36 bytes).
void StoreShopCartNotePurchase(const void *answer);
u32 StoreShopCartTestOffer(u32 mask);
BOOL StoreShopCartIsOnOffer(u32 index, BOOL forPrice);
// The undiscounted price shown beside an offer price; 0 = none.
float StoreShopCartRegularPrice(float price);
// Units still purchasable; countCart: the units of index already in the cart count as bought.
i32 StoreShopCartRemaining(u32 index, BOOL countCart);
BOOL StoreShopCartGroupInCart(u32 mask);
u32 StoreShopCartAvailability(u32 index);
// Swaps each line for its product of the current language variant (on a language change).
void StoreShopCartResolveLanguage();
// Whether the product is for sale here: the session's catalogue named its shop code and it is of
// the current language variant or of every language.
BOOL StoreShopCartIsListed(u32 index);
// The language variant of the products for the account's territory and the text language.
u32 StoreGetVariant();

void StoreGetListPrice(u32 index, float out[STORE_CURRENCIES]);
void StoreGetHalfListPrice(u32 index, float out[STORE_CURRENCIES]);
void StoreGetPriceB(u32 index, float out[STORE_CURRENCIES]);
void StoreGetPriceC(u32 index, float out[STORE_CURRENCIES]);

// The code the shop uses for a store item (language variants of one product share it); 31 above 99.
u32 StoreItemGetShopCode(u32 index);

// The totals panel of the checkout and confirmation pages. Message 70: const StoreTotals *.
struct StoreTotals {
    u32 word0;
    u32 word1;
    u32 currency;
    u32 word3;
    float amount[5];
};
int StoreTotalsProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Tests: where the cart's broadcasts go (NULL: the frames, FrameBroadcastMsg).
void StoreShopCartSetBroadcastForTest(void (*broadcast)(u32 msgId, const void *data));
