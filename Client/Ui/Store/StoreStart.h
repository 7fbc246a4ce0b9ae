// The pages that show what the store sells: the start page with its offer banner and a category
// card a store page, the product list page (the body of both store pages: the product list and two
// product panels taking turns, and the picture flying into the cart), and the promotion page.
#pragma once

#include <span>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

// ---- start page -----------------------------------------------------------------------------------
// A banner click picks the offer's product by the cart's offer flags, goes to its store page and
// selects it; a card's header goes to the card's store page.
int StoreStartPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_START_CHILD_BANNER = 0,
    STORE_START_CHILD_DECOR = 1,
    STORE_START_CHILD_CARDS = 2,  // a view whose page is a frame list of the cards 0 and 1
    STORE_START_CHILD_TITLE = 4,
};
// The banner's kind and the product its click selects (-1: none) for the cart's offer flags.
u32 StoreStartBannerKind();
i32 StoreStartBannerProduct();
constexpr u32 STORE_START_BANNER_NONE = 12;
// The band under the title; its text child 0 stays hidden.
int StoreStartDecorProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A store page's card: its header and its row of product tiles (StoreStartFillList). Create
// parameter: the store page.
int StoreCategoryCardProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_CARD_CHILD_HEADER = 0,
    STORE_CARD_CHILD_LIST = 1,
};
// The card's header: the page's title and a link; a click goes to the store page. Create
// parameter: the store page.
int StoreCategoryHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_CARD_HEADER_CHILD_LINK = 0,
    STORE_CARD_HEADER_CHILD_TITLE = 1,
};

// ---- product list page ----------------------------------------------------------------------------
// Follows STORE_MSG_STATE_CHANGED and STORE_MSG_SELECT. STORE_PAGE_MSG_FILL (Store.h) resets it to
// no store page and broadcasts STORE_MSG_LIST_RESET. It asks the store frame for the cart button's
// rect with notification STORE_PRODUCTS_NOTIFY_CART_RECT (data: Rect2f * in its coordinates).
int StoreProductListPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PRODUCTS_NOTIFY_CART_RECT = 6;
enum : u32 {
    STORE_PRODUCTS_CHILD_LIST = 0,
    STORE_PRODUCTS_CHILD_PANEL1 = 1,
    STORE_PRODUCTS_CHILD_PANEL2 = 2,
    STORE_PRODUCTS_CHILD_FLY = 3,
};
constexpr u32 STORE_PRODUCTS_NO_PAGE = 2;
// The products searched, in order, for the first one listed for sale when a store page opens.
std::span<const u32> StoreProductListFeatured(u32 page);
// Where the list and the panels rest: the list at x = slide * 330 - 340, y = 66, 290 wide; a
// panel at x = (1 - slide) * page width + 315, 25 below the page's top.
constexpr float STORE_PRODUCTS_LIST_WIDTH = 290;
constexpr float STORE_PRODUCTS_LIST_Y = 66;
constexpr float STORE_PRODUCTS_PANEL_X = 315;
constexpr float STORE_PRODUCTS_PANEL_TOP = 25;

struct StoreProductListPageForTest {
    u32 frontPanel;
    i32 listPage;
    i32 shownItem;
    MathSpring slide1, slide2, listSlide;
};
bool StoreProductListPageGetForTest(FrameId page, StoreProductListPageForTest *out);

// ---- promotion page -------------------------------------------------------------------------------
// A release over label 5 notifies the store frame STORE_PROMO_NOTIFY_LEAVE.
int StorePromoPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PROMO_NOTIFY_LEAVE = 6;
enum : u32 {
    STORE_PROMO_CHILD_IMAGE = 0,
    STORE_PROMO_CHILD_ICONS = 1,   // 1 to 4
    STORE_PROMO_CHILD_LABELS = 5,  // 5 to 16; 5 is the link
    STORE_PROMO_LABELS = 12,
};
// The text of a label (5 to 16) for the cart's currency.
u32 StorePromoLabelText(u32 label, u32 currency);
