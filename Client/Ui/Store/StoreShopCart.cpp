// The shopping cart: its lines, the price tables of the catalogue and the purchase rules.
#include "Client/Ui/Store/StoreShopCart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Catalogue answer layout (client message 56).
constexpr unsigned CATALOGUE_CURRENCY = 4;
constexpr unsigned CATALOGUE_DISCOUNT = 8;
constexpr unsigned CATALOGUE_ITEM_COUNT = 12;
constexpr unsigned CATALOGUE_CODES = 16;
constexpr unsigned CATALOGUE_ITEMS = 128;
// The codes end where the first table starts: 16 + 4 * 128 = 528. The tables lie 2048 bytes apart,
// room for four currencies of 128 four-byte prices each.
constexpr unsigned CATALOGUE_PRICE_TABLES[3] = {528, 2576, 4624};
// Purchase answer: the amount charged.
constexpr unsigned PURCHASE_AMOUNT = 24;

// StoreShopCartClear writes this into the cart's discount, replacing the catalogue's value, and
// StoreShopCartIsOnOffer reads it to choose between its two ways of pricing campaign products.
constexpr u32 DISCOUNT_CAMPAIGN_LOST = 2;
// No entry of SHOP_CODES holds 31, so an index outside the table cannot be mistaken for a product
// that shares a code with a store item.
constexpr u32 SHOP_CODE_NONE = 31;

// Campaign products, in the order that decides which of them is the campaign choice.
constexpr u32 CAMPAIGN_PRODUCTS[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
// Products that may lose their availability when another product leaves the cart, in check order.
constexpr u32 DEPENDENT_PRODUCTS[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72,
                                      70, 68, 69, 61, 58, 59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};

// Indexed by store item. Items 7 to 12 all hold 2 and items 31 to 36 all hold 18, so a single
// catalogue entry prices such a whole run.
constexpr u8 SHOP_CODES[STORE_ITEMS] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  //  0-19
    4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19,  // 20-39
    19, 19, 19, 20, 20, 20, 20, 20, 20, 24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39,  // 40-59
    36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52, 53, 54, 55, 56, 57,  // 60-79
    59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,  // 80-99
};

// The groups of GroupInCart, by mask bit.
struct CartGroup {
    u32 bit;
    // Copying a CartGroup does not copy its items. The lists stay valid here because CART_GROUPS
    // is a namespace-scope array that is initialised directly, which gives their storage the same
    // lifetime.
    std::initializer_list<u32> items;
};
// The groups overlap on purpose of the checks: item 67 is in all four and item 63 in the first
// three, so one such line answers for several bits at once.
const CartGroup CART_GROUPS[] = {
    {0x2, {31, 32, 33, 34, 35, 36, 63, 18, 64, 67}},
    {0x4, {7, 8, 9, 10, 11, 12, 63, 65, 67}},
    {0x8, {14, 63, 66, 67}},
    {0x10, {17, 18, 64, 65, 66, 67}},
};

// Parts and their bundle, by account feature and store item.
struct FeatureItem {
    u32 feature;
    u32 item;
};
struct BundleGroup {
    FeatureItem parts[3];
    // Groups of two leave the third part zeroed. Loops must stop at partCount, or feature 0 and
    // item 0 would be taken for a part.
    unsigned partCount;
    FeatureItem bundle;
    bool fullSetPart;  // also unavailable while the full set is owned or in the cart
};
// Each feature occurs once in this table, as a part or as a bundle, so BundleRemaining can answer
// from the first group that matches.
constexpr BundleGroup BUNDLE_GROUPS[] = {
    {{{98, 68}, {99, 69}}, 2, {101, 70}, true},
    {{{102, 71}, {103, 72}}, 2, {104, 73}, false},
    {{{105, 74}, {106, 75}}, 2, {107, 76}, false},
    {{{108, 77}, {109, 78}}, 2, {110, 79}, true},
    {{{121, 90}, {122, 91}}, 2, {123, 92}, false},
    {{{124, 93}, {125, 94}}, 2, {126, 95}, false},
    {{{129, 96}, {130, 97}}, 2, {131, 98}, true},
    {{{112, 80}, {114, 81}, {115, 82}}, 3, {117, 83}, false},
};
constexpr u32 BUNDLE_OF_THREE = 117;
constexpr FeatureItem FULL_SET = {132, 99};
// These are the items of the three groups marked fullSetPart. The flag blocks them while the full
// set is taken and this list blocks the full set while one of them is in the cart, so the two must
// change together.
constexpr u32 FULL_SET_EXCLUDES[] = {68, 69, 70, 77, 78, 79, 96, 97, 98};
// Shares of the full set the account may own: one per part, two per bundle.
struct FullSetShare {
    u32 feature;
    unsigned shares;
};
constexpr FullSetShare FULL_SET_SHARES[] = {{98, 1}, {99, 1}, {108, 1}, {109, 1}, {129, 1}, {130, 1},
                                            {101, 2}, {110, 2}, {131, 2}};
