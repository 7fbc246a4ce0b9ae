// The store account pages: the link page and the two pages of a new store account.
#include "Client/Ui/Store/StoreAccount.h"

#include <string.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Char.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Net/GameLib/Name.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Base style bits shared by the controls below. kRadio and kListStyles contain the same 0x300 and
// add their own bits, so a control made with any of them keeps the common part.
constexpr u32 kPlain = 0x300;
constexpr u32 kRadio = 0x40300;
constexpr u32 kListStyles = 0x1300;
constexpr u32 kRightAligned = 0x8000;
// Buffer sizes in UTF-16 units with the terminator counted: 16 units take the 15 characters the
// link page's password field allows. The link record's layout in Fill depends on both numbers.
constexpr u32 kLoginPasswordUnits = 16, kLoginNameUnits = 36;

// Carries a small integer in a pointer-sized message argument. Widening through uintptr_t first
// keeps the conversion well defined where pointers are wider than 32 bits; receivers undo it with
// the reverse casts, as OnNotify of the personal page does.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// Plain ASCII only, whatever the locale: an accented letter such as 'é' counts as a non-letter
// here, which the password rule below takes as its required non-letter.
bool IsAsciiLetter(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

// The skin frame every page lies on, transparent to the mouse.
void CreateSkin(FrameId page, u32 code) {
    if (const FrameId skin = FrameCreate(page, kPlain, code, FrameDefProc, nullptr, nullptr)) {
        FrameAddClass(skin, UiCtlFrameSkinProc, 0);
        FrameSetMouseFlags(skin, 0, 0xFFFFFFFFu);
    }
}

// The text id travels as the creation parameter, so the panel knows its message from the start;
// Report later only switches its state.
void CreateStatus(FrameId page, u32 code, u32 text) {
    FrameCreate(page, kPlain, code, StoreFieldStatusProc, Word(text), nullptr);
}

// Each missing group's status panel shows it, then the store frame learns whether all are done.
void Report(FrameId page, u32 done, u32 all, u32 firstStatus) {
    for (u32 i = 0; (1u << i) <= all; ++i)
        if (const FrameId status = FrameGetChild(page, firstStatus + i))
            FrameSendMsg(status, STORE_FIELD_STATUS_MSG_SET, Word((done & (1u << i)) ? TRUE : FALSE), nullptr);
    // Sent on each report, also when nothing has changed, so the parent gets a 0 as soon as a
    // finished page becomes incomplete again.
    FrameNotify(page, STORE_ACCOUNT_NOTIFY_COMPLETE, Word(done == all ? 1 : 0), nullptr);
}

void SetBit(u32 *flags, u32 bit, bool on) {
    *flags = on ? (*flags | bit) : (*flags & ~bit);
}

// Answers FRAME_MSG_GET_BASE for both data pages by writing through the pointers in the message.
// The style is OR-ed in so that the styles already gathered survive, and the dialog procedure
// becomes the base that handles what the page itself does not.
int DataPageBase(void *msgData) {
    auto *msg = static_cast<FrameMsgGetBase *>(msgData);
    *msg->styles |= FRAME_STYLE_FOCUSABLE;
    *msg->baseProc = CtlDefDlgProc;
    return 0;
}

// Short name for an empty slot in the row tables, where a row gives its label child, up to four
// field children side by side and its status child.
constexpr u32 N = STORE_ROW_NONE;

// ---- link page -----------------------------------------------------------------------------------

enum : u32 {
    TEXT_LINK = 34850,
    TEXT_SIGN_IN = 34852,
    TEXT_NEW = 34851,
    TEXT_ACCOUNT_NAME = 34877,
    TEXT_PASSWORD = 172,
};
constexpr u32 kLinkArt = 200561;

// Rows run from top to bottom, so the order here is the order on screen and need not follow the
// child codes. This page has no status panels, hence N in the last place of each row.
const StoreFormRow kLinkRows[] = {
    {STORE_LINK_CHILD_LABEL, {N, N, N, N}, N},
    {N, {STORE_LINK_CHILD_SIGN_IN, N, N, N}, N},
    {N, {STORE_LINK_CHILD_NAME, N, N, N}, N},
    {N, {STORE_LINK_CHILD_PASSWORD, N, N, N}, N},
    {N, {STORE_LINK_CHILD_NEW, N, N, N}, N},
    {N, {STORE_LINK_CHILD_PICTURE, N, N, N}, N},
};

// Lets the player pick between signing in and making a new account. The two radio buttons hold the
// choice, so the class keeps no state of its own: each handler reads the child controls again, and
// the parent learns of changes through notifications.
class StoreLinkPage : public StoreRowForm {
public:
    StoreLinkPage() : StoreRowForm(kLinkRows, arrsize(kLinkRows), STORE_LINK_CHILD_SKIN) {}
    void OnCreate(void *data) override;
    // Undoes the registration made at the end of OnCreate; the two must stay paired, or the
    // refresh message would still be directed at a destroyed frame.
    void OnDestroy() override { FrameUnregisterMsg(m_frameId, STORE_MSG_LINK_PAGE_REFRESH); }
    void OnNotify(void *data) override;
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    // A missing child counts as unchecked, so this can be asked before the buttons exist.
    bool Checked(u32 code) const { return Child(code) && CtlBtnGetCheck(Child(code)); }
    void EnableFields(bool enable) {
        FrameEnable(Child(STORE_LINK_CHILD_NAME), enable);
        FrameEnable(Child(STORE_LINK_CHILD_PASSWORD), enable);
    }
    // Reads both fields anew instead of remembering earlier results. A typed name with an empty
    // password reports 0, and 1 follows once the password has its first character. No other rule
    // applies here, as the account already exists.
    void NotifyComplete() {
        const bool complete = !StoreFieldIsEmpty(m_frameId, STORE_LINK_CHILD_NAME) &&
                              !StoreFieldIsEmpty(m_frameId, STORE_LINK_CHILD_PASSWORD);
        FrameNotify(m_frameId, STORE_ACCOUNT_NOTIFY_COMPLETE, Word(complete ? 1 : 0), nullptr);
    }
    void Refresh();
    void Fill(StoreLoginRecord *record) const;
};

void StoreLinkPage::OnCreate(void *) {
    const FrameId f = m_frameId;
    CreateSkin(f, STORE_LINK_CHILD_SKIN);
    StoreFieldLabelCreate(f, STORE_LINK_CHILD_LABEL, 0, TEXT_LINK);
    FrameCreate(f, kRadio, STORE_LINK_CHILD_SIGN_IN, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_SIGN_IN)),
                nullptr);
    FrameCreate(f, kRadio, STORE_LINK_CHILD_NEW, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_NEW)), nullptr);
    // Disabled until the player chooses to sign in; the skin greys a disabled edit's text.
    StoreFieldEditCreate(f, STORE_LINK_CHILD_NAME, 0x302, 0, TEXT_ACCOUNT_NAME);
    // The limit of 15 characters leaves room for the terminator in the 16 units that Fill gives
    // the password.
    StoreFieldEditCreate(f, STORE_LINK_CHILD_PASSWORD, 0x302 | CTL_EDIT_STYLE_PASSWORD, STORE_LINK_PASSWORD_CHARS,
                         TEXT_PASSWORD);
    // Without the default archive there is no art to load. The material then stays null and the
    // picture frame is created without an image, so the row still has its child.
    HGrMaterial material = FileHasDefaultArchive() ? StoreMaterialFromArt(kLinkArt, FALSE) : nullptr;
    CtlImgImage image = {material, {1, 1}, {0, 0}, {256, 128}};
    FrameCreate(f, kPlain, STORE_LINK_CHILD_PICTURE, CtlImgProc, material ? &image : nullptr, nullptr);
    // Closes this function's own handle, and only after the frame has been created, because the
    // image struct passed to it carries that handle. HandleCloseSafe also has to cope with the
    // null material of the case without art.
    HandleCloseSafe(material);
    FrameRegisterMsg(f, STORE_MSG_LINK_PAGE_REFRESH);
}

