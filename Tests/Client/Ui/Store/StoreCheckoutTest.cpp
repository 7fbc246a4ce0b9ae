// The checkout page: the subtotal request and its answers, the completeness bits and the store's
// Next, the order collected into the checkout record, the purchase reply and the inactivity
// time-out; and the confirmation page. Doubles added on top of the two forms answer the page's
// messages, except where the whole record is compared with the one Tools/ref/storecheckout.py
// writes from the record's own description for the same scripted checkout.
#include <gtest/gtest.h>

#include <functional>

#include "Base/Rtl/Str.h"
#include "Client/Ui/Store/StoreCheckout.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Client/Ui/Store/StoreLimits.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"
#include "Tests/TestSupport.h"

namespace StoreCheckoutTest {

using storetest::Subtotal;
using storetest::TakeRequests;

// What the form doubles saw, in order.
std::vector<std::string> g_formLog;
// Payload of the latest options message and the number of such messages. The bytes are overwritten
// each time, so only the counter tells a repeated answer from a single one, or none from one.
std::vector<u8> g_options;
unsigned g_optionAnswers;

// The payment form's double: fills its part of the record on message 71.
int CardDouble(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The fill message brings the record through the result pointer, while the options message
    // brings its bytes in msgData. The cases handled here return without FrameDefProc; everything
    // else goes on to it.
    switch (hdr->msgId) {
    case STORE_CARD_MSG_FILL: {
        auto *record = static_cast<StoreCheckoutRecord *>(result);
        // Logs the line count as it stands on arrival: "card 3" for a three-line cart shows that
        // the page wrote the lines before asking the payment form.
        g_formLog.push_back("card " + std::to_string(record->lineCount));
        // Type 8 is read back by BillingDouble, whose log entry "billing 8" then proves the order
        // of the two forms.
        record->cardType = 8;
        StrCopy(record->cardNumber, u"4111111111111111", 64);
        StrCopy(record->securityCode, u"123", 6);
        return 0;
    }
    case STORE_CARD_MSG_RESET:
        g_formLog.push_back("card reset");
        return 0;
    case STORE_CARD_MSG_OPTIONS:
        // Copies a fixed STORE_CARD_OPTIONS_BYTES whatever was sent, so the sender has to supply
        // at least that many bytes. Taking a copy lets a test compare them after the call has
        // returned.
        g_options.assign(static_cast<const u8 *>(msgData), static_cast<const u8 *>(msgData) + STORE_CARD_OPTIONS_BYTES);
        ++g_optionAnswers;
        return 0;
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

// The billing form's double. It answers only the fill message and writes just the city, which is
// enough to see that its part reached the record.
int BillingDouble(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == STORE_BILLING_MSG_FILL) {
        auto *record = static_cast<StoreCheckoutRecord *>(result);
        // The payment form has written its part by now.
        g_formLog.push_back("billing " + std::to_string(record->cardType));
        StrCopy(record->city, u"Springfield", 28);
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The coded text in a message box: the box's child 0 holds the text view, and the text belongs to
// that view's page frame. An empty array gives an empty string, because the pointer is otherwise
// read up to its terminator.
std::u16string Shown(FrameId box) {
    const FrameId view = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT);
    TArray<char16_t> text;
    FrameSendMsg(CtlViewGetPageFrame(view), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

// The page on its own under a recording parent that keeps its notifications with their data.
class StoreCheckout : public storetest::StoreHost {
protected:
    // The cart and the doubles' globals outlive a test, so they are reset here. The reaction is
    // installed after the base set-up and captures this fixture.
    void SetUp() override {
        StoreHost::SetUp();
        StoreShopCartInit();
        g_formLog.clear();
        g_options.clear();
        g_optionAnswers = 0;
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *notify = static_cast<const FrameMsgNotify *>(data);
            // The message id is tested before the notification is read, since data has another
            // type for other messages. Only notifications to the parent from FRAME_NOTIFY_EX up
            // are kept. Their data is a number carried in the pointer itself, such as 1 for a
            // complete page, so it is narrowed to 32 bits and never followed.
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && notify->notifyId >= FRAME_NOTIFY_EX)
                m_pageNotes.push_back({notify->notifyId, u32(reinterpret_cast<uintptr_t>(notify->notifyData))});
            return 0;
        };
    }
    // A test may have destroyed its page already, hence the validity check. The page goes before
    // the base class takes down the host it lives in.
    void TearDown() override {
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        StoreHost::TearDown();
    }
    // Fill the cart first if the first request is to carry its lines. The doubles go on after
    // FrameCreate because they are looked up as children of the finished page; pass false to work
    // with the real forms.
    FrameId MakePage(bool doubles = true) {
        m_page = FrameCreate(m_parent, 0, STORE_CHILD_CHECKOUT, StoreCheckoutProc, nullptr, nullptr);
        if (doubles) {
            FrameAddClass(PageChild(STORE_CHECKOUT_CHILD_CARD), CardDouble, 0);
            FrameAddClass(PageChild(STORE_CHECKOUT_CHILD_BILLING), BillingDouble, 0);
        }
        return m_page;
    }
    FrameId PageChild(u32 code) const { return FrameGetChild(m_page, code); }
    // Hands the page a server answer directly. The event only points into the payload, which
    // therefore has to live until the call returns; an empty payload becomes a null pointer with
    // length 0.
    void PageAnswer(const std::vector<u8> &payload, u32 msgId = VC_MSG_STORE_OPTIONS) {
        FrameMsgInputEvent event = {msgId, nullptr, u32(payload.size()), payload.empty() ? nullptr : payload.data()};
        FrameForwardMsg(m_page, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    // Reports as if from the form itself. The completeness value travels as the pointer value, not
    // as the address of a variable.
    void FormNotify(u32 child, u32 complete) {
        FrameNotify(PageChild(child), STORE_FORM_NOTIFY_COMPLETE, reinterpret_cast<void *>(uintptr_t(complete)),
                    nullptr);
    }
    u32 Ready() const { return StoreCheckoutGetReadyForTest(m_page); }
    // A cart of the items with their counts.
    static void Fill(const std::vector<std::pair<u32, u32>> &lines) {
        // A line exists only once its item was added, so a count of 0 takes one add and then a set
        // to 0: {7, 0} adds item 7 once and leaves its line in the cart with no count. Lines are
        // added to whatever is there, so callers start from an empty cart.
        for (const auto &[item, count] : lines) {
            for (u32 n = 0; n < std::max(count, 1u); ++n)
                StoreShopCartAdd(item);
            if (!count)
                StoreShopCartSetCount(item, 0);
        }
    }
    // Returns the notes collected so far and empties the list, so each check sees only what came
    // since the previous one.
    std::vector<std::pair<u32, u32>> TakePageNotes() { return std::exchange(m_pageNotes, {}); }

    FrameId m_page = 0;
    std::vector<std::pair<u32, u32>> m_pageNotes;
};

TEST_F(StoreCheckout, TheSubtotalRequestTakesTheLinesWithACountAndBit8SaysWhetherAllHaveOne) {
    struct Case {
        const char *name;
        std::vector<std::pair<u32, u32>> lines;
        std::vector<std::string> requests;
        bool allCounted;
    };
    // Items 0 and 7 have the shop codes 1 and 2, item 19 code 3.
    const Case cases[] = {
        {"every line counted", {{0, 1}, {7, 2}}, {"subtotal 2 1x1 2x2"}, true},
        {"one line of 0", {{0, 1}, {7, 0}, {19, 3}}, {"subtotal 2 1x1 3x3"}, false},
        {"every line 0", {{0, 0}, {7, 0}}, {}, false},
    };
    // Every case gets a fresh cart and a fresh page. The currency is set after the cart's reset
    // and turns up as the first number of the request: 2 here, and 1 further down where the reset
    // value is left alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreShopCartInit();
        StoreShopCartGet()->currency = 2;
        Fill(c.lines);
        MakePage();
        EXPECT_TRUE(TakeRequests().empty());
        // The first request goes out at the next timer pass.
        Tick(16);
        // With {0, 1}, {7, 0}, {19, 3} the request has two lines, 1x1 and 3x3, and the counts bit
        // stays clear because of item 7. If no line has a count, nothing is sent at all.
        EXPECT_EQ(TakeRequests(), c.requests);
        EXPECT_EQ(Ready() & STORE_CHECKOUT_READY_COUNTS, c.allCounted ? STORE_CHECKOUT_READY_COUNTS : 0u);
        // The next case creates its page under the same child code, so this one has to go first.
        FrameDestroy(m_page);
    }
    // Later ones a second after the store's message 71.
    StoreShopCartInit();
    Fill({{0, 1}});
    MakePage();
    Tick(16);
    TakeRequests();
    // The checks at 900 ms and 1100 ms bracket the one-second wait: nothing before it, one request
    // after it.
    FrameSendMsg(m_page, STORE_PAGE_MSG_71, nullptr, nullptr);
    Tick(900);
    EXPECT_TRUE(TakeRequests().empty());
    Tick(200);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"subtotal 1 1x1"});
}

TEST_F(StoreCheckout, AnAnswerCompletesTheSubtotalShowsItsTotalsAndGoesToThePaymentForm) {
    Fill({{0, 1}});
    MakePage();
    Tick(16);
    // The arguments are the status, the currency and the pairs of option type and value. Status 0
    // is the success the page needs for its subtotal bit.
    const std::vector<u8> answer = Subtotal(0, 2, {{1, -1}, {13, 9}});
    PageAnswer(answer);
    // Compared as a whole: the doubles have reported nothing, so neither form's bit may be set.
    EXPECT_EQ(Ready(), STORE_CHECKOUT_READY_SUBTOTAL | STORE_CHECKOUT_READY_COUNTS);
    ASSERT_EQ(g_optionAnswers, 1u);
    // The payment form gets the answer byte for byte, not a digest of it.
    EXPECT_EQ(g_options, answer);
    // The totals panel shows the answer's amounts (a3 = 3.5 shows its row).
    EXPECT_TRUE(FrameIsShown(FrameGetChild(PageChild(STORE_CHECKOUT_CHILD_TOTALS), 0)));
}

TEST_F(StoreCheckout, NotReadyIsAskedAgainEachSecondAndAFailureWaitsForTryAgain) {
    Fill({{0, 1}});
    MakePage();
    Tick(16);
    TakeRequests();
    // Each "not ready" answer starts a new wait of one second: 990 ms pass in silence and the
    // request is out by 1010 ms. Three rounds show that the retry repeats, and the check after the
    // loop that it never opens the error box.
    for (int round = 0; round < 3; ++round) {
        PageAnswer(Subtotal(STORE_SUBTOTAL_NOT_READY, 1));
        EXPECT_EQ(Ready() & STORE_CHECKOUT_READY_SUBTOTAL, 0u);
        Tick(990);
        EXPECT_TRUE(TakeRequests().empty());
        Tick(20);
        EXPECT_EQ(TakeRequests().size(), 1u);
    }
    EXPECT_EQ(PageChild(STORE_CHECKOUT_CHILD_ERROR), 0u);
    // Any other non-zero status, 7 here, is a failure: it opens the box and ends the automatic
    // retries, so five seconds pass without a request.
    PageAnswer(Subtotal(7, 1));
    const FrameId box = PageChild(STORE_CHECKOUT_CHILD_ERROR);
    ASSERT_NE(box, 0u);
    Tick(5000);
    EXPECT_TRUE(TakeRequests().empty());
    // The box's notification sends the request at once; no tick comes between it and the check.
    FrameNotify(box, UI_ERROR_NOTIFY_OTHER, nullptr, nullptr);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"subtotal 1 1x1"});
    PageAnswer(Subtotal(0, 1, {{1, -1}}));
    EXPECT_EQ(Ready() & STORE_CHECKOUT_READY_SUBTOTAL, STORE_CHECKOUT_READY_SUBTOTAL);
}

