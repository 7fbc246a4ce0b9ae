// The skill capture dialog of GmSkDialogs.h.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmSkDialogs.h"
#include "Client/Ui/Game/GmSkDialogsInt.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"

using namespace GmSkDialogs;

namespace {

enum : u32 {
    // Text ids for the dialog; the numbers in braces-style notes beside them name the coded
    // strings each caption takes as parameters.
    kTextCapture = 863,
    kTextCancel = 864,
    kTextPrompt = 861,
    kTextCaptionTwo = 868,   // {primary, secondary}
    kTextCaptionOne = 869,   // {primary}
    kTextNoString = 3,
};
constexpr u32 kButtonStyles = 0x220000;
constexpr u32 kBossStyles = 0x80000;
constexpr u32 kPromptTextStyle = 8;
constexpr float kMinButtonWidth = 120;
constexpr float kBossIndent = 20;
// This fixed size is the dialog's answer to FRAME_MSG_MEASURE; OnSize then divides whatever client
// size the dialog really gets.
constexpr float kDialogWidth = 360;
constexpr float kDialogHeight = 480;
// An entry with this bit (every owned one has it) cannot be captured.
constexpr u32 kRefusing = 0x1;

// A dialog object marks a dialog that opened; one that gave up at its creation has none.
struct Capture {
    FrameId frameId;
};

// Looked up by child id on each call, not cached. The result can be null when the list was not
// created, which is why OnSkillGained tests it.
FrameId List(FrameId dialog) {
    return FrameGetChild(dialog, GM_SK_CAPTURE_CHILD_LIST);
}

// Must run after every change to the selection or to an entry's flags: once the list is filled, on
// the list's selection notice, and after OnSkillGained replaces an entry.
void UpdateCaptureButton(FrameId dialog) {
    UpdateButton(FrameGetChild(dialog, GM_SK_CAPTURE_CHILD_CAPTURE), List(dialog), kRefusing);
}

const char16_t *Caption() {
    const AgentId own = CharCliAgentGetControlled();
    const u32 primary = CharCliAgentGetProfPrimary(own), secondary = CharCliAgentGetProfSecondary(own);
    const char16_t *first = ProfessionName(primary);
    // Secondary 0 means none, and an id of CHAR_PROFESSIONS or above has no name to look up; both
    // fall back to the caption with the primary alone.
    if (!secondary || secondary >= CHAR_PROFESSIONS)
        return TextEncode(kTextCaptionOne, TEXT_PARAM_CODED_1, first, 0);
    return TextEncode(kTextCaptionTwo, TEXT_PARAM_CODED_1, first, TEXT_PARAM_CODED_2, ProfessionName(secondary), 0);
}

// The offered skills, owned ones marked; the status says whether any is new.
void FillSkills(FrameId dialog, const CharSkillCapture *offer) {
    const FrameId list = List(dialog);
    unsigned offered = 0, newCount = 0;
    // A null array ends the loop at once even with a count above 0, so the status then reads as
    // nothing offered.
    for (u32 i = 0; i < offer->count0 && offer->values0; ++i) {
        const u32 skill = offer->values0[i];
        // A skipped id raises neither counter. An offer holding only such ids therefore ends with
        // the "none" status, not with "all owned".
        if (!skill || skill >= SKILLS) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmSkCapture: offered skill %u is not in the table; left out",
                            skill);
            continue;
        }
        ++offered;
        // Counts skills with no owned copy. With three valid skills of which one is owned, offered
        // is 3 and newCount 2, so the status is "new"; with all three owned newCount is 0 and it
        // is "all owned".
        newCount += CharCliSkillGetCopies(skill) ? 0 : 1;
        ListAdd(list, skill);
    }
    const u32 status = newCount ? GM_SK_CAPTURE_TEXT_NEW : offered ? GM_SK_CAPTURE_TEXT_ALL_OWNED : GM_SK_CAPTURE_TEXT_NONE;
    if (const FrameId text = FrameGetChild(dialog, GM_SK_CAPTURE_CHILD_STATUS))
        CtlTextMlSetCodedText(text, TextEncodeId(status));
}

