// The start page, the product list page and the promotion page in the live store: the banner's
// kind and product by the offer flags, the banner and card clicks, the product panels taking
// turns, the list kept out of view, the reset, the picture flying into the cart button, and the
// promotion labels by currency with the link back into the store.
#include <gtest/gtest.h>

#include <algorithm>

#include "Client/Const/Const.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreStart.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"

namespace StoreStartTest {

using storetest::Catalogue;
using storetest::TakeRequests;
using storetest::Value;

// The start page's fixed list and the featured slots without an offer flag.
const u32 kStartList[] = {67, 63, 64, 0, 1, 2, 3, 4, 5, 31, 32, 33, 34, 35, 36, 65, 7, 8, 9, 10, 11, 12, 66, 14,
                          16, 17, 18};
const u32 kFeaturedWithoutOffers[] = {61, 58, 49, 87, 89, 19};

class StoreStart : public storetest::StoreHost {
protected:
    // The store open on its start page with these offer flags and shop currency, its catalogue
    // naming shop codes 1 to items (codes 1-3: one of products 0-5, one of 7-12, and 19).
    void OpenWith(u32 offers, u32 currency = 1, u32 promo = 0, u32 items = 3) {
        Open(7, offers, promo);
        Answer(VC_MSG_STORE_VALUE, Value(0, 4));
        Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, currency, 0, items));
        TakeRequests();
    }
    // A frame subscribed to the store's page and selection broadcasts, heard in their order.
    FrameId Listener() {
        const FrameId frame = Make(0, 0, 50);
        for (u32 msgId : {STORE_MSG_GO_TO_PAGE, STORE_MSG_SELECT, STORE_MSG_LIST_RESET})
            FrameRegisterMsg(frame, msgId);
        m_heard.clear();
        FrameTestReact() = [this, frame](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            if (hdr->frameId != frame)
                return 0;
            const std::string value = data ? std::to_string(*static_cast<const u32 *>(data)) : "";
            if (hdr->msgId == STORE_MSG_GO_TO_PAGE)
                m_heard.push_back("page " + value);
            else if (hdr->msgId == STORE_MSG_SELECT)
                m_heard.push_back("select " + value);
            else if (hdr->msgId == STORE_MSG_LIST_RESET)
                m_heard.push_back("reset");
            return 0;
        };
        return frame;
    }
    std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(m_heard);
        return out;
    }
    // Without the store's forms the pages have no size of their own.
    void SizeProducts() {
        const Coord2f pos = {0, 0}, size = {1000, 700};
        FrameSetRect(Products(), &pos, &size);
    }
    FrameId Products() const { return Child(STORE_CHILD_PRODUCTS); }
    StoreProductListPageForTest ProductsState() const {
        StoreProductListPageForTest s = {};
        EXPECT_TRUE(StoreProductListPageGetForTest(Products(), &s));
        return s;
    }
    i32 ShownIn(u32 panel) const {
        return StoreDetailsGetShownItem(CtlViewGetPageFrame(FrameGetChild(Products(), panel)));
    }
    void Settle() {
        for (int i = 0; i < 40; ++i)
            Tick(50);
    }

    std::vector<std::string> m_heard;
};

TEST(StoreStartTables, TheBannersKindAndProductFollowTheOfferFlagsEachInItsOwnOrder) {
    struct Case {
        u32 offers;
        u32 kind;
        i32 product;
    };
    const Case cases[] = {
        {0, 12, -1},           {0x4, 1, -1},         {0x8, 4, 61},          {0x20, 7, 73},
        {0x40, 8, 76},         {0x40000, 20, 95},    {0x100, 10, 17},       {0x80, 9, 79},
        {0x80000, 21, 98},     {0x200, 11, 83},      {0x400, 12, 87},       {0x4000, 16, -1},
        {0x8000, 17, -1},      {0x10000, 18, -1},    {0x20000, 19, 92},     {0x2000, 12, -1},
        // The kinds look at 0x8 before 0x20, the products at 0x20 before 0x8.
        {0x28, 4, 73},         {0x4 | 0x20000, 1, 92}, {0x100 | 0x40000, 20, 95},
    };
    StoreShopCartInit();
    for (const Case &c : cases) {
        StoreShopCartGet()->offerFlags = c.offers;
        EXPECT_EQ(StoreStartBannerKind(), c.kind) << std::hex << c.offers;
        EXPECT_EQ(StoreStartBannerProduct(), c.product) << std::hex << c.offers;
    }
    StoreShopCartGet()->lines.Free();
}

