// The cart list (the navigation bar's drop-down and the checkout page's read-only list) and its
// lines: name, count edit, price and remove button of each cart line.
#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StoreProductsPriv.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Text/TextCoded.h"

using namespace storeprod;

namespace {

// Shows the cart as a list of lines and keeps it in step with the shared cart through broadcasts.
// A line's count edit or remove button changes the cart; the broadcasts make CStoreCartList add,
// update or fade out lines, and make each CStoreCartLine refresh its price or swap its item. The
// list finds a line by asking each one for its item, so a line being removed is first told to stop
// answering. Both classes fill themselves from the cart in OnCreate, register for broadcasts last,
// and unregister in OnDestroy.
enum : u32 {
    TEXT_CHECKOUT = 38536,
    TEXT_CLOSE = 40,
    TEXT_REMOVE = 40824,
    TEXT_COUNT = 4,
    TEXT_COUNT_HINT = 34888,
};
constexpr float kFadeSeconds = 0.25f;
constexpr float kMargin = 10;
constexpr float kCountWidth = 40;
constexpr float kIconSide = kMarkerSide;
// Tag passed with the count's decode request; OnTextDecoded compares it to recognise the answer.
constexpr u32 kCountDecoded = 1;
// Sent to a line whose removal has begun: it no longer answers for its item.
constexpr u32 kLineMsgRetire = 72;

// Asks the cart rather than the list's frames, which still include lines that are fading out.
bool HasLine() {
    return StoreShopCartGet()->lines.Count() != 0;
}

// ---- cart line --------------------------------------------------------------------------------

class CStoreCartLine : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override {
        for (u32 msgId : kMsgs)
            FrameUnregisterMsg(m_frameId, msgId);
    }
    void OnNotify(void *data) override;
    void OnTextDecoded(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    void SetCount(i32 count);
    // The colour is kept in a member so that it can be reported by message even when the name
    // child does not exist.
    void Colour(bool zero) {
        m_nameColour = zero ? STORE_CART_LINE_ZERO_COLOUR : STORE_CART_LINE_NAME_COLOUR;
        if (const FrameId name = Child(STORE_CART_LINE_CHILD_NAME))
            CtlTextSetColor(name, &m_nameColour);
    }
    // The count plays no part, so the label shows the item's list price and not a line total. The
    // currency is read from the cart on each call. A line without a valid item keeps the label as
    // it is.
    void RefreshPrice() {
        if (m_item >= STORE_ITEMS)
            return;
        StorePrice price = {};
        StoreGetListPrice(m_item, price.price);
        price.currency = i32(StoreShopCartGet()->currency);
        if (const FrameId label = Child(STORE_CART_LINE_CHILD_PRICE))
            FrameSendMsg(label, STORE_PRICE_TEXT_MSG_SET, &price, nullptr);
    }
    void OnCountEdited();

    // An added or removed line elsewhere in the cart matters here only as a cue to refresh the
    // price.
    static constexpr u32 kMsgs[] = {STORE_MSG_CART_LINE_ADDED, STORE_MSG_CART_LINE_REMOVED,
                                    STORE_MSG_CART_LINE_REPLACED};
    // Either below STORE_ITEMS or STORE_ITEM_NONE; code that uses it as an item checks the range
    // first.
    u32 m_item = STORE_ITEM_NONE;
    u32 m_nameColour = STORE_CART_LINE_NAME_COLOUR;
};

void CStoreCartLine::OnCreate(void *data) {
    // The item id travels inside a pointer-sized word, as AddLine packs it with Word(item).
    m_item = WordOf(*static_cast<void **>(data));
    if (m_item >= STORE_ITEMS) {
        // A bad id does not stop creation: the line is still built, with no name text and a count
        // of 0.
        LogMsg(LOG_TYPE_ERROR, "StoreCartLine: no store item %u", m_item);
        m_item = STORE_ITEM_NONE;
    }
    const u32 child = 0x300;
    FrameCreate(m_frameId, 0x20300, STORE_CART_LINE_CHILD_REMOVE, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_REMOVE)), nullptr);
    if (const FrameId edit = FrameCreate(m_frameId, child | CTL_EDIT_STYLE_NUMERIC, STORE_CART_LINE_CHILD_COUNT,
                                         UiCtlEditProc, nullptr, nullptr)) {
        FrameAddClass(edit, StoreEditFieldProc, 0);
        // Three characters plus the terminator fit the four-element buffers in OnTextDecoded and
        // OnCountEdited, so raising this limit means enlarging those as well.
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(3), nullptr);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, const_cast<char16_t *>(TextEncodeId(TEXT_COUNT_HINT)), nullptr);
    }
    const u32 nameText = m_item < STORE_ITEMS ? ConstStoreGet(m_item)->text1 : 0;
    FrameCreate(m_frameId, child, STORE_CART_LINE_CHILD_NAME, CtlTextProc,
                nameText ? const_cast<char16_t *>(TextEncodeId(nameText)) : nullptr, nullptr);
    FrameCreate(m_frameId, 0x8300, STORE_CART_LINE_CHILD_PRICE, StorePriceTextProc, nullptr, nullptr);
    // The whole art once (not tiled), as every marker of the store.
    MakeMarker(m_frameId, STORE_CART_LINE_CHILD_ICON);

    // Runs after the children exist, because a missing name or price child is skipped silently and
    // would stay unset.
    SetCount(m_item < STORE_ITEMS ? StoreShopCartGetCount(m_item) : 0);
    RefreshPrice();
    // Registered last, so no broadcast reaches a half-built line.
    for (u32 msgId : kMsgs)
        FrameRegisterMsg(m_frameId, msgId);
}

