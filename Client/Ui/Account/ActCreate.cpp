// The account-creation wizard: one frame whose controls the page-state chain shows and hides by
// a constant table, the choice page, and the account-creation request with its result boxes.
#include "Client/Ui/Account/ActCreate.h"

#include <string.h>

#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/Account/ActPageRows.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlBtnPage.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Builds a two-page account-creation wizard, an account-edit web page and the small frame
// procedures they use. Page state drives the wizard: a child's notification changes m_state, then
// ShowState shows the kControls rows whose mask holds the state, sets the title and reapplies the
// form. A choice on the first page gives Next a state to go to; the e-mail page's reports of
// complete or incomplete entries decide whether Create may be pressed. SendRequest disables the
// controls and sends the entries, and the result returns as an input event whose code picks the
// next step.
enum : u32 {
    TEXT_TITLE_CHOICE = 78,
    TEXT_TITLE_EMAIL = 76,
    TEXT_CANCEL = 24,
    TEXT_HEADER = 160,
    TEXT_NEW_ACCOUNT = 162,
    ART_BANNER = 192400,
};
constexpr u32 kWizardStyles = 0x80;
constexpr u32 kNewAccountStyles = 0x40000;
constexpr u32 kHeaderTextStyle = 8;
constexpr float kCloseFadeSeconds = 0.25f;
constexpr u32 kCloseFadeFlags = 1;
constexpr u32 kCancelAccountCreation = 0;

// The panel class of the account pages.
constexpr FrameProc kPanelProc = UiArtPanelProc;

// The table stores these functions rather than the procedures themselves, because the e-mail
// page's procedure has to be looked up in the screen table at run time while kControls stays
// constant.
FrameProc BottomBar() { return ActBottomBarProc; }
FrameProc EmailPage() { return UiScreenTableGet()->actEmailPageProc; }
FrameProc CancelButton() { return UiCtlBtnProc; }
FrameProc CreateButton() { return ActBtnCreateProc; }
FrameProc LoginPage() { return ActCreateLoginPage; }
FrameProc NextButton() { return UiBtnNextProc; }
FrameProc PrevButton() { return UiBtnPrevProc; }
FrameProc TitleText() { return CtlTextProc; }


constexpr u32 kAllStates = 0xFFFFFFFF;
// One mask bit for each state: the choice page (1) gives 2 and the e-mail page (2) gives 4, so a
// row for both would carry 6. A state must stay below 32.
constexpr u32 State(u32 state) { return 1u << state; }