TEST(StoreStartTables, PromotionLabelsFollowTheCurrency) {
    EXPECT_EQ(StorePromoLabelText(7, 2), 75241u);
    EXPECT_EQ(StorePromoLabelText(13, 2), 63732u);
    const u32 label7[] = {75240, 75240, 75241, 75242}, label13[] = {63731, 63731, 63732, 63733};
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_EQ(StorePromoLabelText(7, c), label7[c]);
        EXPECT_EQ(StorePromoLabelText(13, c), label13[c]);
        EXPECT_EQ(StorePromoLabelText(5, c), 63737u);
        EXPECT_EQ(StorePromoLabelText(16, c), 63735u);
    }
    // A currency the store does not know shows the first column.
    EXPECT_EQ(StorePromoLabelText(7, 9), 75240u);
    EXPECT_EQ(StoreProductListFeatured(0).size(), 25u);
    EXPECT_EQ(StoreProductListFeatured(1).size(), 41u);
    EXPECT_EQ(StoreProductListFeatured(1).back(), 19u);
    EXPECT_TRUE(StoreProductListFeatured(2).empty());
}

TEST_F(StoreStart, ABannerWithoutAProductDoesNothingAndOneWithItGoesToItsPageThenSelectsIt) {
    // Nothing listed: the product list page picks no featured product of its own.
    OpenWith(0, 1, 0, 0);
    const FrameId start = Child(STORE_CHILD_START);
    ASSERT_NE(start, 0u);
    const FrameId banner = FrameGetChild(start, STORE_START_CHILD_BANNER);
    ASSERT_NE(banner, 0u);
    Listener();
    FrameNotify(banner, STORE_BANNER_NOTIFY_CLICK, reinterpret_cast<void *>(uintptr_t(12)), nullptr);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(State().state, STORE_STATE_START);
    FrameDestroy(m_store);
    TakeNotes();

    OpenWith(0x8, 1, 0, 0);
    Listener();
    FrameNotify(FrameGetChild(Child(STORE_CHILD_START), STORE_START_CHILD_BANNER), STORE_BANNER_NOTIFY_CLICK,
                reinterpret_cast<void *>(uintptr_t(4)), nullptr);
    const u32 page = ConstStoreGet(61)->category;
    // The product list page passes the selection on once.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"page " + std::to_string(page), "select 61", "select 61"}));
    EXPECT_EQ(State().state, STORE_STATE_STORE_START + page);
    // The product list page shows it in its front panel.
    EXPECT_EQ(ProductsState().shownItem, 61);
    EXPECT_EQ(ShownIn(ProductsState().frontPanel), 61);
}

TEST_F(StoreStart, ACardsHeaderGoesToItsStorePage) {
    OpenWith(0);
    const FrameId cards = CtlViewGetPageFrame(FrameGetChild(Child(STORE_CHILD_START), STORE_START_CHILD_CARDS));
    for (u32 page : {1u, 0u}) {
        SCOPED_TRACE(page);
        const FrameId card = FrameGetChild(cards, page);
        ASSERT_NE(card, 0u);
        const FrameId header = FrameGetChild(card, STORE_CARD_CHILD_HEADER);
        FrameNotify(FrameGetChild(header, STORE_CARD_HEADER_CHILD_LINK), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr,
                    nullptr);
        EXPECT_EQ(State().state, STORE_STATE_STORE_START + page);
        // The card's row: the products of its list that the catalogue lists, in the list's order.
        const FrameId row = FrameGetChild(card, STORE_CARD_CHILD_LIST);
        std::vector<u32> tiles, listed;
        for (u32 item = 0; item < STORE_ITEMS; ++item)
            if (CtlFrameListGetItemFrameId(row, item))
                tiles.push_back(item);
        const std::vector<u32> list = page ? std::vector<u32>(std::begin(kFeaturedWithoutOffers),
                                                              std::end(kFeaturedWithoutOffers))
                                           : std::vector<u32>(std::begin(kStartList), std::end(kStartList));
        for (u32 item : list)
            if (StoreShopCartIsListed(item))
                listed.push_back(item);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(tiles, listed);
        EXPECT_FALSE(tiles.empty());
        Notify(STORE_CHILD_LOGO, STORE_LOGO_NOTIFY_CLICK);
        ASSERT_EQ(State().state, STORE_STATE_START);
    }
}