// Changes only what is shown, never the cart. The name is coloured here, while the edit gets its
// text through OnTextDecoded once the encoded number has been decoded.
void CStoreCartLine::SetCount(i32 count) {
    FrameDecodeText(m_frameId, TextEncode(TEXT_COUNT, TEXT_PARAM_NUM_1, u32(count), 0), kCountDecoded);
    Colour(count == 0);
}

void CStoreCartLine::OnTextDecoded(void *data) {
    const auto *decoded = static_cast<const FrameMsgTextDecoded *>(data);
    if (decoded->value != kCountDecoded)
        return;
    const FrameId edit = Child(STORE_CART_LINE_CHILD_COUNT);
    if (!edit)
        return;
    // A text that could not be decoded leaves what the edit shows.
    if (!decoded->text)
        return;
    const char16_t *text = decoded->text;
    char16_t shown[4] = {};
    // Read back for the comparison below. If the user typed 2 and the list then reports a count of
    // 2, the edit already shows it and is left alone.
    CtlEditGetText(edit, 4, shown);
    // The same text again would come back as an edit of the count.
    if (StrCmp(shown, text) != 0)
        CtlEditSetText(edit, text);
}

void CStoreCartLine::OnCountEdited() {
    const FrameId edit = Child(STORE_CART_LINE_CHILD_COUNT);
    char16_t text[4] = {};
    CtlEditGetText(edit, 4, text);
    // An empty or non-numeric text counts 0.
    const u32 count = StrToUnsigned(text, nullptr, 10);
    // Done before the cart check, so the name colour follows the typed text even when the item is
    // no longer in the cart.
    Colour(count == 0);
    // Covers a line that was retired or whose item has already left the cart.
    if (m_item >= STORE_ITEMS || StoreShopCartFind(m_item) < 0)
        return;
    // Stops an unchanged count from going round again: typing 07 over a count of 7 sets nothing. A
    // typed 0 is stored as a count; it is the remove button that takes a line out.
    if (i32(count) != StoreShopCartGetCount(m_item))
        StoreShopCartSetCount(m_item, count);
}

