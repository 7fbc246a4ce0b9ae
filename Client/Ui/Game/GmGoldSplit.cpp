// The gold split dialog and the gold edit.
#include "Client/Ui/Game/GmGoldSplit.h"

#include <algorithm>
#include <string>

#include "Base/File/File.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemText.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Packs a number into the pointer argument of a frame message. Nothing may dereference the result;
// the receiver turns it back with WordOf.
void *Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}
// The reverse of Value; it keeps the low 32 bits, so a null pointer reads as 0.
u32 WordOf(const void *data) {
    return u32(reinterpret_cast<uintptr_t>(data));
}

// ---- the gold edit -----------------------------------------------------------------------------------

constexpr u32 kGoldDigitsUnits = 4, kPlatinumDigitsUnits = 5;   // the terminator counted
// The two coin numbers are cell indices into s_coins, so they must match the order of the cells in
// the art.
constexpr u32 kCoinArt = 122674, kCoinGold = 1, kCoinPlatinum = 0;
constexpr u32 kTipGold = 765, kTipPlatinum = 766;
constexpr u32 kPlatinum = 1000;
constexpr u32 kSpinDown = 6, kSpinUp = 7;

// Shared by every gold edit: made at class init and closed at class uninit, so MakeIcon may only
// run between the two.
HFrameImageList s_coins;

// Holds one amount in gold, m_value, and treats the two boxes as a view of it. Typing, spins,
// control messages and gold changes each work out a new m_value within the limits and then call
// Redisplay. Typing, spins and gold changes also notify the parent when the amount differs;
// control messages leave that to their sender.
class GoldEdit : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnEnable(void *data) override;
    void OnNotify(void *data) override;

private:
    // The minimum is applied last, so it wins when the limits cross: with maximum 50 and minimum
    // 100, a value of 70 becomes 50 and then 100. The 64-bit parameter lets callers add a step to
    // a large amount without wrapping.
    u32 Clamp(u64 value) const { return u32(std::max<u64>(std::min<u64>(value, m_max), m_min)); }
    void Control(u32 msgId, void *data, void *result);
    void Subscribe(bool on);

public:
    void OnGold();

private:
    void Redisplay(bool force);
    void Typed(u32 child);
    void Step(u32 child, u32 notifyId);
    void Notify(u32 notifyId, u32 data) { FrameNotify(m_frameId, notifyId, Value(data), nullptr); }

    // All start at 0, so an edit without a style holds 0 until its owner sends a maximum or
    // minimum.
    u32 m_value = 0, m_max = 0, m_min = 0;
};

// The deposit bit wins if both bits are set, and anything else, no style included, falls back to
// the gold carried.
u32 Limit(u32 styles) {
    if (styles & GOLD_EDIT_STYLE_DEPOSIT)
        return GmGoldGetDepositLimit();
    if (styles & GOLD_EDIT_STYLE_WITHDRAW)
        return GmGoldGetWithdrawLimit();
    return ItemCliGetGold();
}

// A typed figure: its digits as a number (empty or not a number: 0), saturated.
u64 Figure(FrameId edit) {
    char16_t text[kPlatinumDigitsUnits + 1] = {};
    CtlEditGetText(edit, u32(std::size(text)), text);
    u64 value = 0;
    // One character that is not a digit makes the whole figure 0, not just the part after it.
    for (const char16_t *c = text; *c; ++c) {
        if (*c < u'0' || *c > u'9')
            return 0;
        // Capping after each digit keeps the next multiplication by 10 well inside 64 bits. "12"
        // goes 1, then 1 * 10 + 2 = 12.
        value = std::min<u64>(value * 10 + u64(*c - u'0'), 0xFFFFFFFFu);
    }
    return value;
}

// The box's user value remembers the last figure written, and an equal figure is skipped so the
// text being typed is left alone. A box showing 0 that the user empties still counts as 0 and
// stays empty. Force is needed when the text may differ from the remembered figure.
void WriteFigure(FrameId edit, u32 figure, bool force) {
    if (!edit || (!force && FrameGetUserValue(edit) == figure))
        return;
    FrameSetUserValue(edit, figure);
    const std::string digits = std::to_string(figure);
    const std::u16string text(digits.begin(), digits.end());
    CtlEditSetText(edit, text.c_str());
}

