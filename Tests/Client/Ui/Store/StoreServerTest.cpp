// The store's server transactions: each answer of the opening, account, catalogue and purchase
// requests fed as its client message; every answer outside the limits table shows its error box
// and leaves the store alive; the requests' records as the network layer receives them.
#include <gtest/gtest.h>

#include "Client/Ui/Store/StoreLimits.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"

namespace StoreServerTest {

using storetest::Catalogue;
using storetest::Purchase;
using storetest::TakeRequests;
using storetest::Value;

// The tests feed answers with Answer() and then read the effects from State(), from Child() for
// the open boxes and pages, and from TakeRequests() for what the store asked next. This class adds
// a listener for the purchase reply, a recording page in place of the confirmation, and a scripted
// login to the checkout. The recorded fields change only through the hook that RecordConfirmation
// installs, so it must run before the answer whose page data is checked.
class StoreServer : public storetest::StoreHost {
protected:
    // Subscribes a recording frame to the purchase reply.
    FrameId Listener() {
        // Made with parent 0 and not under m_store, so a test that opens the store several times
        // destroys the listener itself.
        const FrameId frame = Make(0, 0, 50);
        FrameRegisterMsg(frame, STORE_MSG_PURCHASE_REPLY);
        return frame;
    }
    // Picks the listener's purchase replies out of the shared message log and returns their first
    // words in order, 1 for a success and 0 for a failure. The log is emptied afterwards, so a
    // second call reports only newer replies, and entries for other frames are lost too.
    std::vector<u32> PurchaseReplies(FrameId listener) {
        std::vector<u32> out;
        for (const FrameTestMsg &m : FrameTestLog())
            if (m.frame == listener && m.msgId == STORE_MSG_PURCHASE_REPLY)
                out.push_back(*static_cast<const u32 *>(m.data));
        FrameTestLog().clear();
        return out;
    }
    // A recording frame in place of the confirmation page, keeping what message 70 shows.
    void RecordConfirmation() {
        // The real page goes first, so that the recording frame is the only child with this id and
        // Child(STORE_CHILD_CONFIRM) finds it.
        if (const FrameId page = Child(STORE_CHILD_CONFIRM))
            FrameDestroy(page);
        m_confirm = Make(m_store, 0, STORE_CHILD_CONFIRM);
        // The assignment replaces whatever hook was set, so the lambda also has to collect the
        // parent's notifications in m_notes, besides watching the page. It reads m_parent and
        // m_confirm through this at the time of each message.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // Ids below FRAME_NOTIFY_EX are left out of m_notes.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            // The struct is copied, so the test can look at it after the message has returned; the
            // counter tells a single fill from a repeated one.
            if (hdr->frameId == m_confirm && hdr->msgId == STORE_PAGE_MSG_FILL) {
                m_shown = *static_cast<const StorePurchaseShown *>(data);
                ++m_shownCount;
            }
            return 0;
        };
    }
    // Logged in through the link page: the checkout with a linked account.
    void LogInToCheckout() {
        // 176 is the opening answer that leaves accountStatus at 0, so a filled cart leads to the
        // link pages and not straight to the checkout.
        OpenToStart(176);
        // The product has to be in the cart before the bar's 70, since adding it is what makes the
        // link choice the next page.
        StoreShopCartAdd(0);
        Notify(STORE_CHILD_NAV_BAR, 70);
        Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
        Notify(STORE_CHILD_LOGIN_NEXT, CTL_BTN_NOTIFY_CLICK);
        // Two answers are needed in this order: the login's answer makes the store request the
        // linked catalogue, and only that catalogue moves it to the checkout.
        Answer(VC_MSG_STORE_VALUE, Value(0));
        Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 3));
        // The account's own card, chosen at once: the order can be collected.
        AnswerCheckout(storetest::Subtotal(0, 1, {{1, 5}}));
        // Drops the requests made on the way, so the caller's first TakeRequests() holds only what
        // its own steps sent.
        TakeRequests();
    }

    FrameId m_confirm = 0;
    // Holds the last fill only and starts zeroed, so showPrice reads false when nothing arrived;
    // check m_shownCount along with it.
    StorePurchaseShown m_shown = {};
    // Goes on counting until a test resets it, also across several stores in one test.
    unsigned m_shownCount = 0;
};

