// The store frame against the loopback shop of the test peer (Tools/TestServer): the real store
// requests go out over the network layer, the peer's shop answers, and its answers reach the
// store as the client messages they arrive as. Checkouts: the forms' part of the record written by
// doubles; the shop's answers, its trace of the checkout and what the checkout message carries:
// its card block decrypts, with the openssl tool as with the shop, to the digest the shop traced,
// and no other field holds a run of five of the card's digits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Store/StoreCheckout.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiSeam.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"
#include "Tests/FrameTestHost.h"

namespace StoreShopPeerTest {

using namespace vc_peer;

// The link page's login as the player would type it: the shop's default store user.
int LoginFiller(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == STORE_PAGE_MSG_71 && result) {
        auto *record = static_cast<StoreLoginRecord *>(result);
        StrCopy(record->units, u"buyer", 36);
        StrCopy(record->units + 36, u"secret", STORE_LOGIN_UNITS - 36);
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

class StoreShopPeer : public VcAuthPeer {
protected:
    void SetUp() override {
        VcAuthPeer::SetUp();
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        m_system.Start();
        UiSeamResetForTest();
        StoreReqSetHooksForTest(nullptr);
        m_savedScreens = *UiScreenTableGet();
        UiScreenTable screens = m_savedScreens;
        screens.dlgNetCancelProc = FrameTestProc;
        UiScreenTableSet(&screens);
        m_parent = FrameCreate(0, 0, 1, FrameTestProc, nullptr, nullptr);
        SignIn();
    }
    void TearDown() override {
        if (m_store && FrameIsValid(m_store))
            FrameDestroy(m_store);
        UiScreenTableSet(&m_savedScreens);
        UiSeamResetForTest();
        m_system.Stop();
        TimeResetModeForTest();
        VcAuthPeer::TearDown();
    }
    void SignIn() {
        AddAccount(kEmail);
        Start(m_authPort);
        WaitFor(VC_MSG_WELCOME);
        u8 user[16], token[16];
        Mint(kEmail, user, token);
        StrCopy(VcAuthAccount()->email, TestU16(kEmail).c_str(), 64);
        VcAuthSignIn(user, token, u"");
        VcFlushMessages(0);
        ASSERT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), 0u);
        WaitFor(VC_MSG_LOGIN_STATE);
    }
    void Open() {
        StoreCreateParam param = {7, 0, 0};
        m_store = FrameCreate(m_parent, 0, 4, StoreFrameProc, &param, nullptr);
        ASSERT_NE(m_store, 0u);
    }
    // Sends what the store queued; the answer goes to the store.
    void Deliver(u32 msgId) {
        VcFlushMessages(0);
        Posted answer = WaitFor(msgId);
        FrameMsgInputEvent event = {msgId, nullptr, u32(answer.data.size()),
                                    answer.data.empty() ? nullptr : answer.data.data()};
        if (m_store && FrameIsValid(m_store))
            FrameForwardMsg(m_store, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    // Opened and through its catalogue.
    void OpenToStart() {
        Open();
        Deliver(VC_MSG_STORE_VALUE);
        Deliver(VC_MSG_STORE_CATALOGUE);
    }
    StoreStateForTest State() const {
        StoreStateForTest s = {};
        EXPECT_TRUE(StoreGetStateForTest(m_store, &s));
        return s;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_store, code); }
    unsigned TraceCount(const std::string &text) {
        const std::string trace = Trace();
        unsigned n = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            ++n;
        return n;
    }

    static constexpr const char *kEmail = "shopper@example.invalid";
    FrameTestSystem m_system;
    UiScreenTable m_savedScreens = {};
    FrameId m_parent = 0;
    FrameId m_store = 0;
};

TEST_F(StoreShopPeer, ALinkedAccountGetsTheLinkedCatalogueAndTheStartPage) {
    OpenToStart();
    EXPECT_EQ(State().state, STORE_STATE_START);
    EXPECT_EQ(State().accountStatus, 2u);
    EXPECT_TRUE(TraceHas("auth 0x27"));
    EXPECT_EQ(StoreShopCartGet()->currency, 1u);
    EXPECT_TRUE(FrameIsEnabled(m_store));
}

TEST_F(StoreShopPeer, AnAccountWithoutALinkGetsTheUnlinkedCatalogue) {
    ASSERT_EQ(Command("shop linked off"), "ok");
    OpenToStart();
    EXPECT_EQ(State().state, STORE_STATE_START);
    EXPECT_EQ(State().accountStatus, 0u);
    EXPECT_TRUE(TraceHas("auth 0x30"));
    EXPECT_EQ(TraceCount("auth 0x27"), 0u);
}

TEST_F(StoreShopPeer, ARefusedOpeningShowsItsBox) {
    ASSERT_EQ(Command("shop fail open 11"), "ok");
    Open();
    Deliver(VC_MSG_STORE_VALUE);
    EXPECT_NE(Child(STORE_CHILD_ERROR_REFUSED), 0u);
    EXPECT_EQ(Child(STORE_CHILD_ERROR_CATALOGUE), 0u);
}

TEST_F(StoreShopPeer, SeventyEightItemsAreACatalogueSeventyNineAFailedOne) {
    ASSERT_EQ(Command("shop items 78"), "ok");
    OpenToStart();
    EXPECT_EQ(State().state, STORE_STATE_START);
    EXPECT_EQ(Child(STORE_CHILD_ERROR_CATALOGUE), 0u);
    FrameDestroy(m_store);
    Deliver(VC_MSG_STORE_24);

    ASSERT_EQ(Command("shop items 79"), "ok");
    Open();
    Deliver(VC_MSG_STORE_VALUE);
    Deliver(VC_MSG_STORE_CATALOGUE);
    EXPECT_NE(Child(STORE_CHILD_ERROR_CATALOGUE), 0u);
    EXPECT_TRUE(FrameIsValid(m_store));
    // Its try again asks afresh and, with the shop back to its catalogue, gets through.
    ASSERT_EQ(Command("shop items 78"), "ok");
    FrameNotify(Child(STORE_CHILD_ERROR_CATALOGUE), UI_ERROR_NOTIFY_OTHER, nullptr, nullptr);
    Deliver(VC_MSG_STORE_CATALOGUE);
    EXPECT_EQ(State().state, STORE_STATE_START);
}

TEST_F(StoreShopPeer, ALoginOnTheLinkPageGoesToTheCheckoutAndBackToTheStartPage) {
    ASSERT_EQ(Command("shop linked off"), "ok");
    OpenToStart();
    ASSERT_EQ(State().accountStatus, 0u);
    StoreShopCartAdd(0);
    FrameNotify(Child(STORE_CHILD_NAV_BAR), STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
    ASSERT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    // The player chooses to log in and fills the form.
    FrameAddClass(Child(STORE_CHILD_LINK_EXISTING), LoginFiller, 0);
    FrameNotify(Child(STORE_CHILD_LINK_EXISTING), 6, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    ASSERT_EQ(State().state, STORE_STATE_LINK_LOGIN);
    FrameNotify(Child(STORE_CHILD_LOGIN_NEXT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    Deliver(VC_MSG_STORE_VALUE);
    EXPECT_TRUE(TraceHas("auth 0x24"));
    Deliver(VC_MSG_STORE_CATALOGUE);
    EXPECT_EQ(State().state, STORE_STATE_CHECKOUT);
    EXPECT_EQ(State().accountStatus, 2u);
    FrameNotify(Child(STORE_CHILD_BTN_PREV), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(State().state, STORE_STATE_START);
    // The login's fields never reach the trace.
    EXPECT_EQ(Trace().find("secret"), std::string::npos);
}

TEST_F(StoreShopPeer, ClosingTheStoreSendsTheCloseRequestOnce) {
    OpenToStart();
    FrameNotify(Child(STORE_CHILD_NAV_BAR), STORE_NAV_NOTIFY_LEAVE, nullptr, nullptr);
    FrameDestroy(m_store);
    Deliver(VC_MSG_STORE_24);
    // A request after it: once its answer is in, every request before it has arrived.
    VcRequest25();
    VcFlushMessages(0);
    WaitFor(VC_MSG_REQUEST_25);
    EXPECT_EQ(TraceCount("auth 0x2d"), 1u);
}

// ---- checkouts ----------------------------------------------------------------------------------

// What the payment form's double writes.
struct Card {
    u32 type;
    const char16_t *number;
    const char16_t *code;
    const char16_t *expiry;
};
Card g_card;

int CardDouble(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == STORE_CARD_MSG_FILL && result) {
        auto *record = static_cast<StoreCheckoutRecord *>(result);
        record->cardType = g_card.type;
        StrCopy(record->cardName, u"Ada Lovelace", 64);
        StrCopy(record->cardNumber, g_card.number, 64);
        StrCopy(record->securityCode, g_card.code, 6);
        StrCopy(record->expiry, g_card.expiry, 64);
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

int BillingDouble(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == STORE_BILLING_MSG_FILL && result) {
        auto *record = static_cast<StoreCheckoutRecord *>(result);
        StrCopy(record->street, u"12 Analytical Row", 64);
        StrCopy(record->city, u"London", 28);
        StrCopy(record->stateCode, u"Ot", 3);
        StrCopy(record->country, u"GB", 3);
        StrCopy(record->postalCode, u"N1 9GU", 12);
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The checkout messages the client sent, their fields as the tap sees them.
std::mutex s_tapLock;
std::vector<std::vector<u8>> s_checkouts;
void Tap(u32 channelId, u32 msgId, const void *fields, unsigned bytes) {
    if (channelId != MSG_CHANNEL_AUTH || msgId != 0x36)
        return;
    std::lock_guard<std::mutex> lock(s_tapLock);
    s_checkouts.emplace_back(static_cast<const u8 *>(fields), static_cast<const u8 *>(fields) + bytes);
}

std::string Sha256Hex(const std::string &text) {
    u8 digest[32];
    CryptHashBuffer(CPT_ALG_SHA256, digest, unsigned(text.size()), text.data());
    return Hex(digest, sizeof(digest));
}

class StoreCheckoutPeer : public StoreShopPeer {
protected:
    void SetUp() override {
        StoreShopPeer::SetUp();
        s_checkouts.clear();
        MsgConnSetSendTap(Tap);
    }
    void TearDown() override {
        MsgConnSetSendTap(nullptr);
        StoreShopPeer::TearDown();
    }
    // The answer to the store and to its checkout page.
    void DeliverToPage(u32 msgId) {
        VcFlushMessages(0);
        Posted answer = WaitFor(msgId);
        m_lastError = At(answer, 0);
        FrameMsgInputEvent event = {msgId, nullptr, u32(answer.data.size()),
                                    answer.data.empty() ? nullptr : answer.data.data()};
        FrameForwardMsg(m_store, FRAME_MSG_INPUT_EVENT, &event, nullptr);
        if (const FrameId page = Child(STORE_CHILD_CHECKOUT))
            FrameForwardMsg(page, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    // The linked store's checkout with the subtotal in and both forms complete.
    void ToCheckout() {
        OpenToStart();
        StoreShopCartAdd(0);
        StoreShopCartAdd(7);
        StoreShopCartAdd(7);
        FrameNotify(Child(STORE_CHILD_NAV_BAR), STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
        const FrameId page = Child(STORE_CHILD_CHECKOUT);
        ASSERT_NE(page, 0u);
        FrameAddClass(FrameGetChild(page, STORE_CHECKOUT_CHILD_CARD), CardDouble, 0);
        FrameAddClass(FrameGetChild(page, STORE_CHECKOUT_CHILD_BILLING), BillingDouble, 0);
        // The page's first subtotal request, a second after the store's message 71.
        FrameTimerAdvance(1.1f);
        DeliverToPage(VC_MSG_STORE_OPTIONS);
        for (u32 form : {STORE_CHECKOUT_CHILD_CARD, STORE_CHECKOUT_CHILD_BILLING})
            FrameNotify(FrameGetChild(page, form), STORE_FORM_NOTIFY_COMPLETE, reinterpret_cast<void *>(1), nullptr);
        ASSERT_EQ(State().next, i32(STORE_STATE_MARK));
    }
    void Purchase() {
        FrameNotify(Child(STORE_CHILD_CHECKOUT_NEXT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        DeliverToPage(VC_MSG_STORE_CHECKOUT);
    }
    std::vector<u8> LastCheckout() {
        std::lock_guard<std::mutex> lock(s_tapLock);
        return s_checkouts.empty() ? std::vector<u8>() : s_checkouts.back();
    }

    u32 m_lastError = 0;
};

TEST_F(StoreCheckoutPeer, AGoodCardBuysTheCartAndTheCheckoutCarriesItOnlyEncrypted) {
    ASSERT_EQ(Command("shop options 1:-1,8:-1"), "ok");
    g_card = {1, u"4111111111111111", u"737", u"03/2045"};
    ToCheckout();
    Purchase();
    EXPECT_EQ(m_lastError, 0u);
    ASSERT_EQ(State().state, STORE_STATE_CONFIRM);
    // The shop's first order: its number in the confirmation's text, in full.
    TArray<char16_t> text;
    CtlTextGetCodedText(FrameGetChild(Child(STORE_CHILD_CONFIRM), STORE_CONFIRM_CHILD_ORDER), &text);
    ASSERT_NE(text.Count(), 0u);
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncode(34894, TEXT_PARAM_LITERAL_1, u"1001", 0)));

    // The shop traced the lines (codes 1 and 2), the type, the tail and the block's digest.
    ASSERT_TRUE(TraceHas("auth 0x36"));
    const std::string trace = Trace();
    const std::string digest = Sha256Hex("4111111111111111:737");
    const std::string expected = "auth 0x36 {\"lines\": [[1, 1], [2, 2]], \"sha256\": \"" + digest +
                                 "\", \"tail\": \"11\", \"type\": 1}";
    EXPECT_NE(trace.find(expected + "\n"), std::string::npos) << trace;

    // The block the client sent decrypts with the openssl tool to the same text.
    const std::vector<u8> fields = LastCheckout();
    ASSERT_GE(fields.size(), 24u + 256u);
    const std::string blockPath = m_dir.File("block");
    TestWriteFile(blockPath, std::string(fields.begin() + 24, fields.begin() + 24 + 256));
    const std::string plain = CommandOutput("openssl pkeyutl -decrypt -inkey '" + m_root +
                                            "/Tools/TestServer/keys/store-test-rsa.pem' -in '" + blockPath +
                                            "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1"
                                            " -pkeyopt rsa_mgf1_md:sha1");
    EXPECT_EQ(Sha256Hex(plain), digest);
    unlink(blockPath.c_str());

    // No field but the block holds five of the card's digits in a row, in any encoding.
    std::vector<u8> rest(fields.begin(), fields.begin() + 24);
    rest.insert(rest.end(), fields.begin() + 24 + 256, fields.end());
    const std::string card = "4111111111111111";
    for (size_t at = 0; at + 5 <= card.size(); ++at) {
        const std::string run = card.substr(at, 5);
        std::string wide;
        for (char c : run)
            wide += std::string{c, '\0'};
        const std::string bytes(rest.begin(), rest.end());
        EXPECT_EQ(bytes.find(run), std::string::npos) << run;
        EXPECT_EQ(bytes.find(wide), std::string::npos) << run;
    }
    // The tail is there, in UTF-16.
    EXPECT_NE(std::string(rest.begin(), rest.end()).find(std::string("\x02\0" "1\0" "1\0", 6)), std::string::npos);
}

TEST_F(StoreCheckoutPeer, TheShopRefusesCardsItMustNotTakeWithErrorSix) {
    struct Case {
        const char *name;
        Card card;
    };
    const Case cases[] = {
        {"declined number", {1, u"4000000000000002", u"123", u"03/2045"}},
        {"Luhn fails", {1, u"4111111111111112", u"123", u"03/2045"}},
        {"expired", {1, u"4111111111111111", u"123", u"03/2001"}},
        {"three digits for type 4", {4, u"378282246310005", u"123", u"03/2045"}},
    };
    ASSERT_EQ(Command("shop options 1:-1,4:-1"), "ok");
    ToCheckout();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_card = c.card;
        Purchase();
        EXPECT_EQ(m_lastError, 6u);
        const FrameId box = Child(STORE_CHILD_ERROR_PURCHASE);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(State().state, STORE_STATE_CHECKOUT);
        FrameNotify(box, UI_ERROR_NOTIFY_OK, nullptr, nullptr);
    }
    // The shop recorded no order and traced none of the cards.
    const std::string trace = Trace();
    for (const char *digits : {"4000000000", "4111111111", "3782822463"})
        EXPECT_EQ(trace.find(digits), std::string::npos) << digits;
}

}  // namespace StoreShopPeerTest
