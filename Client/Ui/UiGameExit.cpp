// The root frame's exit and options keys: a class the root adds to itself. The exit key (and the
// options menu's request) opens the exit dialog, which leaves the game for the login page or the
// character selection; the options keys open and close the options dialog.
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_EXIT = 1145,
    TEXT_OPTIONS_TITLE = 1345,
    TEXT_CHARACTER_SELECT = 58772,
};

// The exit dialog: a kept-open box with its image and yes and no buttons; in the game a cancel
// button as well (the no button then returns to the character selection).
constexpr u32 kBoxStyle = 0x200000;
constexpr u32 kExitStyles = kBoxStyle | DLG_MSG_STYLE_KEEP_OPEN | DLG_MSG_STYLE_IMAGE_1 | DLG_MSG_STYLE_BTN_YES |
                            DLG_MSG_STYLE_BTN_NO;   // 0x354000
constexpr u32 kExitStylesGame = kExitStyles | DLG_MSG_STYLE_BTN_CANCEL;

// The options dialog: closable, resizable and titled chrome.
constexpr u32 kOptionsChrome = UI_CTL_DLG_CLOSE | UI_CTL_DLG_RESIZE_WIDTH | UI_CTL_DLG_RESIZE_HEIGHT |
                               UI_CTL_DLG_TITLE;   // 89
constexpr u32 kOptionsStylesGame = FRAME_STYLE_TOPLEVEL;
constexpr u32 kOptionsStylesGameKey193 = FRAME_STYLE_TOPLEVEL | 0x2000;
constexpr u32 kOptionsStylesOut = FRAME_STYLE_TOPLEVEL | FRAME_STYLE_FOCUSABLE;

constexpr u32 kKeys[] = {UI_GAME_KEY_OPTIONS_GAME, UI_GAME_KEY_OPTIONS, UI_GAME_KEY_EXIT};
constexpr u32 kKeyFlags = FRAME_KEY_ANY_MODIFIERS;
constexpr u32 kMsgs[] = {UI_MSG_GAME_CONNECT_START, UI_MSG_OPTIONS_MENU, UI_MSG_OPTIONS_MENU_2};

void SetText(FrameId box, u32 msgId, u32 textId) {
    FrameSendMsg(box, msgId, const_cast<char16_t *>(TextEncodeId(textId)), nullptr);
}

void OpenExitDialog(FrameId root) {
    const int state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_ACCOUNT ||
        state == UI_STATE_GAME_SUSPENDED)
        return;
    // A second press keeps the dialog that is up.
    if (FrameGetChild(root, UI_ROOT_CHILD_EXIT))
        return;
    const bool inGame = state == UI_STATE_GAME;
    const FrameId box = FrameCreate(root, inGame ? kExitStylesGame : kExitStyles, UI_ROOT_CHILD_EXIT, UiCtlMsgBoxProc,
                                    const_cast<char16_t *>(TextEncodeId(TEXT_EXIT)), nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    SetText(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, TEXT_YES);
    if (inGame) {
        SetText(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, TEXT_CHARACTER_SELECT);
        SetText(box, DLG_MSG_MSG_SET_BTN_CANCEL_TEXT, TEXT_NO);
    } else {
        SetText(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, TEXT_NO);
    }
}

void CloseChild(FrameId root, u32 code) {
    if (const FrameId child = FrameGetChild(root, code))
        if (!FrameIsDestroying(child))
            FrameClose(child);
}

void ToggleOptions(FrameId root, u32 key) {
    const int state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    const bool inGame = state == UI_STATE_GAME;
    if (!inGame && key == UI_GAME_KEY_OPTIONS_GAME)
        return;
    if (const FrameId open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        if (!FrameIsDestroying(open))
            FrameClose(open);
        return;
    }
    const u32 styles = !inGame ? kOptionsStylesOut
                       : key == UI_GAME_KEY_OPTIONS_GAME ? kOptionsStylesGameKey193
                                                          : kOptionsStylesGame;
    const FrameId options =
        FrameCreate(root, styles, UI_ROOT_CHILD_OPTIONS, UiScreenTableGet()->dlgOptionsProc, nullptr, u"Options");
    if (!options)
        return;
    FrameAddClass(options, UiCtlDlgProc, kOptionsChrome);
    FrameSetTitle(options, TextEncodeId(TEXT_OPTIONS_TITLE));
    unsigned index = 0;
    u32 osKey = 0;
    if (FrameKeyEnumOsKeys(UI_GAME_KEY_OPTIONS, &index, &osKey))
        FrameSetHotkeyText(options, ConstKeyGetText(osKey));
    FrameApplyForm(root, u"UiOptions");
}

// The exit dialog's buttons; nothing while the player cannot leave from here.
void OnExitNotify(FrameId root, FrameId box, u32 code) {
    const int state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_GAME_SUSPENDED)
        return;
    const bool inGame = state == UI_STATE_GAME;
    if (code == DLG_MSG_NOTIFY_CANCEL || (code == DLG_MSG_NOTIFY_NO && !inGame)) {
        FrameClose(box);
        return;
    }
    if (code != DLG_MSG_NOTIFY_NO && code != DLG_MSG_NOTIFY_YES)
        return;
    FrameClose(box);
    // "No" in the game goes back to the character selection, "yes" to the login page.
    UiGameSuspendMsg suspend = {1, code == DLG_MSG_NOTIFY_NO ? 1u : 0u};
    FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &suspend, nullptr);
    CloseChild(root, UI_ROOT_CHILD_OPTIONS);
}

void Subscribe(FrameId root, bool on) {
    for (u32 key : kKeys) {
        if (on)
            FrameRegisterKey(root, key, kKeyFlags);
        else
            FrameUnregisterKey(root, key, kKeyFlags);
    }
    for (u32 msgId : kMsgs) {
        if (on)
            FrameRegisterMsg(root, msgId);
        else
            FrameUnregisterMsg(root, msgId);
    }
}

}  // namespace

int UiGameRootKeysProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId root = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Subscribe(root, true);
        break;
    case FRAME_MSG_DESTROY:
        Subscribe(root, false);
        break;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = static_cast<const FrameMsgKey *>(msgData)->key;
        if (key == UI_GAME_KEY_EXIT) {
            OpenExitDialog(root);
            return 1;
        }
        if (key == UI_GAME_KEY_OPTIONS || key == UI_GAME_KEY_OPTIONS_GAME) {
            ToggleOptions(root, key);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == UI_ROOT_CHILD_EXIT) {
            OnExitNotify(root, notify->frameId, notify->notifyId);
            return 1;
        }
        break;
    }
    case UI_MSG_OPTIONS_MENU:
        OpenExitDialog(root);
        return 1;
    case UI_MSG_OPTIONS_MENU_2:
        ToggleOptions(root, UI_GAME_KEY_OPTIONS);
        return 1;
    case UI_MSG_GAME_CONNECT_START:
        CloseChild(root, UI_ROOT_CHILD_EXIT);
        CloseChild(root, UI_ROOT_CHILD_OPTIONS);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