// Follows the good path: an opening answer with error word 0 removes the cancel box, sets
// accountStatus to 2 and requests the linked catalogue. The catalogue then carries currency 2,
// discount 1 and 78 items, the largest count that is accepted.
TEST_F(StoreServer, OpeningThenTheLinkedCatalogueShowsTheStartPage) {
    Open(7);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"open 7"});
    Answer(VC_MSG_STORE_VALUE, Value(0, 4));
    EXPECT_EQ(Child(STORE_CHILD_NET_CANCEL), 0u);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"catalogue linked"});
    EXPECT_EQ(State().accountStatus, 2u);
    Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 2, 1, 78));
    EXPECT_EQ(State().state, STORE_STATE_START);
    EXPECT_EQ(StoreShopCartGet()->currency, 2u);
    EXPECT_EQ(StoreShopCartGet()->discount, 1u);
    EXPECT_TRUE(FrameIsEnabled(m_store));
    // The promotion test expects the same three rows from a catalogue of 3 items, so the rows do
    // not follow the item count.
    EXPECT_EQ(ShownRows(), (std::vector<u32>{16, 17, 19}));
}

// Unlike 11 or 5, a 176 in the error word is no failure: the store goes on without an account,
// requests the plain catalogue and keeps accountStatus at 0.
TEST_F(StoreServer, OpeningWithoutAnAccountLoadsTheOtherCatalogueAndLeadsToTheLinkPages) {
    Open();
    TakeRequests();
    Answer(VC_MSG_STORE_VALUE, Value(176, 4));
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"catalogue"});
    EXPECT_EQ(State().accountStatus, 0u);
    Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 3));
    EXPECT_EQ(State().state, STORE_STATE_START);
    StoreShopCartAdd(0);
    // The next page depends on the account as well as the cart: unlinked it is the link choice,
    // linked it is the checkout.
    EXPECT_EQ(State().next, i32(STORE_STATE_LINK_CHOICE));
}

// Error word 11 raises the refused box, while 5 raises the open box with its try again. Neither
// may go on to request a catalogue.
TEST_F(StoreServer, FailedOpeningsShowTheirBoxesWhoseTryAgainAndCloseWork) {
    Open();
    TakeRequests();
    Answer(VC_MSG_STORE_VALUE, Value(11, 4));
    EXPECT_NE(Child(STORE_CHILD_ERROR_REFUSED), 0u);
    EXPECT_TRUE(TakeRequests().empty());

    // The second store is opened with 9, so the repeated request shows that try again keeps the
    // argument of the first opening.
    FrameDestroy(m_store);
    Open(9);
    // Takes away the first "open 9"; the one checked below can then only come from try again.
    TakeRequests();
    Answer(VC_MSG_STORE_VALUE, Value(5, 4));
    ASSERT_NE(Child(STORE_CHILD_ERROR_OPEN), 0u);
    Notify(STORE_CHILD_ERROR_OPEN, UI_ERROR_NOTIFY_OTHER);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"open 9"});
    // Trying again puts the store back into waiting, with its cancel box up.
    EXPECT_NE(Child(STORE_CHILD_NET_CANCEL), 0u);
    // An answer too short for its error word is a failed opening too.
    Answer(VC_MSG_STORE_VALUE, Value(0, 2));
    ASSERT_NE(Child(STORE_CHILD_ERROR_OPEN), 0u);
    // OK on this box gives up the opening: the parent is told once that the store closed.
    Notify(STORE_CHILD_ERROR_OPEN, UI_ERROR_NOTIFY_OK);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{STORE_NOTIFY_CLOSED});
}