// The limit counts the terminator, so 4 units allow three digits (up to 999) and 5 units allow
// four.
FrameId MakeEdit(FrameId id, u32 code, u32 units, const char16_t *name) {
    const FrameId edit = FrameCreate(id, CTL_EDIT_STYLE_NUMERIC, code, UiCtlEditProc, nullptr, name);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Value(units), nullptr);
    return edit;
}

void MakeIcon(FrameId id, u32 code, u32 image, u32 tip, const char16_t *name) {
    CtlImageListImage cell = {s_coins, image};
    const FrameId icon = FrameCreate(id, 0, code, CtlImageListProc, &cell, name);
    FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, ~u32(FRAME_MOUSE_HOVER));
    const std::u16string coded = TextEncodeId(tip);
    // The size is in bytes and includes the terminator: a coded text of 3 units gives (3 + 1) * 2
    // = 8.
    FrameSetTip(icon, 0, UiTipTextProc, const_cast<char16_t *>(coded.c_str()),
                u32((coded.size() + 1) * sizeof(char16_t)));
}

// Only the arrows matter here. The scroll range carries no amount; Step works from m_value and the
// notification alone.
void MakeSpin(FrameId id, u32 code, const char16_t *name) {
    const FrameId spin = FrameCreate(id, CTL_SCROLL_STYLE_ARROWS_ONLY, code, UiCtlScrollProc, nullptr, name);
    CtlScrollRange range = {0, 1};
    FrameSendMsg(spin, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

// Returns true with *answer set for the messages settled here and false for the rest, among them
// class init and uninit, which only manage s_coins.
bool GoldEdit::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[3];
        FileMakeArchivePath(kCoinArt, path);
        // Art 64 wide cut into cells 32 wide gives two cells, indices 0 and 1, as the coin
        // constants expect.
        const Coord2u image = {32, 32}, art = {64, 32};
        s_coins = FrameImageListCreate(0, 7, 18, &image, &art, path, 2);
        return false;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_coins);
        s_coins = nullptr;
        return false;
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        *answer = 0;
        return true;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_GOLD_STORAGE:
        // Both gold messages take the same path because OnGold reads the limit afresh instead of
        // using the message data.
        UiCtlInstancePtr<GoldEdit>(hdr)->OnGold();
        *answer = 0;
        return true;
    default:
        break;
    }
    // Relies on the control message ids being consecutive. A new id past the last one needs this
    // bound raised and its own case in Control, whose default handles the minimum.
    if (hdr->msgId < GOLD_EDIT_MSG_SUBSCRIBE || hdr->msgId > GOLD_EDIT_MSG_SET_MIN)
        return false;
    UiCtlInstancePtr<GoldEdit>(hdr)->Control(hdr->msgId, msgData, result);
    *answer = 1;
    return true;
}

// The children must exist before OnGold, which writes to the boxes and may notify the parent while
// this edit is still being created.
void GoldEdit::OnCreate(void *) {
    const FrameId id = m_frameId;
    MakeEdit(id, GOLD_EDIT_CHILD_GOLD, kGoldDigitsUnits, u"EditGold");
    MakeEdit(id, GOLD_EDIT_CHILD_PLATINUM, kPlatinumDigitsUnits, u"EditPlat");
    MakeIcon(id, GOLD_EDIT_CHILD_GOLD_ICON, kCoinGold, kTipGold, u"IconGold");
    MakeIcon(id, GOLD_EDIT_CHILD_PLATINUM_ICON, kCoinPlatinum, kTipPlatinum, u"IconPlat");
    MakeSpin(id, GOLD_EDIT_CHILD_GOLD_SPIN, u"SpinGold");
    MakeSpin(id, GOLD_EDIT_CHILD_PLATINUM_SPIN, u"SpinPlat");
    FrameApplyForm(id, u"GmGoldEdit");
    if (FrameTestStyles(id, GOLD_EDIT_STYLE_MASK)) {
        // Registering comes first, then OnGold fetches the starting maximum. If that limit is 0 it
        // equals m_max already, and OnGold returns without drawing or notifying.
        Subscribe(true);
        OnGold();
    }
    // Forced so that both boxes get text even if OnGold drew nothing and their remembered figures
    // already match.
    Redisplay(true);
}

