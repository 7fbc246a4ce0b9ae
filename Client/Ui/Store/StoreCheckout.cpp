// The checkout page and the confirmation page.
#include "Client/Ui/Store/StoreCheckout.h"

#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Client/Ui/Store/StoreLimits.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs two store pages as frame handlers: a checkout that decides when a purchase may go, and a
// confirmation that shows the order afterwards. The checkout keeps one set of completeness bits,
// fed by the two forms, the cart's counts and the subtotal answer, and notifies its parent when
// the set changes. A timer starts each pass of asking for totals; the answer returns as an input
// event and either fills the totals panel and the payment form or arms the timer again. Collecting
// the order disables the cart list, and the purchase reply enables it again. The confirmation page
// starts without a purchase and gets its content through a fill message.
enum : u32 {
    TEXT_CHECKOUT_LABEL = 37711,
    TEXT_ORDER = 34894,
    TEXT_SHOP_ON = 38394,
    TEXT_CLOSE = 38393,
};
constexpr u32 kCartStyles = 0x1300;
constexpr u32 kPanelStyles = 0x300;
constexpr u32 kButtonStyles = 0x20300;
// Tests: result u32 *, the page's completeness bits.
constexpr u32 kMsgReadyForTest = 79;
// The cart list is created from a plain number, so this pins the read-only bit in it: 0x1300 must
// keep containing that style.
static_assert(kCartStyles & STORE_CART_LIST_STYLE_READ_ONLY);
// ShowTotals copies sizeof(StoreTotals) bytes from the start of a subtotal answer or a purchase
// answer. These two checks keep that copy inside both answer sizes.
static_assert(sizeof(StoreTotals) <= STORE_CARD_OPTIONS_BYTES);
static_assert(sizeof(StoreTotals) <= STORE_PURCHASE_ANSWER_BYTES);

// Message data is a pointer-sized value that may carry a plain number. Going through uintptr_t
// makes the narrowing to 32 bits explicit; the upper half is dropped on 64-bit builds.
u32 WordOf(const void *data) {
    return u32(reinterpret_cast<uintptr_t>(data));
}

// Kills the timer of this code before setting it, so the full delay counts from now whatever was
// still pending.
void RestartTimer(FrameId frame, u32 code, float seconds) {
    FrameKillTimer(frame, code);
    FrameSetTimer(frame, code, seconds);
}

// The totals panel's record from the first bytes of an answer.
void ShowTotals(FrameId totals, const void *answer) {
    // The answer is raw bytes, so it is copied into a properly aligned record instead of being
    // cast. The record lives on this stack frame; the panel has to take what it needs during the
    // send.
    StoreTotals record;
    memcpy(&record, answer, sizeof(record));
    FrameSendMsg(totals, FRAME_MSG_EX, &record, nullptr);
}

// ---- checkout page ------------------------------------------------------------------------------

class StoreCheckoutPage : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override;
    void OnNotify(void *data) override;
    void OnInputEvent(void *data) override;
    void OnTimer(void *data) override;
    void OnSize(void *data) override;

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    void SetReady(u32 bits, bool on);
    void RequestSubtotal();
    void OnSubtotal(const FrameMsgInputEvent *event);
    void Collect(StoreCheckoutRecord *record);
    void Restart();
    void OnPurchaseReply(bool success);

    // A union of STORE_CHECKOUT_READY_ bits. Change it through SetReady, otherwise the parent is
    // not told.
    u32 readyFlags = 0;
};

// True means the message was dealt with here and *answer is set; false leaves it unhandled.
bool StoreCheckoutPage::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    switch (hdr->msgId) {
    // Needs no page object, so it is answered ahead of the instance check below.
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefDlgProc;
        *answer = 0;
        return true;
    case STORE_PAGE_MSG_FILL:
    case STORE_PAGE_MSG_71:
    case STORE_MSG_PURCHASE_REPLY:
    case kMsgReadyForTest:
        break;
    default:
        return false;
    }
    // The slot behind hdr->param holds the page object. With no slot or an empty one there is
    // nothing to act on, and UiCtlInstancePtr below must not be reached.
    if (!hdr->param || !*hdr->param)
        return false;
    // For a purchase reply, missing data counts as failure just like a zero word, so the cart list
    // is enabled again in either case.
    StoreCheckoutPage *self = UiCtlInstancePtr<StoreCheckoutPage>(hdr);
    if (hdr->msgId == kMsgReadyForTest) {
        if (result)
            *static_cast<u32 *>(result) = self->readyFlags;
    } else if (hdr->msgId == STORE_PAGE_MSG_FILL)
        self->Collect(static_cast<StoreCheckoutRecord *>(result));
    else if (hdr->msgId == STORE_PAGE_MSG_71)
        self->Restart();
    else
        self->OnPurchaseReply(msgData && *static_cast<const u32 *>(msgData) != 0);
    *answer = 0;
    return true;
}