void CStoreCartLine::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    if (notify->controlId == STORE_CART_LINE_CHILD_REMOVE && notify->notifyId == FRAME_NOTIFY_EX) {
        // Disabled at once, so that neither a second click nor a late edit acts on the item while
        // the line fades.
        FrameEnable(Child(STORE_CART_LINE_CHILD_REMOVE), false);
        FrameEnable(Child(STORE_CART_LINE_CHILD_COUNT), false);
        // Copied because the removal can come back as kLineMsgRetire and clear m_item before this
        // handler ends.
        const u32 item = m_item;
        StorePlayClick();
        // The cart broadcasts the removal and the list fades this line out.
        if (item < STORE_ITEMS && StoreShopCartFind(item) >= 0)
            StoreShopCartRemove(item);
    } else if (notify->controlId == STORE_CART_LINE_CHILD_COUNT && notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        OnCountEdited();
    }
}

void CStoreCartLine::OnSize(void *data) {
    // One row: icon and name from the left; price, remove button and count edit from the right.
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float h = size->clientSize.y;
    // Right edge of the space still free, moved left after each control. With width 400, gap 8,
    // price 60 and remove 20, the price starts at 340, the button at 312 and the count at 264; the
    // name then ends at 256.
    float right = size->clientSize.x;
    const float gap = FrameGetTextHeight(m_frameId) / 2;
    const FrameId price = Child(STORE_CART_LINE_CHILD_PRICE);
    const float priceWidth = StoreMeasure(price).x;
    StorePlace(price, right - priceWidth, 0, priceWidth, h);
    right -= priceWidth + gap;
    const FrameId remove = Child(STORE_CART_LINE_CHILD_REMOVE);
    const float removeWidth = StoreMeasure(remove).x;
    StorePlace(remove, right - removeWidth, 0, removeWidth, h);
    right -= removeWidth + gap;
    StorePlace(Child(STORE_CART_LINE_CHILD_COUNT), right - kCountWidth, 0, kCountWidth, h);
    right -= kCountWidth + gap;
    StorePlace(Child(STORE_CART_LINE_CHILD_ICON), 0, (h - kIconSide) / 2, kIconSide, kIconSide);
    StorePlace(Child(STORE_CART_LINE_CHILD_NAME), kIconSide + gap, 0, right - kIconSide - gap, h);
}

void CStoreCartLine::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    // The icon sets the minimum height, so a short text never makes the row cut it off.
    float height = kIconSide;
    // The count edit is not measured; OnSize gives it the height the other controls need.
    for (u32 code : {STORE_CART_LINE_CHILD_REMOVE, STORE_CART_LINE_CHILD_NAME, STORE_CART_LINE_CHILD_PRICE})
        height = std::max(height, StoreMeasure(Child(code)).y);
    *measure->size = {measure->available.x > 0 ? measure->available.x : STORE_NAV_LIST_WIDTH, height};
}