// Builds the dialog from the offer. The children come first because FillSkills and
// UpdateCaptureButton find them by child id, and the message registrations come last, so a dialog
// that gives up early never registers for them.
void OnCreate(const FrameMsgHdr *hdr, const CharSkillCapture *offer) {
    ASSERT(!*hdr->param && "!obj");
    // The server's offer: without a boss to capture from there is nothing to show.
    if (!offer || !offer->count1 || !offer->values1) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GmSkCapture: a capture offer without bosses (%u skills); the dialog does not open",
                        offer ? offer->count0 : 0);
        return;
    }
    // Set only past the offer check: the dialog procedure reads a null param as a dialog that
    // never opened, and then ignores notifications and sends no request on closing.
    const FrameId dialog = hdr->frameId;
    *hdr->param = new Capture{dialog};
    FrameCreate(dialog, kButtonStyles, GM_SK_CAPTURE_CHILD_CAPTURE, UiCtlBtnProc, Coded(kTextCapture), nullptr);
    FrameCreate(dialog, kButtonStyles, GM_SK_CAPTURE_CHILD_CANCEL, UiCtlBtnProc, Coded(kTextCancel), nullptr);
    if (const FrameId bosses = FrameCreate(dialog, 0, GM_SK_CAPTURE_CHILD_BOSSES, CtlFrameListProc, nullptr, nullptr))
        for (u32 i = 0; i < offer->count1; ++i) {
            const char16_t *name = CharCliAgentGetName(offer->values1[i]);
            // A boss whose name is missing or not valid coded text still gets its row, with a
            // substitute text. The row index serves as item id, so two bosses with equal names
            // stay separate items.
            if (!name || !TextValidateCoded(name))
                name = TextEncodeId(kTextNoString);
            CtlFrameListAddItem(bosses, kBossStyles, i, CtlTextMlProc, const_cast<char16_t *>(name));
        }
    if (const FrameId list = FrameCreate(dialog, 0, GM_SK_CAPTURE_CHILD_LIST, GmCtlSkListProc, nullptr, nullptr)) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_FILTER, Value(0), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, Value(CharCliAgentGetControlled()), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, Value(GM_CTL_SKILL_LIST_PREF_CAPTURE), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_CAPTION, const_cast<char16_t *>(Caption()), nullptr);
    }
    if (const FrameId prompt = FrameCreate(dialog, 0, GM_SK_CAPTURE_CHILD_PROMPT, CtlTextMlProc, Coded(kTextPrompt), nullptr))
        FrameSetTextStyle(prompt, kPromptTextStyle);
    FrameCreate(dialog, 0, GM_SK_CAPTURE_CHILD_STATUS, CtlTextMlProc, nullptr, nullptr);
    FillSkills(dialog, offer);
    UpdateCaptureButton(dialog);
    FrameRegisterMsg(dialog, UI_MSG_SKILL_INVENTORY_REMOVED);
    FrameRegisterMsg(dialog, UI_MSG_SKILL_CAPTURE_DONE);
}

// Checks the entry itself instead of relying on the button's state: with skill id 0 or the
// refusing bit set, nothing is sent and the dialog stays open. Otherwise the request goes out
// before the dialog is destroyed.
void TakeSelection(FrameId dialog) {
    const GmCtlSkListEntry selection = ListSelection(List(dialog));
    if (!selection.skillId || (selection.flags & kRefusing))
        return;
    CharCliRequest90(selection.skillId);
    FrameDestroy(dialog);
}

void OnNotify(FrameId dialog, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case GM_SK_CAPTURE_CHILD_CAPTURE:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            TakeSelection(dialog);
        break;
    case GM_SK_CAPTURE_CHILD_CANCEL:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK) {
            // The same request is sent on FRAME_MSG_QUERY_CLOSE, so cancelling and closing the
            // window tell the character client the same thing; taking a skill sends
            // CharCliRequest90 instead.
            CharCliRequest89();
            FrameDestroy(dialog);
        }
        break;
    case GM_SK_CAPTURE_CHILD_LIST:
        if (notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
            UpdateCaptureButton(dialog);
        break;
    default:
        break;
    }
}