TEST_F(StoreCheckout, AnswersOutsideTheLimitsShowBoxSixWithCodeTenAndLeaveTheFormAlone) {
    // The expected text comes from a box made with the same error code and message id, so the test
    // does not depend on the wording.
    ErrorRecord bad = {};
    bad.code = STORE_ERROR_BAD_ANSWER;
    const FrameId reference = UiErrorShowCode(m_parent, 99, VC_MSG_STORE_OPTIONS, &bad);
    const std::u16string expected = Shown(reference);
    FrameDestroy(reference);
    std::vector<u8> manyOptions = Subtotal(0, 1);
    // Takes a valid answer and overwrites the option count at offset 36 with 14, so that only the
    // count is out of range.
    StoreU32Le(manyOptions.data() + 36, 14);
    struct Case {
        const char *name;
        std::vector<u8> answer;
    };
    const Case cases[] = {
        {"currency 4", Subtotal(0, 4, {{1, -1}})},
        {"currency -1", Subtotal(0, u32(-1), {{1, -1}})},
        {"14 options", manyOptions},
        {"short", std::vector<u8>(100, 0)},
        {"none", {}},
    };
    Fill({{0, 1}});
    MakePage();
    // One page takes the bad answers in turn, so the counter staying at 0 covers all of them up to
    // that point.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageAnswer(c.answer);
        const FrameId box = PageChild(STORE_CHECKOUT_CHILD_ERROR);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(Shown(box), expected);
        EXPECT_EQ(g_optionAnswers, 0u);
        EXPECT_EQ(Ready() & STORE_CHECKOUT_READY_SUBTOTAL, 0u);
    }
    // Answers of other requests are not the page's.
    PageAnswer(Subtotal(0, 1), VC_MSG_STORE_CHECKOUT);
    // The payload here is a good one; only the message id differs. The page has to judge by the id
    // before it looks at the bytes.
    EXPECT_EQ(g_optionAnswers, 0u);
}

