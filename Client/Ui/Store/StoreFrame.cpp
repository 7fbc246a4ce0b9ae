// The store frame: creation and destruction, the store's local messages, the pages'
// notifications, and the buttons and decorations of the page table.
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreFramePriv.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_OK = 23,
    TEXT_CANCEL = 24,
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_BACK = 27,
    TEXT_NEXT = 28,
    TEXT_CHECKOUT_NEXT = 37736,
    TEXT_LEAVE_CART = 38537,
    TEXT_LEAVE_CHECKOUT = 41252,
    TEXT_WARNING = 40542,
    TEXT_LOGO = 33141,
    TEXT_LANGUAGE_REFUSED = 40930,
};
// Added to the styles the frame was created with when ClassMsg answers FRAME_MSG_GET_BASE.
constexpr u32 kFrameStyles = 0x80;
constexpr u32 kAskLeaveStyles = 0x254030;
constexpr u32 kAskLeaveCheckoutStyles = 0x88030;
constexpr float kFadeSeconds = 0.25f;

// Registered in OnCreate, unregistered in OnDestroy and recognised by IsLocalMsg, all from this
// one table. A new local message needs an entry here and a case in OnLocalMsg.
constexpr u32 kLocalMsgs[] = {
    STORE_MSG_CART_LINE_ADDED, STORE_MSG_GO_TO_PAGE,       STORE_MSG_GET_DATA,
    STORE_MSG_SELECT,          STORE_MSG_PHONE_CHOSEN,     STORE_MSG_SHOW_WAIT,
    STORE_MSG_CART_LINE_REMOVED, STORE_MSG_SHOW_PROMO,     STORE_MSG_CART_COUNT_CHANGED,
};
// Registered and unregistered beside kLocalMsgs. ClassMsg handles UI_MSG_GAME_SUSPEND itself by
// closing the store; it leaves the others to the general message handling.
constexpr u32 kFrameMsgs[] = {FRAME_MSG_UPDATE_TICK, FRAME_MSG_LANGUAGE_CHANGED, FRAME_MSG_INPUT_EVENT,
                              FRAME_MSG_RENDER_DONE, UI_MSG_GAME_SUSPEND};

// The store frame created last, null when there is none. Whoever clears it first checks that it
// still points to itself, so an older store going away does not unhook a newer one.
CStore *s_live;

bool IsLocalMsg(u32 msgId) {
    for (u32 id : kLocalMsgs)
        if (id == msgId)
            return true;
    // The page query is accepted although it is not in kLocalMsgs, so the registration loops do
    // not cover it.
    return msgId == STORE_MSG_GET_STORE_PAGE;
}

// Gives a message box button its label; msgId chooses the button, and the coded text travels as
// the message's data.
void SetButtonText(FrameId box, u32 msgId, u32 textId) {
    FrameSendMsg(box, msgId, const_cast<char16_t *>(TextEncodeId(textId)), nullptr);
}

// The number a page packed into the data pointer itself, such as the 1 or 0 of a form's
// completeness. It must not be used for notifications whose data is a real address, as those of
// the products list are.
u32 NotifyWord(const FrameMsgNotify *notify) {
    return u32(reinterpret_cast<uintptr_t>(notify->notifyData));
}

}  // namespace

// Null until OnCreate has run and again after OnDestroy, so callers have to check it.
CStore *StoreLive() {
    return s_live;
}

// The state machine starts at the link choice, and the backdrop is put in its initial state before
// any message can reach it.
CStore::CStore() : m_state(STORE_STATES, STORE_STATE_LINK_CHOICE) {
    StoreBackdropInit(&m_backdrop);
}

CStore::~CStore() {
    if (s_live == this)
        s_live = nullptr;
}

// Takes the messages the store handles outside the virtual handlers. True means the message is
// done and answer is set; false passes it on to the general handling.
bool CStore::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    // Answered ahead of the object check below, because the styles need no CStore.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kFrameStyles;
        *answer = 0;
        return true;
    }
    if (hdr->msgId != UI_MSG_GAME_SUSPEND && !IsLocalMsg(hdr->msgId))
        return false;
    // Without an object behind the frame there is nothing to dispatch to, so the message counts as
    // not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    CStore *self = UiCtlInstancePtr<CStore>(hdr);
    if (hdr->msgId == UI_MSG_GAME_SUSPEND)
        self->Close();
    else
        self->OnLocalMsg(hdr->msgId, msgData);
    *answer = 0;
    return true;
}

