// The root frame's web addresses: the confirmation before one opens (unless the player asked not
// to be asked), the opening through the desktop's browser, and the external-page wait box.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Services/Url.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiRootPriv.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/TextCoded.h"

namespace {

// The string that joins the confirmation's texts with a line break.
constexpr unsigned kTextLineBreak = 2;

// 1 from a wait message with its word set, or from the wait box's OK; 0 after a message without it
// or with the root's end. The page query copies it out.
int s_externalPageWait;

// Wiki addresses and other addresses have separate warning flags, so silencing one kind leaves the
// other asking. The same choice serves the check before the box and the clearing after it.
unsigned WarningPref(const char *url) {
    return UiUrlIsWiki(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

void Open(const char *url) {
    // A fullscreen game would cover the browser, so its window is minimized before the address is
    // handed over.
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        OsWindowMinimize((HWND)GrDeviceGetWindow(nullptr));
    UrlOpenText(url);
    // The message lives on this stack frame and borrows the caller's address, so both hold only
    // for the length of the broadcast.
    UiUrlMsg opened = {url};
    FrameBroadcastMsg(UI_MSG_URL_OPENED, &opened, nullptr);
}

// A box of the game's look with the text and the OK and Cancel buttons, replacing the root's child.
FrameId CreateBox(FrameId root, u32 code, u32 styles, const char16_t *text) {
    // A child code names one box at a time. Destroying an old confirmation also brings its
    // destroyed notification, which frees the address it held before the new box gets its own.
    if (const FrameId old = FrameGetChild(root, code))
        FrameDestroy(old);
    const FrameId box = FrameCreate(root, styles, code, UiCtlMsgBoxProc, const_cast<char16_t *>(text), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_OK_TEXT, const_cast<char16_t *>(TextEncodeId(UI_ROOT_TEXT_OK)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_CANCEL_TEXT, const_cast<char16_t *>(TextEncodeId(UI_ROOT_TEXT_CANCEL)),
                 nullptr);
    return box;
}

constexpr u32 kConfirmStyles = DLG_MSG_STYLE_IMAGE_2 | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CHECK |
                               DLG_MSG_STYLE_BTN_CANCEL;
constexpr u32 kPageWaitStyles = DLG_MSG_STYLE_IMAGE_0 | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL;

// An address that passes the check either opens at once, when its kind's warning flag is off, or
// waits in a confirmation box that carries a copy of it until OnConfirmNotify decides.
void OnOpenUrl(FrameId root, const UiUrlMsg *msg) {
    const char *url = msg ? msg->url : nullptr;
    // Addresses come from servers and pages: only absolute web addresses are offered at all.
    if (!url || !url[0] || !UrlIsWebAddress(url)) {
        LogMsg(LOG_TYPE_ERROR, "Web address refused: %s", url ? url : "(null)");
        return;
    }
    const bool wiki = UiUrlIsWiki(url);
    if (!PrefGetFlag(WarningPref(url))) {
        Open(url);
        return;
    }
    const char16_t *text = TextEncodeId(UI_ROOT_TEXT_URL_CONFIRM);
    // A wiki address gets a second paragraph: the confirmation text, the line break, then the wiki
    // text.
    if (wiki)
        text = TextConcatId(TextConcatId(text, kTextLineBreak), UI_ROOT_TEXT_URL_WIKI);
    const FrameId box = CreateBox(root, UI_ROOT_CHILD_URL_CONFIRM, kConfirmStyles, text);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_CHECK_TEXT, const_cast<char16_t *>(TextEncodeId(UI_ROOT_TEXT_URL_DONT_ASK)),
                 nullptr);
    // The box outlives the broadcast's address.
    const size_t bytes = strlen(url) + 1;
    // The copy belongs to the box through its user value and is freed when the box reports its
    // destruction. The length counts the terminator: 20 characters take 21 bytes.
    char *copy = static_cast<char *>(ALLOC(bytes));
    memcpy(copy, url, bytes);
    FrameSetUserValue(box, uintptr_t(copy));
}

// Runs the box's answers. OK and Cancel only read the copied address; the destroyed notification
// alone frees it, so it stays valid through either answer.
void OnConfirmNotify(const FrameMsgNotify *notify) {
    char *urlCopy = reinterpret_cast<char *>(FrameGetUserValue(notify->frameId));
    switch (notify->notifyId) {
    case FRAME_NOTIFY_DESTROYED:
        ASSERT(urlCopy);
        // Cleared before the free, so the frame never holds a pointer to released memory.
        FrameSetUserValue(notify->frameId, 0);
        FREE(urlCopy);
        break;
    case DLG_MSG_NOTIFY_CANCEL: {
        ASSERT(urlCopy);
        UiUrlMsg declined = {urlCopy};
        FrameBroadcastMsg(UI_MSG_URL_CONFIRM_RESULT, &declined, nullptr);
        break;
    }
    case DLG_MSG_NOTIFY_OK: {
        ASSERT(urlCopy);
        int checked = 0;
        FrameSendMsg(notify->frameId, DLG_MSG_MSG_GET_CHECK, nullptr, &checked);
        // The check counts only with OK: a player who ticks it and then cancels is asked again
        // next time.
        if (checked)
            PrefSetFlag(WarningPref(urlCopy), 0);
        Open(urlCopy);
        break;
    }
    default:
        break;
    }
}

void OnPageWait(FrameId root, const UiPageWaitMsg *msg) {
    // A missing message counts as off.
    s_externalPageWait = msg && msg->on ? 1 : 0;
    if (s_externalPageWait)
        CreateBox(root, UI_ROOT_CHILD_PAGE_WAIT, kPageWaitStyles, TextEncodeId(UI_ROOT_TEXT_PAGE_WAIT));
}

}  // namespace

// True means the message was one of these three, even if its address was refused or its data was
// null.
bool UiRootUrlMsg(FrameId root, u32 msgId, void *data, void *) {
    switch (msgId) {
    case UI_MSG_OPEN_URL:
        OnOpenUrl(root, static_cast<const UiUrlMsg *>(data));
        return true;
    case UI_MSG_EXTERNAL_PAGE_WAIT:
        OnPageWait(root, static_cast<const UiPageWaitMsg *>(data));
        return true;
    case UI_MSG_EXTERNAL_PAGE_QUERY:
        if (data)
            *static_cast<int *>(data) = s_externalPageWait;
        return true;
    default:
        return false;
    }
}

void UiRootUrlNotify(const FrameMsgNotify *notify) {
    if (notify->controlId == UI_ROOT_CHILD_URL_CONFIRM) {
        OnConfirmNotify(notify);
    } else if (notify->controlId == UI_ROOT_CHILD_PAGE_WAIT && notify->notifyId == DLG_MSG_NOTIFY_OK) {
        // Confirming the box keeps the query answering 1, then asks for the game's suspension with
        // both words set: on, and keep the selection.
        s_externalPageWait = 1;
        UiGameSuspendMsg suspend = {1, 1};
        FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &suspend, nullptr);
    }
}

void UiRootUrlReset() {
    // The state is static and would otherwise carry over to the next root.
    s_externalPageWait = 0;
}