// The three bundles or all six parts add up to 6 shares, one above this limit: the full set stays
// on sale until the account owns the equivalent of everything in it.
constexpr u32 FULL_SET_MAX_SHARES = 5;

// Account features bought once.
constexpr u32 SINGLE_FEATURES[] = {15, 17, 18, 27, 28, 29, 30, 31, 32, 33, 88};

// The stackable features: units of item 87 count one, units of item 88 three, up to 8; item 89
// replaces both.
constexpr u32 STACK_FEATURE = 118, STACK_FEATURE_TRIPLE = 119, STACK_FEATURE_ALL = 120;
constexpr u32 STACK_ITEM = 87, STACK_ITEM_TRIPLE = 88, STACK_ITEM_ALL = 89;
constexpr u32 STACK_MAX = 8;

StoreShopCart s_cart;
// Indexed by store item first and currency second, while the catalogue stores each currency as a
// run of entries; StoreShopCartSetCatalogue turns one layout into the other.
float s_listPrice[STORE_ITEMS][STORE_CURRENCIES];
float s_priceB[STORE_ITEMS][STORE_CURRENCIES];
float s_priceC[STORE_ITEMS][STORE_CURRENCIES];
// The products whose shop code the last catalogue of this store session named.
bool s_listed[STORE_ITEMS];
void (*s_broadcast)(u32 msgId, const void *data);

// Callers pass the addresses of their own locals and parameters, so a receiver must not keep the
// data pointer. The const_cast is there for the parameter type of FrameBroadcastMsg; receivers
// should treat the data as read-only.
void Broadcast(u32 msgId, const void *data) {
    if (s_broadcast)
        s_broadcast(msgId, data);
    else
        FrameBroadcastMsg(msgId, const_cast<void *>(data), nullptr);
}

