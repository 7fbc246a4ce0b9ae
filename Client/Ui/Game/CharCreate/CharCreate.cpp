// The root of character creation: the page table, the wizard's buttons, the state bar, the name
// page and the camera help, the create request with its replies and the play request after it.
#include "Client/Ui/Game/CharCreate/CharCreate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharSkills.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlBtnPage.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/CharCreate/CrAppearance.h"
#include "Client/Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Client/Ui/Game/CharCreate/CrBodyScale.h"
#include "Client/Ui/Game/CharCreate/CrChapter.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrItemColor.h"
#include "Client/Ui/Game/CharCreate/CrProfession.h"
#include "Client/Ui/Game/CharCreate/CrSex.h"
#include "Client/Ui/Game/CharCreate/CrState.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiIcon.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_CREATE = 447,
    TEXT_NAME_LABEL = 359,
    TEXT_CAMERA_HELP = 438,
    ART_CAMERA_HELP = 192412,  // 64 x 128: the camera's mouse and keys
    CAMERA_HELP_WIDTH = 64,
    CAMERA_HELP_HEIGHT = 128,
    // Name page: the label's margins code, the gap, then the entry's.
    NAME_PLACE_LABEL = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V,
    NAME_GAP = 4,
    NAME_PLACE_ENTRY = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V,
    SOUND_CLICK = 175330,
    SOUND_TYPING = 175330,  // the click until the content names a typing sound of its own
    // The same message id serves both hops: the root sends it to the name page, and the page hands
    // it on to its entry.
    NAME_MSG_GET_NAME = 70,
    NAME_MSG_IS_VALID = 72,
    NAME_NOTIFY_CHANGED = 6,
    // Once set, the cancelled flag stays for the life of the root. The entering flag lasts from
    // just before the play request until a readable result arrives.
    ROOT_FLAG_CANCELLED = 0x1,
    ROOT_FLAG_ENTERING = 0x2,
    // The count includes the terminator, so a name has at most 19 units.
    NAME_CHARS = 20,
    SLOT_ORDER_MAX = 256,
};
constexpr u32 kNextStyles = 0x4000 | 0x20000;
constexpr u32 kBackStyles = 0x2000 | 0x20000;
constexpr u32 kTitleStyles = 0x24000;
constexpr u32 kLabelStyles = 0x300;
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr u32 kLabelTextStyle = 7;

// The asker owns the buffer and passes the struct as the message data; the name is written
// straight into it through both hops.
struct NameGet {
    u32 length;  // units of buffer, the terminator included
    char16_t *buffer;
};

void PlayClick() {
    UiPlaySoundFile(SOUND_CLICK, FALSE);
}

void PlayTyping() {
    UiPlaySoundFile(SOUND_TYPING, FALSE);
}

void *CreateParamOf(void *msgData) {
    // The create message's data starts with the pointer given to FrameCreate, so this reads one
    // pointer from the front. msgData must not be null; the pointer it returns may be.
    return *static_cast<void **>(msgData);
}

// ---- buttons ----------------------------------------------------------------------------------------

int ButtonBase(void *msgData, u32 styles, const char16_t *label) {
    // The styles are added to those already set, while the base procedure and its create parameter
    // are replaced. The label is handed over as a bare pointer, so the caller has to keep the text
    // alive.
    auto *base = static_cast<FrameMsgGetBase *>(msgData);
    *base->styles |= styles | CTL_BTN_STYLE_NO_INDICATOR;
    *base->baseProc = UiCtlBtnProc;
    *base->baseCreateParam = const_cast<char16_t *>(label);
    return 0;
}

int CrNextBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The styles are added first and the same message then goes on to UiBtnNextProc, which still
    // gets to give its own base. Returning here would cut it out.
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kNextStyles;
    return UiBtnNextProc(hdr, msgData, result);
}

int CrBackBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kBackStyles;
    return UiBtnPrevProc(hdr, msgData, result);
}

int CrCreateBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        // The text is static because its pointer leaves this function as the button's create
        // parameter; a local string would be gone by the time the button reads it.
        static const std::u16string s_label = TextEncodeId(TEXT_CREATE);
        return ButtonBase(msgData, kNextStyles, s_label.c_str());
    }
    return FrameDefProc(hdr, msgData, result);
}

int CrTitleProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= kTitleStyles;
    return UiCtlBtnTitleProc(hdr, msgData, result);
}

// ---- name page ------------------------------------------------------------------------------------------

int CrNameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiArtPanelProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // MakePage passes the address of the root's context. The page stores it in its frame
        // parameter without owning it, so it must not delete it.
        auto *context = static_cast<CrContext *>(CreateParamOf(msgData));
        ASSERT(context && "msg.createParam");
        *hdr->param = context;
        FrameAddClass(frame, CtlDefProc, 0);
        static const std::u16string s_label = TextEncodeId(TEXT_NAME_LABEL);
        const FrameId label = FrameCreate(frame, kLabelStyles, 0, CtlTextProc, const_cast<char16_t *>(s_label.c_str()), nullptr);
        FrameSetTextStyle(label, kLabelTextStyle);
        CtlTextSetColor(label, &kLabelColor);
        // The entry control comes from the screen table. If the table has none, the page lives
        // without child 1, which is why the code below checks for that child each time.
        if (const FrameProc entry = UiScreenTableGet()->uiNameCreatorProc)
            if (const FrameId name = FrameCreate(frame, kLabelStyles, 1, entry, nullptr, nullptr))
                FrameSetFocus(name);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Only a change in child 1 is handled here; other notifications break out and reach
        // FrameDefProc.
        if (notify->controlId != 1 || notify->notifyId != NAME_NOTIFY_CHANGED)
            break;
        PlayTyping();
        // The answer is preset to 0, so an entry that does not reply to the question counts as
        // holding an invalid name.
        int valid = 0;
        FrameSendMsg(notify->frameId, NAME_MSG_IS_VALID, &valid, nullptr);
        static_cast<CrContext *>(*hdr->param)->SetNameValid(valid != 0);
        return 1;
    }
    case NAME_MSG_GET_NAME:
        // The request goes on to the entry with the caller's buffer. Without an entry the buffer
        // is left as it was, so callers should set it up beforehand.
        if (const FrameId entry = FrameGetChild(frame, 1))
            return FrameSendMsg(entry, NAME_MSG_GET_NAME, msgData, result);
        return 0;
    case FRAME_MSG_SIZE: {
        // The label along the top, a gap, then the entry across the page below it.
        const Coord2f client = static_cast<const FrameMsgSize *>(msgData)->clientSize;
        // The margins hold the space still free: the label is placed at its top, the gap is
        // reserved below it, and the entry gets what remains. Changing the order of these steps
        // changes the layout.
        Rect2f margins = {0, 0, client.x, client.y};
        FrameMarginsParams params = {};
        if (const FrameId label = FrameGetChild(frame, 0))
            FrameMarginsPlace(label, NAME_PLACE_LABEL, &margins, &params);
        FrameMarginsReserve(float(NAME_GAP), FRAME_MARGINS_TOP, &margins);
        params = {};
        if (const FrameId entry = FrameGetChild(frame, 1))
            FrameMarginsPlace(entry, NAME_PLACE_ENTRY, &margins, &params);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        // Both sizes start at zero, so a missing child adds nothing. The page is as wide as its
        // wider child and as tall as both plus the gap: a label of 80 x 14 over an entry of 200 x
        // 20 gives 200 x 38.
        Coord2f label = {0, 0}, entry = {0, 0};
        if (const FrameId child = FrameGetChild(frame, 0))
            FrameMeasure(&label, child, &measure->available);
        if (const FrameId child = FrameGetChild(frame, 1))
            FrameMeasure(&entry, child, &measure->available);
        *measure->size = {std::max(label.x, entry.x), label.y + entry.y + float(NAME_GAP)};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- camera help ---------------------------------------------------------------------------------------

void ShowCameraHelpPicture(FrameId image) {
    if (!image)
        return;
    HGrMaterial material = UiArtCreateMaterial(ART_CAMERA_HELP);
    // A missing picture is logged and the help page stays usable with its text alone.
    if (!material) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: the camera help picture %u has no material", u32(ART_CAMERA_HELP));
        return;
    }
    CtlImgImage picture = {material, {1, 1}, {0, 0}, {float(CAMERA_HELP_WIDTH), float(CAMERA_HELP_HEIGHT)}};
    FrameSendMsg(image, CTL_IMG_MSG_SET_IMAGE, &picture, nullptr);
    // The material handle was created in this function, so it is closed here, after the image
    // control has been sent it.
    HandleClose(material);
}

int CrCameraHelpProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiArtPanelProc;
        return 0;
    case FRAME_MSG_CREATE: {
        static const std::u16string s_text = TextEncodeId(TEXT_CAMERA_HELP);
        // Both children are created under their names before the form is applied at the end, so
        // the form finds them in place.
        FrameCreate(hdr->frameId, 0, 0, CtlTextProc, const_cast<char16_t *>(s_text.c_str()), u"TxtHelp");
        FrameCreate(hdr->frameId, 0, 1, CtlImgProc, nullptr, u"ImgHelp");
        ShowCameraHelpPicture(FrameGetChild(hdr->frameId, 1));
        FrameApplyForm(hdr->frameId, u"CharCreate-CameraHelp");
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the page table --------------------------------------------------------------------------------------

constexpr u32 State(u32 state) { return 1u << state; }
// One bit per state: with the six states listed in kStates this is (1 << 6) - 1 = 0x3F, and taking
// out State(5) leaves 0x1F.
constexpr u32 kAllStates = (1u << CREATE_STATES) - 1;

// One child of the root: states is the mask of the wizard states that show it, a layer of 0 leaves
// the frame's layer alone, and dialog gives the child the dialog class and the focus whenever its
// state is entered.
struct PageRow {
    const char16_t *name;
    FrameProc proc;
    u32 states;
    int layer;
    bool dialog;
};

// A row's index is also the child's id, so the rows must stay in the order of the
// CHAR_CREATE_CHILD constants, with the buttons from CHAR_CREATE_CHILD_CANCEL on. Cancel and Prev
// split the states between them without overlap, as do Create and Next. In state 5 the visible
// rows are CameraHelp, Doll, Name, State, StateCreate, StatePrev and StateTitle.
const PageRow kPages[CHAR_CREATE_CHILD_ROWS] = {
    {u"Appearance", CrAppearanceProc, State(3), 0, false},
    {u"BodyScale", CrBodyScaleProc, State(4), 0, false},
    {u"CameraHelp", CrCameraHelpProc, State(5), 0, false},
    {u"Chapter", CrChapterProc, State(0), 0, false},
    {u"Doll", CrAppearanceDollProc, State(3) | State(4) | State(5), 0, false},
    {u"ItemColor", CrItemColorProc, State(4), 0, false},
    {u"Name", CrNameProc, State(5), 0, true},
    {u"Profession", CrProfessionProc, State(1), 0, false},
    {u"Sex", CrSexProc, State(2), 0, true},
    {u"State", CrStateProc, kAllStates, 0, false},
    {u"StateCancel", CrBackBtnProc, State(0), 2, false},
    {u"StateCreate", CrCreateBtnProc, State(5), 2, false},
    {u"StateNext", CrNextBtnProc, kAllStates & ~State(5), 2, false},
    {u"StatePrev", CrBackBtnProc, kAllStates & ~State(0), 2, false},
    {u"StateTitle", CrTitleProc, kAllStates, 1, false},
};

// The index is the wizard state; title is a text id that UpdatePages encodes for the title row.
struct StateRow {
    const char16_t *form;
    u32 title;
};
const StateRow kStates[CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},              {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},             {u"CharCreate-StateName", 365},
};

// ---- the root ----------------------------------------------------------------------------------------------

