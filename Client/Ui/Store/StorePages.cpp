// The store's page machine: the page descriptor table, the refresh that fades pages in and out by
// the page state, the navigation after cart changes, and the moves along the state chain.
#include "Base/Rtl/Log.h"
#include "Client/Ui/Store/StoreAccount.h"
#include "Client/Ui/Store/StoreCheckout.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreFramePriv.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreNav.h"
#include "Client/Ui/Store/StorePhone.h"
#include "Client/Ui/Store/StoreStart.h"
#include "Client/Ui/Store/StoreShopCart.h"

namespace {

// Keeps the store's child pages in step with the state held in m_state. GoTo, Back, Advance,
// SetNext and ClearNext change the state or its next link and then run RefreshPages, which checks
// each table row against the state and creates, fades or disables the matching child. UpdateNav
// derives the next link from the cart and the account status, so it has to run after either of
// them changes. A page that leaves the screen is not destroyed: it stays as a disabled child at
// opacity 0 and is faded in again when a state needs it.
constexpr float kFadeSeconds = 0.25f;
constexpr u32 kCloseFadeFlags = FRAME_FADE_DESTROY;

// One child frame of the store. Bit n of stateMask is set when the child belongs to state n, so
// 0x30 means states 4 and 5.
struct PageRow {
    const char16_t *name;
    FrameProc proc;
    u32 stateMask;
    int layer;
    bool focus;
    bool nextOnly;   // enabled only while the state has a next link
    bool panelArt;
};

// The row index doubles as the child code, and UpdateNav finds children by their STORE_CHILD_*
// codes, so a moved or inserted row must keep these in agreement.
const PageRow kRows[STORE_PAGE_ROWS] = {
    {u"BtnCancel", StoreBtnCancelProc, 0x30, 1, false, false, false},
    {u"BtnNext", StoreBtnNextProc, 0x18, 1, false, true, false},
    {u"BtnPrev", StoreBtnPrevProc, 0x4D, 1, false, false, false},
    {u"BtnShopPrev", StoreBtnPrevProc, 0x600, 1, false, false, false},
    {u"Categories", StoreCategoryTabsProc, 0x680, 2, false, false, false},
    {u"Checkout", StoreCheckoutProc, 0x1, 0, true, false, true},
    {u"CheckoutNext", StoreBtnCheckoutNextProc, 0x1, 0, false, true, false},
    {u"Confirm", StoreConfirmProc, 0x2, 0, true, false, true},
    {u"CreateLogin", StoreAccountLoginProc, 0x4, 0, true, false, true},
    {u"CreateNew", StoreAccountNewProc, 0x8, 0, true, false, true},
    {u"NewNext", StoreBtnNextProc, 0x4, 0, false, true, false},
    {u"LinkExisting", StoreLinkExistingProc, 0x30, -1, true, false, true},
    {u"LoginNext", StoreBtnNextProc, 0x20, 1, false, true, false},
    {u"Logo", StoreLogoProc, 0xFFFFFEFF, 5, false, false, false},
    {u"PhonePayment", StorePhonePageProc, 0x40, 1, true, false, false},
    {u"Promo", StorePromoPageProc, 0x80, 2, true, false, false},
    {u"NavBar", StoreNavBarProc, 0x780, 4, false, false, false},
    {u"StartPage", StoreStartPageProc, 0x100, 1, true, false, false},
    {u"Store", StoreProductListPageProc, 0x600, 0, false, false, false},
    {u"TopBar", StoreTopBarProc, 0x780, -1, false, false, false},
    {u"Warning", StoreWarningProc, 0x641, 0, false, false, false},
};
constexpr u32 kRowStyles = 0;

// The layout form of a state, applied after "Store-Base"; null for none.
const char16_t *FormOf(u32 state) {
    switch (state) {
    case STORE_STATE_CHECKOUT: return u"Store-Checkout";
    case STORE_STATE_CREATE_LOGIN:
    case STORE_STATE_CREATE_NEW: return u"Store-CreateNew";
    case STORE_STATE_LINK_CHOICE:
    case STORE_STATE_LINK_LOGIN: return u"Store-Link";
    case STORE_STATE_PHONE: return u"Store-PhonePay";
    default: return nullptr;
    }
}

// The states in which the cart's content decides the next link; UpdateNav leaves the link alone in
// other states except checkout.
bool IsShopState(u32 state) {
    return state == STORE_STATE_START || state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST;
}

}  // namespace

