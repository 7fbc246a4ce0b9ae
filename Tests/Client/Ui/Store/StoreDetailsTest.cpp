// The details page on the UI test host with the real cart: availability 0 and 1 with and without a
// cart line, the phone button that never shows, offer prices and the half price of product 63,
// the add button's fly record and cart line, the skill pop-up that closes into its button, the
// description's links, and the language follow-up.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"

namespace StoreDetailsTest {

void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// A catalogue answer naming the shop codes at answer positions 0, 1, ... with their list prices
// in one currency.
std::vector<u8> Catalogue(u32 currency, const std::vector<std::pair<u32, float>> &prices) {
    std::vector<u8> a(VC_STORE_CATALOGUE_BYTES, 0);
    StoreU32Le(a.data() + 4, currency);
    StoreU32Le(a.data() + 12, u32(prices.size()));
    for (u32 i = 0; i < prices.size(); ++i) {
        StoreU32Le(a.data() + 16 + 4 * i, prices[i].first);
        u32 bits;
        memcpy(&bits, &prices[i].second, 4);
        StoreU32Le(a.data() + 528 + 4 * (currency * 128 + i), bits);
    }
    return a;
}

class StoreDetails : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // The pop-up's close button reads the Escape preference.
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        StoreShopCartInit();
        m_parent = Make(0, 0, 1);
        FrameRegisterMsg(m_parent, UI_MSG_OPEN_URL);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId != m_parent)
                return 0;
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *notify = static_cast<const FrameMsgNotify *>(data);
                if (notify->notifyId == STORE_DETAILS_NOTIFY_FLY && notify->notifyData)
                    m_flies.push_back(*static_cast<const StoreDetailsFly *>(notify->notifyData));
            } else if (hdr->msgId == UI_MSG_OPEN_URL) {
                m_urls.push_back(static_cast<const UiUrlMsg *>(data)->url);
            }
            return 0;
        };
        m_page = FrameCreate(m_parent, 0, 1, StoreDetailsProc, nullptr, nullptr);
        const Coord2f pos = {0, 0}, size = {700, 600};
        FrameSetRect(m_page, &pos, &size);
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        FrameTestReact() = nullptr;
        StoreShopCartGet()->lines.Free();
        StoreFileReleaseAll();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        FrameTestHost::TearDown();
    }
    void Show(u32 item) { FrameSendMsg(m_page, STORE_DETAILS_MSG_SHOW, Word(item), nullptr); }
    FrameId Child(u32 code) const { return FrameGetChild(m_page, code); }
    bool Shown(u32 code) const { return FrameIsShown(Child(code)); }
    bool Enabled(u32 code) const { return FrameIsEnabled(Child(code)); }
    std::u16string PriceText() const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(Child(STORE_DETAILS_CHILD_PRICE), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string Expected(const StorePrice &price) { return StorePriceText(&price); }
    // A product the rule table has no row for: the account can never add it.
    static u32 WithoutRule() {
        for (u32 i = 0; i < STORE_ITEMS; ++i)
            if (!ConstStoreFindRule(i))
                return i;
        return STORE_ITEMS;
    }

    FrameId m_parent = 0;
    FrameId m_page = 0;
    std::vector<StoreDetailsFly> m_flies;
    std::vector<std::string> m_urls;
};

TEST_F(StoreDetails, AvailabilityDecidesPriceButtonsAndNoticeAndThePhoneButtonNeverShows) {
    const u32 never = WithoutRule();
    ASSERT_LT(never, STORE_ITEMS);
    struct Case {
        u32 item;
        bool inCart;
        u32 availability;
        bool price, add, notice;
    };
    const Case cases[] = {
        {61, false, STORE_AVAIL_YES, true, true, false},
        {never, false, STORE_AVAIL_NO, false, false, true},
        // Bought once: with its line in the cart it cannot be added again, yet shows no notice.
        {27, true, STORE_AVAIL_NO, false, false, false},
    };
    for (const Case &c : cases) {
        if (c.inCart)
            StoreShopCartAdd(c.item);
        Show(c.item);
        SCOPED_TRACE(c.item);
        EXPECT_EQ(StoreShopCartAvailability(c.item), c.availability);
        EXPECT_EQ(StoreDetailsGetShownItem(m_page), i32(c.item));
        EXPECT_EQ(Shown(STORE_DETAILS_CHILD_PRICE), c.price);
        EXPECT_EQ(Enabled(STORE_DETAILS_CHILD_ADD), c.add);
        EXPECT_EQ(Enabled(STORE_DETAILS_CHILD_PHONE), c.add);
        EXPECT_EQ(Shown(STORE_DETAILS_CHILD_NOTICE), c.notice);
        if (c.notice) {
            TArray<char16_t> coded;
            CtlTextGetCodedText(Child(STORE_DETAILS_CHILD_NOTICE), &coded);
            EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(54242)));
        }
    }
    for (u32 i = 0; i < STORE_ITEMS; ++i) {
        Show(i);
        EXPECT_FALSE(Shown(STORE_DETAILS_CHILD_PHONE)) << i;
    }
}