template <class T>
bool Contains(const T &list, u32 item) {
    return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

bool IsCampaign(u32 index) {
    return Contains(CAMPAIGN_PRODUCTS, index);
}

// The first campaign product with a line, STORE_ITEM_NONE when none has one.
u32 FirstCampaignInCart() {
    // The order of the table decides, not the order of the cart lines: with 33 added first and 8
    // later, the answer is 8.
    for (u32 item : CAMPAIGN_PRODUCTS)
        if (StoreShopCartFind(item) >= 0)
            return item;
    return STORE_ITEM_NONE;
}

unsigned FindExisting(u32 item) {
    // A missing line gives -1, which becomes the largest unsigned value and trips the assertion.
    // Remove and SetCount rely on this to enforce that the line exists.
    unsigned index = (unsigned)StoreShopCartFind(item);
    ASSERT(index != (unsigned)-1);
    return index;
}

i64 TotalUnits() {
    // Summed in 64 bits, so large line counts cannot overflow the total.
    i64 total = 0;
    for (unsigned i = 0; i < s_cart.lines.Count(); ++i)
        total += s_cart.lines[i].count;
    return total;
}

u32 Feature(u32 feature) {
    return VcGetAccountFeatureCount(feature);
}

// The cart as one product's rules see it: without countCart the product's own line is left out,
// so the answer is how many units the account may hold of it, not how many more.
struct CartView {
    // The one product whose line may be hidden. STORE_ITEM_NONE matches no line and so hides
    // nothing.
    u32 self;
    bool countSelf;

    i32 Units(u32 item) const {
        return item == self && !countSelf ? 0 : StoreShopCartGetCount(item);
    }
    bool Has(u32 item) const {
        return (item != self || countSelf) && StoreShopCartFind(item) >= 0;
    }
    // True when at least one item of at least one selected group has a line. Since this goes
    // through Has, a product that belongs to a selected group does not block itself when countSelf
    // is false. A mask without a known bit gives false.
    bool Group(u32 mask) const {
        for (const CartGroup &group : CART_GROUPS)
            if (mask & group.bit)
                for (u32 item : group.items)
                    if (Has(item))
                        return true;
        return false;
    }
    // Ownership on the account counts regardless of countSelf; only the cart half of the test can
    // ignore the product's own line.
    bool Taken(FeatureItem product) const {
        return Feature(product.feature) || Has(product.item);
    }
};

// Brings a 64-bit difference into the i32 answer: a negative rest, as when the cart exceeds the
// quantity, reads 0, and a huge one is capped.
i32 Positive(i64 units) {
    return units > 0 ? (i32)std::min<i64>(units, INT32_MAX) : 0;
}

// The extra conditions of the single features that make them unavailable.
bool SingleBlocked(u32 f) {
    auto has = [](u32 feature) { return Feature(feature) != 0; };
    switch (f) {
        case 27:
        case 88:
            // Blocked once three conditions hold together: 15 or 29, 17 or 30, and 32 along with
            // 18 or 31. An account with 15, 17 and 18 but without 32 can still buy.
            return (has(15) || has(29)) && (has(17) || has(30)) && (has(18) ? has(32) : has(31) && has(32));
        case 28: return has(15) || has(17) || has(18);
        case 29: return has(15);
        case 30: return has(17);
        case 31: return has(18);
        // The remaining single features have no extra condition; StoreShopCartRemaining has
        // already tested whether they are owned or in the cart.
        default: return false;
    }
}

// Parts, bundles and the full set; -1 when the feature is none of them.
i32 BundleRemaining(const CartView &cart, u32 f) {
    if (f == FULL_SET.feature) {
        for (u32 item : FULL_SET_EXCLUDES)
            if (cart.Has(item))
                return 0;
        // Only ownership is weighed here, as parts in the cart were ruled out above. Two owned
        // bundles and one part make 5 and leave the full set available; three bundles make 6 and
        // do not.
        unsigned shares = 0;
        for (FullSetShare share : FULL_SET_SHARES)
            shares += Feature(share.feature) ? share.shares : 0;
        return shares <= FULL_SET_MAX_SHARES && !cart.Taken(FULL_SET) ? 1 : 0;
    }
    for (const BundleGroup &group : BUNDLE_GROUPS) {
        bool isBundle = f == group.bundle.feature;
        const FeatureItem *part = nullptr;
        for (unsigned p = 0; p < group.partCount; ++p)
            if (f == group.parts[p].feature)
                part = &group.parts[p];
        if (!isBundle && !part)
            continue;
        if (group.fullSetPart && cart.Taken(FULL_SET))
            return 0;
        // A part depends on its bundle and on itself, not on its sibling parts: owning 98 leaves
        // 99 for sale until 101 is taken.
        if (part)
            return !cart.Taken(group.bundle) && !cart.Taken(*part) ? 1 : 0;
        unsigned taken = 0;
        for (unsigned p = 0; p < group.partCount; ++p)
            taken += cart.Taken(group.parts[p]);
        // A bundle of two stays available with one part taken. The bundle of three allows one
        // taken part as well, but not two, although a third part would still be missing.
        bool partsLeft = f == BUNDLE_OF_THREE ? taken <= 1 : taken < group.partCount;
        return partsLeft && !cart.Taken(group.bundle) ? 1 : 0;
    }
    // Distinct from 0, which means known but unavailable; on -1 the caller falls back to the plain
    // quantity rule.
    return -1;
}

}  // namespace

StoreShopCart *StoreShopCartGet() {
    return &s_cart;
}