TEST_F(StoreServer, CatalogueAnswersOutsideTheLimitsShowBoxTwentyEightAndKeepTheStore) {
    struct Case {
        const char *name;
        std::vector<u8> answer;
    };
    std::vector<u8> shortAnswer = Catalogue(0, 1, 0, 3);
    // By the offsets used in StoreShopCartTest.cpp, the third price table ends at 4624 + 4 * 4 *
    // 128 = 6672. The cut answer therefore still holds the codes and all three price tables, and
    // must be refused for its length all the same.
    shortAnswer.resize(6672);
    // Each limit is tried at its first refused value: 79 items after 78, currency 4 after 3,
    // discount 4 after 3. The last case is within the limits but carries error word 3.
    const Case cases[] = {
        {"79 items", Catalogue(0, 1, 0, 79)},   {"128 items", Catalogue(0, 1, 0, 128)},
        {"currency 4", Catalogue(0, 4, 0, 3)},  {"discount 4", Catalogue(0, 1, 4, 3)},
        {"short", shortAnswer},                  {"none", {}},
        {"failed", Catalogue(3, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Answer(VC_MSG_STORE_VALUE, Value(0, 4));
        // A marker: the answers below carry currency 0, 1 or 4, so a 3 found afterwards proves
        // that a refused answer wrote no currency into the cart.
        StoreShopCartGet()->currency = 3;
        TakeRequests();
        Answer(VC_MSG_STORE_CATALOGUE, c.answer);
        ASSERT_NE(Child(STORE_CHILD_ERROR_CATALOGUE), 0u);
        EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
        EXPECT_EQ(StoreShopCartGet()->currency, 3u);
        // Try again asks for the catalogue of the linked account once more.
        Notify(STORE_CHILD_ERROR_CATALOGUE, UI_ERROR_NOTIFY_OTHER);
        EXPECT_EQ(TakeRequests(), std::vector<std::string>{"catalogue linked"});
        // The largest accepted count, after a refusal in the same store, shows that the store can
        // still go on to its start page.
        Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 78));
        EXPECT_EQ(State().state, STORE_STATE_START);
        // The next case opens its own store, and notifications left by this one are dropped with
        // TakeNotes.
        FrameDestroy(m_store);
        TakeNotes();
    }
}

// With the third argument of Open at 1, the first catalogue leads to the promotion with the start
// page as prev. A second catalogue does not show the promotion again.
TEST_F(StoreServer, TheFirstCatalogueAnnouncesThePromotionAndALaterOneReturnsToTheStartPage) {
    Open(7, 0, 1);
    Answer(VC_MSG_STORE_VALUE, Value(0, 4));
    Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 3));
    EXPECT_EQ(State().state, STORE_STATE_PROMO);
    EXPECT_EQ(State().prev, i32(STORE_STATE_START));
    // The start page is the page before the promotion: going there is going back.
    Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 3));
    EXPECT_EQ(State().state, STORE_STATE_START);
    EXPECT_EQ(ShownRows(), (std::vector<u32>{16, 17, 19}));
}

// Follows accountStatus through a login: 1 from the request until the catalogue is in, then 2. The
// wait box goes with the login's answer, before the catalogue arrives.
TEST_F(StoreServer, LoginFromTheLinkPageLeadsToTheCheckoutAndBackToTheStartPage) {
    OpenToStart(176);
    StoreShopCartAdd(0);
    Notify(STORE_CHILD_NAV_BAR, 70);
    EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
    EXPECT_EQ(State().state, STORE_STATE_LINK_LOGIN);
    // The button is enabled although this test types nothing, and the request is then recorded as
    // "login /".
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_CHILD_LOGIN_NEXT)));
    Notify(STORE_CHILD_LOGIN_NEXT, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"login /"});
    EXPECT_EQ(State().accountStatus, 1u);
    // The store stays disabled while the login waits.
    EXPECT_FALSE(FrameIsEnabled(m_store));
    EXPECT_NE(Child(STORE_CHILD_WAIT_ACCOUNT), 0u);

    Answer(VC_MSG_STORE_VALUE, Value(0));
    EXPECT_EQ(Child(STORE_CHILD_WAIT_ACCOUNT), 0u);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"catalogue linked"});
    EXPECT_EQ(State().accountStatus, 1u);  // until the catalogue is in
    Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 3));
    EXPECT_EQ(State().state, STORE_STATE_CHECKOUT);
    // prev is the start page and not the login page, so going back from the checkout passes over
    // the link pages.
    EXPECT_EQ(State().prev, i32(STORE_STATE_START));
    EXPECT_EQ(State().accountStatus, 2u);
    EXPECT_TRUE(FrameIsEnabled(m_store));
    Notify(STORE_CHILD_BTN_PREV, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(State().state, STORE_STATE_START);
    // Now linked: the cart leads straight to the checkout.
    EXPECT_EQ(State().next, i32(STORE_STATE_CHECKOUT));
}