// The data is a pointer to the creation parameter's pointer, hence the double dereference. A null
// parameter is logged and the store still opens, with the members' initial values.
void CStore::OnCreate(void *data) {
    // A second store is logged but not refused: it becomes the live one and works on the same
    // cart.
    if (s_live)
        LogMsg(LOG_TYPE_ERROR, "Store: a second store frame; the first one's cart is shared");
    s_live = this;
    const auto *param = static_cast<const StoreCreateParam *>(*static_cast<void **>(data));
    StoreShopCartInit();
    StoreBackdropInit(&m_backdrop);
    if (param) {
        m_storeContext = param->storeContext;
        // Written after StoreShopCartInit, so that initialising the cart cannot overwrite the
        // flags.
        StoreShopCartGet()->offerFlags = param->offerFlags;
        m_announcePromo = param->announcePromo;
    } else {
        LogMsg(LOG_TYPE_ERROR, "Store: created without its parameter; opened with context 0");
    }
    // The models live in the archive; a client without one (a tool, a test) shows the colours only.
    if (FileHasDefaultArchive())
        StoreBackdropCreateModels(&m_backdrop);
    else
        LogMsg(LOG_TYPE_ERROR, "Store: no archive open; the backdrop shows no models");
    for (u32 msgId : kFrameMsgs)
        FrameRegisterMsg(m_frameId, msgId);
    for (u32 msgId : kLocalMsgs)
        FrameRegisterMsg(m_frameId, msgId);
    RequestOpen();
    RefreshPages();

    const LANGUAGE language = UiLanguageGet(UI_LANGUAGE_USE_TEXT);
    int reason = UI_LANGUAGE_REASON_NONE;
    // The box appears just for a language refused for the store's own reason; other reasons pass
    // silently. The store has already been opened by then, so the box lies over it.
    if (!UiLanguageIsUsable(language, UI_LANGUAGE_USE_TEXT, &reason) && reason == UI_LANGUAGE_REASON_STORE) {
        // The language's name is itself a coded text, nested as the parameter of the refusal text;
        // the 0 ends the parameter list.
        const char16_t *text = TextEncode(TEXT_LANGUAGE_REFUSED, TEXT_PARAM_CODED_1,
                                          TextEncodeId(LangGetNameText(language)), 0);
        UiErrorDlgCreate(m_frameId, 0, text, FALSE, FALSE);
    }
}

// Undoes OnCreate: both message tables are unregistered, then the backdrop, the store files, the
// requests and the cart's lines are released. Whatever OnCreate comes to acquire needs its
// counterpart here.
void CStore::OnDestroy() {
    UiLanguageIsAvailable();
    for (u32 msgId : kFrameMsgs)
        FrameUnregisterMsg(m_frameId, msgId);
    for (u32 msgId : kLocalMsgs)
        FrameUnregisterMsg(m_frameId, msgId);
    StoreBackdropRelease(&m_backdrop);
    StoreFileReleaseAll();
    StoreReqClose();
    StoreShopCartGet()->lines.Free();
    if (s_live == this)
        s_live = nullptr;
}

void CStore::OnRender(void *data) {
    StoreBackdropRender(&m_backdrop, m_frameId, static_cast<const FrameMsgRender *>(data));
}

void CStore::OnRenderDone(void *) {
    // Polling is given the current state on every finished render, so it follows page changes
    // without being told of them.
    StoreFilePollState(m_state.GetState());
}

void CStore::OnUpdateTick(void *data) {
    StoreBackdropAdvance(&m_backdrop, static_cast<const FrameMsgUpdateTick *>(data)->smoothed);
}

void CStore::OnLanguageChanged(void *) {
    StoreShopCartResolveLanguage();
}

void CStore::OnPaint(void *data) {
    StoreBackdropPaint(&m_backdrop, m_state.GetState(), static_cast<const FrameMsgPaint *>(data));
}