void StoreShopCartInit() {
    // Starts a session silently, without the removal messages StoreShopCartClear sends. Offer
    // flags are zeroed too, so they have to be set after this call.
    s_cart.lines.Free();
    s_cart.lines.SetGrowStep(STORE_CART_GROW_STEP);
    s_cart.phoneItem = 0;
    s_cart.currency = 0;
    s_cart.discount = 0;
    s_cart.offerFlags = 0;
    s_cart.campaignChoice = STORE_ITEM_NONE;
    s_cart.purchaseDone = 0;
    // Nothing is for sale until this session's catalogue says so.
    memset(s_listed, 0, sizeof(s_listed));
}

// No length is passed, so the buffer must hold the complete answer, up to the end of the third
// price table.
void StoreShopCartSetCatalogue(const void *answer) {
    const u8 *bytes = static_cast<const u8 *>(answer);
    s_cart.currency = LoadU32Le(bytes + CATALOGUE_CURRENCY);
    memset(s_listPrice, 0, sizeof(s_listPrice));
    memset(s_listed, 0, sizeof(s_listed));
    // The count comes from the answer; capping it at 128 keeps the reads inside the code list and
    // inside each currency's run of prices.
    unsigned itemCount = std::min<u32>(LoadU32Le(bytes + CATALOGUE_ITEM_COUNT), CATALOGUE_ITEMS);
    float (*tables[3])[STORE_CURRENCIES] = {s_listPrice, s_priceB, s_priceC};
    unsigned unusable = 0;
    for (u32 index = 0; index < STORE_ITEMS; ++index) {
        u32 code = StoreItemGetShopCode(index);
        for (unsigned i = 0; i < itemCount; ++i) {
            // The search goes on after a match, so if a code is named twice the later entry's
            // prices win. Items that share a code each find the same entry.
            if (LoadU32Le(bytes + CATALOGUE_CODES + 4 * i) != code)
                continue;
            s_listed[index] = true;
            for (unsigned t = 0; t < 3; ++t) {
                for (unsigned c = 0; c < STORE_CURRENCIES; ++c) {
                    // Entry 5 of currency 2 in the first table is read at 528 + 4 * (2 * 128 + 5)
                    // = 1572.
                    float price = LoadF32Le(bytes + CATALOGUE_PRICE_TABLES[t] + 4 * (c * CATALOGUE_ITEMS + i));
                    // A price that is no number would be shown as one.
                    if (!std::isfinite(price)) {
                        price = 0;
                        // Counted per store item, so a bad price under a code shared by six items
                        // counts six times. The total is logged once after the loops.
                        ++unusable;
                    }
                    tables[t][index][c] = price;
                }
            }
        }
    }
    if (unusable)
        LogMsg(LOG_TYPE_ERROR, "Store: the catalogue holds %u prices that are not finite; they read 0", unusable);
    s_cart.discount = LoadU32Le(bytes + CATALOGUE_DISCOUNT);
}

// Availability is not checked here; a caller that must respect the limits asks
// StoreShopCartAvailability first.
void StoreShopCartAdd(u32 index) {
    int line = StoreShopCartFind(index);
    if (line >= 0) {
        // The count is raised while the message is built, so the message carries the new count.
        StoreCartCountMsg msg = {index, ++s_cart.lines[(unsigned)line].count};
        Broadcast(STORE_MSG_CART_COUNT_CHANGED, &msg);
        return;
    }
    s_cart.lines.Add({ConstStoreGet(index), 1});
    // The line is already in the cart at this point, so the search can pick the new product. With
    // 33 as the choice, adding 8 makes 8 the choice; adding 33 to a cart whose choice is 8 changes
    // nothing.
    if (IsCampaign(index))
        s_cart.campaignChoice = s_cart.campaignChoice == STORE_ITEM_NONE ? index : FirstCampaignInCart();
    Broadcast(STORE_MSG_CART_LINE_ADDED, &index);
}

