// The phone payment page in the live store: the query sent on entry, the panel that drops in with
// the answer, the tiles' choice, the code and the purchase, failed answers stepping back to box 31,
// the provider's pages by product slot and country, and the information box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "Base/Os/OsReg.h"
#include "Base/Os/OsSetting.h"
#include "Client/Ui/Store/StoreLimits.h"
#include "Client/Ui/Store/StorePhone.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"
#include "Tests/TestSupport.h"

namespace StorePhoneTest {

using storetest::Purchase;
using storetest::TakeRequests;

// Product 19 and shop code 3 name the same product in two numberings: the store is entered with
// 19, while the queries, the purchases and the page's currentItem carry 3.
constexpr u32 kItem = 19;      // shop code 3, product slot 1
constexpr u32 kItemCode = 3;

// Builds an offer answer of the full size the page accepts. The buffer starts as zeros, so a text
// shorter than its field is ended by the zeros after it. The texts must fit their fields, since
// nothing here checks their length.
std::vector<u8> PhoneAnswer(u32 error, u32 currency, const std::u16string &country, const std::u16string &kind0,
                            const std::u16string &kind1) {
    std::vector<u8> a(STORE_PHONE_ANSWER_BYTES, 0);
    StoreU32Le(a.data(), error);
    StoreU32Le(a.data() + STORE_PHONE_ANSWER_CURRENCY, currency);
    StoreU32Le(a.data() + 8, 6);
    // The offset counts bytes while i counts UTF-16 units, hence 2 * i: "GB" puts G at the offset
    // and B two bytes later, low byte first.
    auto put = [&](unsigned offset, const std::u16string &text) {
        for (size_t i = 0; i < text.size(); ++i)
            StoreU16Le(a.data() + offset + 2 * i, text[i]);
    };
    put(STORE_PHONE_ANSWER_COUNTRY, country);
    put(STORE_PHONE_ANSWER_TEXT_KIND0, kind0);
    put(STORE_PHONE_ANSWER_TEXT_KIND1, kind1);
    return a;
}

// Drives the page through the live store. EnterPage must come first, since it sets m_page, which
// the other helpers work on. AnswerOffer then plays the server for the query, while a purchase is
// answered through the host's Answer, because that answer belongs to the store and not to the
// page.
class StorePhone : public storetest::StoreHost {
protected:
    void SetUp() override {
        StoreHost::SetUp();
        // Settings and opened pages go to the test's own folder.
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        // Addresses the store opens are written to this file instead of reaching a browser, and
        // Opened reads them back.
        setenv("VY_URL_SINK", m_dir.File("opened.txt").c_str(), 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so it is removed here and later tests do not
        // write into this test's folder.
        unsetenv("VY_URL_SINK");
        StoreHost::TearDown();
    }
    // The store on its start page, then the product chosen for a phone payment; unless listed,
    // the catalogue names shop codes 1 and 2 only, none of the phone products.
    void EnterPage(u32 item = kItem, bool listed = false) {
        // The listing decides how the page starts. With 2 codes named, shop code 3 is unlisted and
        // the page queries at once; with the full list it shows its tiles and waits for a choice.
        OpenToStart(0, listed ? STORE_SHOP_ITEMS : 2);
        StoreShopCartSetPhoneItem(item);
        // A failed ASSERT leaves this helper but not the test that called it, so the calling test
        // runs on with m_page unset.
        ASSERT_EQ(State().state, STORE_STATE_PHONE);
        m_page = Child(STORE_CHILD_PHONE);
        ASSERT_NE(m_page, 0u);
    }
    // The page's subscription brings it the answer, which the store frame does not read.
    void AnswerOffer(const std::vector<u8> &answer) {
        // The event points into the caller's bytes and passes their real size, which lets a test
        // send a truncated answer.
        FrameMsgInputEvent event = {VC_MSG_STORE_22, nullptr, u32(answer.size()), answer.data()};
        FrameForwardMsg(m_page, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    FrameId PageChild(u32 code) const { return FrameGetChild(m_page, code); }
    FrameId PanelChild(u32 panel, u32 code) const { return FrameGetChild(PageChild(panel), code); }
    StorePhonePageForTest PageState() const {
        StorePhonePageForTest s = {};
        EXPECT_TRUE(StorePhonePageGetForTest(m_page, &s));
        return s;
    }
    // Runs 80 ticks of 50, 4000 in all, so that springs and fades come to rest before a position
    // or a removed frame is checked.
    void Settle() {
        for (int i = 0; i < 80; ++i)
            Tick(50);
    }
    // Sends one character message per UTF-16 unit, so the edit's own filter and length limit apply
    // as they do for real typing.
    static void Type(FrameId edit, const char16_t *text) {
        for (const char16_t *c = text; *c; ++c) {
            FrameMsgKey key = {*c, 0, 0};
            FrameForwardMsg(edit, FRAME_MSG_CHAR, &key, nullptr);
        }
    }
    static void Backspace(FrameId edit, unsigned times) {
        // The engine's key code, not the character code 8: deleting goes through key-down
        // messages, whereas typed text goes through character messages.
        constexpr u32 kBackspace = 18;
        for (unsigned i = 0; i < times; ++i) {
            FrameMsgKey key = {kBackspace, 0, 0};
            FrameForwardMsg(edit, FRAME_MSG_KEY_DOWN, &key, nullptr);
        }
    }
    // Stores a string under the product's registry key, where the link code looks it up. The key
    // is opened for writing and closed again before the next click reads the setting.
    void SetSetting(const char16_t *name, const char16_t *value) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(OsRegSetString(key, name, value));
        OsRegCloseKey(key);
    }
    // Returns the addresses opened since the last call and empties the file, so each check sees
    // just the clicks made after the one before it.
    std::string Opened() {
        const std::string opened = TestReadFile(m_dir.File("opened.txt"));
        TestWriteFile(m_dir.File("opened.txt"), "");
        return opened;
    }

    CTestDir m_dir;
    // Zero until EnterPage has found the page, and stale once a test destroys m_store; EnterPage
    // must then run again.
    FrameId m_page = 0;
};

TEST_F(StorePhone, AnUnlistedProductAsksForKindZeroAtOnceAndItsAnswerDropsPanelThreeIn) {
    EnterPage();
    // The request reads as shop code 3, then kind 0.
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"phone query 3 0"});
    EXPECT_FALSE(FrameIsShown(PageChild(STORE_PHONE_CHILD_TILE0)));
    EXPECT_FALSE(FrameIsShown(PageChild(STORE_PHONE_CHILD_TILE1)));
    // The page stays disabled, with its wait frame present, until the answer comes, so nothing can
    // be chosen while a query is under way.
    EXPECT_FALSE(FrameIsEnabled(m_page));
    EXPECT_NE(PageChild(STORE_PHONE_CHILD_WAIT), 0u);
    EXPECT_EQ(PageState().currentItem, kItemCode);
    // Options and kinds run crosswise: option 1 is the offer of kind 0, option 0 that of kind 1,
    // and 2 means that nothing is chosen yet.
    EXPECT_EQ(PageState().chosenOption, 1u);