// The box has the same child id as the one for a failed opening, so its try again must know which
// request failed: here it has to send the login, not "open".
TEST_F(StoreServer, AFailedLoginIsBoxTwentySevenWhoseTryAgainLogsInAgain) {
    OpenToStart(176);
    StoreShopCartAdd(0);
    Notify(STORE_CHILD_NAV_BAR, 70);
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
    Notify(STORE_CHILD_LOGIN_NEXT, CTL_BTN_NOTIFY_CLICK);
    TakeRequests();
    Answer(VC_MSG_STORE_VALUE, Value(42));
    ASSERT_NE(Child(STORE_CHILD_ERROR_OPEN), 0u);
    Notify(STORE_CHILD_ERROR_OPEN, UI_ERROR_NOTIFY_OTHER);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"login /"});
}

TEST_F(StoreServer, APhonePaymentLoginLeadsToThePhonePage) {
    OpenToStart(176);
    StoreShopCartAdd(0);
    u32 index = 0;
    // This broadcast takes the place of the bar's 70 in the other login tests. It also changes
    // where the login ends: the phone page instead of the checkout.
    FrameBroadcastMsg(STORE_MSG_PHONE_CHOSEN, &index, nullptr);
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
    Notify(STORE_CHILD_LOGIN_NEXT, CTL_BTN_NOTIFY_CLICK);
    Answer(VC_MSG_STORE_VALUE, Value(0));
    Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, 3));
    EXPECT_EQ(State().state, STORE_STATE_PHONE);
    EXPECT_EQ(State().prev, i32(STORE_STATE_START));
}

// Goes through one purchase from the press to the emptied cart, with the store disabled and the
// wait box up until the answer comes.
TEST_F(StoreServer, APurchaseSuccessShowsTheConfirmationWithTheMarkAsNextLink) {
    LogInToCheckout();
    ASSERT_EQ(State().state, STORE_STATE_CHECKOUT);
    const FrameId listener = Listener();
    // Has to follow the login, as it needs an open store, and come before the answer, which fills
    // the page.
    RecordConfirmation();
    Notify(STORE_CHILD_CHECKOUT_NEXT, CTL_BTN_NOTIFY_CLICK);
    ASSERT_EQ(TakeRequests().size(), 1u);
    EXPECT_NE(Child(STORE_CHILD_WAIT_PURCHASE), 0u);
    // A second press while the first waits sends nothing: one order per press, never a repeat.
    Notify(STORE_CHILD_CHECKOUT_NEXT, CTL_BTN_NOTIFY_CLICK);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_NE(Child(STORE_CHILD_WAIT_PURCHASE), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_store));
    // Only replies caused by the answer may count below, so everything logged by the two presses
    // is dropped.
    FrameTestLog().clear();

    Answer(VC_MSG_STORE_CHECKOUT, Purchase(0, 1, 9.99f));
    EXPECT_EQ(Child(STORE_CHILD_WAIT_PURCHASE), 0u);
    EXPECT_EQ(State().state, STORE_STATE_CONFIRM);
    EXPECT_EQ(State().next, i32(STORE_STATE_MARK));
    EXPECT_TRUE(FrameIsEnabled(m_store));
    EXPECT_EQ(m_shownCount, 1u);
    EXPECT_TRUE(m_shown.showPrice);
    EXPECT_EQ(LoadU32Le(m_shown.answer + 8), 1u);
    EXPECT_EQ(StoreShopCartGet()->purchaseDone, 1u);
    // Exactly one reply, with 1 for success.
    EXPECT_EQ(PurchaseReplies(listener), std::vector<u32>{1});

    // The confirmation's "shop on" empties the cart and shows the start page.
    Notify(STORE_CHILD_CONFIRM, 7);
    EXPECT_EQ(State().state, STORE_STATE_START);
    EXPECT_EQ(StoreShopCartGet()->lines.Count(), 0u);
}