// Turns the children's notifications into the page's own two: which way the player chose, and
// whether the sign-in fields are filled.
void StoreLinkPage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    switch (notify->controlId) {
    case STORE_LINK_CHILD_SIGN_IN:
        // Only the button that becomes checked acts. The other one's change of state must not
        // pass, or it would undo the choice just made.
        if (notify->notifyId != CTL_BTN_NOTIFY_CHECKED)
            return;
        FrameNotify(m_frameId, STORE_LINK_NOTIFY_CHOICE, Word(1), nullptr);
        FrameSetFocus(Child(STORE_LINK_CHILD_NAME));
        EnableFields(true);
        // The fields may still hold text from an earlier choice, so completeness is reported at
        // once and not only after the next keystroke.
        NotifyComplete();
        break;
    case STORE_LINK_CHILD_NEW:
        if (notify->notifyId != CTL_BTN_NOTIFY_CHECKED)
            return;
        FrameNotify(m_frameId, STORE_LINK_NOTIFY_CHOICE, Word(0), nullptr);
        EnableFields(false);
        // Takes the keyboard focus away from the fields that have just been disabled.
        FrameSetFocus(0);
        break;
    case STORE_LINK_CHILD_NAME:
    case STORE_LINK_CHILD_PASSWORD:
        if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
            NotifyComplete();
        break;
    default:
        break;
    }
}

// Brings the fields back in line with the checked button when the refresh message arrives. It does
// not repeat the choice notification, since the choice itself has not changed, and it does nothing
// while neither button is checked.
void StoreLinkPage::Refresh() {
    if (Checked(STORE_LINK_CHILD_NEW)) {
        EnableFields(false);
        FrameSetFocus(0);
    } else if (Checked(STORE_LINK_CHILD_SIGN_IN)) {
        EnableFields(true);
        NotifyComplete();
    }
}

// Name and password share one array: the name occupies units 0 to 35 and the password units 36 to
// 51. The password always starts at 36, however short the name is, so the record needs at least 52
// units.
void StoreLinkPage::Fill(StoreLoginRecord *record) const {
    StoreFieldGetText(m_frameId, STORE_LINK_CHILD_NAME, record->units, kLoginNameUnits);
    StoreFieldGetText(m_frameId, STORE_LINK_CHILD_PASSWORD, record->units + kLoginNameUnits, kLoginPasswordUnits);
}