    // Both texts travel in one answer, and the panel has to pick the one of the queried kind.
    // Different texts make a mix-up visible.
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"Text of kind 0", u"Kind 1"));
    EXPECT_EQ(PageChild(STORE_PHONE_CHILD_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_page));
    const FrameId panel3 = PageChild(STORE_PHONE_CHILD_PANEL3);
    EXPECT_TRUE(FrameIsShown(panel3));
    EXPECT_FALSE(FrameIsShown(PageChild(STORE_PHONE_CHILD_PANEL2)));
    // 9 is not the expected country, so a getter that leaves the variable untouched fails the
    // check below.
    u32 country = 9;
    const char16_t *offer = nullptr;
    ASSERT_TRUE(StorePhonePanelGetForTest(panel3, &country, &offer));
    EXPECT_EQ(country, u32(STORE_PHONE_COUNTRY_GB));
    EXPECT_EQ(std::u16string(offer), u"Text of kind 0");
    // Option 1 has no information link and no provider picture.
    EXPECT_FALSE(FrameIsShown(PanelChild(STORE_PHONE_CHILD_PANEL3, STORE_PHONE_PANEL_CHILD_INFO_LINK)));
    EXPECT_FALSE(FrameIsShown(PanelChild(STORE_PHONE_CHILD_PANEL3, STORE_PHONE_PANEL_CHILD_PROVIDER)));

    // The panel falls from far above the screen into its middle (top-left corners, y down).
    const MathSpring2d &drop = PageState().springs[3];
    // No tick has run since the answer, so the spring still holds its starting height while its
    // target is already the final place.
    EXPECT_EQ(drop.current[1], -1500.0f);
    // Half of what the panel leaves free of the 1024 by 768 test screen, which centres it.
    EXPECT_EQ(drop.target[0], (1024 - STORE_PHONE_PANEL_WIDTH) / 2);
    EXPECT_EQ(drop.target[1], (768 - STORE_PHONE_PANEL_HEIGHT) / 2);
    Settle();
    Rect2f rect;
    FrameGetScreenRect(panel3, &rect);
    EXPECT_NEAR(rect.x0, (1024 - STORE_PHONE_PANEL_WIDTH) / 2, 1);
    EXPECT_NEAR(rect.y0, (768 - STORE_PHONE_PANEL_HEIGHT) / 2, 1);
    EXPECT_NEAR(rect.x1 - rect.x0, STORE_PHONE_PANEL_WIDTH, 0.01);
    // The entry query was taken above, so an empty list here proves that the answer and the drop
    // sent nothing more.
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(StorePhone, AListedProductShowsBothTilesAndWaitsForTheChoice) {
    EnterPage(kItem, true);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_TRUE(FrameIsShown(PageChild(STORE_PHONE_CHILD_TILE0)));
    EXPECT_TRUE(FrameIsShown(PageChild(STORE_PHONE_CHILD_TILE1)));
    EXPECT_TRUE(FrameIsEnabled(m_page));
    EXPECT_EQ(PageChild(STORE_PHONE_CHILD_WAIT), 0u);
    // 2 is neither of the two options: the page is waiting for a tile, which is also why no query
    // has gone out.
    EXPECT_EQ(PageState().chosenOption, 2u);
    // Tile 1 stands for the offer of kind 0.
    FrameNotify(PageChild(STORE_PHONE_CHILD_TILE1), STORE_PHONE_TILE_NOTIFY_CHOSEN, nullptr, nullptr);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"phone query 3 0"});
    EXPECT_EQ(PageState().chosenOption, 1u);
    EXPECT_NE(PageChild(STORE_PHONE_CHILD_WAIT), 0u);
}