TEST_F(StoreCheckout, CollectingWritesTheLinesThenThePaymentThenTheBillingFormAndHoldsTheCart) {
    // No tick and no answer come before the fill: collecting writes the record from the cart and
    // the forms without waiting for a subtotal.
    Fill({{0, 2}, {7, 0}, {19, 1}});
    MakePage();
    // Starts zeroed, so the fourth element checked below also shows that nothing was written past
    // the three lines.
    StoreCheckoutRecord record = {};
    FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, nullptr, &record);
    // Every line, the one of count 0 too.
    EXPECT_EQ(record.lineCount, 3u);
    EXPECT_EQ((std::vector<u32>(record.itemCodes, record.itemCodes + 4)), (std::vector<u32>{1, 2, 3, 0}));
    EXPECT_EQ((std::vector<u32>(record.counts, record.counts + 4)), (std::vector<u32>{2, 0, 1, 0}));
    // "card 3" means the lines were in place when the payment form was asked, and "billing 8" that
    // its card type was in place when the billing form was asked.
    EXPECT_EQ(g_formLog, (std::vector<std::string>{"card 3", "billing 8"}));
    EXPECT_EQ(std::u16string(record.city), u"Springfield");
    // The cart is disabled from the collecting until the reply, so the order in the record cannot
    // drift from the one on the page.
    EXPECT_FALSE(FrameIsEnabled(PageChild(STORE_CHECKOUT_CHILD_CART)));

    // The purchase's answer gives the cart back; a failure leaves the card alone.
    u32 success = 0;
    // The reply carries a pointer to a flag, 0 for failure. The log still has its two entries
    // afterwards, so no "card reset" was sent and the player's card details stay for another try.
    FrameBroadcastMsg(STORE_MSG_PURCHASE_REPLY, &success, nullptr);
    EXPECT_TRUE(FrameIsEnabled(PageChild(STORE_CHECKOUT_CHILD_CART)));
    EXPECT_EQ(g_formLog.size(), 2u);
}