TEST_F(StoreStart, AStorePageShowsItsFirstListedFeaturedProductAndSlidesItsListIn) {
    OpenWith(0);
    u32 page = 1;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    SizeProducts();
    // Codes 1-3 list nothing of page 1's featured list but product 19, its last.
    ASSERT_TRUE(StoreShopCartIsListed(19));
    const StoreProductListPageForTest s = ProductsState();
    EXPECT_EQ(s.shownItem, 19);
    EXPECT_EQ(ShownIn(s.frontPanel), 19);
    EXPECT_EQ(s.listSlide.target, 1.0f);
    Settle();
    Coord2f pos;
    FrameGetRect(FrameGetChild(Products(), STORE_PRODUCTS_CHILD_LIST), &pos, nullptr, nullptr, nullptr);
    EXPECT_NEAR(pos.x, 330.0f - 340.0f, 0.5);
}

TEST_F(StoreStart, SelectingSwapsTheProductPanelsOnlyForAnotherProduct) {
    OpenWith(0, 1, 0, 0);
    u32 page = 1;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    ASSERT_NE(Products(), 0u);
    SizeProducts();
    // Nothing is listed for sale: nothing shown, the list out of view.
    StoreProductListPageForTest s = ProductsState();
    EXPECT_EQ(s.listPage, 1);
    EXPECT_EQ(s.shownItem, -1);
    EXPECT_EQ(s.frontPanel, u32(STORE_PRODUCTS_CHILD_PANEL2));
    Settle();
    Coord2f pos, size;
    FrameGetRect(FrameGetChild(Products(), STORE_PRODUCTS_CHILD_LIST), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, -340.0f);
    EXPECT_EQ(pos.y, STORE_PRODUCTS_LIST_Y);
    EXPECT_EQ(size.x, STORE_PRODUCTS_LIST_WIDTH);

    struct Step {
        u32 item;
        u32 front;
    };
    const Step steps[] = {{61, STORE_PRODUCTS_CHILD_PANEL1}, {61, STORE_PRODUCTS_CHILD_PANEL1},
                          {19, STORE_PRODUCTS_CHILD_PANEL2}, {61, STORE_PRODUCTS_CHILD_PANEL1}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.item);
        u32 item = step.item;
        FrameBroadcastMsg(STORE_MSG_SELECT, &item, nullptr);
        s = ProductsState();
        EXPECT_EQ(s.shownItem, i32(step.item));
        EXPECT_EQ(s.frontPanel, step.front);
        EXPECT_EQ(ShownIn(step.front), i32(step.item));
        const u32 back = step.front == STORE_PRODUCTS_CHILD_PANEL1 ? STORE_PRODUCTS_CHILD_PANEL2
                                                                   : STORE_PRODUCTS_CHILD_PANEL1;
        EXPECT_EQ((step.front == STORE_PRODUCTS_CHILD_PANEL1 ? s.slide1 : s.slide2).target, 1.0f);
        EXPECT_EQ((step.front == STORE_PRODUCTS_CHILD_PANEL1 ? s.slide2 : s.slide1).target, 0.0f);
        Settle();
        EXPECT_EQ(FrameGetOpacity(FrameGetChild(Products(), step.front)), 1.0f);
        EXPECT_EQ(FrameGetOpacity(FrameGetChild(Products(), back)), 0.0f);
        // The front panel rests at x 315, 25 below the page's top; the other waits a page further.
        Coord2f page, front, other, frontSize;
        FrameGetRect(Products(), nullptr, &page, nullptr, nullptr);
        FrameGetRect(FrameGetChild(Products(), step.front), &front, &frontSize, nullptr, nullptr);
        FrameGetRect(FrameGetChild(Products(), back), &other, nullptr, nullptr, nullptr);
        EXPECT_NEAR(front.x, STORE_PRODUCTS_PANEL_X, 0.5);
        EXPECT_NEAR(front.y + frontSize.y, page.y - STORE_PRODUCTS_PANEL_TOP, 0.5);
        EXPECT_NEAR(other.x, STORE_PRODUCTS_PANEL_X + page.x, 0.5);
    }
    // A value that names no product changes nothing.
    u32 none = 100;
    FrameBroadcastMsg(STORE_MSG_SELECT, &none, nullptr);
    EXPECT_EQ(ProductsState().shownItem, 61);
}