TEST_F(StorePhone, TypingACodeEnablesBuyAndTheCodeGoesWithThePurchaseButNeverToTheLog) {
    EnterPage();
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"a", u"b"));
    // Drops the query sent on entry, so that the later check sees the purchase alone.
    TakeRequests();
    const FrameId buy = PanelChild(STORE_PHONE_CHILD_PANEL3, STORE_PHONE_PANEL_CHILD_BUY);
    const FrameId edit = PanelChild(STORE_PHONE_CHILD_PANEL3, STORE_PHONE_PANEL_CHILD_CODE);
    ASSERT_NE(edit, 0u);
    EXPECT_FALSE(FrameIsEnabled(buy));
    // The log is captured from before the first digit until after the answer, so a line written at
    // any step of the purchase would be caught.
    CTestLog log;
    Type(edit, u"12");
    EXPECT_TRUE(FrameIsEnabled(buy));
    // Removing both digits leaves the edit empty, and buy must go back to disabled: it follows the
    // current text, not the fact that something was once typed.
    Backspace(edit, 2);
    EXPECT_FALSE(FrameIsEnabled(buy));
    // Digits only, at most 17 of them.
    Type(edit, u"12a3b45678901234567890");
    // The string holds 20 digits and 2 letters. The letters are refused and the digits beyond the
    // limit of 17 are dropped.
    EXPECT_EQ(CtlEditGetTextLength(edit), STORE_PHONE_CODE_UNITS);
    Backspace(edit, STORE_PHONE_CODE_UNITS);
    Type(edit, u"12345");
    EXPECT_TRUE(FrameIsEnabled(buy));
    // Shown as typed, but a secret: not in the scene dump.
    EXPECT_NE(FrameTestStyles(edit, CTL_EDIT_STYLE_SECRET), 0u);
    Tick(16);
    // The tick before this draws a frame, so the dump describes the edit with the code already in
    // it.
    EXPECT_EQ(FrameSceneDump().find("12345"), std::string::npos);

    FrameNotify(buy, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // Panel 3 is the offer of kind 0: option flag 0.
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"phone purchase 3 0 1 12345"});
    // Buy, the edit and the whole store are disabled until the answer arrives, so a second click
    // cannot send the purchase twice.
    EXPECT_FALSE(FrameIsEnabled(buy));
    EXPECT_FALSE(FrameIsEnabled(edit));
    EXPECT_FALSE(FrameIsEnabled(m_store));
    EXPECT_NE(Child(STORE_CHILD_WAIT_PURCHASE), 0u);

    // The answer is a purchase's: the confirmation page, and the panel ready for another code.
    Answer(VC_MSG_STORE_21, Purchase(0, 1, 5.0f));
    EXPECT_EQ(State().state, STORE_STATE_CONFIRM);
    EXPECT_TRUE(FrameIsEnabled(edit));
    // The used code is cleared, and with an empty edit buy is disabled again although the edit
    // itself accepts typing.
    EXPECT_EQ(CtlEditGetTextLength(edit), 0u);
    EXPECT_FALSE(FrameIsEnabled(buy));
    for (const std::string &line : log.Take())
        EXPECT_EQ(line.find("12345"), std::string::npos) << line;
}