// Null data means the edit is being disabled. Focus is cleared only if one of its own boxes has
// it, so focus elsewhere is left alone.
void GoldEdit::OnEnable(void *data) {
    if (data)
        return;
    const FrameId focus = FrameGetFocus();
    if (focus && (focus == FrameGetChild(m_frameId, GOLD_EDIT_CHILD_GOLD) ||
                  focus == FrameGetChild(m_frameId, GOLD_EDIT_CHILD_PLATINUM)))
        FrameSetFocus(0);
}

void GoldEdit::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    switch (notify->controlId) {
    case GOLD_EDIT_CHILD_GOLD:
    case GOLD_EDIT_CHILD_PLATINUM:
        // Each change is taken over as it is typed, so Enter and Escape only give up the focus;
        // Escape does not bring back an earlier amount.
        if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
            Typed(notify->controlId);
        else if (notify->notifyId == CTL_EDIT_NOTIFY_ENTER || notify->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
            FrameSetFocus(0);
        break;
    case GOLD_EDIT_CHILD_GOLD_SPIN:
    case GOLD_EDIT_CHILD_PLATINUM_SPIN:
        if (notify->notifyId == kSpinDown || notify->notifyId == kSpinUp)
            Step(notify->controlId, notify->notifyId);
        break;
    default:
        break;
    }
}

// Cases that change the state break out to the shared Redisplay; the subscription and the two
// queries return before it.
void GoldEdit::Control(u32 msgId, void *data, void *result) {
    switch (msgId) {
    case GOLD_EDIT_MSG_SUBSCRIBE:
        Subscribe(data != nullptr);
        return;
    case GOLD_EDIT_MSG_GET_AMOUNT:
    case GOLD_EDIT_MSG_GET_MAX:
        ASSERT(result && "result");
        *static_cast<u32 *>(result) = msgId == GOLD_EDIT_MSG_GET_AMOUNT ? m_value : m_max;
        return;
    case GOLD_EDIT_MSG_SET_AMOUNT:
        m_value = Clamp(WordOf(data));
        break;
    case GOLD_EDIT_MSG_FILL_MAX:
        // Takes the larger of the two to agree with Clamp, where the minimum wins over a smaller
        // maximum.
        m_value = std::max(m_max, m_min);
        break;
    case GOLD_EDIT_MSG_SET_MAX:
        m_max = WordOf(data);
        // A lowered maximum cuts the amount at once: 800 under a new maximum of 500 becomes 500.
        m_value = Clamp(m_value);
        break;
    // The minimum lands here, since ClassMsg lets no other message through. Raising it can raise
    // the amount.
    default:
        m_min = WordOf(data);
        m_value = Clamp(m_value);
        break;
    }
    Redisplay(false);
}

// Picks the register or unregister function once, so both directions cover the same messages.
// Without a style there is nothing to follow and the call does nothing.
void GoldEdit::Subscribe(bool on) {
    const u32 styles = FrameTestStyles(m_frameId, GOLD_EDIT_STYLE_MASK);
    if (!styles)
        return;
    auto change = on ? FrameRegisterMsg : FrameUnregisterMsg;
    change(m_frameId, UI_MSG_ITEM_GOLD);
    // The carried style reads only the player's own gold, so it has no need of the storage
    // message.
    if (styles & (GOLD_EDIT_STYLE_DEPOSIT | GOLD_EDIT_STYLE_WITHDRAW))
        change(m_frameId, UI_MSG_ITEM_GOLD_STORAGE);
}

// The player's gold changed: a new maximum cuts the amount (notified first), then is notified.
void GoldEdit::OnGold() {
    const u32 max = Limit(FrameTestStyles(m_frameId, GOLD_EDIT_STYLE_MASK));
    // An unchanged limit ends here, so repeated gold messages cause no redraw and no notification.
    if (max == m_max)
        return;
    m_max = max;
    const u32 before = m_value;
    m_value = Clamp(m_value);
    Redisplay(false);
    // Copied because a parent may destroy the edit while being notified; after that m_frameId must
    // not be read, and the local id is what gets tested. With amount 3,000 and a limit falling to
    // 2,000, the parent hears amount 2,000 first and then maximum 2,000.
    const FrameId id = m_frameId;
    if (m_value != before)
        Notify(GOLD_EDIT_NOTIFY_AMOUNT, m_value);
    if (!FrameIsValid(id))
        return;
    Notify(GOLD_EDIT_NOTIFY_MAX, m_max);
    // The validity test must stay first, since the comparison reads members of an object that may
    // be gone.
    if (FrameIsValid(id) && m_max < m_min)
        Notify(GOLD_EDIT_NOTIFY_MAX_BELOW_MIN, 0);
}