// Handles the page's three own messages before the general handling. True means the message is
// finished and *answer holds the reply; false leaves it to the caller.
bool StoreLinkPage::ClassMsg(const FrameMsgHdr *hdr, void *, void *result, int *answer) {
    const u32 msgId = hdr->msgId;
    if (msgId != STORE_PAGE_MSG_FILL && msgId != STORE_PAGE_MSG_71 && msgId != STORE_MSG_LINK_PAGE_REFRESH)
        return false;
    // The instance is reached through hdr->param. While that is empty there is no page object to
    // act on, so the message is passed on instead of being dereferenced.
    if (!hdr->param || !*hdr->param)
        return false;
    StoreLinkPage *self = UiCtlInstancePtr<StoreLinkPage>(hdr);
    if (msgId == STORE_PAGE_MSG_FILL) {
        if (const FrameId password = self->Child(STORE_LINK_CHILD_PASSWORD))
            CtlEditSetText(password, u"");
    } else if (msgId == STORE_PAGE_MSG_71) {
        // The string literal is always true and only names the missing argument when the assertion
        // fires.
        ASSERT(result && "record");
        self->Fill(static_cast<StoreLoginRecord *>(result));
    } else {
        self->Refresh();
    }
    *answer = 0;
    return true;
}

// ---- login-data page -----------------------------------------------------------------------------

enum : u32 {
    TEXT_LOGIN_HEAD = 40396,
    TEXT_LOGIN_NAME = 34873,
    TEXT_LOGIN_PASSWORD = 40395,
    TEXT_LOGIN_QUESTION = 40394,
    TEXT_NEW_PASSWORD = 34878,
    TEXT_REPEAT = 36098,
    TEXT_QUESTION = 34869,
    TEXT_ANSWER = 34870,
    TEXT_AGREE = 40397,
    TEXT_STATUS_NAME = 36300,
    TEXT_STATUS_PASSWORD = 36301,
    TEXT_STATUS_QUESTION = 36302,
};

// Password and repetition share a row because they are judged as one group, and so do question and
// answer; each group has one status panel. The agreement has none, as it is not among the done
// flags.
const StoreFormRow kLoginRows[] = {
    {STORE_LOGIN_CHILD_LABEL_HEAD, {N, N, N, N}, N},
    {STORE_LOGIN_CHILD_LABEL_NAME, {STORE_LOGIN_CHILD_NAME, N, N, N}, STORE_LOGIN_CHILD_STATUS_NAME},
    {STORE_LOGIN_CHILD_LABEL_PASSWORD, {STORE_LOGIN_CHILD_PASSWORD, STORE_LOGIN_CHILD_REPEAT, N, N},
     STORE_LOGIN_CHILD_STATUS_PASSWORD},
    {STORE_LOGIN_CHILD_LABEL_QUESTION, {STORE_LOGIN_CHILD_QUESTION, STORE_LOGIN_CHILD_ANSWER, N, N},
     STORE_LOGIN_CHILD_STATUS_QUESTION},
    {N, {STORE_LOGIN_CHILD_AGREE, N, N, N}, N},
};

// Collects name, password and secret question. Every change rechecks only the group it belongs to,
// updates that bit in m_doneFlags and reports the whole set; Fill copies the fields out when the
// parent asks for the record.
class StoreLoginDataPage : public StoreRowForm {
public:
    StoreLoginDataPage() : StoreRowForm(kLoginRows, arrsize(kLoginRows), STORE_LOGIN_CHILD_SKIN) {}
    void OnCreate(void *data) override;
    void OnNotify(void *data) override;
    void Fill(StoreAccountRecord *record) const;

    // One STORE_LOGIN_DONE bit per group, kept between notifications so that a change in one group
    // leaves the results of the others standing. It starts with nothing done, matching the empty
    // fields.
    u32 m_doneFlags = 0;
};

void StoreLoginDataPage::OnCreate(void *) {
    const FrameId f = m_frameId;
    CreateSkin(f, STORE_LOGIN_CHILD_SKIN);
    StoreFieldLabelCreate(f, STORE_LOGIN_CHILD_LABEL_HEAD, kRightAligned, TEXT_LOGIN_HEAD);
    StoreFieldLabelCreate(f, STORE_LOGIN_CHILD_LABEL_NAME, 0, TEXT_LOGIN_NAME);
    StoreFieldLabelCreate(f, STORE_LOGIN_CHILD_LABEL_PASSWORD, 0, TEXT_LOGIN_PASSWORD);
    StoreFieldLabelCreate(f, STORE_LOGIN_CHILD_LABEL_QUESTION, 0, TEXT_LOGIN_QUESTION);
    const u32 password = kPlain | CTL_EDIT_STYLE_PASSWORD | CTL_EDIT_STYLE_NO_WHITESPACE;
    StoreFieldEditCreate(f, STORE_LOGIN_CHILD_NAME, kPlain | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, 12,
                         TEXT_ACCOUNT_NAME);
    // Both password fields take 13 characters, below the 15 that the 16-unit buffers in OnNotify
    // can hold, so the comparison there sees the full text.
    StoreFieldEditCreate(f, STORE_LOGIN_CHILD_PASSWORD, password, 13, TEXT_NEW_PASSWORD);
    StoreFieldEditCreate(f, STORE_LOGIN_CHILD_REPEAT, password, 13, TEXT_REPEAT);
    StoreFieldEditCreate(f, STORE_LOGIN_CHILD_QUESTION, kPlain | CTL_EDIT_STYLE_ENABLE_IME, 256, TEXT_QUESTION);
    // The answer unlocks the store account: shown as typed, kept as a secret.
    StoreFieldEditCreate(f, STORE_LOGIN_CHILD_ANSWER, kPlain | CTL_EDIT_STYLE_SECRET, 32, TEXT_ANSWER);
    FrameCreate(f, 0x8300, STORE_LOGIN_CHILD_AGREE, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_AGREE)),
                nullptr);
    CreateStatus(f, STORE_LOGIN_CHILD_STATUS_NAME, TEXT_STATUS_NAME);
    CreateStatus(f, STORE_LOGIN_CHILD_STATUS_PASSWORD, TEXT_STATUS_PASSWORD);
    CreateStatus(f, STORE_LOGIN_CHILD_STATUS_QUESTION, TEXT_STATUS_QUESTION);
}