TEST_F(StorePhone, ChoosingATileAsksForItsKindAndChoosingTheChosenOneSendsNothing) {
    EnterPage();
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"zero", u"one"));
    TakeRequests();
    const FrameId tile0 = PageChild(STORE_PHONE_CHILD_TILE0), tile1 = PageChild(STORE_PHONE_CHILD_TILE1);
    // Asks the page, through the tile's notification, whether this tile is the chosen one. The
    // page writes its reply into answer; 7 is neither reply, so a notification nobody handles
    // shows up as a failure.
    auto chosen = [](FrameId tile) {
        u32 answer = 7;
        FrameNotify(tile, STORE_PHONE_TILE_NOTIFY_IS_CHOSEN, &answer, nullptr);
        return answer;
    };
    // Entering with an unlisted product already chose option 1, the one tile 1 stands for, so
    // choosing tile 1 again must neither query nor disable the page.
    EXPECT_EQ(chosen(tile1), 1u);
    EXPECT_EQ(chosen(tile0), 0u);
    FrameNotify(tile1, STORE_PHONE_TILE_NOTIFY_CHOSEN, nullptr, nullptr);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_TRUE(FrameIsEnabled(m_page));

    FrameNotify(tile0, STORE_PHONE_TILE_NOTIFY_CHOSEN, nullptr, nullptr);
    // Tile 0 asks for kind 1, the mirror image of tile 1 asking for kind 0.
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"phone query 3 1"});
    // The mark moves with the choice itself, before the answer. Choosing tile 0 again while its
    // query is pending therefore sends no second one.
    EXPECT_EQ(chosen(tile0), 1u);
    EXPECT_FALSE(FrameIsEnabled(m_page));
    FrameNotify(tile0, STORE_PHONE_TILE_NOTIFY_CHOSEN, nullptr, nullptr);
    EXPECT_TRUE(TakeRequests().empty());

    // Panel 2 drops in with the offer of kind 1; panel 3 leaves below the screen; the tiles go aside.
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"zero", u"one"));
    const FrameId panel2 = PageChild(STORE_PHONE_CHILD_PANEL2);
    EXPECT_TRUE(FrameIsShown(panel2));
    const char16_t *offer = nullptr;
    ASSERT_TRUE(StorePhonePanelGetForTest(panel2, nullptr, &offer));
    // The bytes are the same as in the first answer; the queried kind alone decides that panel 2
    // shows the second text.
    EXPECT_EQ(std::u16string(offer), u"one");
    const StorePhonePageForTest s = PageState();
    // The target is the top edge of the panel, one panel height below the 768 high screen, so the
    // panel ends up wholly out of view.
    EXPECT_EQ(s.springs[3].target[1], 768 + STORE_PHONE_PANEL_HEIGHT);
    EXPECT_EQ(s.springs[0].target[0], 10.0f);
    EXPECT_EQ(s.springs[2].target[0], 10.0f);
    // Option 0 in country GB: the information link and the provider's picture.
    EXPECT_TRUE(FrameIsShown(PanelChild(STORE_PHONE_CHILD_PANEL2, STORE_PHONE_PANEL_CHILD_INFO_LINK)));
    EXPECT_TRUE(FrameIsShown(PanelChild(STORE_PHONE_CHILD_PANEL2, STORE_PHONE_PANEL_CHILD_PROVIDER)));

    // Its buy sends option flag 1.
    const FrameId edit = PanelChild(STORE_PHONE_CHILD_PANEL2, STORE_PHONE_PANEL_CHILD_CODE);
    Type(edit, u"777");
    FrameNotify(PanelChild(STORE_PHONE_CHILD_PANEL2, STORE_PHONE_PANEL_CHILD_BUY), CTL_BTN_NOTIFY_CLICK, nullptr,
                nullptr);
    // Same shop code as a purchase from panel 3, but the second number is 1 because panel 2 holds
    // the offer of kind 1.
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"phone purchase 3 1 1 777"});
}