// One row for each control. The mask says which states show it, and ACT_ROW_NEXT marks the buttons
// that also need a next state. A new child code above ACT_CREATE_CHILD_TITLE would fall outside
// the loop in Enable.
const ActPageRow kControls[] = {
    {ACT_CREATE_CHILD_BOTTOM_BAR, u"BottomBar", BottomBar, kAllStates, -1, 0, false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_EMAIL, u"Email", EmailPage, State(ACT_CREATE_STATE_EMAIL), 0, ACT_ROW_FOCUS,
     true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_CANCEL, u"BtnCancel", CancelButton, State(ACT_CREATE_STATE_CHOICE), 1, 0,
     false, 0, TEXT_CANCEL, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_CREATE, u"BtnCreate", CreateButton, State(ACT_CREATE_STATE_EMAIL), 1, ACT_ROW_NEXT,
     false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_LOGIN, u"Login", LoginPage, State(ACT_CREATE_STATE_CHOICE), 0, 0,
     true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_NEXT, u"BtnNext", NextButton, State(ACT_CREATE_STATE_CHOICE), 1, ACT_ROW_NEXT,
     false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_PREV, u"BtnPrev", PrevButton, State(ACT_CREATE_STATE_EMAIL), 1, 0,
     false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_CREATE_CHILD_TITLE, u"TopBarText", TitleText, kAllStates, 1, 0, false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
};

// Any state other than the choice page gets the e-mail title, so a further page would need its own
// case here.
u32 TitleOf(u32 state) {
    return state == ACT_CREATE_STATE_CHOICE ? TEXT_TITLE_CHOICE : TEXT_TITLE_EMAIL;
}

// The wizard's handler. Its methods change m_state first and call ShowState after, since ShowState
// reads everything it shows from there.
class ActCreate : public UiCtlHandler {
public:
    ActCreate() : m_state(ACT_CREATE_STATES, ACT_CREATE_STATE_CHOICE) {}

    // Both messages are registered before the first page is shown; the input event is the one that
    // carries the result of the account request to OnInputEvent.
    void OnCreate(void *) override {
        FrameRegisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        ShowState();
    }
    void OnLanguageChanged(void *) override { ShowState(); }
    void OnNotify(void *data) override;
    void OnInputEvent(void *data) override;

    void ShowState();
    void Enable(bool enable);
    void Close();
    void Cancel();
    void SendRequest();

    // Holds the current page and its next and previous states, with -1 for none. The next state
    // doubles as the "may go on" flag for Next and Create.
    UiInterfaceState m_state;
};

// Brings the controls in line with m_state. It can be called again on the same page, and is,
// whenever only the next state has changed and a button has to follow it.
void ActCreate::ShowState() {
    const u32 state = m_state.GetState();
    ASSERT(m_state.ValidateState(state));
    const bool hasNext = m_state.GetNextState() != -1;
    ActPageRowsShow(m_frameId, kControls, state, hasNext);
    if (const FrameId title = FrameGetChild(m_frameId, ACT_CREATE_CHILD_TITLE))
        CtlTextSetCodedText(title, TextEncodeId(TitleOf(state)));
    FrameApplyForm(m_frameId, u"ActCreate-Base");
}

// Walks every code from 0 to 13, skipping codes that have no child at the moment. The dialogs use
// codes 15, 17 and 18, so they stay usable while the page behind them is disabled.
void ActCreate::Enable(bool enable) {
    for (u32 code = 0; code <= ACT_CREATE_CHILD_TITLE; ++code)
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameEnable(child, enable);
    // Create and Next stay off while the page has no next state: the e-mail page lets go of the
    // passwords a request took, so another request waits for them to be typed again.
    if (enable && m_state.GetNextState() == -1)
        for (const ActPageRow &row : kControls)
            if (row.flags & ACT_ROW_NEXT)
                if (const FrameId child = FrameGetChild(m_frameId, row.code))
                    FrameEnable(child, false);
}

void ActCreate::Close() {
    FrameFade(m_frameId, 1, 0, kCloseFadeSeconds, kCloseFadeFlags);
    FrameNotify(m_frameId, ACT_CREATE_NOTIFY_CLOSED, nullptr, nullptr);
    VcLogout();
}

// Drops the next state without leaving the page: hasNext becomes false and ShowState passes that
// on to the rows marked ACT_ROW_NEXT.
void ActCreate::Cancel() {
    m_state.SetNext(u32(-1));
    ShowState();
}

// Disables the page before anything is sent, so a second click cannot start another request.
// OnInputEvent or the error box enables it again.
void ActCreate::SendRequest() {
    Enable(false);
    // The dialog comes from the screen table and may be absent; the request is then sent without a
    // cancel box.
    const auto netCancel = UiScreenTableGet()->dlgNetCancelProc;
    if (netCancel)
        FrameCreate(m_frameId, 0, ACT_CREATE_CHILD_NET_CANCEL, netCancel, nullptr, nullptr);
    const FrameId emailFrame = FrameGetChild(m_frameId, ACT_CREATE_CHILD_EMAIL);
    ASSERT(emailFrame);
    // Zeroed first, so the fields are empty strings if the page fills in nothing.
    ActEmailRecord record = {};
    FrameSendMsg(emailFrame, ACT_MSG_GET_EMAIL_RECORD, &record, nullptr);
    // Forces a terminator into the last element of each array, index 63 for the address and 100
    // for the password, so the request cannot read past either one.
    record.email[ACT_EMAIL_CHARS - 1] = 0;
    record.password[ACT_PASSWORD_CHARS - 1] = 0;
    VcCreateAccount(record.email, record.password);
    // The request keeps only the password's digest.
    explicit_bzero(&record, sizeof(record));
}

// Routes by the child that sent the notification first and by its code second, because the codes
// overlap: 7 means incomplete entries from the e-mail page but cancel from the net-cancel dialog.
void ActCreate::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 code = notify->notifyId;
    switch (notify->controlId) {
    case ACT_CREATE_CHILD_LOGIN:
        // A choice only unlocks Next. The page changes when Next is clicked: state 1 gets next
        // state 2, then Next() moves there and the mask 4 rows replace the mask 2 rows.
        if (code == ACT_LOGIN_NOTIFY_CHOICE) {
            m_state.SetNext(ACT_CREATE_STATE_EMAIL);
            ShowState();
        }
        break;
    case ACT_CREATE_CHILD_EMAIL:
        // The complete state, 7, is a marker and not a page. It makes GetNextState differ from -1,
        // which turns Create on; the Next button, which would move to it, is not shown on the
        // e-mail page.
        if (code == ACT_EMAIL_NOTIFY_COMPLETE) {
            m_state.SetNext(ACT_CREATE_STATE_COMPLETE);
            ShowState();
        } else if (code == ACT_EMAIL_NOTIFY_INCOMPLETE) {
            Cancel();
        }
        break;
    case ACT_CREATE_CHILD_NEXT:
        // The state is checked again here, so a click that arrives without a next state does
        // nothing.
        if (code == CTL_BTN_NOTIFY_CLICK && m_state.GetNextState() != -1) {
            m_state.Next();
            ShowState();
        }
        break;
    case ACT_CREATE_CHILD_PREV:
        if (code == CTL_BTN_NOTIFY_CLICK && m_state.GetPrevState() != -1) {
            m_state.Back();
            ShowState();
        }
        break;
    case ACT_CREATE_CHILD_CREATE:
        if (code == CTL_TEXTBTN_NOTIFY_CLICK)
            SendRequest();
        break;
    case ACT_CREATE_CHILD_CANCEL:
    case ACT_CREATE_CHILD_CREATED:
        if (code == CTL_BTN_NOTIFY_CLICK)
            Close();
        break;
    // Only asks for the cancellation. The dialog is removed and the page enabled in OnInputEvent,
    // once a result arrives.
    case ACT_CREATE_CHILD_NET_CANCEL:
        if (code == ACT_NET_CANCEL_NOTIFY_CANCEL)
            VcCancelRequests(kCancelAccountCreation);
        break;
    case ACT_CREATE_CHILD_ERROR:
        if (code == UI_ERROR_NOTIFY_OK)
            Enable(true);
        break;
    default:
        break;
    }
}