TEST_F(StoreServer, APurchaseWhosePriceCannotBeShownStaysASuccess) {
    // A refusal here would invite a second, paid try.
    struct Case {
        const char *name;
        u32 msgId;
        u32 currency;
        float amount;
        bool showPrice;
    };
    // Currency 4 is the first one out of range, and an amount that is no number cannot be printed.
    // The phone's answer has its own message id but must follow the same rules, so it is tried
    // with a good currency, 2, and a bad one, 9.
    const Case cases[] = {
        {"currency 4", VC_MSG_STORE_CHECKOUT, 4, 5.0f, false},
        {"no number", VC_MSG_STORE_CHECKOUT, 1, __builtin_nanf(""), false},
        {"phone answer", VC_MSG_STORE_21, 2, 5.0f, true},
        {"phone answer, currency 9", VC_MSG_STORE_21, 9, 5.0f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogInToCheckout();
        const FrameId listener = Listener();
        RecordConfirmation();
        // The fixture lives through all four rounds; without the reset the second round would see
        // 2 where 1 is expected.
        m_shownCount = 0;
        Notify(STORE_CHILD_CHECKOUT_NEXT, CTL_BTN_NOTIFY_CLICK);
        FrameTestLog().clear();
        Answer(c.msgId, Purchase(0, c.currency, c.amount));
        EXPECT_EQ(State().state, STORE_STATE_CONFIRM);
        EXPECT_EQ(m_shownCount, 1u);
        EXPECT_EQ(bool(m_shown.showPrice), c.showPrice);
        EXPECT_EQ(Child(STORE_CHILD_ERROR_PURCHASE), 0u);
        EXPECT_EQ(PurchaseReplies(listener), std::vector<u32>{1});
        // The listener is not a child of the store, so destroying the store alone would leave one
        // behind per round.
        FrameDestroy(listener);
        FrameDestroy(m_store);
        TakeNotes();
    }
}

TEST_F(StoreServer, AFailedPurchaseIsBoxTwentyNineWhoseTryAgainPurchasesAgain) {
    // Two kinds of failure: error word 7, and 20 zero bytes, whose error word would read as
    // success but which are too short for a purchase answer.
    for (const std::vector<u8> &answer : {Purchase(7, 9, 0.0f), std::vector<u8>(20, 0)}) {
        LogInToCheckout();
        const FrameId listener = Listener();
        Notify(STORE_CHILD_CHECKOUT_NEXT, CTL_BTN_NOTIFY_CLICK);
        TakeRequests();
        FrameTestLog().clear();
        Answer(VC_MSG_STORE_CHECKOUT, answer);
        EXPECT_EQ(State().state, STORE_STATE_CHECKOUT);
        ASSERT_NE(Child(STORE_CHILD_ERROR_PURCHASE), 0u);
        // Listeners hear of the failure too, as a reply of 0, and the cart is not marked as
        // purchased.
        EXPECT_EQ(PurchaseReplies(listener), std::vector<u32>{0});
        EXPECT_EQ(StoreShopCartGet()->purchaseDone, 0u);
        Notify(STORE_CHILD_ERROR_PURCHASE, UI_ERROR_NOTIFY_OTHER);
        // Try again sends the order itself, with no new press on the checkout's button.
        EXPECT_EQ(TakeRequests().size(), 1u);
        Notify(STORE_CHILD_ERROR_PURCHASE, UI_ERROR_NOTIFY_OK);
        EXPECT_TRUE(FrameIsEnabled(m_store));
        FrameDestroy(listener);
        FrameDestroy(m_store);
        TakeNotes();
    }
}

// Closing has two steps: the bar's 71 only tells the parent, and the "close" request goes out when
// the store's frame is destroyed. The tick afterwards shows that nothing sends it again.
TEST_F(StoreServer, ClosingSendsTheCloseRequestOnce) {
    OpenToStart();
    Notify(STORE_CHILD_NAV_BAR, 71);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{STORE_NOTIFY_CLOSED});
    EXPECT_TRUE(TakeRequests().empty());
    // The parent ends the store.
    FrameDestroy(m_store);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"close"});
    Tick(16);
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(StoreServer, AnswersOfOtherScreensAndUnknownMessagesAreIgnored) {
    Open();
    TakeRequests();
    const std::vector<u8> answer = Value(0, 4);
    // The message id and bytes are those of a good opening answer; only the second member, 1,
    // differs from what Answer() delivers. Had the store taken it, a "catalogue linked" request
    // and accountStatus 2 would follow.
    FrameMsgInputEvent event = {VC_MSG_STORE_VALUE, reinterpret_cast<void *>(1), 4, answer.data()};
    FrameForwardMsg(m_store, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    Answer(VC_MSG_CREATE_ACCOUNT, answer);
    Answer(VC_MSG_STORE_24, answer);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(State().accountStatus, 0u);
}

// ---- the requests' records ----------------------------------------------------------------------

void PutText(u8 *record, unsigned byte, const std::u16string &text) {
    // Copies 2 bytes per unit and no terminator; the end of the text comes from the zeroed record
    // around it.
    memcpy(record + byte, text.data(), 2 * text.size());
}

TEST(StoreRequests, ThePurchaseSendsTheRecordsFieldsInWireOrderEachCutToItsField) {
    // From here the requests go to the recorder. The hooks outlive the test, so it puts them back
    // to null at its end.
    StoreReqSetHooksForTest(&storetest::kRecorder);
    TakeRequests();
    StoreCheckoutRecord record = {};
    record.lineCount = 2;
    record.itemCodes[0] = 17, record.itemCodes[1] = 23;
    record.counts[0] = 1, record.counts[1] = 3;
    // Four different values, so that two swapped fields would show up in the recorded "11 12 13
    // 14".
    record.cardType = 11, record.issueNumber = 12, record.startMonth = 13, record.startYear = 14;
    // One row per text: its place in the request, the record's array and size in units, the text
    // put in, and the text expected to go out.
    struct Field {
        unsigned wire;
        char16_t *field;
        size_t units;
        std::u16string text, sent;
    };
    // As long as the largest field, so any prefix plus this fills every array it is used for.
    const std::u16string full(64, u'x');
    // Every field full to its end without a terminator: each goes cut to its own field and the
    // request's room, never into the field after it.
    const Field fields[] = {
        {VC_CHECKOUT_FIRST_NAME, record.cardName, 64, u"Ada" + full, (u"Ada" + full).substr(0, 63)},
        {VC_CHECKOUT_LAST_NAME, record.street, 64, u"1 Main St\nFlat 2", u"1 Main St\nFlat 2"},
        {VC_CHECKOUT_ADDRESS_1, record.city, 28, u"C" + full, (u"C" + full).substr(0, 27)},
        {VC_CHECKOUT_FIELD_4, record.stateCode, 3, u"OtX", u"Ot"},
        {VC_CHECKOUT_FIELD_5, record.country, 3, u"USX", u"US"},
        {VC_CHECKOUT_CARD, record.cardNumber, 64, u"4111111111111111" + full, (u"4111111111111111" + full).substr(0, 31)},
        {VC_CHECKOUT_FIELD_12, record.postalCode, 12, u"AB12CD34EFGH", u"AB12CD34EFG"},
        {VC_CHECKOUT_EXPIRY, record.expiry, 64, u"5/2027", u"5/2027"},
        {VC_CHECKOUT_ADDRESS_2, record.stateName, 28, u"S" + full, (u"S" + full).substr(0, 27)},
        {VC_CHECKOUT_CITY, record.province, 28, u"", u""},
        {VC_CHECKOUT_EMAIL, record.bankField1, 64, u"B1", u"B1"},
        {VC_CHECKOUT_CONTACT, record.bankField2, 64, u"B2" + full, (u"B2" + full).substr(0, 63)},
        {VC_CHECKOUT_POSTCODE, record.bankField3, 10, u"1234567890", u"123456789"},
        {VC_CHECKOUT_CODE, record.securityCode, 6, u"123456", u"12345"},
    };
    // The copy stops at the array's size: "Ada" plus 64 units is 67, of which 64 are stored,
    // leaving no terminator. The request then carries 63. The card number also has 64 units in the
    // record, but the request has room for only 31.
    for (const Field &f : fields)
        memcpy(f.field, f.text.data(), 2 * std::min(f.units, f.text.size()));
    StoreReqPurchase(&record);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"purchase 2 17x1 23x3 0 11 12 13 14"});
    const std::vector<std::u16string> &sent = storetest::LastTexts();
    // Must be an assert, because the loop below indexes the list by wire number.
    ASSERT_EQ(sent.size(), size_t(VC_CHECKOUT_FIELDS));
    for (const Field &f : fields)
        EXPECT_EQ(sent[f.wire], f.sent) << f.wire;

    // More lines than the record holds: only its 100 go.
    record.lineCount = 1000;
    StoreReqPurchase(&record);
    // rfind with position 0 is a test for the beginning of the string, so the 100 lines that
    // follow need not be spelled out.
    EXPECT_EQ(TakeRequests().front().rfind("purchase 100 ", 0), 0u);
    StoreReqSetHooksForTest(nullptr);
}