void StoreShopCartRemove(u32 index) {
    s_cart.lines.DeleteUnordered(FindExisting(index));
    // Runs after the deletion, so the search cannot return the product that just left; another
    // campaign product in the cart takes over, or STORE_ITEM_NONE.
    if (index == s_cart.campaignChoice)
        s_cart.campaignChoice = FirstCampaignInCart();
    i32 removed = (i32)index;
    Broadcast(STORE_MSG_CART_LINE_REMOVED, &removed);
    for (u32 item : DEPENDENT_PRODUCTS) {
        if (StoreShopCartFind(item) < 0)
            continue;
        u32 availability = StoreShopCartAvailability(item);
        if (availability != STORE_AVAIL_YES && availability != STORE_AVAIL_NO)
            StoreShopCartRemove(item);
    }
}

void StoreShopCartSetCount(u32 index, u32 count) {
    StoreCartLine &line = s_cart.lines[FindExisting(index)];
    // FALSE leaves this line out of the reckoning, so the limit is a total and not an addition.
    // With a quantity of 5 and 3 in the line, a request for 7 becomes 5. The result can be 0, and
    // the line then stays in the cart with no units.
    line.count = (i32)std::min<i64>(count, StoreShopCartRemaining(index, FALSE));
    StoreCartCountMsg msg = {index, line.count};
    Broadcast(STORE_MSG_CART_COUNT_CHANGED, &msg);
}

void StoreShopCartClear() {
    // These messages go out while the lines are still in the cart; StoreShopCartRemove, in
    // contrast, deletes first and broadcasts afterwards.
    for (unsigned i = 0; i < s_cart.lines.Count(); ++i) {
        i32 removed = (i32)s_cart.lines[i].item->id;
        Broadcast(STORE_MSG_CART_LINE_REMOVED, &removed);
    }
    s_cart.lines.Free();
    // The value -1 follows the individual removals and reports the cart as emptied. It is sent
    // even if there were no lines, and it is why removal messages carry a signed number.
    i32 emptied = -1;
    Broadcast(STORE_MSG_CART_LINE_REMOVED, &emptied);
    if (s_cart.campaignChoice != STORE_ITEM_NONE) {
        s_cart.campaignChoice = STORE_ITEM_NONE;
        // Emptying a cart that held a campaign product changes the discount, unless a charged
        // purchase was noted before.
        if (!s_cart.purchaseDone)
            s_cart.discount = DISCOUNT_CAMPAIGN_LOST;
    }
}

// The result is a position, valid until the next removal, which may move the last line into the
// gap.
int StoreShopCartFind(u32 index) {
    for (unsigned i = 0; i < s_cart.lines.Count(); ++i)
        if (s_cart.lines[i].item->id == index)
            return (int)i;
    return -1;
}

i32 StoreShopCartGetCount(u32 index) {
    int line = StoreShopCartFind(index);
    return line < 0 ? 0 : s_cart.lines[(unsigned)line].count;
}

void StoreShopCartSetPhoneItem(u32 index) {
    s_cart.phoneItem = index;
    Broadcast(STORE_MSG_PHONE_CHOSEN, &index);
}

void StoreShopCartNotePurchase(const void *answer) {
    // An amount of 0 leaves the flag as it was, and a later answer never clears it;
    // StoreShopCartInit does.
    if (LoadF32Le(static_cast<const u8 *>(answer) + PURCHASE_AMOUNT) > 0)
        s_cart.purchaseDone = 1;
}

u32 StoreShopCartTestOffer(u32 mask) {
    return s_cart.offerFlags & mask;
}

