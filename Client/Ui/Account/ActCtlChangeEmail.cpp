// The change of e-mail address: the new address twice and the password, checked here first, then
// sent; the password is wiped once sent.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Account/ActDlgEmail.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Net/GameLib/Name.h"

namespace {

// Runs the dialog that changes an account's e-mail address. Typing in a field re-evaluates the
// Submit button, and Submit checks the entries in turn, stopping at the first failure with an
// error box. When they pass, the dialog is disabled, a cancel box goes up and the request is sent;
// the reply returns as an input event to OnReply, which notifies the parent, re-enables the dialog
// or shows an error. The dialog keeps no state of its own between messages: everything is read
// back from its child frames.
enum : u32 {
    TEXT_LITERAL = 8,
    TEXT_SUBMIT = 31,
    TEXT_CANCEL = 24,
    TEXT_BAD_ADDRESS = 1276,
    TEXT_SAME_ADDRESS = 317,
    TEXT_CONFIRM_DIFFERS = 316,
    TITLE_STYLES = 0x40000,
    SUBMIT_STYLES = 0x224002,
    CANCEL_STYLES = 0x222000,
    PASSWORD_CHARS = 101,
    REQUEST_KIND_CHANGE_EMAIL = 2,
};

// For messages whose data pointer carries a number instead of an address.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

FrameId Child(FrameId dialog, u32 code) {
    return FrameGetChild(dialog, code);
}

// A field that does not exist counts as empty, so Submit stays off rather than acting on a missing
// edit.
bool HasText(FrameId dialog, u32 code) {
    const FrameId edit = Child(dialog, code);
    return edit && CtlEditGetTextLength(edit) > 0;
}

// Only tests that all three fields hold something. Whether the addresses are valid and equal is
// left to Submit.
void RefreshSubmit(FrameId dialog) {
    if (const FrameId submit = Child(dialog, ACT_CHANGE_EMAIL_CHILD_SUBMIT))
        FrameEnable(submit, HasText(dialog, ACT_CHANGE_EMAIL_CHILD_EMAIL_1) &&
                                HasText(dialog, ACT_CHANGE_EMAIL_CHILD_EMAIL_2) &&
                                HasText(dialog, ACT_CHANGE_EMAIL_CHILD_PASSWORD));
}

// Disables the dialog behind the error box; the box's OK notification enables it again. The text
// id is used only for the log, while the coded text is what the user sees.
void Refuse(FrameId dialog, u32 textId, const char16_t *text) {
    LogMsg(LOG_TYPE_DEBUG, "Change of e-mail: refused before sending (text %u)", textId);
    FrameEnable(dialog, false);
    UiErrorDlgCreate(dialog, ACT_CHANGE_EMAIL_CHILD_ERROR, text, FALSE, TRUE);
}

// Checks the address, then that it is new, then that both entries agree, and sends only when all
// three hold. Each refusal returns before the password has been read, so no copy of it is made for
// a request that is not sent.
void Submit(FrameId dialog) {
    char16_t address[ACT_CHANGE_EMAIL_CHARS] = {}, confirm[ACT_CHANGE_EMAIL_CHARS] = {}, cleaned[ACT_CHANGE_EMAIL_CHARS] = {},
             current[ACT_CHANGE_EMAIL_CHARS] = {};
    CtlEditGetText(Child(dialog, ACT_CHANGE_EMAIL_CHILD_EMAIL_1), ACT_CHANGE_EMAIL_CHARS, address);
    CtlEditGetText(Child(dialog, ACT_CHANGE_EMAIL_CHILD_EMAIL_2), ACT_CHANGE_EMAIL_CHARS, confirm);
    // A nonzero result means the address was refused. The cleaned copy serves this message and the
    // comparison with the current address; the typed text is what is compared with the second
    // entry and sent.
    if (NameCleanEmail(cleaned, address, ACT_CHANGE_EMAIL_CHARS, 0)) {
        Refuse(dialog, TEXT_BAD_ADDRESS, TextEncode(TEXT_BAD_ADDRESS, TEXT_PARAM_LITERAL_1, cleaned, 0));
        return;
    }
    VcGetAccountEmail(current, ACT_CHANGE_EMAIL_CHARS);
    if (!StrCmpI(cleaned, current)) {
        Refuse(dialog, TEXT_SAME_ADDRESS, TextEncodeId(TEXT_SAME_ADDRESS));
        return;
    }
    // Respects case, unlike the check above: the two entries must match character for character.
    if (StrCmp(address, confirm)) {
        Refuse(dialog, TEXT_CONFIRM_DIFFERS, TextEncodeId(TEXT_CONFIRM_DIFFERS));
        return;
    }
    char16_t password[PASSWORD_CHARS] = {};
    const FrameId passwordEdit = Child(dialog, ACT_CHANGE_EMAIL_CHILD_PASSWORD);
    // The field is emptied as soon as it has been read, which leaves the local array as this
    // function's one copy until it is wiped below.
    CtlEditGetText(passwordEdit, PASSWORD_CHARS, password);
    CtlEditSetText(passwordEdit, u"");
    FrameEnable(dialog, false);
    // A cancel box that is still there is kept, so there are never two under the same child code.
    if (!Child(dialog, ACT_CHANGE_EMAIL_CHILD_NET_CANCEL))
        FrameCreate(dialog, 0, ACT_CHANGE_EMAIL_CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
    // Registered before the request goes out, so the dialog is already listening when the reply
    // comes. The destroy message undoes it.
    FrameRegisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
    VcChangeEmail(address, password);
    // Wiped as soon as the call returns, so VcChangeEmail must not hold on to the pointer.
    // explicit_bzero is used because the compiler may drop a plain memset on an array that is not
    // read again.
    explicit_bzero(password, sizeof(password));
}

// The order matters: Submit is decided last, from the fields. After a request has emptied the
// password field, it stays off until a password is typed.
void Reenable(FrameId dialog) {
    FrameEnable(dialog, true);
    RefreshSubmit(dialog);
}

// Code 0 hands the result to the parent, code 1 gives the dialog back without a message, and other
// codes show an error box, whose OK notification then re-enables the dialog.
void OnReply(FrameId dialog, const FrameMsgInputEvent *event) {
    ErrorRecord record;
    if (!ActEmailTakeReply(dialog, ACT_CHANGE_EMAIL_CHILD_NET_CANCEL, event, &record)) {
        Reenable(dialog);
        return;
    }
    if (record.code == 0) {
        u8 reply[ACT_CHANGE_EMAIL_REPLY_BYTES] = {};
        // Copies no more than the buffer holds and no more than arrived; the rest of a short reply
        // stays zero.
        memcpy(reply, event->payload, event->bytes < sizeof(reply) ? event->bytes : sizeof(reply));
        // Both addresses end inside their fields, whatever the server sent.
        reply[4 + 126] = reply[4 + 127] = reply[132 + 126] = reply[132 + 127] = 0;
        // The buffer is local to this call, so the receiver must take what it needs before the
        // notification returns.
        FrameNotify(dialog, ACT_CHANGE_EMAIL_NOTIFY_CHANGED, reply, nullptr);
    } else if (record.code == 1) {
        Reenable(dialog);
    } else {
        UiErrorShowCode(dialog, ACT_CHANGE_EMAIL_CHILD_ERROR, VC_MSG_CHANGE_EMAIL, &record);
    }
}

void OnNotify(FrameId dialog, const FrameMsgNotify *notify) {
    const u32 id = notify->notifyId;
    switch (notify->controlId) {
    case ACT_CHANGE_EMAIL_CHILD_EMAIL_1:
    case ACT_CHANGE_EMAIL_CHILD_EMAIL_2:
    case ACT_CHANGE_EMAIL_CHILD_PASSWORD:
        if (id == CTL_EDIT_NOTIFY_CHANGED)
            RefreshSubmit(dialog);
        break;
    case ACT_CHANGE_EMAIL_CHILD_SUBMIT:
        if (id == CTL_BTN_NOTIFY_CLICK)
            Submit(dialog);
        break;
    case ACT_CHANGE_EMAIL_CHILD_CANCEL:
        if (id == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(dialog, ACT_CHANGE_EMAIL_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case ACT_CHANGE_EMAIL_CHILD_NET_CANCEL:
        if (id == DLG_MSG_NOTIFY_CANCEL) {
            // Disabling the cancel box stops a second press while the cancellation is under way.
            // The dialog itself is left for OnReply to enable.
            FrameEnable(notify->frameId, false);
            VcCancelRequests(REQUEST_KIND_CHANGE_EMAIL);
        }
        break;
    case ACT_CHANGE_EMAIL_CHILD_ERROR:
        if (id == UI_ERROR_NOTIFY_OK) {
            // Dismissing an error also clears the password, so after any refusal it has to be
            // typed again.
            const FrameId password = Child(dialog, ACT_CHANGE_EMAIL_CHILD_PASSWORD);
            if (password)
                CtlEditSetText(password, u"");
            // The box is removed first, then the dialog is enabled, and focus comes last, when the
            // field can take input again.
            FrameDestroy(notify->frameId);
            Reenable(dialog);
            if (password)
                FrameSetFocus(password);
        } else if (id == UI_ERROR_NOTIFY_OTHER) {
            // The box goes before the new attempt, because Submit may put up another one under the
            // same child code.
            FrameDestroy(notify->frameId);
            Submit(dialog);
        }
        break;
    default:
        break;
    }
}

void Create(FrameId dialog) {
    char16_t current[ACT_CHANGE_EMAIL_CHARS] = {};
    VcGetAccountEmail(current, ACT_CHANGE_EMAIL_CHARS);
    // The current address is shown as the title, passed as the literal parameter of a coded text.
    FrameCreate(dialog, TITLE_STYLES, ACT_CHANGE_EMAIL_CHILD_TITLE, UiCtlTextProc,
                const_cast<char16_t *>(TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, current, 0)), u"TxtTitle");
    FrameCreate(dialog, 0, ACT_CHANGE_EMAIL_CHILD_TXT_EMAIL_1, UiCtlTextProc, nullptr, u"TxtEmail1");
    FrameCreate(dialog, 0, ACT_CHANGE_EMAIL_CHILD_TXT_EMAIL_2, UiCtlTextProc, nullptr, u"TxtEmail2");
    FrameCreate(dialog, 0, ACT_CHANGE_EMAIL_CHILD_TXT_PASSWORD, UiCtlTextProc, nullptr, u"TxtPass");
    const struct {
        u32 code, styles, chars;
        const char16_t *layout;
    } edits[] = {
        {ACT_CHANGE_EMAIL_CHILD_EMAIL_1, 0, ACT_CHANGE_EMAIL_CHARS, u"EditEmail1"},
        {ACT_CHANGE_EMAIL_CHILD_EMAIL_2, 0, ACT_CHANGE_EMAIL_CHARS, u"EditEmail2"},
        {ACT_CHANGE_EMAIL_CHILD_PASSWORD, CTL_EDIT_STYLE_PASSWORD, PASSWORD_CHARS, u"EditPass"},
    };
    // The limits equal the sizes of the arrays Submit reads into, so the two must change together.
    for (const auto &e : edits)
        if (const FrameId edit = FrameCreate(dialog, e.styles, e.code, UiCtlEditProc, nullptr, e.layout))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Value(e.chars), nullptr);
    FrameCreate(dialog, SUBMIT_STYLES, ACT_CHANGE_EMAIL_CHILD_SUBMIT, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_SUBMIT)), u"BtnSubmit");
    FrameCreate(dialog, CANCEL_STYLES, ACT_CHANGE_EMAIL_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
    // Needs the edits and the button to exist already. The new fields are empty, so Submit starts
    // out disabled.
    RefreshSubmit(dialog);
    FrameApplyForm(dialog, u"ActCtlChangeEmail");
}

}  // namespace

int ActCtlChangeEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(dialog);
        break;
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(dialog, static_cast<const FrameMsgNotify *>(msgData));
        break;
    // Other input events can arrive here as well; only the reply to this request goes to OnReply.
    case FRAME_MSG_INPUT_EVENT: {
        const auto *event = static_cast<const FrameMsgInputEvent *>(msgData);
        if (!event->proc && event->msgId == VC_MSG_CHANGE_EMAIL)
            OnReply(dialog, event);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
