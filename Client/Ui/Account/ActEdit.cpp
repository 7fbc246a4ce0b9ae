// The account-edit wizard: one frame whose children a page table shows, focuses and enables by
// the current state of its page chain, the choice pages' buttons that say where "Next" leads, and
// the three requests (new password, new e-mail address, password reset) with their replies.
#include "Client/Ui/Account/ActEdit.h"

#include <string.h>

#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/Account/ActCrAddress.h"
#include "Client/Ui/Account/ActDlgEmail.h"
#include "Client/Ui/Account/ActEdContent.h"
#include "Client/Ui/Account/ActPageRows.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlBtnPage.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiInterfaceState.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_NO_TITLE = 100298,
    TEXT_CHANGE = 33,
    TEXT_RESET = 31,
    TEXT_TYPE_EXPLAIN = 136,
    TEXT_TYPE_ACCOUNT_NAME = 137,
    TEXT_TYPE_ADDRESS = 138,
    TEXT_TYPE_KEYS = 139,
    TEXT_TYPE_PASSWORD = 140,
    TEXT_PORTAL_EXPLAIN = 41047,
    TEXT_EMAIL_CHANGED = 314,
    TEXT_PASSWORD_CHANGED = 323,
    TEXT_RESET_SENT = 341,
};
constexpr u32 kWizardStyles = 0x80;
constexpr u32 kButtonStyles = 0x4000 | 0x20000;
constexpr u32 kExplainTextStyle = 8;
constexpr float kCloseFadeSeconds = 0.25f;
constexpr u32 kCloseFadeFlags = 1;
constexpr u32 kPortalAnchor = 1;
constexpr u32 kResetWebPath = 84;   // the reset is done on the web
constexpr u32 kWaitToKind = 30;     // a network-cancel box's child code minus this is its request kind
constexpr unsigned kReplyAddressChars = 64;
// Byte offsets: the old address is 64 characters of 2 bytes, 128 bytes from 4 on, so the new one
// starts at 132 and a reply with both is at least 260 bytes long.
constexpr unsigned kReplyOldAddress = 4, kReplyNewAddress = 132;


struct Pages {
    FrameProc address;
    FrameProc content;
};
const Pages kPages = {ActCrAddressProc, ActEdContentProc};
Pages s_pages = kPages;

// The rows hold these functions rather than the procedures themselves, so the table stays constant
// while a page procedure set in s_pages is picked up at the time of the call.
FrameProc AddressPage() { return s_pages.address; }
FrameProc ContentPage() { return s_pages.content; }
FrameProc WebPage() { return ActEditWeb; }
FrameProc BottomBar() { return ActBottomBarProc; }
FrameProc Button() { return UiCtlBtnProc; }
FrameProc NextButton() { return UiBtnNextProc; }
FrameProc Title() { return CtlTextProc; }
FrameProc ExplainText() { return ActExplainTextProc; }

// State n is bit n, so a state number must be below 32.
constexpr u32 State(u32 state) { return 1u << state; }
constexpr u32 kAllStates = 0xFFFFFFFF;