TEST_F(StoreCheckout, ThePageIsCompleteWithBothFormsAndAnAnswerAndASuccessClearsTheCard) {
    Fill({{0, 1}});
    MakePage();
    Tick(16);
    PageAnswer(Subtotal(0, 1, {{1, -1}}));
    FormNotify(STORE_CHECKOUT_CHILD_BILLING, 1);
    // Only the last note is checked, because the answer may have caused one before it. With the
    // card's bit still missing the page reports 0.
    EXPECT_EQ(TakePageNotes().back(), (std::pair<u32, u32>{STORE_CHECKOUT_NOTIFY_READY, 0}));
    FormNotify(STORE_CHECKOUT_CHILD_CARD, 1);
    EXPECT_EQ(Ready(), STORE_CHECKOUT_READY_ALL);
    // The list was emptied just before, so this is exactly one note, sent when the last missing
    // bit arrived.
    EXPECT_EQ(TakePageNotes(), (std::vector<std::pair<u32, u32>>{{STORE_CHECKOUT_NOTIFY_READY, 1}}));
    // The same report again changes nothing and tells nothing.
    FormNotify(STORE_CHECKOUT_CHILD_CARD, 1);
    EXPECT_TRUE(TakePageNotes().empty());
    FormNotify(STORE_CHECKOUT_CHILD_BILLING, 0);
    EXPECT_EQ(TakePageNotes(), (std::vector<std::pair<u32, u32>>{{STORE_CHECKOUT_NOTIFY_READY, 0}}));
    FormNotify(STORE_CHECKOUT_CHILD_BILLING, 1);
    TakePageNotes();

    // A successful purchase clears the payment form, which must report again, and the counts.
    u32 success = 1;
    // Success drops the card and counts bits and keeps billing and subtotal, so the page turns
    // incomplete and says so once.
    FrameBroadcastMsg(STORE_MSG_PURCHASE_REPLY, &success, nullptr);
    EXPECT_EQ(g_formLog, std::vector<std::string>{"card reset"});
    EXPECT_EQ(Ready(), STORE_CHECKOUT_READY_BILLING | STORE_CHECKOUT_READY_SUBTOTAL);
    EXPECT_EQ(TakePageNotes(), (std::vector<std::pair<u32, u32>>{{STORE_CHECKOUT_NOTIFY_READY, 0}}));
    // The store's message 71 asks afresh: until the answer the page stays incomplete.
    FrameSendMsg(m_page, STORE_PAGE_MSG_71, nullptr, nullptr);
    // Message 71 takes away the subtotal bit as well, since the old answer no longer counts; the
    // billing form's report survives.
    EXPECT_EQ(Ready(), STORE_CHECKOUT_READY_BILLING);
}

TEST_F(StoreCheckout, SixHundredSecondsWithoutAChangeInTheFormsTimeTheCheckoutOut) {
    Fill({{0, 1}});
    MakePage();
    Tick(16);
    // Any report from a form starts the idle wait, even one of "not complete". The notes it may
    // cause are thrown away so that the later checks see only the time-out.
    FormNotify(STORE_CHECKOUT_CHILD_CARD, 0);
    TakePageNotes();
    Tick(500000);
    // A change in a form starts the wait again.
    FormNotify(STORE_CHECKOUT_CHILD_BILLING, 0);
    // One second short of nothing is at stake here: 1000 s have passed since the first report but
    // only 500 s since the second. Had the second not restarted the wait, the note would have come
    // at 600 s, inside this tick.
    Tick(500000);
    EXPECT_TRUE(TakePageNotes().empty());
    // Brings the wait to 600 s since the billing form's report, which is when the single idle note
    // is due.
    Tick(100000);
    EXPECT_EQ(TakePageNotes(), (std::vector<std::pair<u32, u32>>{{STORE_CHECKOUT_NOTIFY_IDLE, 0}}));
    // So does collecting the order.
    StoreCheckoutRecord record = {};
    FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, nullptr, &record);
    // Collecting restarted the wait, so 599 s stay silent and the next second completes the 600.
    Tick(599000);
    EXPECT_TRUE(TakePageNotes().empty());
    Tick(1000);
    EXPECT_EQ(TakePageNotes().size(), 1u);
}

TEST_F(StoreCheckout, TheLayoutShowsTheFieldsAPlayerFillsIn) {
    Fill({{0, 1}});
    // The real forms are used, since the doubles would keep the options from them and the fields
    // to show depend on the option.
    MakePage(false);
    const Coord2f pos = {16, 16}, size = {992, 592};
    // The page gets its place and size before the tick, so the visibility checks look at a page
    // that has been laid out.
    FrameSetRect(m_page, &pos, &size);
    Tick(16);
    // Type 1 is the only option offered; the fields checked below are the ones the payment form
    // shows for it.
    PageAnswer(Subtotal(0, 1, {{1, 5}}));
    Tick(16);
    const FrameId card = PageChild(STORE_CHECKOUT_CHILD_CARD), billing = PageChild(STORE_CHECKOUT_CHILD_BILLING);
    for (FrameId f : {card, billing, PageChild(STORE_CHECKOUT_CHILD_CART), PageChild(STORE_CHECKOUT_CHILD_TOTALS)})
        EXPECT_TRUE(FrameIsVisible(f)) << f;
    for (u32 code : {STORE_CARD_CHILD_NAME, STORE_CARD_CHILD_NUMBER, STORE_CARD_CHILD_CODE, STORE_CARD_CHILD_EXPIRY_MONTH,
                     STORE_CARD_CHILD_EXPIRY_YEAR})
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(card, code))) << "card " << code;
    for (u32 code : {STORE_BILLING_CHILD_LINE1, STORE_BILLING_CHILD_CITY, STORE_BILLING_CHILD_POSTAL,
                     STORE_BILLING_CHILD_COUNTRY})
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(billing, code))) << "billing " << code;
}

