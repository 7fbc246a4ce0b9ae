// The store's browsing pieces: the product details page with its skill-unlock list, the scrolling
// product list of a store page with its header, the product tile, the offer banner with its text
// tab, and the start page's two product lists.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- details page -------------------------------------------------------------------------------
// One product: its description with its pictures, price, availability notice, the add button and,
// for skill-unlock packs, the item image and the pop-up list of the skills the pack unlocks.
// STORE_DETAILS_MSG_SHOW (data: the store item index) shows a product. When the add button puts
// the product in the cart the page notifies its parent STORE_DETAILS_NOTIFY_FLY (data: const
// StoreDetailsFly *) so that the parent can fly the picture into the cart.
int StoreDetailsProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_DETAILS_MSG_SHOW = 70;
constexpr u32 STORE_DETAILS_NOTIFY_FLY = 6;
struct StoreDetailsFly {
    u32 artFile;    // the product's first file id
    FrameId frame;  // the frame pos is in: the details page
    Coord2f pos;    // the description's lower-left corner
    Coord2f size;   // the description's size
};
enum : u32 {
    STORE_DETAILS_CHILD_ADD = 0,
    STORE_DETAILS_CHILD_PHONE = 1,
    STORE_DETAILS_CHILD_IMAGE = 2,
    STORE_DETAILS_CHILD_NOTICE = 3,
    STORE_DETAILS_CHILD_PRICE = 4,
    STORE_DETAILS_CHILD_CART_ICON = 5,
    STORE_DETAILS_CHILD_CART_ICON_FILLED = 6,
    STORE_DETAILS_CHILD_DESCRIPTION = 7,
    STORE_DETAILS_CHILD_SKILLS_BUTTON = 8,
    STORE_DETAILS_CHILD_SKILLS = 9,
};
// The store item a details page shows, -1 for none.
i32 StoreDetailsGetShownItem(FrameId page);

// ---- skill-unlock list --------------------------------------------------------------------------
// The skills a pack unlocks, one group a profession, two skills a row, each group sorted by name
// once all its names are decoded. STORE_SKILL_LIST_MSG_FILL (data: the store item index; result:
// StoreSkillCounts *) fills the list for a product.
int StoreSkillListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_SKILL_LIST_MSG_FILL = 70;
struct StoreSkillCounts {
    u32 basic;    // skills of the basic chapter
    u32 further;  // the others
};
constexpr unsigned STORE_SKILL_CHAPTERS = 6;
constexpr unsigned STORE_SKILL_PROFESSIONS = 11;
constexpr unsigned STORE_SKILL_NAME_UNITS = 128;
struct StoreSkillEntry {
    u32 chapter;
    u32 profession;
    char16_t name[STORE_SKILL_NAME_UNITS];  // empty until decoded
    u32 skillId;                            // 0 in the empty second entry of a row
};
enum : u32 {
    STORE_SKILL_LIST_CHILD_VIEW = 0,
    STORE_SKILL_LIST_CHILD_TITLE = 1,
};
// A group's header. Create parameter: the profession.
int StoreSkillHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A row of two skills. STORE_SKILL_ROW_MSG_SET (data: const StoreSkillEntry[2]) sets them.
int StoreSkillRowProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_SKILL_ROW_MSG_SET = 70;
// Tests: the skill ids a row shows (0 for an empty cell).
void StoreSkillRowGetSkillsForTest(FrameId row, u32 out[2]);

// ---- product list -------------------------------------------------------------------------------
// The scrolling product list of the store pages with its animated header. It follows
// STORE_MSG_STATE_CHANGED (the store page) and STORE_MSG_SELECT (the selected product), and
// slides out and back in when the page changes.
int StoreProductListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_PRODUCT_LIST_CHILD_VIEW = 0,
};
// The list's header: STORE_PRODUCT_LIST_HEADER_MSG_SET (data: the store page, 2 fades it out).
int StoreProductListHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PRODUCT_LIST_HEADER_MSG_SET = 70;
// The sort key of a product in the lists (smaller first).
u32 StoreProductSortKey(u32 index);
// The frame-list sort of tiles: non-zero when tile a sorts after tile b.
int StoreProductOrder(FrameId a, FrameId b);

// The picture and name of one product. Create parameter: the store item index. With frame style
// STORE_TILE_STYLE_COMPACT the picture stands above the name, without marker or selection mark;
// STORE_TILE_STYLE_WIDE widens that picture. A click opens the product's store page and selects it.
int StoreProductTileProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_TILE_STYLE_COMPACT = 0x2000,
    STORE_TILE_STYLE_WIDE = 0x4000,
};
enum : u32 {
    STORE_TILE_MSG_GET_ITEM = 70,  // result: u32 *
    STORE_TILE_MSG_SELECT = 71,    // data: the selected store item index
};
enum : u32 {
    STORE_TILE_CHILD_PICTURE = 0,
    STORE_TILE_CHILD_NAME = 1,
    STORE_TILE_CHILD_SELECTION = 2,
    STORE_TILE_CHILD_MARKER = 3,
};
// The part of the product's 256 x 256 picture a tile shows, in texels.
Coord2f StoreTilePictureArea(u32 index);

// ---- offer banner -------------------------------------------------------------------------------
// The start page's banner. Create parameter: the offer kind (0 builds nothing). A click notifies
// the parent STORE_BANNER_NOTIFY_CLICK with the kind.
int StoreOfferBannerProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_OFFER_KINDS = 22;
constexpr u32 STORE_BANNER_NOTIFY_CLICK = 6;
enum : u32 {
    STORE_BANNER_CHILD_PICTURE = 0,
    STORE_BANNER_CHILD_TAB = 1,
    STORE_BANNER_CHILD_FILL_LEFT = 2,
    STORE_BANNER_CHILD_FILL_RIGHT = 3,
    STORE_BANNER_CHILD_TITLE = 4,
    STORE_BANNER_CHILD_TEXT = 5,
};
// Where the banner of a kind puts its text, title and tab (lower-left corners), from the screen
// width s, the picture's size w x h, the text line height, the text's and title's measured
// heights and the tab's measured width. False for kind 0, which places nothing.
struct StoreBannerPlaces {
    float textWidth;
    Coord2f text;
    Coord2f title;
    Coord2f tab;
};
bool StoreBannerLayout(u32 kind, float s, float w, float h, float line, float textHeight, float titleHeight,
                       float tabWidth, StoreBannerPlaces *out);

// A tab-like text button (text 80950); it notifies its parent as a button when clicked.
int StoreTextTabProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- start page lists ---------------------------------------------------------------------------
// Fills the frame list that is child 1 of owner with the tiles of start page list 0 or 1 (any
// other is fatal): the products listed for sale in the current language variant.
void StoreStartFillList(FrameId owner, u32 list);
constexpr u32 STORE_START_LISTS = 2;
