// The phone payment page: one product paid by telephone. It asks the shop for the product's phone
// offer, drops the offer's panel into the middle of the screen with its instructions and price,
// takes the code the player gets by telephone and sends the purchase, whose answer the store frame
// handles like a card purchase. Two offer kinds have a tile and a panel each; the page shows both
// tiles to choose from, or goes straight to kind 0 for a product not listed for sale.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

// ---- page -----------------------------------------------------------------------------------------
// The page of the store's phone state. It follows STORE_MSG_PHONE_CHOSEN (a new phone item starts
// it over) and client message 190 (the offer answer); a failed answer notifies the store frame
// STORE_PHONE_NOTIFY_FAILED with the answer record (null when too short to show).
int StorePhonePageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PHONE_NOTIFY_FAILED = 6;
enum : u32 {
    STORE_PHONE_CHILD_TILE0 = 0,   // the offer queried with kind 1
    STORE_PHONE_CHILD_TILE1 = 1,   // the offer queried with kind 0
    STORE_PHONE_CHILD_PANEL2 = 2,  // tile 0's panel
    STORE_PHONE_CHILD_PANEL3 = 3,  // tile 1's panel
    STORE_PHONE_CHILD_WAIT = 4,    // while a query is under way
};
constexpr u32 STORE_PHONE_NONE_CHOSEN = 2;
// The panel of a tile (and the other way round): tile n, panel n + 2.
constexpr u32 STORE_PHONE_PANEL_OF_TILE = 2;

// The offer answer (client message 190): the error, the currency, a word, the country code and
// the offer texts of kinds 0 and 1.
enum : u32 {
    STORE_PHONE_ANSWER_CURRENCY = 4,
    STORE_PHONE_ANSWER_COUNTRY = 12,
    STORE_PHONE_ANSWER_TEXT_KIND0 = 20,
    STORE_PHONE_ANSWER_TEXT_KIND1 = 60,
};
constexpr unsigned STORE_PHONE_COUNTRY_UNITS = 4;
constexpr unsigned STORE_PHONE_TEXT_KIND0_UNITS = 20;
constexpr unsigned STORE_PHONE_TEXT_KIND1_UNITS = 16;
enum : u32 {
    STORE_PHONE_COUNTRY_GB = 0,
    STORE_PHONE_COUNTRY_DE = 1,
};

// ---- option tile ----------------------------------------------------------------------------------
// Create parameter: the option (0 or 1). STORE_PHONE_TILE_MSG_PRICE (data: const StorePrice *)
// sets its price. A click notifies the page STORE_PHONE_TILE_NOTIFY_CHOSEN; the tile asks the page
// STORE_PHONE_TILE_NOTIFY_IS_CHOSEN (data: u32 *, set to 1 when it is the chosen one) to draw
// itself as chosen.
int StorePhoneOptionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PHONE_TILE_MSG_PRICE = 70;
enum : u32 {
    STORE_PHONE_TILE_NOTIFY_IS_CHOSEN = 6,
    STORE_PHONE_TILE_NOTIFY_CHOSEN = 7,
};
enum : u32 {
    STORE_PHONE_TILE_CHILD_IMAGE = 0,
    STORE_PHONE_TILE_CHILD_LABEL = 1,
    STORE_PHONE_TILE_CHILD_PRICE = 2,
};

// ---- offer panel ----------------------------------------------------------------------------------
// Create parameter: the option (0 or 1). Its buy button notifies the page STORE_PHONE_PANEL_NOTIFY_BUY
// with the typed code (const char16_t *), which the page sends with the purchase.
int StorePhonePanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_PHONE_PANEL_MSG_RESET = 70,   // buy off, the code emptied and editable
    STORE_PHONE_PANEL_MSG_ANSWER = 71,  // data: the offer answer (STORE_PHONE_ANSWER_BYTES)
    STORE_PHONE_PANEL_MSG_PRICE = 72,   // data: const StorePrice *
};
constexpr u32 STORE_PHONE_PANEL_NOTIFY_BUY = 6;
constexpr float STORE_PHONE_PANEL_WIDTH = 575;
constexpr float STORE_PHONE_PANEL_HEIGHT = 406;
enum : u32 {
    STORE_PHONE_PANEL_CHILD_BUY = 0,
    STORE_PHONE_PANEL_CHILD_BULLET1 = 1,
    STORE_PHONE_PANEL_CHILD_BULLET2 = 2,
    STORE_PHONE_PANEL_CHILD_PHONE = 3,
    STORE_PHONE_PANEL_CHILD_PROVIDER = 4,  // option 0 in country GB only
    STORE_PHONE_PANEL_CHILD_LOGO = 5,
    STORE_PHONE_PANEL_CHILD_CODE = 6,
    STORE_PHONE_PANEL_CHILD_PRICE = 7,
    STORE_PHONE_PANEL_CHILD_NAME = 8,
    STORE_PHONE_PANEL_CHILD_OFFER = 9,
    STORE_PHONE_PANEL_CHILD_INFO_LINK = 10,  // option 0 only
    STORE_PHONE_PANEL_CHILD_TEXT11 = 11,
    STORE_PHONE_PANEL_CHILD_TEXT12 = 12,
    STORE_PHONE_PANEL_CHILD_LINK1 = 13,
    STORE_PHONE_PANEL_CHILD_LINK2 = 14,
    STORE_PHONE_PANEL_CHILD_LINK3 = 15,
    STORE_PHONE_PANEL_CHILD_INFO = 17,
};
// The code field's capacity: the code and its terminator.
constexpr u32 STORE_PHONE_CODE_CHARS = 18;

// ---- information box ------------------------------------------------------------------------------
// A modal box explaining the offer. Create parameter: the offer text (const char16_t *).
int StorePhoneInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_PHONE_INFO_CHILD_PICTURES = 0,  // 0 to 5
    STORE_PHONE_INFO_CHILD_TEXT = 7,      // 7 to 12
    STORE_PHONE_INFO_CHILD_CLOSE = 14,
};

// ---- the payment provider's pages -----------------------------------------------------------------
// Three tables of 24 addresses, one a link of the panel; each address is a setting
// (StorePhoneLinkSetting) read when its link is clicked, opened only as an absolute http(s) address.
constexpr unsigned STORE_PHONE_LINK_TABLES = 3;
constexpr unsigned STORE_PHONE_LINK_ENTRIES = 24;
constexpr unsigned STORE_PHONE_SETTING_CHARS = 64;
// The setting's name and its default address.
void StorePhoneLinkSetting(unsigned table, unsigned entry, char16_t name[STORE_PHONE_SETTING_CHARS],
                           char16_t defaultValue[STORE_PHONE_SETTING_CHARS]);
// The entry of a store item for an option and country, -1 for a product without a page there.
int StorePhoneLinkEntry(u32 item, u32 option, u32 country);

// ---- tests ----------------------------------------------------------------------------------------
struct StorePhonePageForTest {
    u32 currentItem;
    u32 chosenOption;
    MathSpring2d springs[4];  // tile 0, panel 2, tile 1, panel 3; top-left corners, y down the screen
};
bool StorePhonePageGetForTest(FrameId page, StorePhonePageForTest *out);
// The panel's country (STORE_PHONE_COUNTRY_*) and offer text.
bool StorePhonePanelGetForTest(FrameId panel, u32 *country, const char16_t **offerText);