// Returning true means the message was dealt with here and the answer is 0; false leaves it
// unhandled for the caller.
bool CStoreCartLine::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    const u32 msgId = hdr->msgId;
    if (msgId != STORE_CART_LINE_MSG_GET_ITEM && msgId != STORE_CART_LINE_MSG_SET_COUNT && msgId != kLineMsgRetire &&
        msgId != STORE_CART_LINE_MSG_GET_NAME_COLOUR_FOR_TEST &&
        msgId != STORE_MSG_CART_LINE_ADDED && msgId != STORE_MSG_CART_LINE_REMOVED &&
        msgId != STORE_MSG_CART_LINE_REPLACED)
        return false;
    // hdr->param leads to the instance, so without one there is no line to act on.
    if (!hdr->param || !*hdr->param)
        return false;
    CStoreCartLine *self = UiCtlInstancePtr<CStoreCartLine>(hdr);
    switch (msgId) {
    case STORE_CART_LINE_MSG_GET_ITEM:
        if (result)
            *static_cast<u32 *>(result) = self->m_item;
        break;
    case STORE_CART_LINE_MSG_SET_COUNT:
        self->SetCount(i32(WordOf(msgData)));
        break;
    case STORE_CART_LINE_MSG_GET_NAME_COLOUR_FOR_TEST:
        if (result)
            *static_cast<u32 *>(result) = self->m_nameColour;
        break;
    case kLineMsgRetire:
        // From here on FindLine passes over this line, RefreshPrice returns early and
        // OnCountEdited no longer reaches the cart, although the frame lives until its fade ends.
        self->m_item = STORE_ITEM_NONE;
        break;
    case STORE_MSG_CART_LINE_ADDED:
    case STORE_MSG_CART_LINE_REMOVED:
        self->RefreshPrice();
        break;
    case STORE_MSG_CART_LINE_REPLACED: {
        const auto *replace = static_cast<const StoreCartReplaceMsg *>(msgData);
        // Every line gets this broadcast and only the one holding the old item reacts. It changes
        // in place, keeping its position and its count text.
        if (replace && replace->oldIndex == self->m_item && replace->newIndex < STORE_ITEMS) {
            // Must come first, since the price and the name below are both looked up from m_item.
            self->m_item = replace->newIndex;
            self->RefreshPrice();
            if (const FrameId name = self->Child(STORE_CART_LINE_CHILD_NAME))
                CtlTextSetCodedText(name, TextEncodeId(ConstStoreGet(self->m_item)->text1));
        }
        break;
    }
    default:
        break;
    }
    *answer = 0;
    return true;
}

// ---- cart list --------------------------------------------------------------------------------

class CStoreCartList : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override {
        for (u32 msgId : kMsgs)
            FrameUnregisterMsg(m_frameId, msgId);
    }
    void OnNotify(void *data) override;
    void OnSize(void *data) override;

    // The lines are children of the view's page, not of this frame. Gives 0 when the view does not
    // exist, which callers check.
    FrameId Lines() const {
        const FrameId view = FrameGetChild(m_frameId, STORE_CART_LIST_CHILD_VIEW);
        return view ? CtlViewGetPageFrame(view) : 0;
    }
    void AddLine(u32 item);
    // The first line still answering for the item, 0 for none.
    FrameId FindLine(u32 item) const;
    // A read-only list has no checkout button, so the lookup finds nothing and callers need not
    // test m_readOnly.
    void UpdateCheckout() {
        if (const FrameId checkout = FrameGetChild(m_frameId, STORE_CART_LIST_CHILD_CHECKOUT))
            FrameEnable(checkout, StoreCartIsFilled() != FALSE);
    }
    void OnRemoved(u32 item);

    // Replacement is left out because the affected line handles that broadcast itself.
    static constexpr u32 kMsgs[] = {STORE_MSG_CART_LINE_ADDED, STORE_MSG_CART_LINE_REMOVED,
                                    STORE_MSG_CART_COUNT_CHANGED};
    // Only ever counts up, so a new line cannot share a code with one still fading out. FindLine
    // steps through the list by these codes.
    u32 m_nextCode = 0;
    bool m_readOnly = false;
};

void CStoreCartList::OnCreate(void *) {
    // Read before the cart's lines are added, because AddLine depends on it.
    m_readOnly = FrameTestStyles(m_frameId, STORE_CART_LIST_STYLE_READ_ONLY) != 0;
    if (const FrameId view = FrameCreate(m_frameId, m_readOnly ? 0x20300 : 0xA0300, STORE_CART_LIST_CHILD_VIEW,
                                         UiCtlViewProc, nullptr, nullptr))
        CtlViewSetPage(view, 0x300, CtlFrameListProc, nullptr);
    FrameAddClass(m_frameId, StorePanelArtProc, m_readOnly ? 0 : 1);
    const StoreShopCart *cart = StoreShopCartGet();
    const bool hadLine = cart->lines.Count() != 0;
    // The checkout button does not exist yet, so the UpdateCheckout calls inside AddLine have no
    // effect during this loop. The parent is still notified for each line unless the list is
    // read-only.
    for (unsigned i = 0; i < cart->lines.Count(); ++i)
        AddLine(cart->lines[i].item->id);
    if (!m_readOnly) {
        // The initial style looks only at whether there are lines. Counts of 2 and 0 create the
        // button enabled, and the UpdateCheckout below then disables it.
        FrameCreate(m_frameId, 0x20300 | (hadLine ? 0u : u32(FRAME_STYLE_DISABLED)), STORE_CART_LIST_CHILD_CHECKOUT,
                    UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_CHECKOUT)), nullptr);
        FrameCreate(m_frameId, 0x20300, STORE_CART_LIST_CHILD_CLOSE, UiCtlBtnProc,
                    const_cast<char16_t *>(TextEncodeId(TEXT_CLOSE)), nullptr);
        // A line with a count of 0 keeps checkout off as well.
        UpdateCheckout();
    }
    // Lines already in the cart came from the loop above; registering afterwards means broadcasts
    // bring only later changes.
    for (u32 msgId : kMsgs)
        FrameRegisterMsg(m_frameId, msgId);
}