void StoreLoginDataPage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    // Ticking the agreement box does not lead to a report: it has no case below and no done bit.
    // The parent finds its state in the record that Fill writes.
    if (notify->notifyId != CTL_EDIT_NOTIFY_CHANGED)
        return;
    const FrameId f = m_frameId;
    switch (notify->controlId) {
    case STORE_LOGIN_CHILD_NAME: {
        char16_t name[kLoginNameUnits];
        StoreFieldGetText(f, STORE_LOGIN_CHILD_NAME, name, arrsize(name));
        SetBit(&m_doneFlags, STORE_LOGIN_DONE_NAME, StoreAccountNameIsValid(name));
        break;
    }
    // Either field can make or break the match, so a change in one rereads both. Typing a valid
    // password first leaves the bit clear until the repetition equals it.
    case STORE_LOGIN_CHILD_PASSWORD:
    case STORE_LOGIN_CHILD_REPEAT: {
        char16_t password[kLoginPasswordUnits], repeat[kLoginPasswordUnits];
        StoreFieldGetText(f, STORE_LOGIN_CHILD_PASSWORD, password, arrsize(password));
        StoreFieldGetText(f, STORE_LOGIN_CHILD_REPEAT, repeat, arrsize(repeat));
        SetBit(&m_doneFlags, STORE_LOGIN_DONE_PASSWORD, StoreAccountPasswordIsValid(password, repeat));
        // Wipes the typed passwords from the stack. A plain memset just before the buffers go out
        // of scope could be dropped as a dead store; explicit_bzero is not.
        explicit_bzero(password, sizeof(password));
        explicit_bzero(repeat, sizeof(repeat));
        break;
    }
    case STORE_LOGIN_CHILD_QUESTION:
    case STORE_LOGIN_CHILD_ANSWER:
        // The question needs three characters, the answer only one: "Pet" with "x" completes the
        // group, "Pe" does not.
        SetBit(&m_doneFlags, STORE_LOGIN_DONE_QUESTION,
               StoreFieldLength(f, STORE_LOGIN_CHILD_QUESTION) >= 3 && !StoreFieldIsEmpty(f, STORE_LOGIN_CHILD_ANSWER));
        break;
    default:
        // A change in an unknown child touches no flag, so nothing is reported.
        return;
    }
    // While the page is disabled the flags are still kept up to date, but panels and parent are
    // left alone.
    if (FrameIsEnabled(f))
        Report(f, m_doneFlags, STORE_LOGIN_DONE_ALL, STORE_LOGIN_CHILD_STATUS_NAME);
}

// Writes only the login part of the shared account record; the personal page writes the other
// members, so the two may be asked in either order. The repetition is not stored, because it
// serves only the check in OnNotify.
void StoreLoginDataPage::Fill(StoreAccountRecord *record) const {
    const FrameId f = m_frameId;
    StoreFieldGetText(f, STORE_LOGIN_CHILD_NAME, record->accountName, arrsize(record->accountName));
    StoreFieldGetText(f, STORE_LOGIN_CHILD_PASSWORD, record->password, arrsize(record->password));
    StoreFieldGetText(f, STORE_LOGIN_CHILD_QUESTION, record->question, arrsize(record->question));
    StoreFieldGetText(f, STORE_LOGIN_CHILD_ANSWER, record->answer, arrsize(record->answer));
    const FrameId agree = FrameGetChild(f, STORE_LOGIN_CHILD_AGREE);
    // Groups as (agree && checked) ? 1 : 0, so a missing box counts as not agreed.
    record->agreed = agree && CtlBtnGetCheck(agree) ? 1 : 0;
}

// ---- personal-data page --------------------------------------------------------------------------