// Builds the children first, then registers for the answers, then arms the subtotal timer, so the
// children stand before a first answer can be shown in them.
void StoreCheckoutPage::OnCreate(void *) {
    const FrameId id = m_frameId;
    // The panel art is added on top of the form's own procedure, and only when the form could be
    // created.
    if (const FrameId card = FrameCreate(id, kPanelStyles, STORE_CHECKOUT_CHILD_CARD, StoreCardFormProc, nullptr, nullptr))
        FrameAddClass(card, StorePanelArtProc, 0);
    FrameCreate(id, kCartStyles, STORE_CHECKOUT_CHILD_CART, StoreCartListProc, nullptr, nullptr);
    if (const FrameId totals = FrameCreate(id, kPanelStyles, STORE_CHECKOUT_CHILD_TOTALS, StoreTotalsProc, nullptr, nullptr))
        FrameAddClass(totals, StorePanelArtProc, 0);
    if (const FrameId billing =
            FrameCreate(id, kPanelStyles, STORE_CHECKOUT_CHILD_BILLING, StoreBillingFormProc, nullptr, nullptr))
        FrameAddClass(billing, StorePanelArtProc, 0);
    FrameCreate(id, kPanelStyles, STORE_CHECKOUT_CHILD_LABEL, CtlTextProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_CHECKOUT_LABEL)), nullptr);
    // Subtotal answers arrive as input events and purchase replies as their own message. Both
    // registrations are undone in OnDestroy; keep the two lists in step.
    FrameRegisterMsg(id, FRAME_MSG_INPUT_EVENT);
    FrameRegisterMsg(id, STORE_MSG_PURCHASE_REPLY);
    SetReady(STORE_CHECKOUT_READY_SUBTOTAL, false);
    // The first subtotal request goes out at the next timer pass.
    RestartTimer(id, STORE_CHECKOUT_TIMER_SUBTOTAL, 0);
}

void StoreCheckoutPage::OnDestroy() {
    FrameUnregisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    FrameUnregisterMsg(m_frameId, STORE_MSG_PURCHASE_REPLY);
}

// Sets or clears the given bits and stays silent if nothing changed. Otherwise the parent gets 1
// when all four bits are on and 0 in the other cases. From 7, setting 8 gives 15 and notifies 1;
// clearing 4 then gives 11 and notifies 0. The parent can receive 0 several times in a row while
// the page fills up.
void StoreCheckoutPage::SetReady(u32 bits, bool on) {
    const u32 old = readyFlags;
    readyFlags = on ? old | bits : old & ~bits;
    if (readyFlags == old)
        return;
    LogMsg(LOG_TYPE_DEBUG, "Store: the checkout's completeness bits are %#x", readyFlags);
    FrameNotify(m_frameId, STORE_CHECKOUT_NOTIFY_READY,
                reinterpret_cast<void *>(uintptr_t(readyFlags == STORE_CHECKOUT_READY_ALL)), nullptr);
}

// Prices the cart as it stands now. It runs from the subtotal timer and from the error box's
// retry, and rereads the cart both times, so a change made in between is included.
void StoreCheckoutPage::RequestSubtotal() {
    const StoreShopCart *cart = StoreShopCartGet();
    u32 codes[STORE_CHECKOUT_LINES], counts[STORE_CHECKOUT_LINES];
    unsigned n = 0;
    bool zero = false;
    for (unsigned i = 0; i < cart->lines.Count(); ++i) {
        const StoreCartLine &line = cart->lines[i];
        // A line with count 0 is not sent for pricing, but it holds back the purchase through the
        // counts bit below.
        if (line.count == 0) {
            zero = true;
            continue;
        }
        // Both arrays hold STORE_CHECKOUT_LINES entries; this stops the walk before n runs past
        // them.
        if (n == STORE_CHECKOUT_LINES)
            break;
        codes[n] = StoreItemGetShopCode(line.item->id);
        counts[n] = u32(line.count);
        ++n;
    }
    SetReady(STORE_CHECKOUT_READY_COUNTS, !zero);
    if (n) {
        StoreReqSubtotal(n, codes, counts);
        return;
    }
    // With nothing to price no request goes out, so no answer will come to refresh the panel. It
    // gets zero totals in the cart's currency instead.
    StoreTotals empty = {};
    empty.currency = cart->currency;
    FrameSendMsg(Child(STORE_CHECKOUT_CHILD_TOTALS), FRAME_MSG_EX, &empty, nullptr);
}