// ---- the record against its reference ----------------------------------------------------------

// A checkout as the player fills in the forms: list entries by their index, texts as typed.
struct Scripted {
    const char *name;
    std::vector<std::pair<u32, u32>> lines;  // store item, count
    u32 option;                              // index into kOptionTypes
    // An empty issue number becomes null in the script, while the other texts are passed on as
    // empty strings.
    std::u16string cardName, number, code, issue;
    // Month entries count from 0, expiry years from the current year and start years from 2000.
    // Expiry {2, 3} is thus March three years from now, and start {4, 1} is May 2001.
    u32 expiryMonth, expiryYear;             // list entries
    int startMonth, startYear;               // list entries, -1: the card has no start date
    std::u16string bank[3];
    std::u16string line1, line2, city, stateName, postal;
    const char16_t *country, *state;         // codes; state null: none chosen
};
// The answer offers the options in this order, and the form's list gives each entry its index here
// as its value. Reordering the table changes the meaning of Scripted::option in every case.
constexpr u32 kOptionTypes[] = {1, 8, 9, 12, 13};

// Narrows each unit to one char, which is correct UTF-8 for ASCII only. The scripted texts have to
// stay within ASCII, and free of quotes and backslashes too, as ScriptJson adds no escapes.
std::string Utf8(const std::u16string &text) {
    std::string out;
    for (char16_t c : text)
        out += char(c);
    return out;
}

// The scripted checkout as the reference reads it.
std::string ScriptJson(const Scripted &c, const std::vector<std::pair<u32, u32>> &codes, u32 year) {
    // The script carries the type's own number, not its index: option 3 is written as 12.
    const u32 type = kOptionTypes[c.option];
    auto str = [](const std::u16string &t) { return "\"" + Utf8(t) + "\""; };
    std::string j = "{\"lines\": [";
    // The pairs hold shop codes, already translated from store items by the caller, and keep lines
    // with a count of 0.
    for (size_t i = 0; i < codes.size(); ++i)
        j += (i ? ", [" : "[") + std::to_string(codes[i].first) + ", " + std::to_string(codes[i].second) + "]";
    j += "], \"type\": " + std::to_string(type) + ", \"name\": " + str(c.cardName) + ", \"number\": " + str(c.number) +
         ", \"code\": " + str(c.code);
    // Type 12 has no expiry date, so it is null there whatever entries the case names.
    j += ", \"expiry\": " + (type == 12 ? std::string("null")
                                        : "[" + std::to_string(c.expiryMonth + 1) + ", " +
                                              std::to_string(year + c.expiryYear) + "]");
    // A start date counts only for types 8 and 9 and only if the case has one; -1 as the month
    // stands for a card without it.
    const bool start = (type == 8 || type == 9) && c.startMonth >= 0;
    j += ", \"start\": " + (start ? "[" + std::to_string(c.startMonth + 1) + ", " + std::to_string(2000 + c.startYear) + "]"
                                  : std::string("null"));
    j += ", \"issue\": " + (c.issue.empty() ? std::string("null") : str(c.issue));
    j += ", \"bank\": [" + str(c.bank[0]) + ", " + str(c.bank[1]) + ", " + str(c.bank[2]) + "]";
    // A null state means none was chosen, which the reference has to tell apart from a chosen
    // code; the typed state name is sent in either case.
    j += ", \"line1\": " + str(c.line1) + ", \"line2\": " + str(c.line2) + ", \"city\": " + str(c.city) +
         ", \"postal\": " + str(c.postal) + ", \"country\": " + str(c.country) +
         ", \"state\": " + (c.state ? str(c.state) : std::string("null")) + ", \"stateName\": " + str(c.stateName) + "}";
    return j;
}