enum : u32 {
    TEXT_CHOICE_A = 420,
    TEXT_CHOICE_B = 421,
    TEXT_LABEL_COUNTRY = 36097,
    TEXT_LABEL_BIRTH = 34871,
    TEXT_LABEL_NAME = 40398,
    TEXT_LABEL_ADDRESS = 34873,
    TEXT_LABEL_CONTACT = 34875,
    TEXT_LABEL_STATE = 36096,
    TEXT_FIRST_NAME = 34867,
    TEXT_LAST_NAME = 34868,
    TEXT_LINE1 = 34872,
    TEXT_LINE2 = 1,
    TEXT_CITY = 36095,
    TEXT_POSTAL = 34887,
    TEXT_STATE_NAME = 40399,
    TEXT_PHONE = 34874,
    TEXT_EMAIL = 34876,
    TEXT_DAY = 4,
    TEXT_YEAR = 8,
    TEXT_STATUS_PERSONAL_NAME = 41043,
    TEXT_STATUS_BIRTH = 44248,
    TEXT_STATUS_ADDRESS = 41046,
    TEXT_STATUS_PHONE = 41045,
    TEXT_STATUS_EMAIL = 41044,
};
constexpr u32 kPhoneUnits = 20, kEmailUnits = 64;

// The state list and the free state name have rows of their own, and both can be hidden depending
// on the country. Phone and e-mail sit under one contact label but have separate status panels,
// because they are separate groups.
const StoreFormRow kPersonalRows[] = {
    {STORE_PERSONAL_CHILD_LABEL_NAME, {STORE_PERSONAL_CHILD_FIRST_NAME, STORE_PERSONAL_CHILD_LAST_NAME, N, N},
     STORE_PERSONAL_CHILD_STATUS_NAME},
    {N, {STORE_PERSONAL_CHILD_CHOICE_A, STORE_PERSONAL_CHILD_CHOICE_B, N, N}, N},
    {STORE_PERSONAL_CHILD_LABEL_BIRTH,
     {STORE_PERSONAL_CHILD_BIRTH_MONTH, STORE_PERSONAL_CHILD_BIRTH_DAY, STORE_PERSONAL_CHILD_BIRTH_YEAR, N},
     STORE_PERSONAL_CHILD_STATUS_BIRTH},
    {STORE_PERSONAL_CHILD_LABEL_ADDRESS, {STORE_PERSONAL_CHILD_LINE1, N, N, N}, STORE_PERSONAL_CHILD_STATUS_ADDRESS},
    {N, {STORE_PERSONAL_CHILD_LINE2, N, N, N}, N},
    {STORE_PERSONAL_CHILD_LABEL_COUNTRY, {STORE_PERSONAL_CHILD_COUNTRY, N, N, N}, N},
    {STORE_PERSONAL_CHILD_LABEL_STATE, {STORE_PERSONAL_CHILD_STATE, N, N, N}, N},
    {N, {STORE_PERSONAL_CHILD_STATE_NAME, N, N, N}, N},
    {N, {STORE_PERSONAL_CHILD_CITY, STORE_PERSONAL_CHILD_POSTAL, N, N}, N},
    {STORE_PERSONAL_CHILD_LABEL_CONTACT, {STORE_PERSONAL_CHILD_PHONE, N, N, N}, STORE_PERSONAL_CHILD_STATUS_PHONE},
    {N, {STORE_PERSONAL_CHILD_EMAIL, N, N, N}, STORE_PERSONAL_CHILD_STATUS_EMAIL},
};

// Collects the owner's data in five groups. The inherited m_choice holds the chosen country and
// state, and m_doneFlags holds one bit per group; OnNotify routes each change to the matching
// check and then reports all five.
class StorePersonalDataPage : public StoreAddressForm {
public:
    StorePersonalDataPage() : StoreAddressForm(kPersonalRows, arrsize(kPersonalRows), STORE_PERSONAL_CHILD_SKIN) {}
    void OnCreate(void *data) override;
    void OnNotify(void *data) override;

    // Returns a zero-based list position, not a month, day or year. A missing list looks the same
    // as one without a selection, so callers need to test only for CTL_DROPLIST_INDEX_NULL.
    u32 Selection(u32 code) const {
        const FrameId list = FrameGetChild(m_frameId, code);
        return list ? CtlDropListGetSelection(list) : CTL_DROPLIST_INDEX_NULL;
    }
    void CheckAge();
    void CheckAddress();
    void CheckPhone();
    void CheckEmail();
    void Fill(StoreAccountRecord *record) const;

    u32 m_doneFlags = 0;
};