// Splits the amount at 1,000: 12,345 puts 12 in the platinum box and 345 in the gold box.
void GoldEdit::Redisplay(bool force) {
    WriteFigure(FrameGetChild(m_frameId, GOLD_EDIT_CHILD_PLATINUM), m_value / kPlatinum, force);
    WriteFigure(FrameGetChild(m_frameId, GOLD_EDIT_CHILD_GOLD), m_value % kPlatinum, force);
}

// A figure typed: a candidate outside the limits is dropped and the boxes show the kept amount.
void GoldEdit::Typed(u32 child) {
    const u64 typed = Figure(FrameGetChild(m_frameId, child));
    // Replaces only the edited part. From 3,345, typing 12 as platinum gives 12 * 1,000 + 345 =
    // 12,345, and typing 7 as gold gives 3 * 1,000 + 7 = 3,007.
    const u64 candidate = child == GOLD_EDIT_CHILD_PLATINUM ? typed * kPlatinum + m_value % kPlatinum
                                                             : u64(m_value / kPlatinum) * kPlatinum + typed;
    const bool dropped = candidate < m_min || candidate > m_max;
    const u32 before = m_value;
    if (!dropped)
        m_value = Clamp(candidate);
    // After a drop m_value is unchanged and matches the remembered figures, so without force the
    // refused text would stay in the box.
    Redisplay(dropped);
    if (m_value != before)
        Notify(GOLD_EDIT_NOTIFY_AMOUNT, m_value);
}

// Steps the whole amount, not one box, so gold carries over: 999 plus 1 shows as 1 platinum and 0
// gold. Going up stops at the maximum: 4,500 plus 1,000 under a maximum of 5,000 gives 5,000.
void GoldEdit::Step(u32 child, u32 notifyId) {
    const u64 step = child == GOLD_EDIT_CHILD_PLATINUM_SPIN ? kPlatinum : 1;
    const u32 before = m_value;
    if (notifyId == kSpinUp) {
        m_value = Clamp(u64(m_value) + step);
    } else {
        // An amount smaller than the step is left as it is, which also keeps the unsigned
        // subtraction below from wrapping: 500 does not react to platinum down.
        if (m_value < step)
            return;
        m_value = Clamp(m_value - step);
    }
    Redisplay(false);
    if (m_value != before)
        Notify(GOLD_EDIT_NOTIFY_AMOUNT, m_value);
}

// ---- the dialog --------------------------------------------------------------------------------------

constexpr u32 kMaxStyles = 0x20000, kOkStyles = 0x24000, kCancelStyles = 0x22000;
constexpr u32 kTextCancel = 24;

// Adapts the frame messages to the two free functions that hold the dialog's behaviour, and keeps
// no state of its own; the amount lives in the gold edit.
class GoldSplit : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
        if (hdr->msgId != FRAME_MSG_GET_BASE)
            return false;
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        // The styles pointer may be null, so it is tested before the modal and top-level bits are
        // added to whatever is set already.
        if (base->styles)
            *base->styles |= FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL;
        *base->baseProc = CtlDefDlgProc;
        *answer = 0;
        return true;
    }
    void OnCreate(void *data) override {
        // The data is the address of the create parameter pointer, hence the one dereference
        // before the cast.
        GmGoldSplitOnCreate(m_frameId, static_cast<const GmGoldSplitCreateParam *>(*static_cast<void **>(data)));
    }
    void OnNotify(void *data) override { GmGoldSplitOnNotify(m_frameId, *static_cast<const FrameMsgNotify *>(data)); }
};

// Translates the dialog's style into the edit's. The result is never 0, so the edit in this dialog
// always follows a gold limit.
u32 EditStyles(FrameId dialog) {
    if (FrameTestStyles(dialog, GM_GOLD_SPLIT_STYLE_DEPOSIT))
        return GOLD_EDIT_STYLE_DEPOSIT;
    if (FrameTestStyles(dialog, GM_GOLD_SPLIT_STYLE_WITHDRAW))
        return GOLD_EDIT_STYLE_WITHDRAW;
    return GOLD_EDIT_STYLE_CARRIED;
}

}  // namespace