TEST(StoreRequests, TheAccountCreationTakesItsValuesAndTextsFromTheAccountRecord) {
    StoreReqSetHooksForTest(&storetest::kRecorder);
    TakeRequests();
    StoreAccountRecord record = {};
    // The values are placed by byte offset and not by member name, so the test pins the layout
    // that the request reads.
    u8 *bytes = reinterpret_cast<u8 *>(&record);
    StoreU32Le(bytes, 5);
    StoreU32Le(bytes + 1424, 9);
    PutText(bytes, 16, u"user");
    // Unit 36 is byte 16 + 72 = 88. The 24 units stored here go out as 15, "secretsecretsec".
    PutText(bytes, 16 + 2 * 36, u"secretsecretsecretsecret");
    PutText(bytes, 16 + 2 * 640, u"last");
    StoreReqCreateAccount(&record);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"create 5 9"});
    const std::vector<std::u16string> &t = storetest::LastTexts();
    ASSERT_EQ(t.size(), 16u);
    // The first text runs on into the second's units up to its terminator, cut at 63.
    EXPECT_EQ(t[0], std::u16string(u"user"));
    EXPECT_EQ(t[1], u"secretsecretsec");
    EXPECT_EQ(t[15], u"last");
    StoreReqSetHooksForTest(nullptr);
}