// The hexadecimal column is the state mask: bit n set means that the child belongs to state n.
// 0x80C is bits 2, 3 and 11, so the change button shows on those three; 0x3E8000 is bits 15 and 17
// to 21. ACT_ROW_NEXT marks a button that needs a next state to be enabled.
const ActPageRow kRows[] = {
    {ACT_EDIT_CHILD_WEB, u"AccountEditWeb", WebPage, 0x7F0, 0, 0, true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_ADDRESS, u"Address", AddressPage, 0x4, 0, ACT_ROW_FOCUS, true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", BottomBar, kAllStates, -1, 0, false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_CHANGE, u"BtnChange", Button, 0x80C, 1, ACT_ROW_NEXT, false, kButtonStyles, TEXT_CHANGE,
     ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_NEXT, u"BtnNext", NextButton, 0x3EC002, 1, ACT_ROW_NEXT, false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_RESET, u"BtnReset", Button, 0x2000, 1, ACT_ROW_NEXT, false, kButtonStyles, TEXT_RESET,
     ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_TITLE, u"TopBarText", Title, kAllStates, 1, 0, false, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_EMAIL, u"Email", WebPage, 0x800, 1, ACT_ROW_FOCUS, true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_PASSWORD, u"Password", WebPage, 0x8, 1, ACT_ROW_FOCUS, true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_PASSWORD_RESET, u"PasswordReset", WebPage, 0x6000, 0, ACT_ROW_FOCUS, true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_TYPE_EXPLAIN, u"TypeExplainText", ExplainText, 0x3E8000, -1, 0, true, 0, TEXT_TYPE_EXPLAIN,
     kExplainTextStyle},
    {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, u"TypeAccountNameBtn", Button, 0x28000, 0, 0, false, 0,
     TEXT_TYPE_ACCOUNT_NAME, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_TYPE_KEYS, u"TypeKeysBtn", Button, 0x3E8000, 0, 0, false, 0, TEXT_TYPE_KEYS, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_TYPE_PASSWORD, u"TypePasswordBtn", Button, 0x3E8000, 0, 0, false, 0, TEXT_TYPE_PASSWORD,
     ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_TYPE_ADDRESS, u"TypeAddressBtn", Button, 0x3E8000, 0, 0, false, 0, TEXT_TYPE_ADDRESS,
     ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_PORTAL_EXPLAIN, u"PortalExplainText", ExplainText, 0x3E8000, 1, 0, false, 0,
     TEXT_PORTAL_EXPLAIN, ACT_ROW_NO_TEXT_STYLE},
    {ACT_EDIT_CHILD_CONTENT, u"Content", ContentPage, 0xC10000, 0, 0, true, 0, 0, ACT_ROW_NO_TEXT_STYLE},
};

