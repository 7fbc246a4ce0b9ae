// The store frame against the loopback shop of the test peer (Tools/TestServer): the real store
// requests go out over the network layer, the peer's shop answers, and its answers reach the
// store as the client messages they arrive as.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Base/Rtl/Str.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiSeam.h"
#include "Engine/Controls/CtlBtn.h"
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

}  // namespace StoreShopPeerTest