// ClassMsg does not hand on the result pointer, so queries are answered by writing through data.
// Data may be null for the messages that read it here; each case checks.
void CStore::OnLocalMsg(u32 msgId, void *data) {
    switch (msgId) {
    case STORE_MSG_CART_LINE_ADDED:
    case STORE_MSG_CART_LINE_REMOVED:
    case STORE_MSG_CART_COUNT_CHANGED:
        UpdateNav();
        break;
    case STORE_MSG_GET_DATA:
        // The caller gets the address of the shared cart, not a copy, so changes made through it
        // are seen by everyone.
        if (data)
            *static_cast<StoreShopCart **>(data) = StoreShopCartGet();
        break;
    case STORE_MSG_GET_STORE_PAGE: {
        // Store pages are numbered from 0 by their distance from STORE_STATE_STORE_START. The
        // question makes sense only while one of them is the current state, which the asserts
        // demand.
        const u32 currentState = m_state.GetState();
        ASSERT(currentState >= STORE_STATE_STORE_START);
        ASSERT(currentState <= STORE_STATE_STORE_LAST);
        if (data)
            *static_cast<u32 *>(data) = currentState - STORE_STATE_STORE_START;
        break;
    }
    case STORE_MSG_SELECT:
        // Null data keeps the chosen category and just applies the backdrop for it again.
        if (data)
            m_category = *static_cast<const u32 *>(data);
        StoreUpdateBackdrop(&m_backdrop, m_state.GetState(), m_category);
        break;
    case STORE_MSG_PHONE_CHOSEN: {
        // Marks that the player is on the phone route; the nav bar's code 70 resets it to 0 when
        // the ordinary checkout is begun.
        m_phoneFlow = 1;
        u32 target = STORE_STATE_PHONE;
        // An account that is not linked goes to the link choice instead of the phone page. The
        // login counts as not ready again, and the link page is told to fill itself anew before it
        // is shown.
        if (m_accountStatus != STORE_ACCOUNT_LINKED) {
            m_loginReady = 0;
            if (const FrameId link = FrameGetChild(m_frameId, STORE_CHILD_LINK_EXISTING))
                FrameSendMsg(link, STORE_PAGE_MSG_FILL, nullptr, nullptr);
            target = STORE_STATE_LINK_CHOICE;
        }
        // SetNext comes first because Advance moves to whatever next state is set.
        SetNext(target);
        Advance();
        break;
    }
    case STORE_MSG_SHOW_WAIT:
        // The frame stays disabled behind the wait box; the OK of the purchase and refusal error
        // boxes in OnNotify enables it again.
        Enable(false);
        CreateWaitBox(STORE_CHILD_WAIT_PURCHASE, 48);
        break;
    case STORE_MSG_GO_TO_PAGE: {
        // Null data stands for page 0. The number is checked before it is added to
        // STORE_STATE_STORE_START, so an excessive page is logged and leaves the state unchanged.
        const u32 page = data ? *static_cast<const u32 *>(data) : 0;
        if (page > STORE_STATE_STORE_LAST - STORE_STATE_STORE_START) {
            LogMsg(LOG_TYPE_ERROR, "Store: no store page %u", page);
            break;
        }
        // The promo page is stepped out of before the jump, if it has a previous state, so that
        // the jump starts from that state and not from the promo.
        if (m_state.GetState() == STORE_STATE_PROMO && m_state.GetPrevState() >= 0)
            m_state.Back();
        GoTo(page + STORE_STATE_STORE_START);
        UpdateNav();
        // The broadcast carries the page number, not the state: page 0 is sent as 0 although the
        // state is STORE_STATE_STORE_START. The copy gives the message a writable address.
        u32 shown = page;
        FrameBroadcastMsg(STORE_MSG_STATE_CHANGED, &shown, nullptr);
        break;
    }
    case STORE_MSG_SHOW_PROMO:
        m_state.SetState(STORE_STATE_PROMO);
        // The way back from the promo is fixed to the start page, wherever the promo was opened
        // from; a click on the logo or the promo then takes it through Back.
        m_state.SetPrevOf(STORE_STATE_PROMO, STORE_STATE_START);
        RefreshPages();
        break;
    default:
        break;
    }
}