class CharCreateRoot {
public:
    CrContext m_context;
    FrameId m_frame = 0;
    u8 m_flags = 0;
    // Set just before a create request goes out and cleared by its reply; replies that arrive
    // while it is false are ignored.
    bool m_waitingCreate = false;
    // The key, value and summary come with the create reply and wait here until the play result,
    // when OnPlayResult packs them for the owner.
    u32 m_key[4] = {};
    u32 m_value = 0;
    // The number of valid bytes in m_summary. OnCreateDone checks it against
    // NET_CHARACTER_SUMMARY_MAX before storing it.
    u32 m_summaryBytes = 0;
    // Holds the typed name from the press of the create button on, and the name from the reply
    // once creation succeeded.
    char16_t m_name[NAME_CHARS] = {};
    u8 m_summary[NET_CHARACTER_SUMMARY_MAX] = {};

    void Create(const CharCreateParam &param);
    void UpdatePages();
    FrameId MakePage(u32 id);
    void EnablePages(bool on);
    void OnNotify(const FrameMsgNotify *notify);
    void CreateCharacter();
    void RebuildSlotOrder();
    void OnCreateDone(const WorldCharCreateDone *done);
    void OnCreateFailed(u32 error);
    void OnPlayResult(const FrameMsgInputEvent *event);
};

void CharCreateRoot::Create(const CharCreateParam &param) {
    UiIconCreateSkillOverlays();
    m_context.Init(param.previewFrame);
    if (param.pvp)
        m_context.SetPvp();
    else
        m_context.ClearPvp();
    // The doll is made up front even if the first state does not show it; the UpdatePages call
    // that follows then hides it. The other rows are made when a state first needs them.
    MakePage(CHAR_CREATE_CHILD_DOLL);
    // Called directly because the frame is not yet registered for CR_MSG_STATE_CHANGED, the
    // message that runs it later on.
    UpdatePages();
    for (u32 msgId : {CR_MSG_STATE_CHANGED, CR_MSG_READY_CHANGED, (u32)FRAME_MSG_RENDER_TICK, (u32)UI_MSG_AGENT_PROFESSIONS,
                      (u32)UI_MSG_CHAR_CREATE_FAILED, (u32)UI_MSG_CHAR_CREATE_DONE, (u32)UI_MSG_ITEM_CREATE_ITEM,
                      (u32)UI_MSG_ITEM_ICON_CHANGED, (u32)UI_MSG_ITEM_CREATE_DONE, (u32)UI_MSG_ITEM_CREATE_SLOT,
                      UI_MSG_CHAR_CREATE_IS_CANCELLED, UI_MSG_CHAR_CREATE_IS_ENTERING})
        FrameRegisterMsg(m_frame, msgId);
}

FrameId CharCreateRoot::MakePage(u32 id) {
    // The id is used as an index without a check, so it must be below CHAR_CREATE_CHILD_ROWS.
    const PageRow &row = kPages[id];
    // The buttons take their label as the create parameter; the pages take the context.
    const bool button = id >= CHAR_CREATE_CHILD_CANCEL;
    // The create button may first appear when the context is already ready or not yet, so its
    // starting style is taken from IsReady. Later changes arrive as CR_MSG_READY_CHANGED.
    const u32 styles = id == CHAR_CREATE_CHILD_CREATE && !m_context.IsReady() ? u32(FRAME_STYLE_DISABLED) : 0u;
    const FrameId child = FrameCreate(m_frame, styles, id, row.proc, button ? nullptr : &m_context, row.name);
    if (!child)
        return 0;
    if (row.dialog)
        FrameAddClass(child, CtlDefDlgProc, 0);
    if (row.layer)
        FrameSetLayer(child, row.layer);
    return child;
}

// Brings the children in line with the current state: rows outside it are hidden, existing rows
// shown, and missing ones created. Hidden pages are not destroyed, so going back finds the same
// frames again.
void CharCreateRoot::UpdatePages() {
    const u32 state = m_context.GetState();
    // A state beyond the table would index past kStates, so nothing is changed for it.
    if (state >= CREATE_STATES)
        return;
    for (u32 id = 0; id < CHAR_CREATE_CHILD_ROWS; ++id) {
        const PageRow &row = kPages[id];
        FrameId child = FrameGetChild(m_frame, id);
        if (!(row.states & State(state))) {
            if (child)
                FrameShow(child, false);
            continue;
        }
        if (child)
            FrameShow(child, true);
        else
            child = MakePage(id);
        // A row that could not be created is skipped; because its child is still missing, the next
        // state change that includes it tries again.
        if (!child)
            continue;
        if (row.dialog)
            FrameSetFocus(child);
        if (id == CHAR_CREATE_CHILD_TITLE)
            CtlBtnSetCodedText(child, TextEncodeId(kStates[state].title));
    }
    // Applied last, when the children that belong to this state have been created and shown.
    FrameApplyForm(m_frame, kStates[state].form);
}