class StoreCheckoutRecordRef : public StoreCheckout {
protected:
    void Type(FrameId form, u32 code, const std::u16string &text) { storetest::TypeInto(FrameGetChild(form, code), text); }
    void Choose(FrameId form, u32 code, u32 index) { storetest::ChooseEntry(FrameGetChild(form, code), index); }
    // The page's record once the player filled in both forms as the script says.
    StoreCheckoutRecord Play(const Scripted &c) {
        // The order matters: cart, page, answer, option, then the fields. The option list is
        // filled from the answer, and the type has to be chosen before the form is filled in for
        // it.
        StoreShopCartInit();
        Fill(c.lines);
        MakePage(false);
        Tick(16);
        std::vector<std::pair<u32, i32>> options;
        for (u32 type : kOptionTypes)
            options.push_back({type, -1});
        PageAnswer(Subtotal(0, 1, options));
        const FrameId card = PageChild(STORE_CHECKOUT_CHILD_CARD), billing = PageChild(STORE_CHECKOUT_CHILD_BILLING);
        const FrameId list = FrameGetChild(card, STORE_CARD_CHILD_OPTIONS);
        // The entry is found by its value, so the script does not rely on the position an option
        // has in the list.
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemValue(list, i) == c.option)
                Choose(card, STORE_CARD_CHILD_OPTIONS, i);
        // Every field is set for every type, used or not. It is up to the form to leave out what
        // the chosen type does not have, and a stray value would show as a differing byte.
        Type(card, STORE_CARD_CHILD_NAME, c.cardName);
        Type(card, STORE_CARD_CHILD_NUMBER, c.number);
        Type(card, STORE_CARD_CHILD_CODE, c.code);
        Type(card, STORE_CARD_CHILD_ISSUE, c.issue);
        // Relies on the three bank fields having consecutive child codes from
        // STORE_CARD_CHILD_BANK1.
        for (u32 k = 0; k < 3; ++k)
            Type(card, STORE_CARD_CHILD_BANK1 + k, c.bank[k]);
        Choose(card, STORE_CARD_CHILD_EXPIRY_MONTH, c.expiryMonth);
        Choose(card, STORE_CARD_CHILD_EXPIRY_YEAR, c.expiryYear);
        if (c.startMonth >= 0) {
            Choose(card, STORE_CARD_CHILD_START_MONTH, u32(c.startMonth));
            Choose(card, STORE_CARD_CHILD_START_YEAR, u32(c.startYear));
        } else {
            // Setting the check is followed by the notification a click would cause, in that
            // order, so the form finds the box already checked when it reacts.
            const FrameId box = FrameGetChild(card, STORE_CARD_CHILD_NO_START);
            CtlBtnSetCheck(box, true);
            FrameNotify(box, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
        }
        Type(billing, STORE_BILLING_CHILD_LINE1, c.line1);
        Type(billing, STORE_BILLING_CHILD_LINE2, c.line2);
        Type(billing, STORE_BILLING_CHILD_CITY, c.city);
        Type(billing, STORE_BILLING_CHILD_POSTAL, c.postal);
        // The country is chosen first and the state's index looked up only afterwards, in the list
        // as that choice left it.
        Choose(billing, STORE_BILLING_CHILD_COUNTRY,
               StoreCountryListFind(FrameGetChild(billing, STORE_BILLING_CHILD_COUNTRY), c.country));
        if (c.state)
            Choose(billing, STORE_BILLING_CHILD_STATE,
                   StoreStateListFind(FrameGetChild(billing, STORE_BILLING_CHILD_STATE), c.state));
        Type(billing, STORE_BILLING_CHILD_STATE_NAME, c.stateName);
        // Zeroed because the record is compared byte for byte: fields that nobody fills must hold
        // zeros, not leftovers from the stack.
        StoreCheckoutRecord record = {};
        FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, nullptr, &record);
        FrameDestroy(m_page);
        return record;
    }
};

TEST_F(StoreCheckoutRecordRef, TheRecordEqualsTheReferencesByteForByte) {
    const Scripted cases[] = {
        {"type 1, the United States with a state of its own name", {{0, 2}, {7, 0}, {19, 1}}, 0, u"Ada Lovelace",
         u"4111111111111111", u"123", u"", 2, 3, -1, 0, {}, u"12 Analytical Row", u"Flat 2", u"Springfield",
         u"Outer Banks", u"27954", u"US", u"Ot"},
        {"type 1, a state of the list", {{0, 1}}, 0, u"Ada", u"5500000000000004", u"1234", u"", 11, 20, -1, 0, {},
         u"1 Elm St", u"", u"Sacramento", u"", u"95814", u"US", u"CA"},
        {"type 8 with a start date", {{0, 1}}, 1, u"Charles Babbage", u"6331101999990016", u"321", u"07", 0, 1, 4, 1,
         {}, u"1 Dorset Street", u"", u"London", u"", u"W1U 4EG", u"GB", nullptr},
        {"type 8 without a start date", {{19, 3}}, 1, u"C Babbage", u"6331101999990016", u"321", u"3", 5, 0, -1, 0,
         {}, u"1 Dorset Street", u"Marylebone", u"London", u"", u"W1U 4EG", u"GB", nullptr},
        {"type 9", {{0, 1}}, 2, u"Mary Somerville", u"6759649826438453", u"555", u"12", 1, 1, 0, 0, {},
         u"3 Rue de Rivoli", u"", u"Paris", u"", u"75001", u"FR", nullptr},
        {"type 12", {{0, 1}, {19, 2}}, 3, u"Emmy Noether", u"12345678", u"4321", u"", 0, 0, -1, 0,
         {u"Stadtbank", u"Erlangen", u"76350000"}, u"Hauptstrasse 1", u"", u"Erlangen", u"", u"91054", u"DE",
         nullptr},
        {"type 13", {{7, 1}}, 4, u"", u"", u"", u"", 0, 0, -1, 0, {}, u"24 Sussex Drive", u"", u"Ottawa", u"",
         u"K1M 1M4", u"CA", nullptr},
    };
    // The form offers expiry years by position while the script names them as numbers, so both
    // have to start from the same current year.
    const u32 year = StoreToday().year;
    std::vector<std::string> scripts;
    std::vector<StoreCheckoutRecord> ours;
    for (const Scripted &c : cases) {
        std::vector<std::pair<u32, u32>> codes;
        // Translates the store item to its shop code, as the record holds it: item 19 with count 3
        // becomes {3, 3}.
        for (const auto &[item, count] : c.lines)
            codes.push_back({StoreItemGetShopCode(item), count});
        scripts.push_back(ScriptJson(c, codes, year));
        ours.push_back(Play(c));
    }
    CTestDir dir;
    // The tool takes all scripts in one run and returns one record for each, in the same order, so
    // index i means the same case on both sides.
    const std::vector<std::string> reference = TestToolRecords(dir, "Tools/ref/storecheckout.py", scripts);
    ASSERT_EQ(reference.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string mine(reinterpret_cast<const char *>(&ours[i]), sizeof(StoreCheckoutRecord));
        // The loop below indexes the reference by positions in our record, so its length has to be
        // checked first.
        ASSERT_EQ(reference[i].size(), STORE_CHECKOUT_RECORD_BYTES);
        size_t at = 0;
        while (at < mine.size() && mine[at] == reference[i][at])
            ++at;
        // Reaching the end means the records are equal. Otherwise the offset names the first field
        // that differs, and the script is printed to repeat the case.
        EXPECT_EQ(at, mine.size()) << "first difference at byte " << at << "; " << scripts[i];
    }
}