// Takes events that have no proc of their own and carry the store options message; the others are
// ignored.
void StoreCheckoutPage::OnInputEvent(void *data) {
    const auto *event = static_cast<const FrameMsgInputEvent *>(data);
    if (event && !event->proc && event->msgId == VC_MSG_STORE_OPTIONS)
        OnSubtotal(event);
}

// An answer ends in one of three ways: an error box, another try after a delay, or totals and
// payment options on the page.
void StoreCheckoutPage::OnSubtotal(const FrameMsgInputEvent *event) {
    const StoreAnswerCheck check = StoreAnswerValidate(VC_MSG_STORE_OPTIONS, event->payload, event->bytes);
    // "Not ready yet" is let through because it leads to a retry, not to an error box. The last
    // argument below tells an answer that was well formed but reported an error from one that
    // failed validation.
    if (check.verdict != STORE_ANSWER_OK || (check.error != 0 && check.error != STORE_SUBTOTAL_NOT_READY)) {
        StoreShowAnswerError(m_frameId, STORE_CHECKOUT_CHILD_ERROR, VC_MSG_STORE_OPTIONS, event->payload,
                             event->bytes, check.verdict == STORE_ANSWER_OK);
        return;
    }
    // The timer leads back to RequestSubtotal, so the page keeps asking once per second for as
    // long as the shop answers this way.
    if (check.error == STORE_SUBTOTAL_NOT_READY) {
        SetReady(STORE_CHECKOUT_READY_SUBTOTAL, false);
        RestartTimer(m_frameId, STORE_CHECKOUT_TIMER_SUBTOTAL, STORE_CHECKOUT_RETRY_SECONDS);
        return;
    }
    // One payload serves two children: the totals panel takes the record at its start, and the
    // payment form gets the whole answer for its options.
    SetReady(STORE_CHECKOUT_READY_SUBTOTAL, true);
    ShowTotals(Child(STORE_CHECKOUT_CHILD_TOTALS), event->payload);
    // The form lists the options of known types only.
    FrameSendMsg(Child(STORE_CHECKOUT_CHILD_CARD), STORE_CARD_MSG_OPTIONS, const_cast<void *>(event->payload),
                 nullptr);
}

// Builds the order in the caller's record. The cart lines are written here, then both forms are
// handed the same record to add their parts.
void StoreCheckoutPage::Collect(StoreCheckoutRecord *record) {
    if (!record) {
        LogMsg(LOG_TYPE_ERROR, "Store: the checkout was asked for its order without a record");
        return;
    }
    const StoreShopCart *cart = StoreShopCartGet();
    // Bounds the copy to the record's arrays. Unlike RequestSubtotal, this keeps lines with count
    // 0, so entry i of the record is cart line i.
    const unsigned lines = std::min(cart->lines.Count(), STORE_CHECKOUT_LINES);
    record->lineCount = lines;
    for (unsigned i = 0; i < lines; ++i) {
        record->itemCodes[i] = StoreItemGetShopCode(cart->lines[i].item->id);
        record->counts[i] = u32(cart->lines[i].count);
    }
    FrameSendMsg(Child(STORE_CHECKOUT_CHILD_CARD), STORE_CARD_MSG_FILL, nullptr, record);
    FrameSendMsg(Child(STORE_CHECKOUT_CHILD_BILLING), STORE_BILLING_MSG_FILL, nullptr, record);
    // Until the purchase's answer.
    FrameEnable(Child(STORE_CHECKOUT_CHILD_CART), false);
    // Sending the order counts as activity: the idle period starts over from here.
    RestartTimer(m_frameId, STORE_CHECKOUT_TIMER_IDLE, STORE_CHECKOUT_IDLE_SECONDS);
}

// Withdraws the subtotal bit at once and asks again a second later. Calls in quick succession
// collapse into one request: at 0 s and 0.4 s, the request goes out at 1.4 s.
void StoreCheckoutPage::Restart() {
    SetReady(STORE_CHECKOUT_READY_SUBTOTAL, false);
    RestartTimer(m_frameId, STORE_CHECKOUT_TIMER_SUBTOTAL, STORE_CHECKOUT_RETRY_SECONDS);
}