void CharCreateRoot::EnablePages(bool on) {
    // The loop also switches the create button on, so the button is set once more afterwards: on =
    // true with a context that is not ready must leave it disabled.
    for (u32 id = 0; id < CHAR_CREATE_CHILD_ROWS; ++id)
        if (const FrameId child = FrameGetChild(m_frame, id))
            FrameEnable(child, on);
    if (const FrameId create = FrameGetChild(m_frame, CHAR_CREATE_CHILD_CREATE))
        FrameEnable(create, on && m_context.IsReady());
}

void CharCreateRoot::OnNotify(const FrameMsgNotify *notify) {
    const u32 code = notify->notifyId;
    switch (notify->controlId) {
    case CHAR_CREATE_CHILD_CHAPTER:
    case CHAR_CREATE_CHILD_PROFESSION:
    case CHAR_CREATE_CHILD_SEX:
    case CHAR_CREATE_CHILD_NEXT:
        // Picking a chapter, a profession or a sex advances the wizard just as the Next button
        // does.
        if (code == 6) {
            PlayClick();
            // In the last state the step is refused, so only the click is heard.
            if (m_context.GetState() + 1 < CREATE_STATES)
                m_context.SetState(m_context.GetState() + 1);
        }
        break;
    case CHAR_CREATE_CHILD_CANCEL:
        if (code == 6) {
            PlayClick();
            m_flags |= ROOT_FLAG_CANCELLED;
            FrameNotify(m_frame, CHAR_CREATE_NOTIFY_CANCELLED, nullptr, nullptr);
        }
        break;
    case CHAR_CREATE_CHILD_CREATE:
        if (code == 6) {
            // The name is read from the page before CreateCharacter, which works on m_name alone.
            // If the page does not exist, m_name keeps its earlier content.
            if (const FrameId name = FrameGetChild(m_frame, CHAR_CREATE_CHILD_NAME)) {
                NameGet get = {NAME_CHARS, m_name};
                FrameSendMsg(name, NAME_MSG_GET_NAME, &get, nullptr);
                // Ends the name whatever the entry wrote, since later code treats it as a
                // terminated string.
                m_name[NAME_CHARS - 1] = 0;
            }
            // No click is played here, unlike in the other cases, because CreateCharacter plays it
            // for this button and for the retry from the error box.
            CreateCharacter();
        }
        break;
    case CHAR_CREATE_CHILD_PREV:
        if (code == 6) {
            PlayClick();
            // The state is unsigned, so stepping back from 0 would wrap to a huge value; the check
            // stops that.
            if (m_context.GetState() > 0 && m_context.GetState() < CREATE_STATES)
                m_context.SetState(m_context.GetState() - 1);
        }
        break;
    case CHAR_CREATE_CHILD_CREATE_ERROR:
        // OK in the error box gives the pages back for changes, while the other button sends the
        // request again with m_name as it stands.
        if (code == UI_ERROR_NOTIFY_OK)
            EnablePages(true);
        else if (code == UI_ERROR_NOTIFY_OTHER)
            CreateCharacter();
        break;
    case CHAR_CREATE_CHILD_PLAY_ERROR:
        // Either button leaves the creation: at this point the character exists and only entering
        // the game has failed.
        if (code == UI_ERROR_NOTIFY_OK || code == UI_ERROR_NOTIFY_OTHER)
            FrameNotify(m_frame, CHAR_CREATE_NOTIFY_LEAVE, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// The slot order preference holds one unit per kept character, in name order, each the
// character's display slot plus one; the new character's unit goes in at its name's place.
void CharCreateRoot::RebuildSlotOrder() {
    std::vector<std::u16string> kept;
    CharSummary summary;
    for (unsigned i = 0; VcGetCharacter(i, &summary); ++i) {
        // Characters in another state have no unit in the preference, so counting them would shift
        // the positions after them.
        if (summary.state != 0)
            continue;
        summary.name[NAME_CHARS - 1] = 0;
        kept.emplace_back(summary.name);
    }
    // The units are matched to characters by position, so this order must use the same comparison
    // as the search for the new name below.
    std::sort(kept.begin(), kept.end(),
              [](const std::u16string &a, const std::u16string &b) { return StrCmp(a.c_str(), b.c_str()) < 0; });
    u32 slot = 0;
    if (const FrameId preview = m_context.GetPreviewFrame())
        FrameSendMsg(preview, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    // The new name goes before the first kept name greater than it, and behind all of them if
    // there is none.
    size_t at = kept.size();
    for (size_t i = 0; i < kept.size(); ++i)
        if (StrCmp(kept[i].c_str(), m_name) > 0) {
            at = i;
            break;
        }
    // A preference shorter than the kept characters: the missing units are absent.
    const char16_t *old = PrefGetString(PREF_STRING_SLOT_ORDER);
    // The old preference is copied, and a missing one counts as empty.
    const std::u16string before(old ? old : u"");
    // Units beyond the number of kept characters are dropped. For example, with Anna, Carl and
    // Dora stored as 1, 3, 2 and a new Bert in slot 3, at is 1 and end is 3, which gives 1, 4, 3,
    // 2. If only one unit were stored, the result would be 1, 4.
    const size_t end = std::min(kept.size(), before.size());
    std::u16string order = before.substr(0, std::min(at, end));
    // The unit is slot + 1 cut to eight bits and must not be 0, which would end the stored string
    // early. Slot 0 gives 1, slot 254 gives 255, and slot 255 would give 0 and becomes 1.
    order.push_back(char16_t((slot + 1) & 0xFF ? (slot + 1) & 0xFF : 1));
    if (at < end)
        order += before.substr(at, end - at);
    // Keeps at most 255 units, which leaves room for the terminator within SLOT_ORDER_MAX.
    if (order.size() > SLOT_ORDER_MAX - 1)
        order.resize(SLOT_ORDER_MAX - 1);
    PrefSetString(PREF_STRING_SLOT_ORDER, order.c_str());
}

void CharCreateRoot::CreateCharacter() {
    PlayClick();
    const u32 appearance[2] = {m_context.GetAppearance(), 0};
    // The pages stay disabled while the request is under way. OnCreateFailed enables them again;
    // after a success they remain disabled for the entry into the game.
    EnablePages(false);
    RebuildSlotOrder();
    if (!WorldSendReady()) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: no game connection, create request not sent");
        EnablePages(true);
        return;
    }
    // Set before the request is sent, so that a reply finds it in place.
    m_waitingCreate = true;
    MissionCliCreateCharacter(m_name, appearance);
}

void CharCreateRoot::OnCreateDone(const WorldCharCreateDone *done) {
    if (!m_waitingCreate) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: a create reply without a request, ignored");
        return;
    }
    // Cleared before the reply is checked, so each request accepts a single reply, whether usable
    // or not.
    m_waitingCreate = false;
    // The reply may announce up to 1,024 summary bytes; more than a summary holds is a failure.
    if (done->count > NET_CHARACTER_SUMMARY_MAX || (done->count && !done->data) || !done->name) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: a create reply with %u summary bytes, taken as failed", done->count);
        // A malformed reply takes the same path as a refused one, with error 0, so the user gets
        // the pages back and can try again.
        OnCreateFailed(0);
        return;
    }
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, done->name);
    EnablePages(false);
    m_context.Freeze();
    if (const FrameProc wait = UiScreenTableGet()->dlgNetCancelProc)
        FrameCreate(m_frame, 0, CHAR_CREATE_CHILD_NET_WAIT, wait, nullptr, nullptr);
    UiLogoutMsg logout = {0, 0};
    FrameBroadcastMsg(UI_MSG_LOGOUT, &logout, nullptr);
    // These values are copied into the root because the owner is told about the new character only
    // when the play result arrives, in a later message.
    std::memcpy(m_key, done->key, sizeof(m_key));
    StrCopy(m_name, done->name, NAME_CHARS);
    m_value = done->value;
    m_summaryBytes = done->count;
    if (done->count)
        std::memcpy(m_summary, done->data, done->count);
    // The registration and the flag both come before VcPlayCharacter, because OnPlayResult ignores
    // events without the flag. It undoes both once a readable result is in.
    FrameRegisterMsg(m_frame, FRAME_MSG_INPUT_EVENT);
    m_flags |= ROOT_FLAG_ENTERING;
    VcPlayCharacter(m_name);
}