// The Max and OK buttons are made before the edit, because the edit can notify a new maximum
// during its own creation and GmGoldSplitOnNotify then looks up the Max button to label it.
void GmGoldSplitOnCreate(FrameId dialog, const GmGoldSplitCreateParam *param) {
    ASSERT(param && "msg.createParam");
    FrameCreate(dialog, 0, GM_GOLD_SPLIT_CHILD_PROMPT, CtlTextProc, const_cast<char16_t *>(param->promptText),
                u"TxtPrompt");
    FrameCreate(dialog, kMaxStyles, GM_GOLD_SPLIT_CHILD_MAX, UiCtlBtnProc, nullptr, u"BtnMax");
    const FrameId ok =
        FrameCreate(dialog, kOkStyles, GM_GOLD_SPLIT_CHILD_OK, UiCtlBtnProc, const_cast<char16_t *>(param->okText), u"BtnOk");
    // The amount starts at 0, so OK waits for an amount notification or a click on Max.
    FrameEnable(ok, false);
    const std::u16string cancel = TextEncodeId(kTextCancel);
    FrameCreate(dialog, kCancelStyles, GM_GOLD_SPLIT_CHILD_CANCEL, UiCtlBtnProc, const_cast<char16_t *>(cancel.c_str()),
                u"BtnCancel");
    const FrameId edit = FrameCreate(dialog, EditStyles(dialog), GM_GOLD_SPLIT_CHILD_EDIT, GmGoldEditProc, nullptr,
                                     u"GoldEdit");
    FrameSetFocus(edit);
    FrameApplyForm(dialog, u"GmGoldSplit");
}

void GmGoldSplitOnNotify(FrameId dialog, const FrameMsgNotify &notify) {
    // Read up front for all controls, but it is used only for the edit's notifications, where it
    // holds an amount or a maximum.
    const u32 data = WordOf(notify.notifyData);
    switch (notify.controlId) {
    case GM_GOLD_SPLIT_CHILD_EDIT:
        if (notify.notifyId == GOLD_EDIT_NOTIFY_AMOUNT) {
            FrameEnable(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_OK), data != 0);
        } else if (notify.notifyId == GOLD_EDIT_NOTIFY_MAX) {
            const std::u16string gold = ItemCliGoldToText(data, 1);
            CtlBtnSetCodedText(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_MAX),
                               TextEncode(GM_GOLD_SPLIT_TEXT_MAX, TEXT_PARAM_CODED_1, gold.c_str(), 0));
        } else if (notify.notifyId == GOLD_EDIT_NOTIFY_MAX_BELOW_MIN) {
            // The edit sends this one last and touches nothing afterwards, so the dialog can be
            // destroyed from inside the notification.
            FrameDestroy(dialog);
        }
        break;
    case GM_GOLD_SPLIT_CHILD_MAX:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameSendMsg(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_EDIT), GOLD_EDIT_MSG_FILL_MAX, nullptr, nullptr);
            // Filling the maximum sends no amount notification, so OK has to be enabled here.
            FrameEnable(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_OK), true);
        }
        break;
    case GM_GOLD_SPLIT_CHILD_OK:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            u32 amount = 0;
            // The amount is fetched before the parent is told, while the edit surely still exists.
            FrameSendMsg(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_EDIT), GOLD_EDIT_MSG_GET_AMOUNT, nullptr, &amount);
            FrameNotify(dialog, GM_GOLD_SPLIT_NOTIFY_AMOUNT, Value(amount), nullptr);
            // The parent may have closed the dialog in answer to the notification, so it is
            // destroyed here only if it is still there and not already going.
            if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
                FrameDestroy(dialog);
        }
        break;
    case GM_GOLD_SPLIT_CHILD_CANCEL:
        // Closes without notifying, so the parent receives no amount.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameDestroy(dialog);
        break;
    default:
        break;
    }
}

int GmGoldSplitProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<GoldSplit>::Proc(hdr, msgData, result);
}

// GmGoldSplitOnCreate passes this as the frame procedure of its edit child; messages reach
// GoldEdit through it.
int GmGoldEditProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<GoldEdit>::Proc(hdr, msgData, result);
}