const ActPageRow *FindRow(u32 code) {
    for (const ActPageRow &row : kRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

u32 TitleOf(u32 state) {
    switch (state) {
    case ACT_EDIT_STATE_ADDRESS: return 147;
    case ACT_EDIT_STATE_PASSWORD: return 146;
    case 5:
    case ACT_EDIT_STATE_EMAIL: return 148;
    case ACT_EDIT_STATE_RESET_BUTTON:
    case ACT_EDIT_STATE_RESET: return 339;
    case ACT_EDIT_STATE_CHOICE:
    case ACT_EDIT_STATE_CHOICE_ACCOUNT: return 149;
    case ACT_EDIT_STATE_CONTENT: return 47370;
    case ACT_EDIT_STATE_CHOICE_18: return 151;
    case ACT_EDIT_STATE_CHOICE_19: return 150;
    case ACT_EDIT_STATE_CHOICE_20: return 152;
    case ACT_EDIT_STATE_CHOICE_21: return 153;
    case ACT_EDIT_STATE_KEYS_CONTENT:
    case ACT_EDIT_STATE_DETAILS_CONTENT: return 154;
    default:
        return state >= ACT_EDIT_STATE_WEB_FIRST && state <= ACT_EDIT_STATE_WEB_LAST ? 80u : u32(TEXT_NO_TITLE);
    }
}

const char16_t *FormOf(u32 state) {
    if (state == ACT_EDIT_STATE_CHOICE || state == ACT_EDIT_STATE_CHOICE_ACCOUNT)
        return u"ActEdit-TypeDefault";
    if (state >= ACT_EDIT_STATE_CHOICE_18 && state <= ACT_EDIT_STATE_CHOICE_21)
        return u"ActEdit-TypeOther";
    return u"ActEdit-Base";
}

// Takes an int, since GetNextState may answer -1, which must fall below the range instead of
// wrapping to a huge unsigned value. The range takes in the address, password and e-mail pages as
// well, so Next leads to the web for these too.
bool IsWebState(int state) {
    return state >= int(ACT_EDIT_STATE_ADDRESS) && state <= int(ACT_EDIT_STATE_EMAIL);
}

// A terminated copy of an address field of a reply; empty when the reply is too short.
void ReplyAddress(const FrameMsgInputEvent *event, unsigned offset, char16_t (&out)[kReplyAddressChars]) {
    memset(out, 0, sizeof(out));
    // The whole field has to be there: the new address at 132 needs 260 bytes, so a 200-byte reply
    // gives an empty string for it and still the full old address.
    if (event->payload && event->bytes >= offset + sizeof(out))
        memcpy(out, static_cast<const u8 *>(event->payload) + offset, sizeof(out));
    out[kReplyAddressChars - 1] = 0;
}

class ActEdit;
// The wizards alive now. The constructor and destructor keep the list, which does not own the
// instances, and FindWizard searches it by frame for the test functions.
std::vector<ActEdit *> &Live() {
    static std::vector<ActEdit *> live;
    return live;
}

// Notifications from the children change the state or its next state in m_state, and Refresh then
// carries that over to the children, title and form. A request goes through Wait, which disables
// the pages and notes the awaited message; OnInputEvent lets that reply through to OnReply, which
// enables them again or shows an error.
class ActEdit : public UiCtlHandler {
public:
    ActEdit() : m_state(ACT_EDIT_STATES, ACT_EDIT_STATE_CHOICE) { Live().push_back(this); }
    ~ActEdit() override { std::erase(Live(), this); }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    // With both styles set, the details style wins. The state is chosen before Refresh, so the
    // wizard first shows the right page.
    void OnCreate(void *) override {
        if (FrameTestStyles(m_frameId, ACT_EDIT_STYLE_DETAILS))
            m_state.SetState(ACT_EDIT_STATE_DETAILS_CONTENT);
        else if (FrameTestStyles(m_frameId, ACT_EDIT_STYLE_RESET))
            m_state.SetState(ACT_EDIT_STATE_RESET_BUTTON);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        Refresh();
    }
    void OnDestroy() override {
        FrameUnregisterMsg(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        FrameUnregisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    }
    void OnLanguageChanged(void *) override { Refresh(); }
    void OnNotify(void *data) override;
    void OnInputEvent(void *data) override;

    void Refresh();
    void Enable(bool enable);
    void Close();
    bool ShownNow(u32 code) const;
    void OnNext();
    void OnChoice(u32 code);
    void OnResetPage(u32 code);
    void OnChange();
    void OnReset();
    void Wait(u32 waitChild, u32 msgId);
    void OnReply(const FrameMsgInputEvent *event);

    UiInterfaceState m_state;
    u32 m_pendingMsg = 0;   // the client message of the request running, 0 none
};

// True means handled, with the answer filled in; false leaves the message to the caller. GET_BASE
// is answered without an instance and adds its style bit to those already there.
bool ActEdit::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kWizardStyles;
        *answer = 0;
        return true;
    case ACT_EDIT_WEB_MSG_OPEN:
    case ACT_EDIT_WEB_MSG_GET_ADDRESS:
        // A page asking while the wizard goes has nobody to answer.
        if (!hdr->param || !*hdr->param)
            return false;
        break;
    default:
        return false;
    }
    ActEdit *self = UiCtlInstancePtr<ActEdit>(hdr);
    if (hdr->msgId == ACT_EDIT_WEB_MSG_OPEN) {
        self->Close();
        *answer = 0;
    } else {
        // The web page asks which state it is shown for.
        *answer = int(self->m_state.GetState());
    }
    return true;
}

// Brings the children in line with m_state, so it must follow a change of state or next state that
// is to be seen. The rows come first: the title is one of them and is looked up afterwards.
void ActEdit::Refresh() {
    const u32 state = m_state.GetState();
    ASSERT(m_state.ValidateState(state));
    const bool hasNext = m_state.GetNextState() != -1;
    ActPageRowsShow(m_frameId, kRows, state, hasNext);
    if (const FrameId title = FrameGetChild(m_frameId, ACT_EDIT_CHILD_TITLE))
        CtlTextSetCodedText(title, TextEncodeId(TitleOf(state)));
    FrameApplyForm(m_frameId, FormOf(state));
}

// Enabling still leaves a next button grey when there is no next state; disabling takes in each
// row's child. The wait, error and message boxes are not rows, so they can be answered while the
// pages are disabled.
void ActEdit::Enable(bool enable) {
    const bool hasNext = m_state.GetNextState() != -1;
    for (const ActPageRow &row : kRows)
        if (const FrameId child = FrameGetChild(m_frameId, row.code))
            FrameEnable(child, enable && (!(row.flags & ACT_ROW_NEXT) || hasNext));
}

// The owner is told at once, without waiting for the fade from 1 to 0 over a quarter of a second.
// The frame is not destroyed here.
void ActEdit::Close() {
    FrameFade(m_frameId, 1, 0, kCloseFadeSeconds, kCloseFadeFlags);
    FrameNotify(m_frameId, ACT_EDIT_NOTIFY_CLOSED, nullptr, nullptr);
}

// A page speaks for the state only while the state shows it: a hidden page has no say.
bool ActEdit::ShownNow(u32 code) const {
    const ActPageRow *row = FindRow(code);
    return row && (row->stateMask & State(m_state.GetState()));
}

void ActEdit::OnNext() {
    const int next = m_state.GetNextState();
    // A web state ahead opens the account URL and leaves the wizard on the page it shows; the
    // state does not move.
    if (IsWebState(next)) {
        UiOpenUrl(ACT_EDIT_URL_ACCOUNT);
        return;
    }
    // -1 (the button is disabled) or the complete mark: no page to go to.
    if (next < 0 || !m_state.ValidateState(u32(next))) {
        LogMsg(LOG_TYPE_DEBUG, "Account edit: no page after state %u (next %d)", m_state.GetState(), next);
        return;
    }
    m_state.Next();
    Refresh();
}

// Where each choice button leads from the choice page shown.
u32 PasswordChoice(u32 state) {
    // The bare numbers are states that show the web page, whose mask 0x7F0 is bits 4 to 10. From
    // CHOICE_18 the password button leads to 7; a state with no case of its own leads to the
    // password page.
    switch (state) {
    case ACT_EDIT_STATE_CONTENT: return 4;
    case ACT_EDIT_STATE_CHOICE_18: return 7;
    case ACT_EDIT_STATE_CHOICE_19: return 6;
    case ACT_EDIT_STATE_CHOICE_20: return 9;
    default: return ACT_EDIT_STATE_PASSWORD;
    }
}

// Differs from PasswordChoice in CHOICE_20, which leads to 8 and not 9, in CHOICE_21, which has a
// case of its own, and in the default page.
u32 AddressChoice(u32 state) {
    switch (state) {
    case ACT_EDIT_STATE_CONTENT: return 4;
    case ACT_EDIT_STATE_CHOICE_18: return 7;
    case ACT_EDIT_STATE_CHOICE_19: return 6;
    case ACT_EDIT_STATE_CHOICE_20: return 8;
    case ACT_EDIT_STATE_CHOICE_21: return 10;
    default: return ACT_EDIT_STATE_ADDRESS;
    }
}

// The content page's next state after the keys choice; -1: left as it is.
int KeysContentNext(u32 state) {
    switch (state) {
    case ACT_EDIT_STATE_CHOICE_18: return 7;
    case ACT_EDIT_STATE_CHOICE_19: return 6;
    case ACT_EDIT_STATE_CHOICE_20: return 8;
    default: return -1;
    }
}

// A choice only sets where Next leads; OnNext makes the move. Refresh then enables the next
// button, as there is now a next state.
void ActEdit::OnChoice(u32 code) {
    const u32 state = m_state.GetState();
    switch (code) {
    case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
        m_state.SetNext(state == ACT_EDIT_STATE_CHOICE_ACCOUNT ? 5u : u32(ACT_EDIT_STATE_EMAIL));
        break;
    case ACT_EDIT_CHILD_TYPE_PASSWORD:
        m_state.SetNext(PasswordChoice(state));
        break;
    case ACT_EDIT_CHILD_TYPE_ADDRESS:
        m_state.SetNext(AddressChoice(state));
        break;
    case ACT_EDIT_CHILD_TYPE_KEYS:
        m_state.SetNext(ACT_EDIT_STATE_KEYS_CONTENT);
        // The keys path has two steps, so the step after the content page is set in advance. From
        // CHOICE_18, Next goes to the keys content, whose own next is 7, a web state.
        if (const int next = KeysContentNext(state); next >= 0)
            m_state.SetNextOf(ACT_EDIT_STATE_KEYS_CONTENT, u32(next));
        break;
    default:
        return;
    }
    Refresh();
}

void ActEdit::OnResetPage(u32 code) {
    if (code < ACT_EDIT_RESET_NOTIFY_WEB_4 || code > ACT_EDIT_RESET_NOTIFY_WEB_8)
        return;
    // Each accepted report first goes to the reset-button state. Complete and incomplete stay
    // there and set its next state, while the web codes move on to RESET.
    m_state.GoTo(ACT_EDIT_STATE_RESET_BUTTON);
    switch (code) {
    case ACT_EDIT_RESET_NOTIFY_WEB_4:
        m_state.GoTo(ACT_EDIT_STATE_RESET);
        m_state.SetNext(4);
        break;
    case ACT_EDIT_RESET_NOTIFY_COMPLETE:
        m_state.SetNext(ACT_EDIT_STATE_COMPLETE);
        break;
    case ACT_EDIT_RESET_NOTIFY_INCOMPLETE:
        m_state.SetNext(u32(-1));
        break;
    default:
        m_state.GoTo(ACT_EDIT_STATE_RESET);
        // WEB_6 gives state 6 and a code one higher gives 7, so these codes must stay in step with
        // the web states.
        m_state.SetNext(6 + (code - ACT_EDIT_RESET_NOTIFY_WEB_6));
        break;
    }
    Refresh();
}

// Call this before sending: a reply that finds m_pendingMsg unset is dropped by OnInputEvent.
// ActEmailTakeReply ends the registration and removes the box.
void ActEdit::Wait(u32 waitChild, u32 msgId) {
    Enable(false);
    FrameCreate(m_frameId, 0, waitChild, DlgNetCancelProc, nullptr, nullptr);
    FrameRegisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    m_pendingMsg = msgId;
}

void ActEdit::OnChange() {
    // One request at a time: a second of another kind would overwrite m_pendingMsg, and the first
    // one's reply would then be ignored.
    if (m_pendingMsg)
        return;
    const u32 state = m_state.GetState();
    if (state == ACT_EDIT_STATE_PASSWORD) {
        const FrameId page = FrameGetChild(m_frameId, ACT_EDIT_CHILD_PASSWORD);
        if (!page)
            return;
        ActEditPasswordRecord record = {};
        FrameSendMsg(page, ACT_EDIT_PAGE_MSG_GET, &record, nullptr);
        record.oldPassword[ACT_PASSWORD_CHARS - 1] = 0;
        record.newPassword[ACT_PASSWORD_CHARS - 1] = 0;
        Wait(ACT_EDIT_CHILD_WAIT_PASSWORD, VC_MSG_CHANGE_PASSWORD);
        VcChangePassword(record.oldPassword, record.newPassword);
        // The request keeps its own copy until it has made the proofs.
        explicit_bzero(&record, sizeof(record));
    } else if (state == ACT_EDIT_STATE_EMAIL) {
        const FrameId page = FrameGetChild(m_frameId, ACT_EDIT_CHILD_EMAIL);
        if (!page)
            return;
        ActEmailRecord record = {};
        FrameSendMsg(page, ACT_EDIT_PAGE_MSG_GET, &record, nullptr);
        record.email[ACT_EMAIL_CHARS - 1] = 0;
        record.password[ACT_PASSWORD_CHARS - 1] = 0;
        Wait(ACT_EDIT_CHILD_WAIT_EMAIL, VC_MSG_CHANGE_EMAIL);
        VcChangeEmail(record.email, record.password);
        // The record holds a typed password. explicit_bzero clears it even though it is not read
        // again, where a compiler may drop a plain memset.
        explicit_bzero(&record, sizeof(record));
    } else {
        LogMsg(LOG_TYPE_DEBUG, "Account edit: nothing to change on state %u", state);
    }
}

void ActEdit::OnReset() {
    if (m_pendingMsg)
        return;
    const FrameId page = FrameGetChild(m_frameId, ACT_EDIT_CHILD_PASSWORD_RESET);
    if (!page)
        return;
    ActEmailRecord record = {};
    FrameSendMsg(page, ACT_EDIT_PAGE_MSG_GET, &record, nullptr);
    record.email[ACT_EMAIL_CHARS - 1] = 0;
    Wait(ACT_EDIT_CHILD_WAIT_RESET, VC_MSG_PASSWORD_RESET);
    VcRequestPasswordReset(record.email);
    explicit_bzero(&record, sizeof(record));
}

void ActEdit::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 code = notify->notifyId;
    switch (notify->controlId) {
    case ACT_EDIT_CHILD_NEXT:
        if (code == CTL_BTN_NOTIFY_CLICK)
            OnNext();
        break;
    case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
    case ACT_EDIT_CHILD_TYPE_KEYS:
    case ACT_EDIT_CHILD_TYPE_PASSWORD:
    case ACT_EDIT_CHILD_TYPE_ADDRESS:
        // OnChoice picks the target from the current state, so a click from a button that this
        // state does not show is ignored.
        if (code == CTL_BTN_NOTIFY_CLICK && ShownNow(notify->controlId))
            OnChoice(notify->controlId);
        break;
    case ACT_EDIT_CHILD_ADDRESS:
    case ACT_EDIT_CHILD_EMAIL:
    case ACT_EDIT_CHILD_PASSWORD:
        if (!ShownNow(notify->controlId))
            break;
        if (code == ACT_EDIT_PAGE_NOTIFY_COMPLETE) {
            // The complete mark is no page. It counts as a next state other than -1, which enables
            // the change button; incomplete puts back -1 and greys it.
            m_state.SetNext(ACT_EDIT_STATE_COMPLETE);
            Refresh();
        } else if (code == ACT_EDIT_PAGE_NOTIFY_INCOMPLETE) {
            m_state.SetNext(u32(-1));
            Refresh();
        }
        break;
    case ACT_EDIT_CHILD_PASSWORD_RESET:
        if (ShownNow(notify->controlId))
            OnResetPage(code);
        break;
    case ACT_EDIT_CHILD_CONTENT:
        if (code == ACT_EDIT_CONTENT_NOTIFY_WEB)
            FrameNotify(m_frameId, ACT_EDIT_NOTIFY_WEB, nullptr, nullptr);
        break;
    case ACT_EDIT_CHILD_PORTAL_EXPLAIN:
        // notifyData carries the anchor's number in the pointer value itself, so it is compared
        // and not dereferenced.
        if (code == CTL_TEXTML_NOTIFY_ANCHOR_CLICK && uintptr_t(notify->notifyData) == kPortalAnchor)
            UiOpenUrl(ACT_EDIT_URL_PORTAL);
        break;
    case ACT_EDIT_CHILD_CHANGE:
        if (code == CTL_BTN_NOTIFY_CLICK)
            OnChange();
        break;
    case ACT_EDIT_CHILD_RESET:
        if (code == CTL_BTN_NOTIFY_CLICK)
            OnReset();
        break;
    case ACT_EDIT_CHILD_WAIT_EMAIL:
    case ACT_EDIT_CHILD_WAIT_RESET:
    case ACT_EDIT_CHILD_WAIT_PASSWORD:
        // The child code minus 30 is the request kind, so the wait children must stay numbered to
        // match. The box and m_pendingMsg are left for OnReply to clear.
        if (code == DLG_MSG_NOTIFY_CANCEL)
            VcCancelRequests(notify->controlId - kWaitToKind);
        break;
    case ACT_EDIT_CHILD_ERROR:
        if (code == UI_ERROR_NOTIFY_OK || code == UI_ERROR_NOTIFY_OTHER) {
            FrameDestroy(notify->frameId);
            // The next state goes to -1 before Enable reads it, so the change and reset buttons
            // stay grey until the page reports itself complete again.
            m_state.SetNext(u32(-1));
            Enable(true);
        }
        break;
    case ACT_EDIT_CHILD_MESSAGE:
        if (code == UI_ERROR_NOTIFY_OK)
            Close();
        break;
    default:
        break;
    }
}

