// The e-mail validation error: the account's mail came back; send the validation mail again, go
// on without it, change the address or log out.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Account/ActDlgEmail.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_ADDRESS = 334,
    TEXT_CHANGE = 335,
    TEXT_SEND = 336,
    TEXT_SKIP = 337,
    TEXT_LOGOUT = 24,
    ADDRESS_STYLES = 0x20300,
    MARKUP_STYLES = 768,
    LOGOUT_STYLES = 0x222300,
    REQUEST_KIND_VALIDATION = 3,
};
constexpr u32 kTextColour = 0xFFF0F0F0, kLinkColour = 0xFFFFEAB8, kHoverColour = 0xFFFFF5DF;
// Byte offset, not a character index, of the fixed-size address field in the login reply.
constexpr unsigned kResultEmail = 4;

// Runs from the send link and again from the error box. The dialog stays disabled until the
// reply's outcome enables it, and a wait box already up is kept rather than doubled.
void SendAgain(FrameId dialog) {
    FrameEnable(dialog, false);
    if (!FrameGetChild(dialog, ACT_VALIDATE_CHILD_NET_CANCEL))
        FrameCreate(dialog, 0, ACT_VALIDATE_CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
    // Listening starts before the request goes out, so the dialog is ready whenever the reply
    // comes; ActEmailTakeReply ends it.
    FrameRegisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
    VcRequestEmailValidation();
}

// An unreadable reply or code 1 enables the dialog here without a message. Code 0 leaves it
// disabled and tells the owner; any other code leaves it disabled under an error box, whose answer
// OnNotify handles.
void OnReply(FrameId dialog, const FrameMsgInputEvent *event) {
    ErrorRecord record;
    if (!ActEmailTakeReply(dialog, ACT_VALIDATE_CHILD_NET_CANCEL, event, &record)) {
        FrameEnable(dialog, true);
        return;
    }
    if (record.code == 0)
        FrameNotify(dialog, ACT_VALIDATE_NOTIFY_SENT, nullptr, nullptr);
    else if (record.code == 1)
        FrameEnable(dialog, true);
    else
        UiErrorShowCode(dialog, ACT_VALIDATE_CHILD_ERROR, VC_MSG_EMAIL_VALIDATION, &record);
}

void Create(FrameId dialog, const ActLoginResult &login) {
    char16_t email[ACT_CHANGE_EMAIL_CHARS] = {};
    // The whole field must be present, 4 bytes plus sizeof(email). A shorter or absent reply
    // leaves the zeroed buffer, so the address is an empty string.
    if (login.reply && login.replyBytes >= kResultEmail + sizeof(email))
        memcpy(email, static_cast<const u8 *>(login.reply) + kResultEmail, sizeof(email));
    // A field filled to its last character carries no terminator, so the last place is forced to
    // 0.
    email[ACT_CHANGE_EMAIL_CHARS - 1] = 0;
    FrameCreate(dialog, ADDRESS_STYLES, ACT_VALIDATE_CHILD_ADDRESS, UiCtlTextProc,
                const_cast<char16_t *>(TextEncode(TEXT_ADDRESS, TEXT_PARAM_LITERAL_1, email, 0)), nullptr);
    const u32 texts[3] = {TEXT_CHANGE, TEXT_SEND, TEXT_SKIP};
    // Text i gets the child code CHANGE + i, so the codes for change, send and skip must stay
    // consecutive and in this array's order, or OnNotify would take one link for another.
    for (u32 i = 0; i < 3; ++i)
        if (const FrameId text = FrameCreate(dialog, MARKUP_STYLES, ACT_VALIDATE_CHILD_CHANGE + i, CtlTextMlProc,
                                             const_cast<char16_t *>(TextEncodeId(texts[i])), nullptr)) {
            CtlTextMlSetTextColor(text, &kTextColour);
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_LINK_COLOR, const_cast<u32 *>(&kLinkColour), nullptr);
            CtlTextMlSetHoverColor(text, &kHoverColour);
        }
    FrameCreate(dialog, LOGOUT_STYLES, ACT_VALIDATE_CHILD_LOGOUT, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_LOGOUT)), nullptr);
}