// Undoes the cart lock set by Collect, whatever the outcome. After a failure the forms and bits
// stay as they were, so the purchase can be tried again.
void StoreCheckoutPage::OnPurchaseReply(bool success) {
    FrameEnable(Child(STORE_CHECKOUT_CHILD_CART), true);
    if (!success)
        return;
    // A new purchase asks for the card, its security code included, afresh.
    FrameSendMsg(Child(STORE_CHECKOUT_CHILD_CARD), STORE_CARD_MSG_RESET, nullptr, nullptr);
    // From 15 this leaves 5, billing and subtotal. The card bit returns when the payment form
    // reports itself complete, the counts bit when RequestSubtotal next looks at the cart.
    SetReady(STORE_CHECKOUT_READY_CARD | STORE_CHECKOUT_READY_COUNTS, false);
}

void StoreCheckoutPage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    switch (notify->controlId) {
    case STORE_CHECKOUT_CHILD_BILLING:
    case STORE_CHECKOUT_CHILD_CARD:
        if (notify->notifyId != STORE_FORM_NOTIFY_COMPLETE)
            break;
        // Both forms send the same notification, so the control id picks the bit. Nonzero data
        // means complete, zero means a required entry is missing again.
        SetReady(notify->controlId == STORE_CHECKOUT_CHILD_BILLING ? STORE_CHECKOUT_READY_BILLING
                                                                    : STORE_CHECKOUT_READY_CARD,
                 WordOf(notify->notifyData) != 0);
        // Restarted on a completeness notification even if the bit did not change, because the
        // notification itself shows that someone is using the form.
        RestartTimer(m_frameId, STORE_CHECKOUT_TIMER_IDLE, STORE_CHECKOUT_IDLE_SECONDS);
        break;
    case STORE_CHECKOUT_CHILD_ERROR:
        // Its try again.
        if (notify->notifyId == UI_ERROR_NOTIFY_OTHER)
            RequestSubtotal();
        break;
    default:
        break;
    }
}

// The subtotal timer is handled here. Idling is passed to the parent, which decides what to do
// about it.
void StoreCheckoutPage::OnTimer(void *data) {
    const auto *timer = static_cast<const FrameMsgTimer *>(data);
    if (timer->code == STORE_CHECKOUT_TIMER_SUBTOTAL)
        RequestSubtotal();
    else if (timer->code == STORE_CHECKOUT_TIMER_IDLE)
        FrameNotify(m_frameId, STORE_CHECKOUT_NOTIFY_IDLE, nullptr, nullptr);
}

// Lays out from the top edge downwards, with y growing upwards: top starts at h and drops by each
// row's height plus a gap of one text line.
void StoreCheckoutPage::OnSize(void *data) {
    // The forms side by side at the top, the label across below them, then the totals at the
    // right and the cart list filling what is left.
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y;
    const float g = FrameGetTextHeight(m_frameId);
    const FrameId card = Child(STORE_CHECKOUT_CHILD_CARD), billing = Child(STORE_CHECKOUT_CHILD_BILLING);
    // Two equal columns with the gap between them: w 610 and g 10 give 300 each, the second
    // starting at 310.
    const float formWidth = (w - g) / 2;
    // Both forms get the taller one's height, so their panels line up.
    const float formHeight = std::max(StoreMeasure(card).y, StoreMeasure(billing).y);
    float top = h;
    StorePlace(card, 0, top - formHeight, formWidth, formHeight);
    StorePlace(billing, w - formWidth, top - formHeight, formWidth, formHeight);
    top -= formHeight + g;
    const FrameId label = Child(STORE_CHECKOUT_CHILD_LABEL);
    const float labelHeight = StoreMeasure(label).y;
    StorePlace(label, 0, top - labelHeight, w, labelHeight);
    top -= labelHeight + g;
    const FrameId totals = Child(STORE_CHECKOUT_CHILD_TOTALS);
    const Coord2f totalsSize = StoreMeasure(totals);
    StorePlace(totals, w - totalsSize.x, top - totalsSize.y, totalsSize.x, totalsSize.y);
    // Takes the room left of the totals, from the bottom up to the label's gap. With h 500, forms
    // 200, label 20 and g 10, top goes 500, 290, 260, and the cart is 260 high.
    StorePlace(Child(STORE_CHECKOUT_CHILD_CART), 0, 0, w - totalsSize.x - g, top);
}

// ---- confirmation page --------------------------------------------------------------------------

class StoreConfirmPage : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnNotify(void *data) override;
    void OnSize(void *data) override;

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    void Show(const StorePurchaseShown *shown);
};