// Must pair each message with the child that OnChange or OnReset gave to Wait, or
// ActEmailTakeReply would leave the box up. The password change is the default.
u32 WaitChildOf(u32 msgId) {
    switch (msgId) {
    case VC_MSG_CHANGE_EMAIL: return ACT_EDIT_CHILD_WAIT_EMAIL;
    case VC_MSG_PASSWORD_RESET: return ACT_EDIT_CHILD_WAIT_RESET;
    default: return ACT_EDIT_CHILD_WAIT_PASSWORD;
    }
}

void ActEdit::OnInputEvent(void *data) {
    const auto *event = static_cast<const FrameMsgInputEvent *>(data);
    if (event->proc || !m_pendingMsg || event->msgId != m_pendingMsg)
        return;
    OnReply(event);
}

void ActEdit::OnReply(const FrameMsgInputEvent *event) {
    // Cleared before the reply is read, so that even an unreadable one leaves the wizard free to
    // send again.
    m_pendingMsg = 0;
    ErrorRecord record;
    if (!ActEmailTakeReply(m_frameId, WaitChildOf(event->msgId), event, &record)) {
        Enable(true);
        return;
    }
    const u32 code = record.code;
    if (code == 0) {
        char16_t first[kReplyAddressChars], second[kReplyAddressChars];
        const char16_t *text = nullptr;
        if (event->msgId == VC_MSG_CHANGE_EMAIL) {
            ReplyAddress(event, kReplyOldAddress, first);
            ReplyAddress(event, kReplyNewAddress, second);
            text = TextEncode(TEXT_EMAIL_CHANGED, TEXT_PARAM_LITERAL_1, first, TEXT_PARAM_LITERAL_2, second, 0);
        } else if (event->msgId == VC_MSG_PASSWORD_RESET) {
            ReplyAddress(event, kReplyOldAddress, first);
            text = TextEncode(TEXT_RESET_SENT, TEXT_PARAM_LITERAL_1, first, 0);
        } else {
            text = TextEncodeId(TEXT_PASSWORD_CHANGED);
        }
        UiErrorDlgCreate(m_frameId, ACT_EDIT_CHILD_MESSAGE, text, FALSE, FALSE);
    } else if (code == kResetWebPath && event->msgId == VC_MSG_PASSWORD_RESET) {
        // For a reset that continues on the web, RESET becomes the state and a web state its next;
        // Refresh shows it, then OnNext opens the account URL as if Next had been clicked.
        m_state.GoTo(ACT_EDIT_STATE_RESET);
        m_state.SetNext(ACT_EDIT_STATE_WEB_LAST);
        Refresh();
        OnNext();
    } else if (code != 1) {
        UiErrorShowCode(m_frameId, ACT_EDIT_CHILD_ERROR, event->msgId, &record);
    }
    // The error box keeps the pages disabled until OnNotify takes its answer. In the other
    // outcomes, code 1 included, or when no error box was made, they are enabled here.
    if (!FrameGetChild(m_frameId, ACT_EDIT_CHILD_ERROR))
        Enable(true);
}