// Adds the visible line only and does not look for an existing one, so each call for an item gives
// one more line.
void CStoreCartList::AddLine(u32 item) {
    const FrameId lines = Lines();
    if (lines) {
        const FrameId line =
            CtlFrameListAddItem(lines, m_readOnly ? 0x1000 : 0, m_nextCode++, StoreCartLineProc, Word(item));
        if (line)
            FrameFade(line, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    }
    if (m_readOnly)
        return;
    // Sent even when no line frame could be made, since the value comes from the cart.
    FrameNotify(m_frameId, STORE_CART_LIST_NOTIFY_HAS_LINE, Word(HasLine()), nullptr);
    UpdateCheckout();
}

FrameId CStoreCartList::FindLine(u32 item) const {
    const FrameId lines = Lines();
    if (!lines)
        return 0;
    FrameId line = 0;
    u32 code = 0;
    CtlFrameListGetItem(lines, CTL_FRAMELIST_REL_FIRST, 0, &line, &code);
    while (line) {
        // Reset for each line, so one that does not answer cannot pass for the item of the line
        // before it.
        u32 lineItem = STORE_ITEM_NONE;
        FrameSendMsg(line, STORE_CART_LINE_MSG_GET_ITEM, nullptr, &lineItem);
        if (lineItem == item)
            return line;
        FrameId next = 0;
        // The current code says where to continue and is then overwritten with the next line's
        // code. At the end next stays 0, which ends the loop.
        CtlFrameListGetItem(lines, CTL_FRAMELIST_REL_AFTER, code, &next, &code);
        line = next;
    }
    return 0;
}

void CStoreCartList::OnRemoved(u32 item) {
    if (const FrameId line = FindLine(item)) {
        // A line fading out no longer stands for its item: the item may come back meanwhile.
        FrameSendMsg(line, kLineMsgRetire, nullptr, nullptr);
        // Keeps the buttons and the edit from being used during the fade.
        FrameEnable(line, false);
        // The frame is destroyed when the fade ends, so until then the list holds more lines than
        // the cart.
        FrameFade(line, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
    }
    // Runs whether or not a line was found, so the parent also learns of a cart that was emptied
    // in one go.
    if (!m_readOnly)
        FrameNotify(m_frameId, STORE_CART_LIST_NOTIFY_HAS_LINE, Word(HasLine()), nullptr);
    UpdateCheckout();
}

// The list acts on neither button itself; it plays the click and passes the choice to its parent.
void CStoreCartList::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    if (notify->notifyId != FRAME_NOTIFY_EX)
        return;
    if (notify->controlId == STORE_CART_LIST_CHILD_CHECKOUT) {
        StorePlayClick();
        FrameNotify(m_frameId, STORE_CART_LIST_NOTIFY_CHECKOUT, nullptr, nullptr);
    } else if (notify->controlId == STORE_CART_LIST_CHILD_CLOSE) {
        StorePlayClick();
        FrameNotify(m_frameId, STORE_CART_LIST_NOTIFY_CLOSE, nullptr, nullptr);
    }
}

void CStoreCartList::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y;
    // Height from the bottom edge at which the view starts. With a client height of 300 and a
    // button row of 24 it becomes 44, leaving the view 246; a read-only list keeps 10 and gives
    // the view 280.
    float bottom = kMargin;
    if (!m_readOnly) {
        // The buttons share the bottom row, checkout at the right.
        const FrameId checkout = FrameGetChild(m_frameId, STORE_CART_LIST_CHILD_CHECKOUT);
        const FrameId close = FrameGetChild(m_frameId, STORE_CART_LIST_CHILD_CLOSE);
        const Coord2f checkoutSize = StoreMeasure(checkout), closeSize = StoreMeasure(close);
        // Both buttons take the taller one's height so that they line up.
        const float row = std::max(checkoutSize.y, closeSize.y);
        StorePlace(checkout, w - kMargin - checkoutSize.x, kMargin, checkoutSize.x, row);
        StorePlace(close, kMargin, kMargin, closeSize.x, row);
        bottom += row + kMargin;
    }
    StorePlace(FrameGetChild(m_frameId, STORE_CART_LIST_CHILD_VIEW), kMargin, bottom, w - 2 * kMargin, h - bottom - kMargin);
}