// ---- inside the store ---------------------------------------------------------------------------

class StoreCheckoutInStore : public storetest::StoreHost {
protected:
    void SetUp() override {
        StoreHost::SetUp();
        // Only the log is cleared. g_options and g_optionAnswers keep what earlier tests left, so
        // tests of this fixture should not rely on them.
        g_formLog.clear();
    }
    // The linked store on its checkout page with one line, the forms' doubles in place.
    FrameId EnterCheckout(bool doubles = true) {
        // The cart gets its line before the navigation bar's notification moves the store to the
        // checkout. The page is looked up only then, and the doubles go onto its forms last.
        OpenToStart();
        StoreShopCartAdd(0);
        Notify(STORE_CHILD_NAV_BAR, 70);
        const FrameId page = Child(STORE_CHILD_CHECKOUT);
        if (doubles) {
            FrameAddClass(FrameGetChild(page, STORE_CHECKOUT_CHILD_CARD), CardDouble, 0);
            FrameAddClass(FrameGetChild(page, STORE_CHECKOUT_CHILD_BILLING), BillingDouble, 0);
        }
        return page;
    }
};

TEST_F(StoreCheckoutInStore, CheckoutNextIsLiveExactlyWhileThePageIsComplete) {
    const FrameId page = EnterCheckout();
    ASSERT_EQ(State().state, STORE_STATE_CHECKOUT);
    // Long enough for the one-second wait that applies after the store's message 71.
    Tick(1100);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"subtotal 1 1x1"});
    FrameNotify(FrameGetChild(page, STORE_CHECKOUT_CHILD_CARD), 6, reinterpret_cast<void *>(1), nullptr);
    FrameNotify(FrameGetChild(page, STORE_CHECKOUT_CHILD_BILLING), 6, reinterpret_cast<void *>(1), nullptr);
    // Both forms are complete by now, so the missing subtotal answer alone keeps Next disabled.
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_CHILD_CHECKOUT_NEXT)));
    const std::vector<u8> answer = Subtotal(0, 1, {{1, -1}});
    FrameMsgInputEvent event = {VC_MSG_STORE_OPTIONS, nullptr, u32(answer.size()), answer.data()};
    FrameForwardMsg(page, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    EXPECT_EQ(State().next, i32(STORE_STATE_MARK));
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_CHILD_CHECKOUT_NEXT)));

    // The purchase takes the record the page and its forms fill.
    Notify(STORE_CHILD_CHECKOUT_NEXT, CTL_BTN_NOTIFY_CLICK);
    // The line of the cart and the double's card type 8 both show up in the request, so it was
    // built from the record that the page and its forms filled.
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"purchase 1 1x1 0 8 0 0 0"});
    EXPECT_EQ(storetest::LastTexts()[VC_CHECKOUT_CARD], u"4111111111111111");
    EXPECT_EQ(storetest::LastTexts()[VC_CHECKOUT_CODE], u"123");
    EXPECT_EQ(storetest::LastTexts()[VC_CHECKOUT_ADDRESS_1], u"Springfield");
    // A cart change on the page makes it incomplete until the new answer.
    Answer(VC_MSG_STORE_CHECKOUT, storetest::Purchase(7, 1, 0));
    // The failed purchase before this gave the cart back. Adding an item makes the old subtotal
    // stale, and the store takes Next away by setting its next state to -1.
    StoreShopCartAdd(0);
    EXPECT_EQ(State().next, -1);
}

