// The account chooser and the security code dialog of the login screen.
#include "Client/Ui/Account/ActDlgChooseAcct.h"

#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Drives two login dialogs: one picks a game account from a list, the other asks for a security
// code. In the chooser each list item owns its account name and hands it out by message, which
// sorting, the login button's state and the final choice all rely on. LogIn stores the chosen name
// and reports it to the owner, and signs nobody in by itself. The code dialog sends the typed code
// to the login service and waits for the sign-in event. Both end in a notification and leave
// closing to the owner.
enum : u32 {
    TEXT_CHOOSE = 88097,
    TEXT_CANCEL = 24,
    TEXT_LOGIN = 173,
    TEXT_LITERAL = 8,
    TEXT_CODE_ASK = 88922,
    TEXT_CODE_ASK_4 = 99707,
    TEXT_CODE_LABEL = 100276,
    TEXT_CODE_REMEMBER = 100277,

    URL_ACCOUNT = 10,
    ANCHOR_ADDRESS = 1,

    CHOOSE_TEXT_STYLES = 0x100,
    CHOOSE_VIEW_STYLES = 0x20000,
    CHOOSE_LIST_STYLES = 0x18000,
    CHOOSE_BUTTON_STYLES = 0x20100,
    ITEM_NAME_STYLES = 0x20300,

    CODE_EDIT_STYLES = 0xC00100,
    CODE_CHECK_STYLES = 0x8000,
    CODE_LOGIN_STYLES = 0x24100,
    CODE_CANCEL_STYLES = 0x22100,

    FLAG_BUSY = 1,
    FLAG_TRANSACTION_ISSUED = 2,

    MARKER_MSG_HOVER = 70,
    MARKER_MSG_SELECTED = 71,
};
constexpr float kItemHeight = 32;
constexpr u32 kNameColour = 0xFFF0F0F0, kNameColourSelected = 0xFFFFEAB8, kMarkerColour = 0x40FFEAB8;

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// Packs a small number into the pointer argument of a message, for receivers that read the pointer
// as a value.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// Null means that no name is held. Refresh treats an empty name the same way.
const char16_t *ReadHeldName() {
    // The character client's slot exists once the program runs; before that no name is held.
    if (!PropGetSlot(PROP_SLOT_CHAR))
        return nullptr;
    const CharCliAccountName *data = CharCliGetAccountNameData();
    return data ? data->name : nullptr;
}
// Refresh reads the held name through this pointer, so a test can replace the source without a
// character client.
const char16_t *(*s_heldName)() = ReadHeldName;

// ---- the list item ---------------------------------------------------------------------------------
struct MarkerState {
    // Two separate flags, so that moving the mouse off a selected item does not remove its
    // highlight.
    bool hover = false, selected = false;
};

int MarkerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    auto *state = hdr->param ? static_cast<MarkerState *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = new MarkerState;
        break;
    case FRAME_MSG_DESTROY:
        delete state;
        *hdr->param = nullptr;
        break;
    case MARKER_MSG_HOVER:
    case MARKER_MSG_SELECTED:
        (hdr->msgId == MARKER_MSG_HOVER ? state->hover : state->selected) = msgData != nullptr;
        // The highlight is drawn only while painting, so a changed flag needs a repaint to show.
        FrameInvalidateContent(hdr->frameId);
        return 0;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Hover and selection share one colour and one rectangle, so an item with both is not
        // drawn darker.
        if ((paint->dirtyLayers & 1) && (state->hover || state->selected))
            FrameAddBackground(hdr->frameId, &paint->client, kMarkerColour, 0, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Sets the name's colour and the marker together. Either child may be missing, and the other is
// still updated.
void SetItemSelected(FrameId item, bool selected) {
    if (const FrameId name = FrameGetChild(item, ACT_CHOOSE_ITEM_CHILD_NAME)) {
        const u32 colour = selected ? kNameColourSelected : kNameColour;
        CtlTextMlSetTextColor(name, &colour);
    }
    if (const FrameId marker = FrameGetChild(item, ACT_CHOOSE_ITEM_CHILD_MARKER))
        FrameSendMsg(marker, MARKER_MSG_SELECTED, Value(selected), nullptr);
}

// ---- the chooser -------------------------------------------------------------------------------------
struct Chooser {
    // Holds the FLAG_ bits. While either is set, Refresh keeps the login button disabled.
    u32 flags = 0;
    // Kept in the dialog's state because LogIn gives the owner a pointer into it; the pointer is
    // good until the string changes or the dialog is destroyed.
    std::u16string chosen;
};

// The list is the page inside the scrolling view and not a direct child of the dialog, so it has
// to be fetched through the view. Returns 0 when there is no view.
FrameId AccountList(FrameId dialog) {
    const FrameId view = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// The selected item's name; false when nothing is selected.
bool SelectedName(FrameId dialog, std::u16string *name) {
    const FrameId list = AccountList(dialog);
    u32 code = 0;
    // The emptiness test and the selection test both come before code is used, so a list without a
    // selection never looks up item 0 by accident.
    if (!list || CtlFrameListIsEmpty(list) || !CtlFrameListGetSelection(list, &code))
        return false;
    const FrameId item = CtlFrameListGetItemFrameId(list, code);
    if (!item)
        return false;
    FrameSendMsg(item, ACT_CHOOSE_ITEM_MSG_GET_NAME, name, nullptr);
    return true;
}

// Login is enabled only if no flag is set, an item is selected and its name differs from the held
// one. With "Alpha" held, selecting "Alpha" disables the button and "Beta" enables it. The
// comparison is exact, including case.
void Refresh(FrameId dialog, const Chooser &chooser) {
    const FrameId button = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LOGIN);
    if (!button)
        return;
    std::u16string name;
    bool enable = !(chooser.flags & (FLAG_BUSY | FLAG_TRANSACTION_ISSUED)) && SelectedName(dialog, &name);
    if (enable) {
        const char16_t *held = s_heldName();
        enable = !held || !held[0] || name != held;
    }
    FrameEnable(button, enable);
}

void CreateChooser(FrameId dialog, Chooser &chooser) {
    FrameCreate(dialog, CHOOSE_TEXT_STYLES, ACT_CHOOSE_CHILD_TEXT, CtlTextMlProc, Coded(TEXT_CHOOSE), u"TxtChoose");
    const FrameId view =
        FrameCreate(dialog, CHOOSE_VIEW_STYLES, ACT_CHOOSE_CHILD_LIST, UiCtlViewProc, nullptr, u"ListAccounts");
    if (view) {
        // The page must be set before AccountList is used below, since the list is that page.
        CtlViewSetPage(view, CHOOSE_LIST_STYLES, CtlFrameListSelProc, nullptr);
        FrameAddClass(view, ActBorderArtProc, 0);
    }
    FrameCreate(dialog, CHOOSE_BUTTON_STYLES, ACT_CHOOSE_CHILD_CANCEL, UiCtlBtnProc, Coded(TEXT_CANCEL), u"BtnCancel");
    FrameCreate(dialog, CHOOSE_BUTTON_STYLES, ACT_CHOOSE_CHILD_LOGIN, UiCtlBtnProc, Coded(TEXT_LOGIN), u"BtnLogin");

    const FrameId list = AccountList(dialog);
    u32 count = 0;
    const PortalGameAccount *accounts = nullptr;
    VcGetGameAccountList(&count, &accounts);
    if (list && accounts) {
        // Bounded by the reported count and by the fixed maximum, whichever is smaller. The index
        // becomes the item's code.
        for (u32 i = 0; i < count && i < PORTAL_MAX_GAME_ACCOUNTS; ++i) {
            char16_t name[ACT_CHOOSE_NAME_CHARS];
            StrCopy(name, accounts[i].name, ACT_CHOOSE_NAME_CHARS);
            // The name is a local buffer. The item copies it while handling its create message, so
            // reusing the buffer in the next round does no harm.
            CtlFrameListAddItem(list, 0, i, ActChooseAcctItemProc, name);
        }
        // The sort function is set before the first item is asked for, so the preselected entry is
        // the first by name and need not have code 0.
        CtlFrameListSetSortFunc(list, [](FrameId a, FrameId b) { return int(VnAcctNameCompare(a, b)); });
        u32 first = 0;
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, nullptr, &first);
        if (!CtlFrameListIsEmpty(list))
            CtlFrameListSelectItem(list, first);
    }
    // With no list or no accounts there is nothing to select, so the button is disabled directly;
    // otherwise Refresh decides.
    if (!list || CtlFrameListIsEmpty(list)) {
        if (const FrameId button = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LOGIN))
            FrameEnable(button, false);
    } else {
        Refresh(dialog, chooser);
    }
    // Both registrations are undone in the dialog's FRAME_MSG_DESTROY; a message added here needs
    // its counterpart there.
    FrameRegisterMsg(dialog, UI_MSG_TRANSACTION_RESULT);
    FrameRegisterMsg(dialog, UI_MSG_TRANSACTION_DONE);
    FrameApplyForm(dialog, u"ActDlgChooseAcct");
}