BOOL StoreShopCartIsOnOffer(u32 index, BOOL forPrice) {
    u32 flags = s_cart.offerFlags;
    if (IsCampaign(index)) {
        if (flags & STORE_OFFER_CAMPAIGNS)
            return TRUE;
        if (!(flags & STORE_OFFER_CAMPAIGN_CHOICE))
            return FALSE;
        // Outside price questions, the choice offer covers the campaign products alike; the cart
        // matters only for the price.
        if (!forPrice)
            return TRUE;
        u32 choice = s_cart.campaignChoice;
        // In this state the chosen product itself has the offer price, or any campaign product
        // while none is chosen.
        if (s_cart.discount == DISCOUNT_CAMPAIGN_LOST)
            return index == choice || choice == STORE_ITEM_NONE;
        if (index == choice)
            return FALSE;
        // Here the choice pays the normal price and the offer goes to a second campaign product.
        // With choice 8 and 33 also in the cart, only 33 qualifies; with 8 alone, any other
        // campaign product does; without a choice, none.
        for (u32 item : CAMPAIGN_PRODUCTS)
            if (item != choice && StoreShopCartFind(item) >= 0)
                return item == index;
        return choice != STORE_ITEM_NONE;
    }
    switch (index) {
        case 17:
        case 63: return (flags & STORE_OFFER_CAMPAIGNS) != 0;
        case 19: return (flags & STORE_OFFER_STORAGE) != 0;
        case 49:
        case 50:
        case 51:
        case 52:
        case 53:
        case 87: return (flags & STORE_OFFER_SKILL_PACKS) != 0;
        case 61: return (flags & (STORE_OFFER_ITEM_61 | STORE_OFFER_STORAGE)) != 0;
        case 70:
        case 79:
        case 98: return (flags & STORE_OFFER_BUNDLES) != 0;
        default: return FALSE;
    }
}

float StoreShopCartRegularPrice(float price) {
    // The currency must be looked at first, because 4.49 stands for 8.99 in currency 2 but for
    // 5.99 in currency 3. The comparisons are exact, so a price that is not the very float of the
    // literal gives 0.
    switch (s_cart.currency) {
        case 2: return price == 4.49f || price == 6.74f ? 8.99f : 0;
        case 3: return price == 2.99f || price == 4.49f ? 5.99f : 0;
        case 0:
        case 1:
            if (price == 4.95f)
                return 9.95f;
            return price == 4.99f || price == 7.49f ? 9.99f : 0;
        default: return 0;
    }
}

i32 StoreShopCartRemaining(u32 index, BOOL countCart) {
    const StoreConst *record = ConstStoreGet(index);
    const StoreRuleConst *rule = ConstStoreFindRule(index);
    if (!rule)
        return 0;
    CartView cart = {index, countCart != FALSE};
    i64 m = record->quantity;
    i64 c = cart.Units(index);
    if (index == 63 || index == 67) {
        if (cart.Group(0x2) || cart.Group(0x4) || cart.Group(0x8))
            return 0;
        return Positive(m - c);
    }
    // The rule's group bits 1, 2 and 4 stand for the cart masks 0x2, 0x4 and 0x8, one position
    // higher.
    if (((rule->groups & 1) && cart.Group(0x2)) || ((rule->groups & 2) && cart.Group(0x4)) ||
        ((rule->groups & 4) && cart.Group(0x8)))
        return 0;
    u32 f = rule->feature;
    if ((index >= 31 && index <= 36) || f == 0)
        return Positive(m - c);
    if (Contains(SINGLE_FEATURES, f))
        return !Feature(f) && !cart.Has(index) && !SingleBlocked(f) ? 1 : 0;
    // The mask 30 is 0x1E, all four cart groups together.
    if (f == 87)
        return !Feature(f) && !cart.Group(30) ? Positive(m - c) : 0;
    if (f == 1 || (f >= 89 && f <= 93)) {
        i64 h = Feature(f);
        return h + c < m ? Positive(m - h) : 0;
    }
    if (f == STACK_FEATURE || f == STACK_FEATURE_TRIPLE) {
        if (Feature(STACK_FEATURE_ALL) || cart.Has(STACK_ITEM_ALL))
            return 0;
        // Both stackable items draw on one total. One owned unit of the first and one triple in
        // the cart give 1 + 3 = 4, whichever of the two is asked about.
        i64 u = (i64)Feature(STACK_FEATURE) + cart.Units(STACK_ITEM) +
                3 * ((i64)Feature(STACK_FEATURE_TRIPLE) + cart.Units(STACK_ITEM_TRIPLE));
        if (f == STACK_FEATURE)
            return u <= STACK_MAX ? Positive(m - u) : 0;
        // A triple must fit under the limit of 8: from 2 two of them reach 8, from 5 one does, and
        // from 6 one would make 9.
        return u <= 2 ? 2 : u <= 5 ? 1 : 0;
    }
    if (f == STACK_FEATURE_ALL) {
        bool none = !Feature(STACK_FEATURE) && !Feature(STACK_FEATURE_TRIPLE) && !Feature(STACK_FEATURE_ALL);
        return none && !cart.Has(STACK_ITEM) && !cart.Has(STACK_ITEM_TRIPLE) && !cart.Has(STACK_ITEM_ALL) ? 1 : 0;
    }
    i32 bundle = BundleRemaining(cart, f);
    return bundle >= 0 ? bundle : Positive(m - c);
}