// Asks before the cart is emptied. The answer arrives in OnNotify under STORE_CHILD_ASK_LEAVE,
// where yes clears the cart but leaves the store open.
void CStore::AskLeave() {
    const FrameId box = FrameCreate(m_frameId, kAskLeaveStyles, STORE_CHILD_ASK_LEAVE, UiCtlMsgBoxProc,
                                    const_cast<char16_t *>(TextEncodeId(TEXT_LEAVE_CART)), nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    SetButtonText(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, TEXT_YES);
    SetButtonText(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, TEXT_NO);
}

// Asked for by the checkout page with code 7. The page is faded over a quarter of a second and the
// box laid over the store; its OK comes back to OnNotify and closes the store.
void CStore::AskLeaveCheckout() {
    if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
        FrameFade(page, 1, 0, kFadeSeconds, 0);
    const FrameId box = FrameCreate(m_frameId, kAskLeaveCheckoutStyles, STORE_CHILD_ASK_LEAVE_CHECKOUT,
                                    UiCtlMsgBoxProc, const_cast<char16_t *>(TextEncodeId(TEXT_LEAVE_CHECKOUT)),
                                    nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    SetButtonText(box, DLG_MSG_MSG_SET_BTN_OK_TEXT, TEXT_OK);
}

// Gives the products list a rectangle of the nav bar in the list's own coordinates. If out, the
// bar or the list is missing, out is left untouched, so the caller should set it beforehand.
void CStore::AnswerCartRect(void *out) {
    const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR);
    const FrameId list = FrameGetChild(m_frameId, STORE_CHILD_PRODUCTS);
    if (!out || !nav || !list)
        return;
    Rect2f rect = {};
    // The bar answers in its own coordinates; both corners are then mapped to the list one by one
    // and put together as a rectangle again.
    FrameSendMsg(nav, STORE_PAGE_MSG_71, nullptr, &rect);
    Coord2f corner0 = {rect.x0, rect.y0}, corner1 = {rect.x1, rect.y1}, mapped0, mapped1;
    FrameMapPoint(&mapped0, nav, &corner0, list);
    FrameMapPoint(&mapped1, nav, &corner1, list);
    *static_cast<Rect2f *>(out) = {mapped0.x, mapped0.y, mapped1.x, mapped1.y};
}

// Sorts notifications by child and then by code. The bare codes 6, 7, 70 and 71 have a meaning per
// child, so the same number differs from case to case.
void CStore::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 code = notify->notifyId;
    // Read once before any handler runs: the cases compare with the state in which the
    // notification arrived, even after they have changed m_state.
    const u32 state = m_state.GetState();
    bool click = false;
    switch (notify->controlId) {
    case STORE_CHILD_BTN_CANCEL:
    case STORE_CHILD_BTN_PREV:
        if (code == CTL_BTN_NOTIFY_CLICK) {
            Back();
            click = true;
        }
        break;
    case STORE_CHILD_BTN_NEXT:
        if (code == CTL_BTN_NOTIFY_CLICK) {
            Advance();
            click = true;
        }
        break;
    case STORE_CHILD_BTN_SHOP_PREV:
        if (code == CTL_BTN_NOTIFY_CLICK) {
            GoTo(STORE_STATE_START);
            click = true;
        }
        break;
    case STORE_CHILD_CHECKOUT:
        // Completeness reports count only while the checkout is showing; otherwise a late one
        // would change the next state of another page. The two account creation pages below are
        // guarded in the same way.
        if (state != STORE_STATE_CHECKOUT)
            break;
        if (code == 7)
            AskLeaveCheckout();
        else if (code == 6)
            NotifyWord(notify) ? SetNext(STORE_STATE_MARK) : ClearNext();
        break;
    case STORE_CHILD_CHECKOUT_NEXT:
        if (code == CTL_BTN_NOTIFY_CLICK) {
            // This button sends the purchase and does not call Advance, unlike
            // STORE_CHILD_BTN_NEXT. The create and login buttons work likewise with their own
            // requests.
            SendPurchase();
            click = true;
        }
        break;
    case STORE_CHILD_CONFIRM:
        if (code == 6) {
            Close();
        } else if (code == 7) {
            // Starts a new round of shopping: the cart is emptied, the state goes to the start
            // page, and the next state is overwritten so that the one from the finished purchase
            // does not linger. The products list is refilled last, after the pages are refreshed.
            StoreShopCartClear();
            m_state.SetState(STORE_STATE_START);
            m_state.SetNext(u32(-1));
            RefreshPages();
            if (const FrameId list = FrameGetChild(m_frameId, STORE_CHILD_PRODUCTS))
                FrameSendMsg(list, STORE_PAGE_MSG_FILL, nullptr, nullptr);
        }
        break;
    case STORE_CHILD_CREATE_LOGIN:
        if (state == STORE_STATE_CREATE_LOGIN && code == 6)
            NotifyWord(notify) ? SetNext(STORE_STATE_MARK) : ClearNext();
        break;
    case STORE_CHILD_CREATE_NEW:
        if (state == STORE_STATE_CREATE_NEW && code == 6)
            NotifyWord(notify) ? SetNext(STORE_STATE_CREATE_LOGIN) : ClearNext();
        break;
    case STORE_CHILD_NEW_NEXT:
        if (code == CTL_BTN_NOTIFY_CLICK) {
            SendCreateAccount();
            click = true;
        }
        break;
    case STORE_CHILD_LINK_EXISTING:
        // Code 7 with 0 returns to the link choice, with account creation next. Code 7 with
        // another value, or code 6, leads to the login page; code 6 also stores whether the login
        // is ready. For example, 6 with 1 and then 7 with 1 leaves STORE_STATE_MARK as next, while
        // 7 with 1 straight after m_loginReady was reset clears it.
        if (code == 7 && !NotifyWord(notify)) {
            GoTo(STORE_STATE_LINK_CHOICE);
            SetNext(STORE_STATE_CREATE_NEW);
        } else if (code == 7 || code == 6) {
            if (code == 6)
                m_loginReady = NotifyWord(notify);
            GoTo(STORE_STATE_LINK_LOGIN);
            m_loginReady ? SetNext(STORE_STATE_MARK) : ClearNext();
        }
        break;
    case STORE_CHILD_LOGIN_NEXT:
        if (code == CTL_BTN_NOTIFY_CLICK) {
            SendLogin();
            click = true;
        }
        break;
    case STORE_CHILD_LOGO:
    case STORE_CHILD_PROMO:
        if (code != 6)
            break;
        // From the promo the click goes back; from the first or last store page it goes to the
        // start; in other states it does nothing. The click flag stays false, as StoreLogoProc has
        // already played the sound.
        if (state == STORE_STATE_PROMO)
            Back();
        else if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
            GoTo(STORE_STATE_START);
        break;
    case STORE_CHILD_PHONE:
        if (code == 6) {
            // Leaves the phone page first, so that the error is shown over the page returned to.
            Back();
            ShowPhoneError(notify->notifyData);
        }
        break;
    case STORE_CHILD_NAV_BAR:
        if (code == 70) {
            // Code 70 begins the ordinary checkout. A linked account goes straight there; any
            // other account has to pass the link choice first.
            m_phoneFlow = 0;
            if (m_accountStatus == STORE_ACCOUNT_LINKED) {
                SetNext(STORE_STATE_CHECKOUT);
                Advance();
                // Looked up after Advance, once the move to the checkout has been made, and
                // skipped if the page does not exist.
                if (const FrameId checkout = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
                    FrameSendMsg(checkout, STORE_PAGE_MSG_71, nullptr, nullptr);
            } else {
                m_loginReady = 0;
                SetNext(STORE_STATE_LINK_CHOICE);
                Advance();
            }
        } else if (code == 71) {
            // An empty cart has nothing to lose, so the store closes without asking.
            if (StoreShopCartGet()->lines.Count() == 0)
                Close();
            else
                AskLeave();
        }
        break;
    case STORE_CHILD_PRODUCTS:
        if (code == 6)
            AnswerCartRect(notify->notifyData);
        break;
    case STORE_CHILD_ASK_LEAVE:
        if (code == DLG_MSG_NOTIFY_YES) {
            StoreShopCartClear();
            if (const FrameId nav = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR))
                FrameSendMsg(nav, STORE_NAV_MSG_EMPTY_CART, nullptr, nullptr);
        }
        break;
    case STORE_CHILD_NET_CANCEL:
        if (code == DLG_MSG_NOTIFY_CANCEL)
            Close();
        break;
    case STORE_CHILD_ASK_LEAVE_CHECKOUT:
        if (code == DLG_MSG_NOTIFY_OK)
            Close();
        break;
    case STORE_CHILD_ERROR_OPEN:
        // One error box serves three requests, and the state tells them apart. OK closes the store
        // in the two link states and otherwise enables the frame again; the other button repeats
        // account creation, opening or login, whichever belongs to the state.
        if (code == UI_ERROR_NOTIFY_OK) {
            if (state == STORE_STATE_LINK_CHOICE || state == STORE_STATE_LINK_LOGIN)
                Close();
            else
                Enable(true);
        } else if (code == UI_ERROR_NOTIFY_OTHER) {
            if (state == STORE_STATE_CREATE_LOGIN)
                SendCreateAccount();
            else if (state == STORE_STATE_LINK_CHOICE)
                RequestOpen();
            else if (state == STORE_STATE_LINK_LOGIN)
                SendLogin();
        }
        break;
    case STORE_CHILD_ERROR_CATALOGUE:
        if (code == UI_ERROR_NOTIFY_OK)
            Close();
        else if (code == UI_ERROR_NOTIFY_OTHER)
            ResendCatalogue();
        break;
    case STORE_CHILD_ERROR_PURCHASE:
        if (code == UI_ERROR_NOTIFY_OK)
            Enable(true);
        else if (code == UI_ERROR_NOTIFY_OTHER)
            SendPurchase();
        break;
    case STORE_CHILD_ERROR_REFUSED:
        // A refusal can only be acknowledged: there is no retry here as there is for the failed
        // purchase above.
        if (code == UI_ERROR_NOTIFY_OK)
            Enable(true);
        break;
    default:
        break;
    }
    // Played once at the end, for the buttons whose cases set the flag.
    if (click)
        StorePlayClick();
}