TEST(StoreAnswerLimits, EveryMessageOfTheStoreHasARowAndTheCatalogueItsThreeLimits) {
    for (u32 msgId : {55u, 56u, 59u, 60u, 62u, 190u, 201u})
        EXPECT_NE(StoreAnswerGetLimits(msgId), nullptr) << msgId;
    EXPECT_EQ(StoreAnswerGetLimits(13), nullptr);
    // All three limits at their highest accepted value at once.
    std::vector<u8> a = Catalogue(0, 3, 3, 78);
    EXPECT_EQ(StoreAnswerValidate(56, a.data(), u32(a.size())).verdict, STORE_ANSWER_OK);
    a = Catalogue(0, 3, 3, 79);
    EXPECT_EQ(StoreAnswerValidate(56, a.data(), u32(a.size())).verdict, STORE_ANSWER_OUT_OF_RANGE);
    // The count in this answer is still 79, yet the verdict is the missing byte: the length is
    // judged before the limits.
    EXPECT_EQ(StoreAnswerValidate(56, a.data(), u32(a.size()) - 1).verdict, STORE_ANSWER_SHORT);
    // A failed answer carries only its error word.
    a = Catalogue(9, 7, 7, 200);
    // Currency 7, discount 7 and 200 items would each be refused in a good answer; with error word
    // 9 they are not looked at.
    const StoreAnswerCheck check = StoreAnswerValidate(56, a.data(), u32(a.size()));
    EXPECT_EQ(check.verdict, STORE_ANSWER_OK);
    EXPECT_EQ(check.error, 9u);
    // The subtotal answer: its currency below 4, fewer than 14 options.
    std::vector<u8> options(168, 0);
    StoreU32Le(options.data() + 36, 14);
    EXPECT_EQ(StoreAnswerValidate(60, options.data(), 168).verdict, STORE_ANSWER_OUT_OF_RANGE);
    StoreU32Le(options.data() + 36, 13);
    EXPECT_EQ(StoreAnswerValidate(60, options.data(), 168).verdict, STORE_ANSWER_OK);
    // The option count is back at 13, so only the currency can cause the refusal. As an unsigned
    // word -1 is 0xFFFFFFFF, which must not slip below 4 through a signed comparison.
    StoreU32Le(options.data() + 8, u32(-1));
    EXPECT_EQ(StoreAnswerValidate(60, options.data(), 168).verdict, STORE_ANSWER_OUT_OF_RANGE);
}

}  // namespace StoreServerTest