BOOL StoreShopCartGroupInCart(u32 mask) {
    CartView cart = {STORE_ITEM_NONE, true};
    return cart.Group(mask);
}

u32 StoreShopCartAvailability(u32 index) {
    // Strictly greater: a cart of 127 units still accepts one more, and at 128 every product reads
    // as full before its own rules are considered.
    if (TotalUnits() > STORE_CART_MAX_UNITS)
        return STORE_AVAIL_CART_FULL;
    return StoreShopCartRemaining(index, TRUE) > 0 ? STORE_AVAIL_YES : STORE_AVAIL_NO;
}

void StoreShopCartResolveLanguage() {
    u32 variant = StoreGetVariant();
    // The first line stands for the cart: if its product already has the current variant, nothing
    // is swapped and no message is sent.
    if (!s_cart.lines.Count() || s_cart.lines[0].item->region == variant)
        return;
    for (unsigned i = 0; i < s_cart.lines.Count(); ++i) {
        StoreCartLine &line = s_cart.lines[i];
        u32 code = StoreItemGetShopCode(line.item->id);
        StoreCategory category = ConstStoreGetCategory(line.item->category);
        // The range includes its last element. The first product with the same shop code that fits
        // the variant, or has region 0, is taken, and the line keeps its count.
        for (const StoreConst *const *p = category.first; p <= category.last; ++p) {
            const StoreConst *product = *p;
            if (StoreItemGetShopCode(product->id) != code || (product->region != variant && product->region))
                continue;
            // Filled before the line changes, since the old index is read from the line itself.
            StoreCartReplaceMsg msg = {line.item->id, product->id};
            if (s_cart.campaignChoice == msg.oldIndex)
                s_cart.campaignChoice = msg.newIndex;
            line.item = product;
            Broadcast(STORE_MSG_CART_LINE_REPLACED, &msg);
            break;
        }
    }
    Broadcast(STORE_MSG_VARIANTS_RESOLVED, nullptr);
}

u32 StoreGetVariant() {
    return ConstStoreGetVariant(VcGetAccountTerritory(), (unsigned)TextGetLanguage());
}

BOOL StoreShopCartIsListed(u32 index) {
    if (index >= STORE_ITEMS || !s_listed[index])
        return FALSE;
    // Another language's variant of a product is not sold here: its own variant is.
    const u32 region = ConstStoreGet(index)->region;
    return region == 0 || region == StoreGetVariant();
}

static void CopyPrices(const float (&table)[STORE_ITEMS][STORE_CURRENCIES], u32 index, float scale,
                       float out[STORE_CURRENCIES]) {
    ASSERT(index < STORE_ITEMS);
    for (unsigned c = 0; c < STORE_CURRENCIES; ++c)
        out[c] = table[index][c] * scale;
}

void StoreGetListPrice(u32 index, float out[STORE_CURRENCIES]) {
    CopyPrices(s_listPrice, index, 1.0f, out);
}

void StoreGetHalfListPrice(u32 index, float out[STORE_CURRENCIES]) {
    CopyPrices(s_listPrice, index, 0.5f, out);
}

void StoreGetPriceB(u32 index, float out[STORE_CURRENCIES]) {
    CopyPrices(s_priceB, index, 1.0f, out);
}

void StoreGetPriceC(u32 index, float out[STORE_CURRENCIES]) {
    CopyPrices(s_priceC, index, 1.0f, out);
}

u32 StoreItemGetShopCode(u32 index) {
    return index < STORE_ITEMS ? SHOP_CODES[index] : SHOP_CODE_NONE;
}

// Passing null restores the normal route through the frames.
void StoreShopCartSetBroadcastForTest(void (*broadcast)(u32 msgId, const void *data)) {
    s_broadcast = broadcast;
}