void StorePersonalDataPage::OnCreate(void *) {
    const FrameId f = m_frameId;
    InitChoice(STORE_PERSONAL_CHILD_COUNTRY, STORE_PERSONAL_CHILD_STATE, STORE_PERSONAL_CHILD_LABEL_STATE,
               STORE_PERSONAL_CHILD_STATE_NAME);
    CreateSkin(f, STORE_PERSONAL_CHILD_SKIN);
    StoreFieldLabelCreate(f, STORE_PERSONAL_CHILD_LABEL_COUNTRY, kRightAligned, TEXT_LABEL_COUNTRY);
    StoreFieldLabelCreate(f, STORE_PERSONAL_CHILD_LABEL_BIRTH, kRightAligned, TEXT_LABEL_BIRTH);
    StoreFieldLabelCreate(f, STORE_PERSONAL_CHILD_LABEL_NAME, 0, TEXT_LABEL_NAME);
    StoreFieldLabelCreate(f, STORE_PERSONAL_CHILD_LABEL_ADDRESS, 0, TEXT_LABEL_ADDRESS);
    StoreFieldLabelCreate(f, STORE_PERSONAL_CHILD_LABEL_CONTACT, kRightAligned, TEXT_LABEL_CONTACT);
    // Label and list of the state start hidden, in step with each other.
    StoreFieldLabelCreate(f, STORE_PERSONAL_CHILD_LABEL_STATE, kRightAligned | FRAME_STYLE_HIDDEN, TEXT_LABEL_STATE);
    const u32 ime = kPlain | CTL_EDIT_STYLE_ENABLE_IME;
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_FIRST_NAME, ime, 28, TEXT_FIRST_NAME);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_LAST_NAME, ime, 28, TEXT_LAST_NAME);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_LINE1, ime, 32, TEXT_LINE1);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_LINE2, ime, 32, TEXT_LINE2);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_CITY, ime, 28, TEXT_CITY);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_POSTAL, kPlain, 12, TEXT_POSTAL);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_STATE_NAME, 0x301 | CTL_EDIT_STYLE_ENABLE_IME, 32, TEXT_STATE_NAME);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_PHONE, kPlain, 18, TEXT_PHONE);
    StoreFieldEditCreate(f, STORE_PERSONAL_CHILD_EMAIL, kPlain, 50, TEXT_EMAIL);
    FrameCreate(f, kRadio, STORE_PERSONAL_CHILD_CHOICE_A, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_CHOICE_A)), nullptr);
    FrameCreate(f, kRadio, STORE_PERSONAL_CHILD_CHOICE_B, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_CHOICE_B)), nullptr);
    if (const FrameId list = StoreFieldListCreate(f, STORE_PERSONAL_CHILD_COUNTRY, kListStyles)) {
        // The list is filled before a selection is made, since the selection is a position among
        // its items.
        StoreCountryListFill(list, true);
        CtlDropListSetSelection(list, 0);
    }
    if (const FrameId list = StoreFieldListCreate(f, STORE_PERSONAL_CHILD_STATE, kListStyles | FRAME_STYLE_HIDDEN)) {
        StoreStateListFill(list);
        CtlDropListSetSelection(list, 1);
    }
    // Months, days and years are added in rising order without gaps because CheckAge and Fill
    // compute the value from the position: item 0 is January, day 1 or STORE_PERSONAL_FIRST_YEAR.
    // No initial selection is made, so the player has to pick each one.
    if (const FrameId list = StoreFieldListCreate(f, STORE_PERSONAL_CHILD_BIRTH_MONTH, kListStyles))
        for (unsigned month = 1; month <= 12; ++month)
            CtlDropListAddItem(list, ConstTimeGetMonthText(month, TRUE), month);
    if (const FrameId list = StoreFieldListCreate(f, STORE_PERSONAL_CHILD_BIRTH_DAY, kListStyles))
        for (unsigned day = 1; day <= 31; ++day)
            CtlDropListAddItem(list, TextEncode(TEXT_DAY, TEXT_PARAM_NUM_1, day, 0), day);
    if (const FrameId list = StoreFieldListCreate(f, STORE_PERSONAL_CHILD_BIRTH_YEAR, kListStyles)) {
        // The last year offered is the latest in which someone could have reached the minimum age:
        // in 2024 that is 2011. A person born late in 2011 is still 12 then, so CheckAge must look
        // at the full date as well.
        const u32 last = StoreToday().year - STORE_PERSONAL_MIN_AGE;
        for (u32 year = STORE_PERSONAL_FIRST_YEAR; year <= last; ++year) {
            char16_t number[12];
            StrPrintf(number, arrsize(number), u"%u", year);
            CtlDropListAddItem(list, TextEncode(TEXT_YEAR, TEXT_PARAM_LITERAL_1, number, 0), year);
        }
    }
    CreateStatus(f, STORE_PERSONAL_CHILD_STATUS_NAME, TEXT_STATUS_PERSONAL_NAME);
    CreateStatus(f, STORE_PERSONAL_CHILD_STATUS_BIRTH, TEXT_STATUS_BIRTH);
    CreateStatus(f, STORE_PERSONAL_CHILD_STATUS_ADDRESS, TEXT_STATUS_ADDRESS);
    CreateStatus(f, STORE_PERSONAL_CHILD_STATUS_PHONE, TEXT_STATUS_PHONE);
    CreateStatus(f, STORE_PERSONAL_CHILD_STATUS_EMAIL, TEXT_STATUS_EMAIL);
}

// Needs all three lists. Positions are turned into a date first: year position 111, month 4 and
// day 10 mean 11 May 2011. On 10 May 2024 that gives age 12 and clears the bit; one day later it
// is 13 and sets it.
void StorePersonalDataPage::CheckAge() {
    const u32 month = Selection(STORE_PERSONAL_CHILD_BIRTH_MONTH), day = Selection(STORE_PERSONAL_CHILD_BIRTH_DAY),
              year = Selection(STORE_PERSONAL_CHILD_BIRTH_YEAR);
    // Tested before any arithmetic, as adding to the no-selection value would give a meaningless
    // date.
    if (month == CTL_DROPLIST_INDEX_NULL || day == CTL_DROPLIST_INDEX_NULL || year == CTL_DROPLIST_INDEX_NULL) {
        SetBit(&m_doneFlags, STORE_PERSONAL_DONE_AGE, false);
        return;
    }
    const StoreDate today = StoreToday();
    const u32 age = StoreAccountAge(today.year, today.month, today.day, STORE_PERSONAL_FIRST_YEAR + year, month + 1,
                                    day + 1);
    SetBit(&m_doneFlags, STORE_PERSONAL_DONE_AGE, age >= STORE_PERSONAL_MIN_AGE);
}