// ---- buttons and decorations ------------------------------------------------------------------

namespace {

// Holds the archive path of an art file in itself, so the object has to live until the drawing
// call that uses path has returned.
struct ArtPath {
    char16_t path[3];
    explicit ArtPath(u32 fileId) { FileMakeArchivePath(fileId, path); }
};

constexpr u32 kArtTexOp = 7;
constexpr u32 kArtValue = 18;
constexpr u32 kLogoArt = 134737;
constexpr u32 kTopBarArt = 200563;
constexpr u32 kLogoTextStyles = 0x4300;
constexpr u32 kLogoTextStyle = 7;
constexpr u32 kLogoTextFlags = 64;

// A labelled push button on the game's button skin. The label outlives every frame.
int TextButton(const FrameMsgHdr *hdr, void *msgData, void *result, u32 styles, u32 textId) {
    // The button is the game's own: only the base request is answered here, and everything else
    // goes to the default procedure.
    if (hdr->msgId != FRAME_MSG_GET_BASE)
        return FrameDefProc(hdr, msgData, result);
    // One lasting string per text id, found by position: TEXT_NEXT is at 2, so its label is
    // s_labels[2]. A further text needs both arrays and the loop bound enlarged, or the assert
    // fires. Buttons with the same text share a string, which is encoded anew at each base
    // request.
    static std::u16string s_labels[4];
    static const u32 s_ids[4] = {TEXT_CANCEL, TEXT_BACK, TEXT_NEXT, TEXT_CHECKOUT_NEXT};
    std::u16string *label = nullptr;
    for (unsigned i = 0; i < 4; ++i)
        if (s_ids[i] == textId)
            label = &s_labels[i];
    ASSERT(label);
    *label = TextEncodeId(textId);
    auto *base = static_cast<FrameMsgGetBase *>(msgData);
    *base->styles |= styles | CTL_BTN_STYLE_NO_INDICATOR;
    *base->baseProc = UiCtlBtnProc;
    *base->baseCreateParam = const_cast<char16_t *>(label->c_str());
    return 0;
}

}  // namespace

int StoreBtnCancelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Cancel and back both take the cancel style, while the two next buttons take the default
    // style.
    return TextButton(hdr, msgData, result, CTL_BTN_STYLE_CANCEL, TEXT_CANCEL);
}

int StoreBtnPrevProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return TextButton(hdr, msgData, result, CTL_BTN_STYLE_CANCEL, TEXT_BACK);
}

int StoreBtnNextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return TextButton(hdr, msgData, result, CTL_BTN_STYLE_DEFAULT, TEXT_NEXT);
}

int StoreBtnCheckoutNextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return TextButton(hdr, msgData, result, CTL_BTN_STYLE_DEFAULT, TEXT_CHECKOUT_NEXT);
}

int StoreWarningProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        // Static because the base control receives a pointer into it, which must outlast this
        // call.
        static std::u16string s_text;
        s_text = TextEncodeId(TEXT_WARNING);
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = CtlTextProc;
        *base->baseCreateParam = const_cast<char16_t *>(s_text.c_str());
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

int StoreLogoProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // The art goes on layer 1, whose dirty bit is 2 (1 << 1). StoreTopBarProc uses layer 0 and
        // bit 1 in the same way; mask and layer number have to be changed together.
        if (paint->dirtyLayers & 2) {
            const ArtPath art(kLogoArt);
            const Coord2u dims = {512, 128};
            // Offset 0 and a size equal to dims take in the whole picture.
            const Coord2f uvPos = {0, 0}, uvSize = {512, 128};
            FrameAddArt(id, &paint->frame, art.path, &dims, &uvPos, &uvSize, kArtTexOp, kArtValue, 1, nullptr);
        }
        break;
    }
    case FRAME_MSG_CREATE: {
        // The caption is child 0, the code under which FRAME_MSG_SIZE finds it again.
        const FrameId text = FrameCreate(id, kLogoTextStyles, 0, CtlTextProc,
                                         const_cast<char16_t *>(TextEncodeId(TEXT_LOGO)), nullptr);
        if (text) {
            FrameSetTextStyle(text, kLogoTextStyle);
            const u32 colour = 0xFFFFFFFFu;
            CtlTextSetColor(text, &colour);
            // The flags travel as the value of the data pointer, not as an address.
            FrameSendMsg(text, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(kLogoTextFlags)),
                         nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_TRACK: {
        // The release of the left button over the logo.
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // A release outside the logo falls through to the default procedure, so dragging off
        // cancels the click. A real click returns at once and is not passed on.
        if (mouse->button == 0 && mouse->inside) {
            StorePlayClick();
            FrameNotify(id, STORE_LOGO_NOTIFY_CLICK, nullptr, nullptr);
            return 0;
        }
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        // The whole client area is offered to the caption, which is placed at its bottom, centred.
        // Without the child nothing is placed.
        Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
        FrameMarginsParams params = {};
        if (const FrameId text = FrameGetChild(id, 0))
            FrameMarginsPlace(text, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTER, &margins, &params);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int StoreTopBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1) {
            const ArtPath art(kTopBarArt);
            const Coord2u dims = {256, 8};
            const Coord2f uvPos = {0, 0}, uvSize = {256, 8};
            FrameAddArt(hdr->frameId, &paint->frame, art.path, &dims, &uvPos, &uvSize, kArtTexOp, kArtValue, 0,
                        nullptr);
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

int StoreFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStore>::Proc(hdr, msgData, result);
}

u32 StoreGetState(FrameId store) {
    // ~0u, which is no state, is returned for any frame other than the live store.
    return s_live && s_live->m_frameId == store ? s_live->m_state.GetState() : ~0u;
}

void StoreRegister() {
    // A copy is changed and set as a whole, so the table's other entries keep their values.
    UiScreenTable table = *UiScreenTableGet();
    table.storeFrameProc = StoreFrameProc;
    table.storeGetState = StoreGetState;
    table.storeCartAdd = [](u32 item) {
        // Both a missing store and an item number of STORE_ITEMS or more end in the log, and the
        // cart is left alone.
        if (s_live && item < STORE_ITEMS)
            StoreShopCartAdd(item);
        else
            LogMsg(LOG_TYPE_ERROR, "Store: no live store to put item %u in its cart", item);
    };
    UiScreenTableSet(&table);
}

void StoreSetStateForTest(FrameId store, u32 state) {
    // A frame that is not the live store, or a state out of range, is ignored. Otherwise the state
    // is set directly, without SetNext or Advance, and the pages are refreshed to match.
    if (s_live && s_live->m_frameId == store && state < STORE_STATES) {
        s_live->m_state.SetState(state);
        s_live->RefreshPages();
    }
}

bool StoreGetStateForTest(FrameId store, StoreStateForTest *out) {
    const CStore *self = s_live;
    // On false, out has not been written.
    if (!self || self->m_frameId != store || !out)
        return false;
    *out = {self->m_state.GetState(), self->m_state.GetNextState(), self->m_state.GetPrevState(),
            self->m_accountStatus, self->m_loginReady, self->m_phoneFlow, self->m_category};
    return true;
}