TEST_F(StoreCheckoutInStore, TheTimeOutFadesThePageAndAsksWhetherToLeave) {
    const FrameId page = EnterCheckout();
    // A report of "not complete" is enough to start the idle wait, which the next tick then runs
    // out in full.
    FrameNotify(FrameGetChild(page, STORE_CHECKOUT_CHILD_CARD), 6, nullptr, nullptr);
    Tick(u32(STORE_CHECKOUT_IDLE_SECONDS * 1000));
    EXPECT_NE(Child(STORE_CHILD_ASK_LEAVE_CHECKOUT), 0u);
    // Gives the fade time to finish; the question is already there before it does.
    Tick(300);
    EXPECT_EQ(FrameGetOpacity(page), 0.0f);
}

// What the edits' freed buffers held: whether any still spelled the security code.
bool g_codeFreed;
// Called with a buffer and its length in units. The flag is only ever raised, so one buffer that
// still holds the digits is remembered whatever is freed after it.
void CodeFreeHook(const char16_t *buffer, u32 units) {
    const std::u16string text(buffer, units);
    g_codeFreed |= text.find(u"6058") != std::u16string::npos;
}

TEST_F(StoreCheckoutInStore, TheSecurityCodeGoesAfterAPurchaseAndWithTheStore) {
    // Needs the real payment form, because the double would answer the reset message without
    // emptying the edit.
    const FrameId page = EnterCheckout(false);
    const FrameId code = FrameGetChild(FrameGetChild(page, STORE_CHECKOUT_CHILD_CARD), STORE_CARD_CHILD_CODE);
    for (char16_t c : std::u16string(u"6058")) {
        FrameMsgKey key = {c, 0, 0};
        FrameForwardMsg(code, FRAME_MSG_CHAR, &key, nullptr);
    }
    ASSERT_EQ(CtlEditGetTextLength(code), 4u);
    // The hook goes in after the first typing, so it watches what is freed from the purchase on:
    // the emptying, the second typing and the closing of the store.
    g_codeFreed = false;
    CtlEditSetFreeHookForTest(CodeFreeHook);
    // A successful purchase empties it: the next purchase asks for it again.
    u32 success = 1;
    FrameBroadcastMsg(STORE_MSG_PURCHASE_REPLY, &success, nullptr);
    EXPECT_EQ(CtlEditGetTextLength(code), 0u);
    // Typed again so that the edit holds a code when the store closes; the purchase has just
    // emptied it.
    for (char16_t c : std::u16string(u"6058")) {
        FrameMsgKey key = {c, 0, 0};
        FrameForwardMsg(code, FRAME_MSG_CHAR, &key, nullptr);
    }
    // Closing the store frees it wiped.
    FrameDestroy(m_store);
    // The hook is global and would otherwise stay in place for later tests. It comes out only
    // after the store is destroyed, as that is when the last buffers go.
    CtlEditSetFreeHookForTest(nullptr);
    EXPECT_FALSE(g_codeFreed);
}

// ---- confirmation page --------------------------------------------------------------------------

class StoreConfirm : public storetest::StoreHost {
protected:
    void SetUp() override {
        StoreHost::SetUp();
        // The page stands alone under the recording parent, so the notes it sends can be read
        // without a store around it.
        m_page = FrameCreate(m_parent, 0, STORE_CHILD_CONFIRM, StoreConfirmProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (FrameIsValid(m_page))
            FrameDestroy(m_page);
        StoreHost::TearDown();
    }
    FrameId m_page = 0;
};

TEST_F(StoreConfirm, TheOrderNumberIsItsUnsignedDigitsAndTheButtonsTellTheStore) {
    StorePurchaseShown shown = {};
    const std::vector<u8> answer = storetest::Purchase(0, 1, 9.99f);
    memcpy(shown.answer, answer.data(), answer.size());
    // The high bit is set on purpose: read as unsigned the number is 2147483653, while a signed
    // reading would show -2147483643.
    StoreU32Le(shown.answer + STORE_PURCHASE_ORDER_OFFSET, 0x80000005u);
    shown.showPrice = TRUE;
    FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, &shown, nullptr);
    TArray<char16_t> text;
    CtlTextGetCodedText(FrameGetChild(m_page, STORE_CONFIRM_CHILD_ORDER), &text);
    ASSERT_NE(text.Count(), 0u);
    // Compares the coded text, a text id with the digits as its literal parameter, so the result
    // does not depend on the language.
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncode(34894, TEXT_PARAM_LITERAL_1, u"2147483653", 0)));
    const FrameId totals = FrameGetChild(m_page, STORE_CONFIRM_CHILD_TOTALS);
    EXPECT_TRUE(FrameIsShown(totals));
    // A price the store cannot show leaves the totals out.
    shown.showPrice = FALSE;
    // The same page is filled a second time, so the totals have to be hidden again and not merely
    // left unshown at the start.
    FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, &shown, nullptr);
    EXPECT_FALSE(FrameIsShown(totals));

    // Drops the notes from the set-up and the fills, leaving just those of the two clicks, in the
    // order of the clicks.
    TakeNotes();
    FrameNotify(FrameGetChild(m_page, STORE_CONFIRM_CHILD_SHOP_ON), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    FrameNotify(FrameGetChild(m_page, STORE_CONFIRM_CHILD_CLOSE), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(TakeNotes(), (std::vector<u32>{STORE_CONFIRM_NOTIFY_SHOP_ON, STORE_CONFIRM_NOTIFY_CLOSE}));
}

}  // namespace StoreCheckoutTest