void CStore::RefreshPages() {
    const u32 state = m_state.GetState();
    ASSERT(m_state.ValidateState(state));
    StoreUpdateBackdrop(&m_backdrop, state, m_category);
    // Only -1 counts as no link. Another value that names no page still enables the next buttons,
    // whose handlers then act themselves.
    const bool hasNext = m_state.GetNextState() != -1;
    for (u32 code = 0; code < STORE_PAGE_ROWS; ++code) {
        const PageRow &row = kRows[code];
        FrameId child = FrameGetChild(m_frameId, code);
        // State 7 gives 1 << 7 = 0x80, which is in the tabs' mask 0x680 but not in the checkout's
        // 0x1. The shift needs a state below 32.
        if (!(row.stateMask & (1u << state))) {
            if (child) {
                // Starts from the present opacity, so a fade that is cut short by another refresh
                // turns round without a jump.
                FrameFade(child, FrameGetOpacity(child), 0, kFadeSeconds, 0);
                FrameEnable(child, false);
            }
            continue;
        }
        // Taken before child is overwritten below, since the enabling step must know whether the
        // frame already existed.
        const bool created = !child;
        if (child) {
            FrameFade(child, FrameGetOpacity(child), 1, kFadeSeconds, 0);
        } else {
            child = FrameCreate(m_frameId, kRowStyles, code, row.proc, nullptr, row.name);
            if (!child)
                continue;
            FrameSetLayer(child, row.layer);
            FrameFade(child, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
            if (row.panelArt)
                FrameAddClass(child, StorePanelArtProc, 0);
        }
        // A refresh also runs when only the next link changes, so focus that is already inside the
        // page is left where it is.
        if (row.focus && !FrameIsAncestor(child, FrameGetFocus()))
            FrameSetFocus(child);
        // A page just made may have disabled itself for a request it sent.
        if (!created || row.nextOnly)
            FrameEnable(child, !row.nextOnly || hasNext);
    }
    if (state == STORE_STATE_LINK_CHOICE || state == STORE_STATE_LINK_LOGIN)
        FrameBroadcastMsg(STORE_MSG_LINK_PAGE_REFRESH, nullptr, nullptr);
    // Comes after the loop so that the forms find the children just created; the state's own form
    // follows and can refine the base.
    FrameApplyForm(m_frameId, u"Store-Base");
    if (const char16_t *form = FormOf(state))
        FrameApplyForm(m_frameId, form);
    FrameInvalidateContent(m_frameId);
}

// Matches the next link and the cart button to the cart. An unfilled cart clears the link; a
// filled one leads from a shop state to checkout, or to the link choice when no account is linked.
void CStore::UpdateNav() {
    const u32 state = m_state.GetState();
    if (!StoreCartIsFilled()) {
        if (state == STORE_STATE_CHECKOUT) {
            // A cart without lines leaves checkout, while a line with count 0 keeps the page open
            // so that the count can be corrected. Back may run UpdateNav again for the page it
            // lands on; the ClearNext below then finds nothing left to do.
            if (StoreShopCartGet()->lines.Count() == 0)
                Back();
            if (const FrameId checkout = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
                FrameSendMsg(checkout, STORE_PAGE_MSG_71, nullptr, nullptr);
        } else if (!IsShopState(state)) {
            return;
        }
        ClearNext();
        if (const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR))
            FrameSendMsg(nav, STORE_NAV_MSG_CART_FILLED, nullptr, nullptr);
        return;
    }
    if (state == STORE_STATE_CHECKOUT) {
        if (const FrameId checkout = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
            FrameSendMsg(checkout, STORE_PAGE_MSG_71, nullptr, nullptr);
        return;
    }
    if (!IsShopState(state))
        return;
    if (const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR))
        FrameSendMsg(nav, STORE_NAV_MSG_CART_FILLED, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    u32 target = STORE_STATE_CHECKOUT;
    if (m_accountStatus != STORE_ACCOUNT_LINKED) {
        // Without a linked account the way to checkout leads through the link page, so its login
        // state is reset and the page is told to fill itself.
        m_loginReady = 0;
        if (const FrameId link = FrameGetChild(m_frameId, STORE_CHILD_LINK_EXISTING))
            FrameSendMsg(link, STORE_PAGE_MSG_FILL, nullptr, nullptr);
        target = STORE_STATE_LINK_CHOICE;
    }
    SetNext(target);
}

void CStore::Back() {
    if (m_state.GetPrevState() < 0) {
        LogMsg(LOG_TYPE_ERROR, "Store: no page before state %u; Back ignored", m_state.GetState());
        return;
    }
    m_state.Back();
    RefreshPages();
    const u32 state = m_state.GetState();
    // Back in the shop, the link is worked out again, because the cart may have changed on the
    // page just left.
    if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
        UpdateNav();
}

void CStore::GoTo(u32 state) {
    if (m_state.GetState() == state)
        return;
    // Going to the page before is going back: the chain never links a page to itself.
    if (m_state.GetPrevState() == i32(state))
        m_state.Back();
    else
        m_state.GoTo(state);
    RefreshPages();
}

void CStore::SetNext(u32 state) {
    if (state == m_state.GetState()) {
        LogMsg(LOG_TYPE_ERROR, "Store: state %u cannot lead to itself; its link is kept", state);
        return;
    }
    // An unchanged link skips the refresh, so UpdateNav can call this after each cart change
    // without restarting fades.
    if (m_state.GetNextState() != i32(state)) {
        m_state.SetNext(state);
        RefreshPages();
    }
}

void CStore::ClearNext() {
    if (m_state.GetNextState() != -1) {
        // The all-ones value reads back from GetNextState as -1, the mark for no link.
        m_state.SetNext(u32(-1));
        RefreshPages();
    }
}

void CStore::Advance() {
    const i32 next = m_state.GetNextState();
    // The marker (and no link) names no page: the button's own handler sends the request.
    if (next < 0 || !m_state.ValidateState(u32(next))) {
        LogMsg(LOG_TYPE_DEBUG, "Store: no page after state %u (next %d)", m_state.GetState(), next);
        return;
    }
    m_state.Next();
    RefreshPages();
}

void CStore::Close() {
    // Disabled first so that no click reaches the store while it fades. The fade destroys the
    // frame at its end, but the notification goes out at once.
    FrameEnable(m_frameId, false);
    FrameFade(m_frameId, 1, 0, kFadeSeconds, kCloseFadeFlags);
    FrameNotify(m_frameId, STORE_NOTIFY_CLOSED, nullptr, nullptr);
}

void CStore::Enable(bool enable) {
    FrameEnable(m_frameId, enable);
}