// Expects a selected item and no transaction issued yet. Refresh guarantees both by enabling the
// button only then, so the asserts catch a call that came by another way.
void LogIn(FrameId dialog, Chooser &chooser) {
    ASSERT(!(chooser.flags & FLAG_TRANSACTION_ISSUED));
    const FrameId list = AccountList(dialog);
    u32 code = 0;
    const bool selected = list && CtlFrameListGetSelection(list, &code);
    ASSERT(selected && "selected");
    const FrameId nameFrame = CtlFrameListGetItemFrameId(list, code);
    ASSERT(nameFrame && "nameFrame");
    chooser.chosen.clear();
    FrameSendMsg(nameFrame, ACT_CHOOSE_ITEM_MSG_GET_NAME, &chooser.chosen, nullptr);
    // Set before the owner is told, so the button is already disabled when the owner reacts and a
    // second click cannot issue another transaction.
    chooser.flags |= FLAG_TRANSACTION_ISSUED;
    Refresh(dialog, chooser);
    FrameNotify(dialog, ACT_CHOOSE_NOTIFY_CHOSEN, const_cast<char16_t *>(chooser.chosen.c_str()), nullptr);
}

void OnChooserNotify(FrameId dialog, Chooser &chooser, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case ACT_CHOOSE_CHILD_LIST:
        if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            // The list wraps an item's notification in its own: the outer data pointer leads to
            // the inner notification, whose id says what the item did.
            const auto *item = static_cast<const FrameMsgNotify *>(notify->notifyData);
            const FrameId button = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LOGIN);
            // A double click is turned into a click on the login button, and only while that is
            // enabled, so it passes the same conditions as a real click.
            if (item && item->notifyId == ACT_CHOOSE_ITEM_NOTIFY_ACTIVATE && button && FrameIsEnabled(button))
                FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        } else if (notify->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            // The new selection may be the held account, so the button is worked out again.
            Refresh(dialog, chooser);
        }
        break;
    case ACT_CHOOSE_CHILD_CANCEL:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(dialog, ACT_CHOOSE_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case ACT_CHOOSE_CHILD_LOGIN:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            LogIn(dialog, chooser);
        break;
    default:
        break;
    }
}

// ---- the security code dialog -----------------------------------------------------------------------
enum : u32 {
    // Sign-in results after which the cancel button stays usable.
    RESULT_42 = 42,
    RESULT_49 = 49,
    RESULT_241 = 241,
};

void CreateSecurityCode(FrameId dialog, const void *data) {
    // Stays 0 without data, which selects the general question. Only a leading value of 4 picks
    // the other text.
    u32 first = 0;
    if (data)
        memcpy(&first, data, 4);
    FrameCreate(dialog, 0, ACT_CODE_CHILD_TEXT, CtlTextMlProc, Coded(first == 4 ? TEXT_CODE_ASK_4 : TEXT_CODE_ASK),
                u"TxtCode");
    char address[256] = {};
    UrlGetDefault(URL_ACCOUNT, sizeof(address), address);
    char16_t wide[256] = {};
    StrFromUtf8(wide, address, 256);
    // The 1 in the tag is the anchor id that comes back on a click. OnSecurityNotify compares it
    // with ANCHOR_ADDRESS, so the two must change together.
    std::u16string markup = u"<a=1>";
    markup += wide;
    markup += u"</a>";
    // The markup is passed as the parameter of a literal text, because the control takes coded
    // text and not a plain string. The coded string must live until FrameCreate returns.
    const std::u16string coded = TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, markup.c_str(), 0);
    FrameCreate(dialog, 0, ACT_CODE_CHILD_ADDRESS, CtlTextMlProc, const_cast<char16_t *>(coded.c_str()), u"TxtAddress");
    FrameCreate(dialog, 0, ACT_CODE_CHILD_LABEL, UiCtlTextProc, Coded(TEXT_CODE_LABEL), u"TxtLabel");
    if (const FrameId edit = FrameCreate(dialog, CODE_EDIT_STYLES, ACT_CODE_CHILD_EDIT, UiCtlEditProc, nullptr, u"EditCode"))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Value(ACT_CODE_EDIT_CHARS), nullptr);
    if (const FrameId check = FrameCreate(dialog, CODE_CHECK_STYLES, ACT_CODE_CHILD_REMEMBER, UiCtlBtnProc,
                                          Coded(TEXT_CODE_REMEMBER), u"ChkRemember"))
        FrameSendMsg(check, CTL_BTN_MSG_SET_CHECK, Value(1), nullptr);
    FrameCreate(dialog, CODE_LOGIN_STYLES, ACT_CODE_CHILD_LOGIN, UiCtlBtnProc, Coded(TEXT_LOGIN), u"BtnLogin");
    FrameCreate(dialog, CODE_CANCEL_STYLES, ACT_CODE_CHILD_CANCEL, UiCtlBtnProc, Coded(TEXT_CANCEL), u"BtnCancel");
    const Coord2f size = {400, 200};
    FrameSetSize(dialog, &size);
    // Lets the dialog see the sign-in result that answers SendCode.
    FrameRegisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
    FrameApplyForm(dialog, u"ActDlgSecurityCode");
}