TEST_F(StoreDetails, OfferPricesAndTheHalfPriceOfProduct63) {
    // Product 63 is shop code 40, product 17 code 21; both are on offer with 0x10.
    StoreShopCartSetCatalogue(Catalogue(1, {{40, 9.99f}, {21, 4.99f}}).data());
    StoreShopCart *cart = StoreShopCartGet();
    auto price = [](float value, float regular) {
        StorePrice p = {};
        p.price[1] = value;
        p.currency = 1;
        p.regular = regular;
        return p;
    };
    cart->offerFlags = 0;
    Show(63);
    EXPECT_EQ(PriceText(), Expected(price(9.99f, 0)));
    cart->offerFlags = 0x10;
    Show(63);
    EXPECT_EQ(PriceText(), Expected(price(9.99f * 0.5f, 9.99f)));
    // Any other product on offer shows its regular price beside its own.
    Show(17);
    EXPECT_EQ(PriceText(), Expected(price(4.99f, 9.99f)));
    EXPECT_FALSE(Shown(STORE_DETAILS_CHILD_CART_ICON));
    EXPECT_FALSE(Shown(STORE_DETAILS_CHILD_CART_ICON_FILLED));
}

TEST_F(StoreDetails, TheAddButtonFliesThePictureAndPutsALineInTheCart) {
    Show(61);
    FrameSendMsg(Child(STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(m_flies.size(), 1u);
    EXPECT_EQ(m_flies[0].artFile, ConstStoreGet(61)->file1);
    EXPECT_EQ(m_flies[0].frame, m_page);
    Rect2f description = {};
    FrameGetScreenRect(Child(STORE_DETAILS_CHILD_DESCRIPTION), &description);
    EXPECT_FLOAT_EQ(m_flies[0].size.x, description.x1 - description.x0);
    EXPECT_EQ(StoreShopCartGetCount(61), 1);
    // A product that cannot be added stays out of the cart.
    Show(WithoutRule());
    FrameNotify(Child(STORE_DETAILS_CHILD_ADD), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(StoreShopCartFind(WithoutRule()), -1);
    EXPECT_EQ(m_flies.size(), 1u);
}

TEST_F(StoreDetails, ASkillPackShowsItsListButtonAndThePopUpClosesIntoIt) {
    Show(52);
    const FrameId button = Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), skills = Child(STORE_DETAILS_CHILD_SKILLS);
    EXPECT_TRUE(FrameIsShown(button));
    EXPECT_TRUE(Shown(STORE_DETAILS_CHILD_IMAGE));
    EXPECT_FALSE(FrameIsShown(skills));
    FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(skills));
    int checked = 0;
    FrameSendMsg(button, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_TRUE(checked);
    // Closing the pop-up hides it and unchecks the button; the page keeps it.
    EXPECT_EQ(FrameClose(skills), 0);
    EXPECT_TRUE(FrameIsValid(skills));
    EXPECT_FALSE(FrameIsShown(skills));
    FrameSendMsg(button, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_FALSE(checked);
    // Another kind hides both.
    Show(61);
    EXPECT_FALSE(FrameIsShown(button));
    EXPECT_FALSE(Shown(STORE_DETAILS_CHILD_IMAGE));
}

TEST_F(StoreDetails, DescriptionLinksOpenTheProductsAddresses) {
    UrlSetLanguage(0);
    char expected[3][256];
    UrlGetDefault(48, sizeof(expected[0]), expected[0]);
    UrlGetDefault(41, sizeof(expected[1]), expected[1]);
    UrlGetDefault(46, sizeof(expected[2]), expected[2]);
    Show(58);
    for (u32 link : {1u, 2u, 3u})
        FrameNotify(Child(STORE_DETAILS_CHILD_DESCRIPTION), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, Word(link), nullptr);
    EXPECT_EQ(m_urls, (std::vector<std::string>{expected[0], expected[1], expected[2]}));
    // A link the product has no address for, or a number no link has, opens nothing.
    m_urls.clear();
    Show(0);
    FrameNotify(Child(STORE_DETAILS_CHILD_DESCRIPTION), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, Word(2), nullptr);
    FrameNotify(Child(STORE_DETAILS_CHILD_DESCRIPTION), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, Word(9), nullptr);
    EXPECT_TRUE(m_urls.empty());
}

TEST_F(StoreDetails, ALanguageChangeShowsTheSameProductInTheNewVariant) {
    VcAuthAccount()->territory = 2;
    TextSetLanguage(LANGUAGE_ENGLISH);
    ASSERT_EQ(StoreGetVariant(), 2u);
    // Products 0-5 are the language variants 1-6 of one product; product 6 is for every language.
    Show(1);
    FrameSendMsg(m_page, STORE_MSG_VARIANTS_RESOLVED, nullptr, nullptr);
    EXPECT_EQ(StoreDetailsGetShownItem(m_page), 1);
    TextSetLanguage(LANGUAGE_FRENCH);
    FrameSendMsg(m_page, STORE_MSG_VARIANTS_RESOLVED, nullptr, nullptr);
    EXPECT_EQ(StoreDetailsGetShownItem(m_page), 2);
    Show(6);
    FrameSendMsg(m_page, STORE_MSG_VARIANTS_RESOLVED, nullptr, nullptr);
    EXPECT_EQ(StoreDetailsGetShownItem(m_page), 6);
    // The cart's replacement of a line's product follows the shown product.
    StoreCartReplaceMsg replace = {6, 7};
    FrameSendMsg(m_page, STORE_MSG_CART_LINE_REPLACED, &replace, nullptr);
    EXPECT_EQ(StoreDetailsGetShownItem(m_page), 7);
}

}  // namespace StoreDetailsTest