TEST_F(StorePhone, FailedAndUnreadableOfferAnswersStepBackAndShowBoxThirtyOne) {
    std::vector<u8> shortAnswer = PhoneAnswer(0, 1, u"GB", u"", u"");
    // The fields before the cut are valid, so the length alone must make the page refuse this
    // answer.
    shortAnswer.resize(40);
    struct Case {
        const char *name;
        std::vector<u8> answer;
    };
    // Each row breaks one thing. Currency 4 lies just outside the accepted range, and 0xFFFFFFFF
    // would be -1 to a signed comparison and slip under an upper limit.
    const Case cases[] = {
        {"failed", PhoneAnswer(5, 0, u"", u"", u"")},
        {"currency 4", PhoneAnswer(0, 4, u"GB", u"a", u"b")},
        {"currency 0xFFFFFFFF", PhoneAnswer(0, 0xFFFFFFFFu, u"GB", u"a", u"b")},
        {"short", shortAnswer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnterPage();
        AnswerOffer(c.answer);
        EXPECT_EQ(State().state, STORE_STATE_START);
        EXPECT_NE(Child(STORE_CHILD_ERROR_PHONE), 0u);
        // The page frame still exists after the step back, so its wait frame can be checked: it
        // must be gone even though the offer failed.
        EXPECT_EQ(PageChild(STORE_PHONE_CHILD_WAIT), 0u);
        EXPECT_FALSE(FrameIsShown(PageChild(STORE_PHONE_CHILD_PANEL3)));
        // The next row opens a store of its own. The notes and requests left by this one are
        // discarded so they are not counted there.
        FrameDestroy(m_store);
        TakeNotes();
        TakeRequests();
    }
}

TEST_F(StorePhone, AnAnswerWithoutAQueryIsIgnored) {
    EnterPage();
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"a", u"b"));
    // The first answer used up the one pending query. Logging starts after it, so the line counted
    // below can come from the second answer alone.
    CTestLog log;
    AnswerOffer(PhoneAnswer(0, 1, u"DE", u"c", u"d"));
    u32 country = 9;
    ASSERT_TRUE(StorePhonePanelGetForTest(PageChild(STORE_PHONE_CHILD_PANEL3), &country, nullptr));
    // Still GB: the ignored answer named DE and must not have changed the panel.
    EXPECT_EQ(country, u32(STORE_PHONE_COUNTRY_GB));
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("without a query") != std::string::npos; }),
              1);
}