bool CStoreCartList::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    const u32 msgId = hdr->msgId;
    if (msgId != STORE_MSG_CART_LINE_ADDED && msgId != STORE_MSG_CART_LINE_REMOVED &&
        msgId != STORE_MSG_CART_COUNT_CHANGED)
        return false;
    // All three broadcasts read their data through msgData, so a message without it is left
    // unhandled.
    if (!hdr->param || !*hdr->param || !msgData)
        return false;
    CStoreCartList *self = UiCtlInstancePtr<CStoreCartList>(hdr);
    switch (msgId) {
    case STORE_MSG_CART_LINE_ADDED:
        self->AddLine(*static_cast<const u32 *>(msgData));
        break;
    case STORE_MSG_CART_LINE_REMOVED:
        // -1 after the cart was emptied matches no line.
        self->OnRemoved(u32(*static_cast<const i32 *>(msgData)));
        break;
    case STORE_MSG_CART_COUNT_CHANGED: {
        const auto *change = static_cast<const StoreCartCountMsg *>(msgData);
        // A retired or unknown item has no line to update, but the checkout state below is still
        // refreshed.
        if (const FrameId line = self->FindLine(change->index))
            FrameSendMsg(line, STORE_CART_LINE_MSG_SET_COUNT, Word(u32(change->count)), nullptr);
        // A count going from 1 to 0 must disable checkout although no line was added or removed.
        self->UpdateCheckout();
        break;
    }
    default:
        break;
    }
    *answer = 0;
    return true;
}

}  // namespace

// Decides whether checkout is possible: an empty cart and counts of 2 and 0 both give FALSE,
// counts of 2 and 1 give TRUE.
BOOL StoreCartIsFilled() {
    const StoreShopCart *cart = StoreShopCartGet();
    if (cart->lines.Count() == 0)
        return FALSE;
    for (unsigned i = 0; i < cart->lines.Count(); ++i)
        if (cart->lines[i].count == 0)
            return FALSE;
    return TRUE;
}

int StoreCartLineProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreCartLine>::Proc(hdr, msgData, result);
}

int StoreCartListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreCartList>::Proc(hdr, msgData, result);
}

// Only the display gains a line; the cart is not changed, so the has-line notice and the checkout
// button still reflect what the cart holds.
void StoreCartListAddLine(FrameId list, u32 item) {
    // Through the broadcast's own handling, sent to this list only.
    FrameSendMsg(list, STORE_MSG_CART_LINE_ADDED, &item, nullptr);
}

// The same lookup as CStoreCartList::Lines, for callers that have only the list's frame id.
FrameId StoreCartListGetLines(FrameId list) {
    const FrameId view = FrameGetChild(list, STORE_CART_LIST_CHILD_VIEW);
    return view ? CtlViewGetPageFrame(view) : 0;
}