// The second address line is optional and not looked at. The state name is required only while its
// field is shown; otherwise a country without that field could never be completed.
void StorePersonalDataPage::CheckAddress() {
    const FrameId f = m_frameId;
    SetBit(&m_doneFlags, STORE_PERSONAL_DONE_ADDRESS,
           !StoreFieldIsEmpty(f, STORE_PERSONAL_CHILD_LINE1) && !StoreFieldIsEmpty(f, STORE_PERSONAL_CHILD_POSTAL) &&
               !StoreFieldIsEmpty(f, STORE_PERSONAL_CHILD_CITY) &&
               (!m_choice.StateNameShown() || !StoreFieldIsEmpty(f, STORE_PERSONAL_CHILD_STATE_NAME)) &&
               m_choice.HasCountry());
}

void StorePersonalDataPage::CheckPhone() {
    char16_t phone[kPhoneUnits];
    StoreFieldGetText(m_frameId, STORE_PERSONAL_CHILD_PHONE, phone, arrsize(phone));
    // The field is rewritten only when something was removed, so ordinary typing leaves it alone.
    // Cleaned text has nothing left to remove, so a change notification caused by the rewrite
    // cannot lead to another one.
    if (StoreAccountCleanPhone(phone))
        CtlEditSetText(FrameGetChild(m_frameId, STORE_PERSONAL_CHILD_PHONE), phone);
    SetBit(&m_doneFlags, STORE_PERSONAL_DONE_PHONE, StoreAccountPhoneIsValid(phone));
}

void StorePersonalDataPage::CheckEmail() {
    char16_t email[kEmailUnits], copy[kEmailUnits];
    StoreFieldGetText(m_frameId, STORE_PERSONAL_CHILD_EMAIL, email, arrsize(email));
    // Zero means the address was accepted. The cleaned copy is needed only for the call and then
    // dropped; the field, and later the record, keep what the player typed.
    SetBit(&m_doneFlags, STORE_PERSONAL_DONE_EMAIL, NameCleanEmail(copy, email, kEmailUnits, 0) == 0);
}

void StorePersonalDataPage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    // Edits and drop lists pass through this one filter, so the list cases below rely on a list
    // change arriving under the same notification id.
    if (notify->notifyId != CTL_EDIT_NOTIFY_CHANGED)
        return;
    // The data is a list position only for the drop lists; the edit cases do not use it.
    const u32 index = u32(uintptr_t(notify->notifyData));
    switch (notify->controlId) {
    case STORE_PERSONAL_CHILD_COUNTRY:
        // The choice is updated before the check, because CheckAddress asks m_choice whether there
        // is a country and whether the state name is shown.
        m_choice.ChooseCountry(index);
        CheckAddress();
        break;
    case STORE_PERSONAL_CHILD_STATE:
        m_choice.ChooseState(index);
        CheckAddress();
        break;
    case STORE_PERSONAL_CHILD_BIRTH_MONTH:
    case STORE_PERSONAL_CHILD_BIRTH_DAY:
    case STORE_PERSONAL_CHILD_BIRTH_YEAR:
        CheckAge();
        CheckAddress();
        break;
    case STORE_PERSONAL_CHILD_FIRST_NAME:
    case STORE_PERSONAL_CHILD_LAST_NAME:
        SetBit(&m_doneFlags, STORE_PERSONAL_DONE_NAME,
               !StoreFieldIsEmpty(m_frameId, STORE_PERSONAL_CHILD_FIRST_NAME) &&
                   !StoreFieldIsEmpty(m_frameId, STORE_PERSONAL_CHILD_LAST_NAME));
        break;
    case STORE_PERSONAL_CHILD_PHONE: CheckPhone(); break;
    case STORE_PERSONAL_CHILD_LINE1:
    case STORE_PERSONAL_CHILD_LINE2:
    case STORE_PERSONAL_CHILD_CITY:
    case STORE_PERSONAL_CHILD_POSTAL:
    case STORE_PERSONAL_CHILD_STATE_NAME: CheckAddress(); break;
    case STORE_PERSONAL_CHILD_EMAIL: CheckEmail(); break;
    default: return;
    }
    Report(m_frameId, m_doneFlags, STORE_PERSONAL_DONE_ALL, STORE_PERSONAL_CHILD_STATUS_NAME);
}