// Takes the result of the account request. Other input events reach this handler too and are
// filtered out by message id.
void ActCreate::OnInputEvent(void *data) {
    const auto *event = static_cast<const FrameMsgInputEvent *>(data);
    if (event->proc || event->msgId != VC_MSG_CREATE_ACCOUNT)
        return;
    ErrorRecord record;
    // Nothing below may use the record unless this call has filled it, so the check comes before
    // any frame is touched.
    if (!UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record)) {
        LogMsg(LOG_TYPE_ERROR, "Account creation: a result of %u bytes, ignored", event->bytes);
        return;
    }
    // The wait is over whatever the result says, so the cancel box goes before another box can
    // appear.
    if (const FrameId netCancel = FrameGetChild(m_frameId, ACT_CREATE_CHILD_NET_CANCEL))
        FrameDestroy(netCancel);
    // Code 0 reports the new account. Code 1 gives the page back without a message. Any other code
    // shows an error box, and the page stays disabled until that box reports OK.
    if (record.code == 0)
        UiErrorDlgCreate(m_frameId, ACT_CREATE_CHILD_CREATED, TextEncodeId(ACT_CREATE_TEXT_CREATED), TRUE, FALSE);
    else if (record.code == 1)
        Enable(true);
    else
        UiErrorShowCode(m_frameId, ACT_CREATE_CHILD_ERROR, ACT_CREATE_REQUEST_KIND, &record);
}

}  // namespace

int ActCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Answered here because the style bits must be added to the ones already present, hence the
    // OR; the other messages go to the ActCreate instance.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kWizardStyles;
        return 0;
    }
    return UiCtlInstance<ActCreate>::Proc(hdr, msgData, result);
}

// ---- the account-edit web page ---------------------------------------------------------------------