void CharCreateRoot::OnCreateFailed(u32 error) {
    m_waitingCreate = false;
    EnablePages(true);
    // The name is read afresh from the page into a local buffer, so m_name keeps the name last
    // requested for a retry. Without a page the error shows an empty name.
    char16_t name[NAME_CHARS] = {};
    if (const FrameId page = FrameGetChild(m_frame, CHAR_CREATE_CHILD_NAME)) {
        NameGet get = {NAME_CHARS, name};
        FrameSendMsg(page, NAME_MSG_GET_NAME, &get, nullptr);
        name[NAME_CHARS - 1] = 0;
    }
    UiErrorShowName(m_frame, CHAR_CREATE_CHILD_CREATE_ERROR, error, name);
}

void CharCreateRoot::OnPlayResult(const FrameMsgInputEvent *event) {
    // Input events of other kinds also pass through here. An event counts only if it has no proc,
    // carries the play reply and falls within the entering phase.
    if (event->proc || event->msgId != VC_MSG_PLAY_CHARACTER || !(m_flags & ROOT_FLAG_ENTERING))
        return;
    ErrorRecord record;
    if (!UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record)) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: a play result of %u bytes, ignored", event->bytes);
        // An unreadable reply returns before anything is cleared, so the flag, the registration
        // and the wait box remain and a later reply can still be taken.
        return;
    }
    m_flags &= ~ROOT_FLAG_ENTERING;
    FrameUnregisterMsg(m_frame, FRAME_MSG_INPUT_EVENT);
    if (const FrameId wait = FrameGetChild(m_frame, CHAR_CREATE_CHILD_NET_WAIT))
        FrameDestroy(wait);
    // Code 0 hands the stored reply to the owner, code 1 leaves without an error box, and other
    // codes show one, whose buttons then lead to the same leave notification through OnNotify.
    if (record.code == 0) {
        UiGameCreatedRecord created = {};
        std::memcpy(created.key, m_key, sizeof(created.key));
        created.map = m_value;
        created.summaryBytes = m_summaryBytes;
        StrCopy(created.name, m_name, NAME_CHARS);
        // m_summaryBytes was limited to the size of m_summary when the create reply was accepted,
        // so this does not read past it.
        std::memcpy(created.summary, m_summary, m_summaryBytes);
        FrameNotify(m_frame, CHAR_CREATE_NOTIFY_CREATED, &created, nullptr);
    } else if (record.code == 1) {
        FrameNotify(m_frame, CHAR_CREATE_NOTIFY_LEAVE, nullptr, nullptr);
    } else {
        UiErrorShowCode(m_frame, CHAR_CREATE_CHILD_PLAY_ERROR, VC_MSG_PLAY_CHARACTER, &record);
    }
}