// The code goes to the login service and nowhere else: the edit and the copy are wiped.
void SendCode(FrameId dialog, FrameId button) {
    // Disabled before anything is sent, so one code cannot go out twice.
    FrameEnable(button, false);
    // One unit more than is read, for the terminator. It starts zeroed, so a missing edit gives an
    // empty code.
    char16_t code[ACT_CODE_READ_CHARS + 1] = {};
    if (const FrameId edit = FrameGetChild(dialog, ACT_CODE_CHILD_EDIT)) {
        CtlEditGetText(edit, ACT_CODE_READ_CHARS + 1, code);
        CtlEditSetText(edit, u"");
    }
    VcLoginSecondaryAuth(code);
    // explicit_bzero is used because a plain memset on a buffer that is not read again may be
    // optimised away.
    explicit_bzero(code, sizeof(code));
}

void OnSecurityNotify(FrameId dialog, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case ACT_CODE_CHILD_LOGIN:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            SendCode(dialog, notify->frameId);
        break;
    case ACT_CODE_CHILD_CANCEL:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameEnable(notify->frameId, false);
            // Cancel sends the same notification as a finished sign-in, with no data, so the owner
            // cannot tell the two apart from it alone.
            FrameNotify(dialog, ACT_CODE_NOTIFY_DONE, nullptr, nullptr);
        }
        break;
    case ACT_CODE_CHILD_ADDRESS:
        if (notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK &&
            reinterpret_cast<uintptr_t>(notify->notifyData) == ANCHOR_ADDRESS)
            UiOpenUrl(URL_ACCOUNT);
        break;
    default:
        break;
    }
}

void OnSecurityInput(FrameId dialog, const FrameMsgInputEvent *event) {
    // The length test protects the copy below, which reads the result code from the first four
    // bytes.
    if (event->proc || event->msgId != VC_MSG_SIGN_IN || event->bytes < 4)
        return;
    u32 code = 0;
    memcpy(&code, event->payload, 4);
    // Any result but these four disables cancel: code 0 does, 42 leaves the button as it is. The
    // owner is notified in either case.
    if (code != RESULT_42 && code != RESULT_49 && code != RESULT_241 && code != VC_ERROR_NO_GAME_ACCOUNT)
        if (const FrameId cancel = FrameGetChild(dialog, ACT_CODE_CHILD_CANCEL))
            FrameEnable(cancel, false);
    FrameNotify(dialog, ACT_CODE_NOTIFY_DONE, nullptr, nullptr);
}

}  // namespace

// Sort test for the list: true when A's name comes after B's. It compares only as many characters
// as the shorter name has, so "ab" and "abc" are compared over 2 characters and neither is placed
// after the other.
BOOL VnAcctNameCompare(FrameId itemA, FrameId itemB) {
    std::u16string a, b;
    FrameSendMsg(itemA, ACT_CHOOSE_ITEM_MSG_GET_NAME, &a, nullptr);
    FrameSendMsg(itemB, ACT_CHOOSE_ITEM_MSG_GET_NAME, &b, nullptr);
    const unsigned shorter = unsigned(a.size() < b.size() ? a.size() : b.size());
    return StrCmp(a.c_str(), b.c_str(), shorter) > 0;
}