ActEdit *FindWizard(FrameId wizard) {
    for (ActEdit *self : Live())
        if (self->m_frameId == wizard)
            return self;
    return nullptr;
}

}  // namespace

int ActEditProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<ActEdit>::Proc(hdr, msgData, result);
}

bool ActEditGetStateForTest(FrameId wizard, ActEditStateForTest *out) {
    const ActEdit *self = FindWizard(wizard);
    if (!self || !out)
        return false;
    *out = {self->m_state.GetState(), self->m_state.GetNextState(), self->m_state.GetPrevState()};
    return true;
}

void ActEditSetStateForTest(FrameId wizard, u32 state) {
    if (ActEdit *self = FindWizard(wizard)) {
        self->m_state.SetState(state);
        self->Refresh();
    }
}

void ActEditSetPagesForTest(FrameProc address, FrameProc content) {
    // A null argument puts that page's default back, so two nulls undo an earlier replacement.
    s_pages = {address ? address : kPages.address, content ? content : kPages.content};
}

void ActEditRegister() {
    // The table is copied, two entries are changed and the whole is set again, so the entries of
    // other screens are kept.
    UiScreenTable table = *UiScreenTableGet();
    table.actEditProc = ActEditProc;
    table.actRetryPageProc = ActDlgAuthProc;
    UiScreenTableSet(&table);
}