std::vector<CharCreateRoot *> s_roots;  // the live roots, for tests

u32 FirstWord(const void *msgData) {
    // Null data gives 0; otherwise at least four bytes must be there. The copy avoids relying on
    // the alignment of the data.
    u32 word = 0;
    if (msgData)
        std::memcpy(&word, msgData, 4);
    return word;
}

}  // namespace

CrContext *CharCreateGetContext(FrameId root) {
    // Finds the root by its frame. The returned context is part of the root, so the pointer is
    // valid only until that frame is destroyed.
    for (CharCreateRoot *live : s_roots)
        if (live->m_frame == root)
            return &live->m_context;
    return nullptr;
}

int CharCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The frame parameter holds the root between creation and destruction. Messages outside that
    // span find null and go to FrameDefProc.
    auto *root = static_cast<CharCreateRoot *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The frame owns the root: it is allocated here and deleted on FRAME_MSG_DESTROY. m_frame
        // has to be set before Create runs, which makes child frames under it.
        root = new CharCreateRoot;
        *hdr->param = root;
        root->m_frame = hdr->frameId;
        s_roots.push_back(root);
        CharCreateParam param = {FALSE, 0};
        if (const void *given = CreateParamOf(msgData))
            param = *static_cast<const CharCreateParam *>(given);
        else
            LogMsg(LOG_TYPE_ERROR, "Character creation: created without a parameter; roleplay, no preview");
        root->Create(param);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (root) {
            CompositeShutdown();
            UiIconShutdown();
            s_roots.erase(std::find(s_roots.begin(), s_roots.end(), root));
            delete root;
            *hdr->param = nullptr;
        }
        // The parameter has been set to null above, so FrameDefProc and later messages no longer
        // reach the deleted root.
        break;
    default:
        if (!root)
            break;
        switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            root->OnNotify(static_cast<const FrameMsgNotify *>(msgData));
            return 1;
        case FRAME_MSG_RENDER_TICK:
            root->m_context.OnTick();
            // Breaking out passes the tick on to FrameDefProc as well, whereas the cases that
            // return end the message here.
            break;
        case CR_MSG_STATE_CHANGED:
            root->UpdatePages();
            return 0;
        case CR_MSG_READY_CHANGED:
            if (const FrameId create = FrameGetChild(hdr->frameId, CHAR_CREATE_CHILD_CREATE))
                FrameEnable(create, root->m_context.IsReady());
            return 0;
        // The asker presets its answer to 0; only a yes is written.
        case UI_MSG_CHAR_CREATE_IS_ENTERING:
            if (result && (root->m_flags & ROOT_FLAG_ENTERING))
                *static_cast<int *>(result) = 1;
            return 0;
        case UI_MSG_CHAR_CREATE_IS_CANCELLED:
            if (result && (root->m_flags & ROOT_FLAG_CANCELLED))
                *static_cast<int *>(result) = 1;
            return 0;
        case UI_MSG_AGENT_PROFESSIONS: {
            const u32 *words = static_cast<const u32 *>(msgData);
            // The message may concern another agent; only the controlled one's profession, in the
            // second word, confirms the choice.
            if (words && words[0] == CharCliAgentGetControlled())
                root->m_context.OnProfessionConfirmed(words[1]);
            return 0;
        }
        case UI_MSG_ITEM_CREATE_ITEM:
            root->m_context.OnItemArrived(FirstWord(msgData));
            return 0;
        case UI_MSG_ITEM_ICON_CHANGED:
            root->m_context.OnItemGone(FirstWord(msgData));
            return 0;
        case UI_MSG_ITEM_CREATE_SLOT:
        case UI_MSG_ITEM_CREATE_DONE:
            // The item is reported gone and then arrived, so the last thing the context hears
            // about it is that it is there.
            root->m_context.OnItemGone(FirstWord(msgData));
            root->m_context.OnItemArrived(FirstWord(msgData));
            return 0;
        case UI_MSG_CHAR_CREATE_DONE:
            if (msgData)
                root->OnCreateDone(static_cast<const WorldCharCreateDone *>(msgData));
            return 0;
        case UI_MSG_CHAR_CREATE_FAILED:
            // The check stands here and not in OnCreateFailed, because OnCreateDone calls that
            // method after clearing the flag and would otherwise be turned away.
            if (!root->m_waitingCreate) {
                LogMsg(LOG_TYPE_ERROR, "Character creation: a create failure without a request, ignored");
                return 0;
            }
            root->OnCreateFailed(FirstWord(msgData));
            return 0;
        case FRAME_MSG_INPUT_EVENT:
            root->OnPlayResult(static_cast<const FrameMsgInputEvent *>(msgData));
            break;
        default:
            break;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