// The address on top, the three texts below it, each a text line's height apart.
void LayOut(FrameId dialog, const FrameMsgSize *size) {
    const float gap = FrameGetTextHeight(dialog), width = size->clientSize.x;
    // y grows upwards: top is the upper edge of the next child, while a rectangle is set from its
    // lower edge. With a height of 200, a gap of 16 and a child 20 high, the child sits at y 180
    // and top drops to 164.
    float top = size->clientSize.y;
    for (u32 code = ACT_VALIDATE_CHILD_ADDRESS; code <= ACT_VALIDATE_CHILD_SKIP; ++code) {
        const FrameId child = FrameGetChild(dialog, code);
        if (!child)
            continue;
        Coord2f measured = {0, 0};
        const Coord2f bound = {width, size->clientSize.y};
        FrameMeasure(&measured, child, &bound);
        const Coord2f pos = {0, top - measured.y}, dims = {width, measured.y};
        FrameSetRect(child, &pos, &dims);
        top -= measured.y + gap;
    }
}

void OnNotify(FrameId dialog, const FrameMsgNotify *notify) {
    const u32 id = notify->notifyId;
    switch (notify->controlId) {
    case ACT_VALIDATE_CHILD_CHANGE:
        if (id == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            FrameNotify(dialog, ACT_VALIDATE_NOTIFY_CHANGE, nullptr, nullptr);
        break;
    case ACT_VALIDATE_CHILD_SEND:
        if (id == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            SendAgain(dialog);
        break;
    case ACT_VALIDATE_CHILD_SKIP:
        if (id == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            FrameNotify(dialog, ACT_VALIDATE_NOTIFY_SKIP, nullptr, nullptr);
        break;
    case ACT_VALIDATE_CHILD_LOGOUT:
        if (id == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(dialog, ACT_VALIDATE_NOTIFY_LOGOUT, nullptr, nullptr);
        break;
    case ACT_VALIDATE_CHILD_ERROR:
        if (id == UI_ERROR_NOTIFY_OTHER) {
            // The box goes before SendAgain, which leaves the dialog disabled for the new request;
            // OK below enables it instead.
            FrameDestroy(notify->frameId);
            SendAgain(dialog);
        } else if (id == UI_ERROR_NOTIFY_OK) {
            FrameDestroy(notify->frameId);
            FrameEnable(dialog, true);
        }
        break;
    case ACT_VALIDATE_CHILD_NET_CANCEL:
        if (id == DLG_MSG_NOTIFY_CANCEL) {
            // Cancelling greys the wait box, so it cannot be pressed again, but does not remove
            // it; ActEmailTakeReply destroys it when a reply is taken.
            FrameEnable(notify->frameId, false);
            VcCancelRequests(REQUEST_KIND_VALIDATION);
        }
        break;
    default:
        break;
    }
}

}  // namespace

// The account-edit wizard uses this too. The box and the listening go before the reply is read, so
// they are gone even when it is malformed; on FALSE the caller must enable its own frame.
BOOL ActEmailTakeReply(FrameId dialog, u32 netCancelChild, const FrameMsgInputEvent *event, ErrorRecord *record) {
    if (const FrameId box = FrameGetChild(dialog, netCancelChild))
        FrameDestroy(box);
    FrameUnregisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
    if (UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, record))
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, "E-mail request %u: a reply of %u bytes, ignored", event->msgId, event->bytes);
    return FALSE;
}

int ActDlgValidationErrorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The create message carries a pointer to the create parameter, hence the double
        // dereference.
        const auto *given = static_cast<const ActLoginResult *>(*static_cast<void **>(msgData));
        ASSERT(given);
        const ActLoginResult &login = *given;
        ASSERT(login.emailStatus == NET_MAIL_VALIDATION_REJECTED || login.emailStatus == NET_MAIL_VALIDATION_RETURNED);
        Create(dialog, login);
        break;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(dialog, FRAME_MSG_INPUT_EVENT);
        break;
    case FRAME_MSG_SIZE:
        LayOut(dialog, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(dialog, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_INPUT_EVENT: {
        const auto *event = static_cast<const FrameMsgInputEvent *>(msgData);
        // Other input events may arrive here as well; the validation reply is the one with no proc
        // and this message id.
        if (!event->proc && event->msgId == VC_MSG_EMAIL_VALIDATION)
            OnReply(dialog, event);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