// A skill the character gained while the offer stands is shown as owned.
void OnSkillGained(FrameId dialog, const u32 *msg) {
    const FrameId list = List(dialog);
    if (!msg || !list || !msg[0] || msg[0] >= SKILLS)
        return;
    // Starts at 0 so that a list that writes no answer counts as having no copy. The entry is then
    // left alone, and a skill gained from elsewhere is not added to the offer.
    u32 copies = 0;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT, Value(msg[0]), &copies);
    if (!copies)
        return;
    // Removal goes by skill id, so it has to precede the add; the other way round the new entry
    // could be the one removed.
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, Value(msg[0]), nullptr);
    GmCtlSkListEntry entry = {msg[0], GM_CTL_SKILL_LIST_ENTRY_OWNED};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, &entry, nullptr);
    // The gained skill may be the selected one, which the capture button must now refuse.
    UpdateCaptureButton(dialog);
}

// The buttons along the bottom; above them the status, the prompt and the bosses (indented), the
// skill list in the rest.
void OnSize(FrameId dialog, const FrameMsgSize *size) {
    // A size with either side 0 leaves no room to divide, so the children keep their places.
    if (size->clientSize.x == 0 || size->clientSize.y == 0)
        return;
    // What PlaceButtons returns is the space left over; each step below takes its share from the
    // top of it, so the order of the steps is the order on screen.
    Rect2f margins = PlaceButtons(dialog, {GM_SK_CAPTURE_CHILD_CANCEL, GM_SK_CAPTURE_CHILD_CAPTURE}, kMinButtonWidth,
                                  size->clientSize);
    const float lineHeight = FrameGetTextHeight(dialog);
    constexpr u32 kTopLine = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V;
    if (const FrameId status = FrameGetChild(dialog, GM_SK_CAPTURE_CHILD_STATUS)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(status, kTopLine, &margins, &params);
    }
    FrameMarginsReserve(lineHeight, FRAME_MARGINS_TOP, &margins);
    if (const FrameId prompt = FrameGetChild(dialog, GM_SK_CAPTURE_CHILD_PROMPT)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(prompt, kTopLine, &margins, &params);
    }
    if (const FrameId bosses = FrameGetChild(dialog, GM_SK_CAPTURE_CHILD_BOSSES)) {
        // The indent is taken from a copy, so it narrows the bosses by 20 but not the skill list
        // below them.
        Rect2f indented = margins;
        FrameMarginsReserve(kBossIndent, FRAME_MARGINS_LEFT, &indented);
        FrameMarginsParams params = {};
        FrameMarginsPlace(bosses, kTopLine, &indented, &params);
        // Placing the bosses consumed height only in the copy. Their height is taken from the real
        // margins here; without this the skill list would be laid over them.
        FrameMarginsReserve(params.resultHeight, FRAME_MARGINS_TOP, &margins);
    }
    FrameMarginsReserve(lineHeight, FRAME_MARGINS_TOP, &margins);
    PlaceRest(List(dialog), &margins);
}

}  // namespace

// Lifecycle sees each message first and can end its handling. Notifications and the two registered
// messages are answered here with 1, while creation, close queries and sizing also go on to
// FrameDefProc.
int GmSkCaptureProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    if (Lifecycle<Capture>(hdr))
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // For this message msgData points to a pointer to the offer, hence the extra dereference;
        // the offer may be null, which OnCreate handles.
        OnCreate(hdr, static_cast<const CharSkillCapture *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_QUERY_CLOSE:
        // A dialog that gave up in OnCreate has no object and sends nothing when it closes.
        if (*hdr->param)
            CharCliRequest89();
        break;
    case FRAME_MSG_NOTIFY:
        if (*hdr->param)
            OnNotify(dialog, static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case UI_MSG_SKILL_INVENTORY_REMOVED:
        OnSkillGained(dialog, static_cast<const u32 *>(msgData));
        return 1;
    case UI_MSG_SKILL_CAPTURE_DONE:
        FrameDestroy(dialog);
        return 1;
    case FRAME_MSG_SIZE:
        OnSize(dialog, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        return AnswerSize(msgData, kDialogWidth, kDialogHeight);
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