TEST(StorePhoneLinks, TheEntryFollowsTheProductSlotTheOptionAndTheCountry) {
    struct Case {
        u32 item, option, country;
        int entry;
    };
    // The rows follow one pattern: GB gives the slot plus 8 times the option, DE gives the slot
    // plus 16 whatever the option. Product 49 has slot 3, so option 1 in GB gives 8 + 3 = 11;
    // product 53 has slot 7, so DE gives 16 + 7 = 23.
    const Case cases[] = {
        {37, 0, STORE_PHONE_COUNTRY_GB, 0},  {42, 0, STORE_PHONE_COUNTRY_GB, 0},
        {19, 0, STORE_PHONE_COUNTRY_GB, 1},  {55, 1, STORE_PHONE_COUNTRY_GB, 10},
        {49, 1, STORE_PHONE_COUNTRY_GB, 11}, {53, 0, STORE_PHONE_COUNTRY_GB, 7},
        {50, 0, STORE_PHONE_COUNTRY_DE, 20}, {50, 1, STORE_PHONE_COUNTRY_DE, 20},
        {53, 1, STORE_PHONE_COUNTRY_DE, 23}, {37, 1, STORE_PHONE_COUNTRY_DE, 16},
        // No product slot: no page.
        {0, 0, STORE_PHONE_COUNTRY_GB, -1},  {36, 1, STORE_PHONE_COUNTRY_DE, -1},
        {43, 0, STORE_PHONE_COUNTRY_GB, -1}, {54, 0, STORE_PHONE_COUNTRY_GB, -1},
        {100, 0, STORE_PHONE_COUNTRY_GB, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StorePhoneLinkEntry(c.item, c.option, c.country), c.entry) << c.item << " " << c.option;
}

TEST_F(StorePhone, LinksOpenTheProvidersPageOfTheProductAndCountryAsWebAddressesOnly) {
    EnterPage(50);
    AnswerOffer(PhoneAnswer(0, 1, u"DE", u"x", u"y"));
    const FrameId panel3 = PageChild(STORE_PHONE_CHILD_PANEL3);
    u32 country = 9;
    ASSERT_TRUE(StorePhonePanelGetForTest(panel3, &country, nullptr));
    EXPECT_EQ(country, u32(STORE_PHONE_COUNTRY_DE));
    // Stands in for a click on the anchor inside a link's text, which is what makes the panel look
    // up and open the address.
    auto click = [&](u32 link) {
        FrameNotify(FrameGetChild(panel3, link), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr, nullptr);
    };
    // Country DE: entry 4 + 16 of each table, from the defaults.
    Opened();
    click(STORE_PHONE_PANEL_CHILD_LINK1);
    click(STORE_PHONE_PANEL_CHILD_LINK2);
    click(STORE_PHONE_PANEL_CHILD_LINK3);
    EXPECT_EQ(Opened(), "https://phone-payment.invalid/page1/20\nhttps://phone-payment.invalid/page2/20\n"
                        "https://phone-payment.invalid/page3/20\n");
    // The setting is read at each click; what is not an absolute web address is not opened.
    char16_t name[STORE_PHONE_SETTING_CHARS], fallback[STORE_PHONE_SETTING_CHARS];
    // The link index counts from 0 while the setting's name counts from 1, so index 1 gives the
    // name with 2 in it.
    StorePhoneLinkSetting(1, 20, name, fallback);
    EXPECT_EQ(std::u16string(name), u"StorePhoneLink2_20");
    SetSetting(name, u"https://pay.example.invalid/de/phone");
    click(STORE_PHONE_PANEL_CHILD_LINK2);
    EXPECT_EQ(Opened(), "https://pay.example.invalid/de/phone\n");
    // A value with a leading dash could be read as an option by a program it is handed to. The
    // file address that follows does have a scheme, but not one of the web.
    SetSetting(name, u"--help");
    click(STORE_PHONE_PANEL_CHILD_LINK2);
    SetSetting(name, u"file:///etc/passwd");
    click(STORE_PHONE_PANEL_CHILD_LINK2);
    EXPECT_EQ(Opened(), "");
    // EnterPage opens a new store, so the first one has to go before the second half begins.
    FrameDestroy(m_store);
    TakeNotes();

    // A product without a slot opens nothing, with one line in the log.
    EnterPage(0);
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"x", u"y"));
    CTestLog log;
    // Product 0 yields entry -1, so there is no setting to read and no address to open.
    FrameNotify(PanelChild(STORE_PHONE_CHILD_PANEL3, STORE_PHONE_PANEL_CHILD_LINK1), CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                nullptr, nullptr);
    EXPECT_EQ(Opened(), "");
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("no payment page") != std::string::npos; }),
              1);
}