TEST_F(StoreStart, AfterAPurchaseTheProductListPageResetsAndClosesTheCartList) {
    OpenWith(0);
    u32 page = 0;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    Listener();
    FrameSendMsg(Products(), STORE_PAGE_MSG_FILL, nullptr, nullptr);
    EXPECT_EQ(ProductsState().listPage, i32(STORE_PRODUCTS_NO_PAGE));
    EXPECT_EQ(ProductsState().listSlide.target, 0.0f);
    EXPECT_EQ(Heard(), std::vector<std::string>{"reset"});
    // A store page entered again switches to it.
    page = 1;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    EXPECT_EQ(ProductsState().listPage, 1);
}

TEST_F(StoreStart, AnAddedProductsPictureFliesFromThePanelIntoTheCartButton) {
    OpenWith(0);
    u32 page = 0;
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    u32 item = 61;
    FrameBroadcastMsg(STORE_MSG_SELECT, &item, nullptr);
    SizeProducts();
    Settle();
    const FrameId details = CtlViewGetPageFrame(FrameGetChild(Products(), ProductsState().frontPanel));
    const StoreDetailsFly fly = {ConstStoreGet(61)->file1, details, {10, 20}, {300, 200}};
    FrameNotify(details, STORE_DETAILS_NOTIFY_FLY, const_cast<StoreDetailsFly *>(&fly), nullptr);
    const FrameId flying = FrameGetChild(Products(), STORE_PRODUCTS_CHILD_FLY);
    ASSERT_NE(flying, 0u);

    // It ends on the cart button's size, at the middle of its top edge, then goes.
    Rect2f cart;
    FrameGetScreenRect(FrameGetChild(Child(STORE_CHILD_NAV_BAR), STORE_NAV_CHILD_CART), &cart);
    Rect2f last = {};
    for (int i = 0; i < 40 && FrameIsValid(flying) && !FrameIsDestroying(flying); ++i) {
        FrameGetScreenRect(flying, &last);
        Tick(50);
    }
    const float cartWidth = cart.x1 - cart.x0, cartHeight = cart.y1 - cart.y0;
    EXPECT_NEAR(last.x1 - last.x0, cartWidth, 0.03f * std::abs(300 - cartWidth) + 1);
    EXPECT_NEAR(last.y1 - last.y0, cartHeight, 0.03f * std::abs(200 - cartHeight) + 1);
    // The loop around the way leaves it half the start width to the right.
    EXPECT_NEAR(last.x0 - 300 / 2, (cart.x0 + cart.x1) / 2, 0.03f * 1024 + 1);
    EXPECT_NEAR(last.y0, cart.y1, 0.03f * 768 + 0.15f * 200);
    Settle();
    EXPECT_EQ(FrameGetChild(Products(), STORE_PRODUCTS_CHILD_FLY), 0u);
}

TEST_F(StoreStart, ThePromotionShowsTheCurrencysLabelsAndItsLinkLeadsBackIntoTheStore) {
    OpenWith(0, 2, 1);
    ASSERT_EQ(State().state, STORE_STATE_PROMO);
    const FrameId promo = Child(STORE_CHILD_PROMO);
    ASSERT_NE(promo, 0u);
    auto coded = [&](u32 label) {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(promo, label), &text);
        return std::u16string(text.Ptr());
    };
    EXPECT_EQ(coded(7), std::u16string(TextEncodeId(75241)));
    EXPECT_EQ(coded(13), std::u16string(TextEncodeId(63732)));
    EXPECT_EQ(coded(6), std::u16string(TextEncodeId(75236)));
    for (u32 code = 0; code <= 16; ++code)
        EXPECT_NE(FrameGetChild(promo, code), 0u) << code;

    // A release beside the link only clicks; one over it leaves the promotion.
    FrameMsgMouse release = {0, 0, 1, 1, 1, 0, 0};
    FrameForwardMsg(promo, FRAME_MSG_MOUSE_TRACK, &release, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_PROMO);
    FrameForwardMsg(FrameGetChild(promo, STORE_PROMO_CHILD_LABELS), FRAME_MSG_MOUSE_TRACK, &release, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_START);
}

}  // namespace StoreStartTest