// Writes the personal part of the account record, using the same conversion from positions to
// values as CheckAge.
void StorePersonalDataPage::Fill(StoreAccountRecord *record) const {
    const FrameId f = m_frameId;
    const u32 year = Selection(STORE_PERSONAL_CHILD_BIRTH_YEAR), month = Selection(STORE_PERSONAL_CHILD_BIRTH_MONTH),
              day = Selection(STORE_PERSONAL_CHILD_BIRTH_DAY);
    // Zero stands for "not chosen". It cannot be mistaken for a real value, since years start at
    // 1900 and months and days at 1.
    record->birthYear = year != CTL_DROPLIST_INDEX_NULL ? STORE_PERSONAL_FIRST_YEAR + year : 0;
    record->birthMonth = month != CTL_DROPLIST_INDEX_NULL ? month + 1 : 0;
    record->birthDay = day != CTL_DROPLIST_INDEX_NULL ? day + 1 : 0;
    const FrameId choice = FrameGetChild(f, STORE_PERSONAL_CHILD_CHOICE_A);
    // Only the first button is read: 0 means either that the second is checked or that neither is.
    record->firstChoice = choice && CtlBtnGetCheck(choice) ? 1 : 0;
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_FIRST_NAME, record->firstName, arrsize(record->firstName));
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_LAST_NAME, record->lastName, arrsize(record->lastName));
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_LINE1, record->address1, arrsize(record->address1));
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_LINE2, record->address2, arrsize(record->address2));
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_CITY, record->city, arrsize(record->city));
    // The limit of 3 has room for a two-character code and its terminator. Without a country the
    // code is an empty string.
    StrCopy(record->country, m_choice.HasCountry() ? m_choice.country : u"", 3);
    StrCopy(record->state, m_choice.StateCode(), 3);
    if (m_choice.StateNameShown())
        StoreFieldGetText(f, STORE_PERSONAL_CHILD_STATE_NAME, record->stateName, arrsize(record->stateName));
    else
        record->stateName[0] = 0;
    // No field of this page supplies a province, so it is emptied to keep old record contents from
    // being sent.
    record->province[0] = 0;
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_POSTAL, record->postalCode, arrsize(record->postalCode));
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_PHONE, record->phone, arrsize(record->phone));
    StoreFieldGetText(f, STORE_PERSONAL_CHILD_EMAIL, record->email, arrsize(record->email));
}

// Shared procedure of the two data pages; T needs a const Fill that takes a StoreAccountRecord.
// The base query is answered first, as it needs no page object. A fill request needs one, and
// without it goes on to the general handling with all other messages.
template <class T>
int DataPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return DataPageBase(msgData);
    if (hdr->msgId == STORE_PAGE_MSG_FILL && hdr->param && *hdr->param) {
        ASSERT(result && "record");
        UiCtlInstancePtr<T>(hdr)->Fill(static_cast<StoreAccountRecord *>(result));
        return 0;
    }
    return UiCtlInstance<T>::Proc(hdr, msgData, result);
}

}  // namespace

// ---- rules ---------------------------------------------------------------------------------------

bool StoreAccountNameIsValid(const char16_t *name) {
    return StrLen(name) >= 5 && IsAsciiLetter(name[0]);
}

bool StoreAccountPasswordIsValid(const char16_t *password, const char16_t *repeat) {
    // Compared exactly: a repetition that differs in letter case is another password.
    if (StrCmp(password, repeat, kLoginPasswordUnits) != 0)
        return false;
    // The repetition is known to be equal by now, so only one of the two is examined.
    const unsigned n = StrLen(password);
    if (n < 8 || !IsAsciiLetter(password[0]))
        return false;
    // Starts at 1 because the first character is already known to be a letter. "abcdefg1" is
    // accepted at its last character; "abcdefgh" runs through the loop and is refused.
    for (unsigned i = 1; i < n; ++i)
        if (!IsAsciiLetter(password[i]))
            return true;
    return false;
}

// The birthday itself counts as reached. Someone born on 29 February 2012 is still 12 on 28
// February 2025, since 28 is below 29, and 13 on 1 March, when the month alone decides.
u32 StoreAccountAge(u32 year, u32 month, u32 day, u32 birthYear, u32 birthMonth, u32 birthDay) {
    // Without this the unsigned subtraction below would wrap to a huge age for a birth year in the
    // future.
    if (year < birthYear)
        return 0;
    const bool hadBirthday = birthMonth < month || (birthMonth == month && day >= birthDay);
    const u32 age = year - birthYear;
    // The inner test guards the same wrap for a birth later in the current year: the age stays 0.
    return hadBirthday ? age : (age ? age - 1 : 0);
}

// Filters in place: out never gets ahead of in, so no character is overwritten before it is read,
// and the text can only get shorter. "555.12a3" becomes "555123" and returns true; "+1 (555)"
// stays as it is and returns false.
bool StoreAccountCleanPhone(char16_t *text) {
    static constexpr char16_t kKept[] = u" ()+-/\\Xx";
    char16_t *out = text;
    bool removed = false;
    for (const char16_t *in = text; *in; ++in) {
        if ((*in >= u'0' && *in <= u'9') || StrChr(kKept, *in))
            *out++ = *in;
        else
            removed = true;
    }
    *out = 0;
    return removed;
}

// Counts digits only and ignores separators, so "+1 (555) 123-45" just passes with 1 + 3 + 3 + 2 =
// 9. Each comparison pair adds 0 or 1; an empty text gives 0 and fails.
bool StoreAccountPhoneIsValid(const char16_t *text) {
    unsigned digits = 0;
    for (; *text; ++text)
        digits += *text >= u'0' && *text <= u'9';
    return digits >= 9;
}

// Needs no wrapper like DataPageProc: the link page takes its own messages in ClassMsg.
int StoreLinkExistingProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<StoreLinkPage>::Proc(hdr, msgData, result);
}

int StoreAccountLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return DataPageProc<StoreLoginDataPage>(hdr, msgData, result);
}

int StoreAccountNewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return DataPageProc<StorePersonalDataPage>(hdr, msgData, result);
}