namespace {

enum : u32 {
    TEXT_EDIT_WEB_TITLE = 97913,
    ACT_EDIT_WEB_CHILD_TITLE = 0,
};
constexpr u32 kEditWebTitleStyles = 0x24000;
constexpr u32 kEditWebPanelValue = 9;

void AskAddress(FrameId frame) {
    ActEditWebAddress address = {};
    FrameSendMsg(FrameGetParent(frame), ACT_EDIT_WEB_MSG_GET_ADDRESS, &address, nullptr);
}

}  // namespace

// The page opens nothing itself: a click is passed to the parent as ACT_EDIT_WEB_MSG_OPEN.
// Notifications end here, while the other messages go on to FrameDefProc.
int ActEditWeb(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        AskAddress(frame);
        // The coded text travels as the create parameter, which ActExplainTextProc hands on to its
        // base text control.
        const FrameId title = FrameCreate(frame, kEditWebTitleStyles, ACT_EDIT_WEB_CHILD_TITLE, ActExplainTextProc,
                                          const_cast<char16_t *>(TextEncodeId(TEXT_EDIT_WEB_TITLE)), u"Title");
        FrameSetTextStyle(title, kHeaderTextStyle);
        break;
    }
    case FRAME_MSG_CREATED:
        // Classes go on once the frame is made: adding one moves the class list that the create
        // message's header points into.
        FrameAddClass(frame, kPanelProc, kEditWebPanelValue);
        FrameApplyForm(frame, u"ActEditWeb");
        break;
    case FRAME_MSG_NOTIFY: {
        // A click from any child except the title counts as a click on the link.
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId != ACT_EDIT_WEB_CHILD_TITLE && notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameSendMsg(FrameGetParent(frame), ACT_EDIT_WEB_MSG_OPEN, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_SHOW:
        AskAddress(frame);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the choice page -------------------------------------------------------------------------------

int ActCreateLoginPage(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    // Builds the choice page. The border is put on layer -1 and the banner on layer 1, which keeps
    // them apart whatever order they are created in.
    case FRAME_MSG_CREATE: {
        const FrameId border = FrameCreate(frame, 0, ACT_LOGIN_CHILD_BORDER, ActBorderArtProc, nullptr, u"BorderCreate");
        FrameSetLayer(border, -1);
        FrameCreate(frame, kNewAccountStyles, ACT_LOGIN_CHILD_CREATE, CtlTextBtnProc,
                    const_cast<char16_t *>(TextEncodeId(TEXT_NEW_ACCOUNT)), u"BtnCreate");
        char16_t path[3];
        FileMakeArchivePath(ART_BANNER, path);
        HGrTexture texture = GrTextureCreateFromFile(path, 48);
        const unsigned texOp = 7;
        const u32 texFlags = 0x112;
        CtlImgImage banner = {GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0), {1, 1},
                              {0, 0}, {512, 64}};
        // The material has been made from the texture by now, so this function gives up its own
        // handle.
        HandleClose(texture);
        const FrameId image = FrameCreate(frame, 0, ACT_LOGIN_CHILD_BANNER, CtlImgProc, &banner, u"ImgBanner");
        FrameSetLayer(image, 1);
        // Must come after the FrameCreate above, which is given the banner and its material
        // handle.
        HandleClose(banner.material);
        const FrameId header = FrameCreate(frame, 0, ACT_LOGIN_CHILD_HEADER, CtlTextProc,
                                           const_cast<char16_t *>(TextEncodeId(TEXT_HEADER)), u"Header");
        FrameSetTextStyle(header, kHeaderTextStyle);
        FrameApplyForm(frame, u"ActCreate-CreateLogin");
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Turns the button click into the notification the wizard waits for in OnNotify. The
        // wizard looks only at the code, not at the data value 1.
        if (notify->controlId == ACT_LOGIN_CHILD_CREATE && notify->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
            FrameNotify(frame, ACT_LOGIN_NOTIFY_CHOICE, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the account screens' pieces the pages use -----------------------------------------------------

int ActBorderArtProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    return FrameDefProc(hdr, msgData, result);
}

// Works as a thin layer over CtlTextMlProc: when asked for its base it names that procedure and
// passes its own create parameter down. Without the second step the base would not receive the
// text.
int ActExplainTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = CtlTextMlProc;
        *base->baseCreateParam = base->createParam;
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}