TEST_F(StorePhone, TheInformationLinkOpensOneBoxWithTheOfferTextWhoseCloseFadesItAway) {
    EnterPage();
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"zero", u"one"));
    // The information link belongs to option 0 in GB. Entry chose option 1, so tile 0 must be
    // chosen and answered before the link can be used.
    FrameNotify(PageChild(STORE_PHONE_CHILD_TILE0), STORE_PHONE_TILE_NOTIFY_CHOSEN, nullptr, nullptr);
    AnswerOffer(PhoneAnswer(0, 1, u"GB", u"zero", u"one"));
    const FrameId panel2 = PageChild(STORE_PHONE_CHILD_PANEL2);
    const FrameId link = FrameGetChild(panel2, STORE_PHONE_PANEL_CHILD_INFO_LINK);
    FrameNotify(link, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr, nullptr);
    const FrameId box = FrameGetChild(panel2, STORE_PHONE_PANEL_CHILD_INFO);
    ASSERT_NE(box, 0u);
    FrameNotify(link, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr, nullptr);
    // The second click has to find the box already there; a different frame would mean that it was
    // rebuilt or opened twice.
    EXPECT_EQ(FrameGetChild(panel2, STORE_PHONE_PANEL_CHILD_INFO), box);
    TArray<char16_t> coded;
    FrameSendMsg(FrameGetChild(box, STORE_PHONE_INFO_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    const std::u16string text(coded.Ptr());
    // The box wraps the offer in further text, so the check searches for the offer instead of
    // comparing the whole.
    EXPECT_NE(text.find(u"one"), std::u16string::npos);
    // The pictures sit under six consecutive child codes, starting at
    // STORE_PHONE_INFO_CHILD_PICTURES.
    for (u32 i = 0; i < 6; ++i)
        EXPECT_NE(FrameGetChild(box, STORE_PHONE_INFO_CHILD_PICTURES + i), 0u) << i;

    // Closing starts a fade, and the frame is removed when that ends, so the check has to wait for
    // Settle.
    FrameNotify(FrameGetChild(box, STORE_PHONE_INFO_CHILD_CLOSE), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    Settle();
    EXPECT_EQ(FrameGetChild(panel2, STORE_PHONE_PANEL_CHILD_INFO), 0u);
}

}  // namespace StorePhoneTest
