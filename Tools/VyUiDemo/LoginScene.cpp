/*
 * Builds a login dialog from skinned controls and records what its fields hold whenever the
 * sign-in button reports a click. The builder loads the forms, creates the dialog and its
 * children, then applies the forms and focuses the account edit. Later clicks reach the dialog's
 * handler as notifications, which read the edits through their child codes and fill one file-wide
 * record. Callers read that record by reference and can reset it between runs.
 */
#include "Tools/VyUiDemo/LoginScene.h"

#include <string.h>

#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"

namespace {

LoginSubmit s_submit;

// The dialog's window class: a control group whose default button signs in.
class CLoginDlg : public UiCtlHandler {
public:
    // Answers only the base-class query, naming the stock dialog procedure as base; returning
    // false leaves every other message unanswered here.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
        if (hdr->msgId != FRAME_MSG_GET_BASE)
            return false;
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefDlgProc;
        *answer = 0;
        return true;
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (notify->controlId == kLoginSignIn && notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            SignIn();
        // The focused edit takes Escape before the dialog's own key and hands it on here.
        else if ((notify->controlId == kLoginAccount || notify->controlId == kLoginPassword) &&
                 notify->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
            FrameClose(m_frameId);
    }

private:
    void SignIn() {
        const FrameId account = FrameGetChild(m_frameId, kLoginAccount);
        const FrameId password = FrameGetChild(m_frameId, kLoginPassword);
        // One extra element holds the terminator, so an empty field still gives a valid
        // one-element buffer.
        std::vector<char16_t> text(CtlEditGetTextLength(account) + 1);
        CtlEditGetText(account, u32(text.size()), text.data());
        s_submit.account = text.data();
        // The password stays in the edit: its copy here is counted and wiped.
        text.assign(CtlEditGetTextLength(password) + 1, 0);
        // The buffer was resized first because the password may be longer than the account name it
        // held before.
        CtlEditGetText(password, u32(text.size()), text.data());
        s_submit.passwordLength = StrLen(text.data());
        // Unlike a plain memset before the buffer is freed, this call is not optimized away. The
        // size is in bytes: an 8-character password has 9 elements, so 18 bytes are cleared.
        explicit_bzero(text.data(), text.size() * sizeof(char16_t));
        s_submit.remember = CtlBtnGetCheck(FrameGetChild(m_frameId, kLoginRemember));
        // Counting each click lets a caller tell a repeated sign-in with identical fields from no
        // new click.
        ++s_submit.count;
    }
};

FrameId Control(FrameId dialog, u32 styles, u32 code, FrameProc proc, const char16_t *layoutName) {
    return FrameCreate(dialog, styles, code, proc, nullptr, layoutName);
}

}  // namespace

FrameId LoginSceneBuild(const char16_t *formFile) {
    FrameLoadFormFile(formFile);
    const FrameId dialog = FrameCreate(0, 0, kLoginDialog, UiCtlInstance<CLoginDlg>::Proc, nullptr, u"LoginDialog");
    FrameAddClass(dialog, UiCtlDlgProc, kLoginDialogFlags);
    // In the game's look: skinned labels, edits and buttons (push buttons carry no indicator).
    CtlTextSetText(Control(dialog, CTL_TEXT_STYLE_SINGLE_LINE | CTL_TEXT_STYLE_ALIGN_VCENTER, kLoginAccountLabel,
                           UiCtlTextProc, u"AccountLabel"),
                   u"Account");
    const FrameId account = Control(dialog, 0, kLoginAccount, UiCtlEditProc, u"AccountEdit");
    CtlTextSetText(Control(dialog, CTL_TEXT_STYLE_SINGLE_LINE | CTL_TEXT_STYLE_ALIGN_VCENTER, kLoginPasswordLabel,
                           UiCtlTextProc, u"PasswordLabel"),
                   u"Password");
    Control(dialog, CTL_EDIT_STYLE_PASSWORD, kLoginPassword, UiCtlEditProc, u"PasswordEdit");
    CtlBtnSetText(Control(dialog, CTL_BTN_STYLE_TOGGLE, kLoginRemember, UiCtlBtnProc, u"Remember"), u"Remember me");
    CtlBtnSetText(Control(dialog, CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_NO_INDICATOR, kLoginSignIn, UiCtlBtnProc,
                          u"SignIn"),
                  u"Sign in");
    // The controls already exist here, each created with its layout name; the root's form is
    // applied before the dialog's own.
    FrameApplyForm(0, u"LoginScreen");
    FrameApplyForm(dialog, u"LoginDialog");
    FrameSetFocus(account);
    return dialog;
}

// The reference is to the live record, so a later click or reset changes what the caller sees;
// copy it to compare two submits.
const LoginSubmit &LoginSceneLastSubmit() {
    return s_submit;
}

void LoginSceneResetForTest() {
    s_submit = {};
}