// Handles the fill message alone, and only once the page object exists. Null data is passed on,
// since Show checks for it.
bool StoreConfirmPage::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    if (hdr->msgId != STORE_PAGE_MSG_FILL || !hdr->param || !*hdr->param)
        return false;
    UiCtlInstancePtr<StoreConfirmPage>(hdr)->Show(static_cast<const StorePurchaseShown *>(msgData));
    *answer = 0;
    return true;
}

void StoreConfirmPage::OnCreate(void *) {
    // Created without text; the order line appears when Show sets it.
    FrameCreate(m_frameId, kPanelStyles, STORE_CONFIRM_CHILD_ORDER, CtlTextProc, nullptr, nullptr);
    FrameCreate(m_frameId, kPanelStyles, STORE_CONFIRM_CHILD_TOTALS, StoreTotalsProc, nullptr, nullptr);
    FrameCreate(m_frameId, kButtonStyles, STORE_CONFIRM_CHILD_SHOP_ON, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_SHOP_ON)), nullptr);
    FrameCreate(m_frameId, kButtonStyles, STORE_CONFIRM_CHILD_CLOSE, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_CLOSE)), nullptr);
}

void StoreConfirmPage::Show(const StorePurchaseShown *shown) {
    if (!shown) {
        LogMsg(LOG_TYPE_ERROR, "Store: the confirmation was shown no purchase");
        return;
    }
    u32 order;
    // The order number sits inside raw answer bytes, so it is copied out rather than read through
    // a cast pointer.
    memcpy(&order, shown->answer + STORE_PURCHASE_ORDER_OFFSET, sizeof(order));
    // The largest u32, 4294967295, needs 10 digits and a terminator, so 16 is enough.
    char16_t number[16];
    StrPrintf(number, arrsize(number), u"%u", order);
    CtlTextSetCodedText(Child(STORE_CONFIRM_CHILD_ORDER), TextEncode(TEXT_ORDER, TEXT_PARAM_LITERAL_1, number, 0));
    const FrameId totals = Child(STORE_CONFIRM_CHILD_TOTALS);
    // A price the store cannot show is left out; the purchase itself went through.
    if (shown->showPrice)
        ShowTotals(totals, shown->answer);
    FrameShow(totals, shown->showPrice != FALSE);
    // OnSize places the order line and totals by their measured sizes, which the new content may
    // have changed.
    FrameInvalidateLayout(m_frameId);
}

void StoreConfirmPage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
        return;
    if (notify->controlId == STORE_CONFIRM_CHILD_SHOP_ON)
        FrameNotify(m_frameId, STORE_CONFIRM_NOTIFY_SHOP_ON, nullptr, nullptr);
    else if (notify->controlId == STORE_CONFIRM_CHILD_CLOSE)
        FrameNotify(m_frameId, STORE_CONFIRM_NOTIFY_CLOSE, nullptr, nullptr);
    else
        return;
    // Reached for the two known buttons; the return above keeps a click from any other control
    // silent.
    StorePlayClick();
}

void StoreConfirmPage::OnSize(void *data) {
    // The order line on top, the totals below it, the two buttons along the bottom.
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y;
    const float g = FrameGetTextHeight(m_frameId);
    const FrameId order = Child(STORE_CONFIRM_CHILD_ORDER);
    const float orderHeight = StoreMeasure(order).y;
    StorePlace(order, 0, h - orderHeight, w, orderHeight);
    const FrameId totals = Child(STORE_CONFIRM_CHILD_TOTALS);
    const Coord2f totalsSize = StoreMeasure(totals);
    StorePlace(totals, w - totalsSize.x, h - orderHeight - g - totalsSize.y, totalsSize.x, totalsSize.y);
    const FrameId shopOn = Child(STORE_CONFIRM_CHILD_SHOP_ON), close = Child(STORE_CONFIRM_CHILD_CLOSE);
    const Coord2f shopOnSize = StoreMeasure(shopOn), closeSize = StoreMeasure(close);
    StorePlace(shopOn, 0, 0, shopOnSize.x, shopOnSize.y);
    StorePlace(close, w - closeSize.x, 0, closeSize.x, closeSize.y);
}

}  // namespace

int StoreCheckoutProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<StoreCheckoutPage>::Proc(hdr, msgData, result);
}

int StoreConfirmProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<StoreConfirmPage>::Proc(hdr, msgData, result);
}

u32 StoreCheckoutGetReadyForTest(FrameId page) {
    // Starts at 0 so that a frame which does not answer reads as nothing complete.
    u32 flags = 0;
    FrameSendMsg(page, kMsgReadyForTest, nullptr, &flags);
    return flags;
}