void ActChooseSetHeldNameForTest(const char16_t *(*heldName)()) {
    // Null restores the real source, so a test can undo its replacement.
    s_heldName = heldName ? heldName : ReadHeldName;
}

int ActChooseAcctItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId item = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The create message carries a pointer to the creation parameter, here the name given to
        // CtlFrameListAddItem. A null name becomes an empty one.
        const auto *name = static_cast<const char16_t *>(*static_cast<void **>(msgData));
        char16_t copy[ACT_CHOOSE_NAME_CHARS] = {};
        StrCopy(copy, name ? name : u"", ACT_CHOOSE_NAME_CHARS);
        if (const FrameId marker = FrameCreate(item, 0, ACT_CHOOSE_ITEM_CHILD_MARKER, MarkerProc, nullptr, nullptr)) {
            // Layer -1 puts the highlight behind the name, which fills the same area.
            FrameSetLayer(marker, -1);
            const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP,
                                         0, 0, 0, 0};
            FrameSetPlacement(marker, &fill);
        }
        const std::u16string coded = TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, copy, 0);
        if (const FrameId label = FrameCreate(item, ITEM_NAME_STYLES, ACT_CHOOSE_ITEM_CHILD_NAME, CtlTextMlProc,
                                              const_cast<char16_t *>(coded.c_str()), nullptr)) {
            const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP,
                                         0, 0, 0, 0};
            FrameSetPlacement(label, &fill);
        }
        // The item owns this string through its slot until FRAME_MSG_DESTROY. It holds the plain
        // name, while the label shows the coded form.
        auto *stored = new std::u16string(copy);
        *hdr->param = stored;
        // Runs after both children are created, because it finds them by their ids.
        SetItemSelected(item, false);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<std::u16string *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, kItemHeight};
        return 0;
    }
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Only button 0 counts. A double click reports activation, a single one asks the list to
        // select the item.
        if (mouse->button == 0)
            FrameNotify(item, mouse->doubleClick ? u32(ACT_CHOOSE_ITEM_NOTIFY_ACTIVATE) : u32(CTL_FRAMELIST_ITEM_NOTIFY_SELECT),
                        nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_MOUSE_OVER:
        if (const FrameId marker = FrameGetChild(item, ACT_CHOOSE_ITEM_CHILD_MARKER))
            FrameSendMsg(marker, MARKER_MSG_HOVER, Value(FrameIsMouseOver(item) ? 1 : 0), nullptr);
        break;
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        SetItemSelected(item, hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT);
        return 0;
    case ACT_CHOOSE_ITEM_MSG_GET_NAME: {
        auto *out = static_cast<std::u16string *>(msgData);
        // The caller supplies the string and gets a copy, which stays valid after the item is
        // gone.
        ASSERT(out && "name");
        *out = *static_cast<std::u16string *>(*hdr->param);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int ActDlgChooseAcctProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    auto *chooser = hdr->param ? static_cast<Chooser *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!chooser && "!*hdr.param");
        *hdr->param = chooser = new Chooser;
        // The slot is filled first: selecting the first account during creation can send a
        // notification back here, and that case uses the chooser from the slot.
        CreateChooser(dialog, *chooser);
        break;
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(dialog, UI_MSG_TRANSACTION_RESULT);
        FrameUnregisterMsg(dialog, UI_MSG_TRANSACTION_DONE);
        delete chooser;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        OnChooserNotify(dialog, *chooser, static_cast<const FrameMsgNotify *>(msgData));
        break;
    // Neither message's data is read; both only cause the button's conditions to be checked again.
    case UI_MSG_TRANSACTION_RESULT:
    case UI_MSG_TRANSACTION_DONE:
        Refresh(dialog, *chooser);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Keeps no state of its own: the code lives in the edit until SendCode takes it, so only the event
// registration has to be undone on destroy.
int ActDlgSecurityCodeProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Passes on the creation parameter, which may be null; CreateSecurityCode checks it before
        // reading.
        CreateSecurityCode(dialog, *static_cast<void **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
        break;
    case FRAME_MSG_NOTIFY:
        OnSecurityNotify(dialog, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_INPUT_EVENT:
        OnSecurityInput(dialog, static_cast<const FrameMsgInputEvent *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
