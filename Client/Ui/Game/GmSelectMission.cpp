/*
 * Runs a dialog that offers a list of missions and a choice of foes, and answers its parent with
 * one mission and one foe value. GmSelectMissionProc owns the checked mission list and builds the
 * buttons, the scrolling list and the foe panel. A selection in the list travels through the
 * dialog to the foe panel, which shows the map's name. Random choices are resolved on accept, so
 * the parent receives a real mission id. The foe panel must exist before the list is filled,
 * because filling the list can already select an item.
 */
#include "Client/Ui/Game/GmSelectMission.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiMapPicture.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_ACCEPT = 31436,
    TEXT_CANCEL = 24,
    TEXT_RANDOM_DESCRIPTION = 840,
    TEXT_RANDOM_NAME = 841,
    TEXT_FOE_LABEL = 837,
    TEXT_FOE_RANDOM = 838,
    TEXT_FOE_RANDOM_DESCRIPTION = 839,
};
enum : u32 {
    BUTTON_STYLES = 0x20100,
    LIST_VIEW_STYLES = 0x20000,
    LIST_STYLES = CTL_FRAMELIST_STYLE_KEEP_SELECTION | CTL_FRAMELIST_STYLE_SELECT_FIRST,
    FOES_STYLES = 0x100,
    ITEM_VIEW_STYLES = 0x20100,
    ITEM_NAME_STYLES = 0x80100,
    ITEM_PREVIEW_STYLES = 0x100,
    FOE_LIST_STYLES = 0x100,
    FOE_VIEW_STYLES = 0x20100,
    FOE_LABEL_STYLES = 0x80100,
    NAME_TEXT_STYLE = 8,
};
// Private messages from an item to its highlight child. The data word is a flag: null clears it,
// anything else sets it.
enum : u32 {
    HIGHLIGHT_MSG_HOVER = 70,
    HIGHLIGHT_MSG_SELECTED = 71,
};
constexpr float kItemHeight = 100;
constexpr float kFoePanelHeight = 160;
constexpr float kMinButtonWidth = 100;
constexpr float kDialogWidth = 520;
constexpr float kVisibleItems = 3;
constexpr float kButtonRow = 40;
// The two colours share their lower 24 bits; the hover one has half the top byte, 0x20 against
// 0x40, and so is the fainter.
constexpr u32 kHighlightColour = 0x40FFEAB8;
constexpr u32 kHighlightHoverColour = 0x20FFEAB8;
constexpr u32 kLogEveryMs = 5000;

// Carries a number in a pointer-sized message or creation argument. The receivers cast it back
// through uintptr_t, and nothing may dereference it.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

void *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// One kind of bad list from the server, logged at most every few seconds.
struct BadInput {
    const char *what;
    u32 lastMs = 0;
    bool logged = false;
};
// Each kind has its own record, so a flood of one does not silence the others.
BadInput s_noMissions = {"no missions offered; the dialog does not open"};
BadInput s_missionRange = {"mission out of range; the dialog does not open"};
BadInput s_missionSkipped = {"mission listed twice or as the random entry; skipped"};
BadInput s_foeIndex = {"foe option index out of range"};
BadInput s_noSelection = {"accept without a selection"};

// Logs the first report of a kind at once and then at most one per 5 seconds; those between are
// dropped, not counted.
void LogBad(BadInput *bad, unsigned value) {
    const u32 now = TimeGetMs();
    // The logged flag lets the first report through even if the clock stands below 5000 while
    // lastMs is still 0. Subtracting before the cast survives a wrap of the clock: 0x10 -
    // 0xFFFFFFF0 gives 32 ms.
    if (bad->logged && int(now - bad->lastMs) < int(kLogEveryMs))
        return;
    bad->logged = true;
    bad->lastMs = now;
    LogMsg(LOG_TYPE_ERROR, "Mission selection: %s (%u)", bad->what, value);
}

// The random entry has a text of its own; any other value indexes the mission records and must be
// below MISSIONS, which the callers check first.
const char16_t *MapName(u32 mission) {
    return mission == GM_SELECT_MISSION_RANDOM ? TextEncodeId(TEXT_RANDOM_NAME)
                                               : TextEncodeId(ConstMissionGetClientData(mission)->nameText);
}

const char16_t *MapDescription(u32 mission) {
    return mission == GM_SELECT_MISSION_RANDOM ? TextEncodeId(TEXT_RANDOM_DESCRIPTION)
                                               : TextEncodeId(ConstMissionGetClientData(mission)->descriptionText);
}

// Clears the mouse flags of a frame so that clicks and hovering reach the item behind it. Accepts
// 0, so the result of a creation can be passed unchecked.
void MakeTransparent(FrameId id) {
    if (id)
        FrameSetMouseFlags(id, 0, ~0u);
}

// The list and the descriptions sit as pages inside scroll views, so code that wants the content
// must go through the view. Gives 0 when the view does not exist.
FrameId PageOf(FrameId parent, u32 viewCode) {
    const FrameId view = FrameGetChild(parent, viewCode);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// ---- the selection highlight -------------------------------------------------------------------
struct Highlight {
    // Kept apart so that an item the mouse leaves still shows its selection.
    bool hover = false, selected = false;
};

// Draws the tint behind one list item. The item sends the two flag messages; each one stores its
// flag and asks for a repaint, and the paint case adds the background.
int HighlightProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    auto *state = hdr->param ? static_cast<Highlight *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = new Highlight;
        break;
    case FRAME_MSG_DESTROY:
        delete state;
        *hdr->param = nullptr;
        break;
    case HIGHLIGHT_MSG_HOVER:
    case HIGHLIGHT_MSG_SELECTED:
        (hdr->msgId == HIGHLIGHT_MSG_HOVER ? state->hover : state->selected) = msgData != nullptr;
        FrameInvalidateContent(hdr->frameId);
        return 0;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Nothing is added unless bit 0 of the dirty layers is set, and with neither flag set the
        // item stays untinted. Selection wins over hovering.
        if ((paint->dirtyLayers & 1) && (state->hover || state->selected))
            FrameAddBackground(hdr->frameId, &paint->client, state->selected ? kHighlightColour : kHighlightHoverColour,
                               0, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the list item -------------------------------------------------------------------------------
void OnItemCreate(FrameId item, u32 mission) {
    if (const FrameId highlight =
            FrameCreate(item, 0, GM_SELECT_MISSION_ITEM_CHILD_HIGHLIGHT, HighlightProc, nullptr, nullptr)) {
        // The negative layer puts the tint behind the texts and the preview.
        FrameSetLayer(highlight, -1);
        MakeTransparent(highlight);
    }
    if (const FrameId view = FrameCreate(item, ITEM_VIEW_STYLES, GM_SELECT_MISSION_ITEM_CHILD_DESCRIPTION,
                                         UiCtlViewProc, nullptr, nullptr)) {
        CtlViewSetPage(view, 0, CtlTextMlProc, const_cast<char16_t *>(MapDescription(mission)));
        MakeTransparent(view);
        // The page is a frame of its own inside the view, so opening the view alone to the mouse
        // would not be enough.
        MakeTransparent(CtlViewGetPageFrame(view));
    }
    if (const FrameId name = FrameCreate(item, ITEM_NAME_STYLES, GM_SELECT_MISSION_ITEM_CHILD_NAME, CtlTextProc,
                                         const_cast<char16_t *>(MapName(mission)), nullptr))
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
    MakeTransparent(FrameCreate(item, ITEM_PREVIEW_STYLES, GM_SELECT_MISSION_ITEM_CHILD_PREVIEW, UiMapPictureProc,
                                Value(mission), nullptr));
}

// The preview at the left, the name on top and the description under it, half a line in.
void OnItemSize(FrameId item, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y;
    const float inset = FrameGetTextHeight(item) / 2;
    if (const FrameId highlight = FrameGetChild(item, GM_SELECT_MISSION_ITEM_CHILD_HIGHLIGHT)) {
        const Coord2f pos = {0, 0}, dims = {w, h};
        FrameSetRect(highlight, &pos, &dims);
    }
    // Worked for an item 500 x 100 with a text height of 16: the inset is 8, the preview 84
    // square, the text starts at x = 84 + 16 = 100 and is 500 - 100 - 8 = 392 wide. The clamps
    // keep sizes from going negative in a tiny item.
    const float side = std::max(h - 2 * inset, 0.0f);
    if (const FrameId preview = FrameGetChild(item, GM_SELECT_MISSION_ITEM_CHILD_PREVIEW)) {
        const Coord2f pos = {inset, inset}, dims = {side, side};
        FrameSetRect(preview, &pos, &dims);
    }
    const float left = side + 2 * inset;
    const float textWidth = std::max(w - left - inset, 0.0f);
    // y grows upward, so top starts under the upper inset and moves down. In the same example it
    // is 92; a name 16 high brings it to 76, and the description gets 76 - 8 = 68.
    float top = h - inset;
    if (const FrameId name = FrameGetChild(item, GM_SELECT_MISSION_ITEM_CHILD_NAME)) {
        Coord2f dims;
        const Coord2f max = {textWidth, 0};
        FrameMeasure(&dims, name, &max);
        // Only the measured height is used; the name always takes the full text width.
        dims.x = textWidth;
        top -= dims.y;
        const Coord2f pos = {left, top};
        FrameSetRect(name, &pos, &dims);
    }
    if (const FrameId view = FrameGetChild(item, GM_SELECT_MISSION_ITEM_CHILD_DESCRIPTION)) {
        const float height = std::max(top - inset, 0.0f);
        const Coord2f pos = {left, top - height}, dims = {textWidth, height};
        FrameSetRect(view, &pos, &dims);
    }
}

void SetItemSelected(FrameId item, bool selected) {
    if (const FrameId highlight = FrameGetChild(item, GM_SELECT_MISSION_ITEM_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, HIGHLIGHT_MSG_SELECTED, Value(selected), nullptr);
}

// ---- the foe panel ---------------------------------------------------------------------------------
struct FoePanel {
    // A copy of the offered options, so the panel does not depend on the creator's list after its
    // creation.
    std::vector<GmSelectMissionFoe> foes;
};

// For messages that need the state; OnFoeCreate always stores one, even for a null list.
FoePanel *GetFoes(const FrameMsgHdr *hdr) {
    auto *panel = hdr->param ? static_cast<FoePanel *>(*hdr->param) : nullptr;
    ASSERT(panel && "foePanel");
    return panel;
}

// Copies the options and builds the drop list, the description and the two labels. The list's
// values are shifted by one: 0 stands for random and option i has the value i + 1, which
// OnFoeSelected and FoeValue undo.
void OnFoeCreate(const FrameMsgHdr *hdr, const TArray<GmSelectMissionFoe> *foes) {
    const FrameId panel = hdr->frameId;
    ASSERT(!*hdr->param && "!*hdr.param");
    auto *state = new FoePanel;
    *hdr->param = state;
    if (foes)
        state->foes.assign(foes->Ptr(), foes->Ptr() + foes->Count());
    if (const FrameId list = FrameCreate(panel, FOE_LIST_STYLES, GM_SELECT_MISSION_FOE_CHILD_LIST, UiCtlDropListProc,
                                         nullptr, nullptr)) {
        CtlDropListAddItem(list, TextEncodeId(TEXT_FOE_RANDOM), 0);
        for (u32 i = 0; i < state->foes.size(); ++i)
            CtlDropListAddItem(list, TextEncodeId(state->foes[i].nameText), i + 1);
        // Selects the random entry; the description created next starts with the text that matches
        // it.
        CtlDropListSetSelection(list, 0);
    }
    if (const FrameId view = FrameCreate(panel, FOE_VIEW_STYLES, GM_SELECT_MISSION_FOE_CHILD_DESCRIPTION,
                                         UiCtlViewProc, nullptr, nullptr))
        CtlViewSetPage(view, 0, CtlTextMlProc, Coded(TEXT_FOE_RANDOM_DESCRIPTION));
    FrameCreate(panel, FOE_LABEL_STYLES, GM_SELECT_MISSION_FOE_CHILD_LABEL, CtlTextProc, Coded(TEXT_FOE_LABEL),
                nullptr);
    // Created without text; GM_SELECT_MISSION_FOE_MSG_SET_MISSION fills it once a mission is
    // selected.
    if (const FrameId name = FrameCreate(panel, FOE_LABEL_STYLES, GM_SELECT_MISSION_FOE_CHILD_MAP_NAME, CtlTextProc,
                                         nullptr, nullptr))
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
}

// Shows the description of the chosen entry. With three options, index 3 reads foes[2]; index 4 is
// logged and treated like the random entry, as FoeValue does too.
void OnFoeSelected(FrameId panel, const FoePanel *state, u32 index) {
    const FrameId page = PageOf(panel, GM_SELECT_MISSION_FOE_CHILD_DESCRIPTION);
    if (!page)
        return;
    if (index == 0 || index > state->foes.size()) {
        if (index)
            LogBad(&s_foeIndex, index);
        CtlTextMlSetCodedText(page, TextEncodeId(TEXT_FOE_RANDOM_DESCRIPTION));
        return;
    }
    CtlTextMlSetCodedText(page, TextEncodeId(state->foes[index - 1].descriptionText));
}

// Turns the selection into the value of an option, drawing one when random is selected. The draw
// happens on each call, so asking twice may give two answers.
int FoeValue(FrameId panel, const FoePanel *state) {
    // With no options the answer is -1. The test must stay ahead of the draw below, whose modulo
    // would divide by zero.
    if (state->foes.empty())
        return -1;
    const FrameId list = FrameGetChild(panel, GM_SELECT_MISSION_FOE_CHILD_LIST);
    const u32 index = list ? CtlDropListGetSelection(list) : 0;
    // With three options and a random number of 7 this takes foes[7 % 3], which is foes[1].
    if (index == 0 || index > state->foes.size())
        return int(state->foes[RandomGetUnsigned() % state->foes.size()].value);
    return int(state->foes[index - 1].value);
}

// The label and the map's name on one line, the drop list under them, the description below.
void OnFoeSize(FrameId panel, const FrameMsgSize *size) {
    const float inset = FrameGetTextHeight(panel) / 2;
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    // A separate copy for the top row: placing the labels eats into its width, while the rows
    // below still need the full one.
    Rect2f line = margins;
    FrameMarginsParams params = {};
    float lineHeight = 0;
    for (u32 code : {GM_SELECT_MISSION_FOE_CHILD_LABEL, GM_SELECT_MISSION_FOE_CHILD_MAP_NAME})
        if (const FrameId child = FrameGetChild(panel, code)) {
            params = {};
            FrameMarginsPlace(child, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_H, &line, &params);
            FrameMarginsReserve(inset, FRAME_MARGINS_LEFT, &line);
            // The taller of the two labels sets the height of the row; it stays 0 when neither
            // exists.
            lineHeight = std::max(lineHeight, params.resultHeight);
        }
    FrameMarginsReserve(lineHeight + inset, FRAME_MARGINS_TOP, &margins);
    if (const FrameId list = FrameGetChild(panel, GM_SELECT_MISSION_FOE_CHILD_LIST)) {
        params = {};
        // Takes its height out of the margins so that the description starts below it.
        FrameMarginsPlace(list, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V, &margins, &params);
    }
    FrameMarginsReserve(inset, FRAME_MARGINS_TOP, &margins);
    if (const FrameId view = FrameGetChild(panel, GM_SELECT_MISSION_FOE_CHILD_DESCRIPTION)) {
        params = {};
        // Has to come last, since it fills whatever the others have left.
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
    }
}

// ---- the dialog ---------------------------------------------------------------------------------------
struct Dialog {
    // The real missions, checked, without duplicates and without the random entry. Never empty
    // once the state exists, which Accept relies on.
    std::vector<u32> missions;
};

// Asserts on a missing state. A dialog that gave up at creation has none, so GmSelectMissionProc
// tests the param before calling this.
Dialog *GetDialog(const FrameMsgHdr *hdr) {
    auto *dialog = hdr->param ? static_cast<Dialog *>(*hdr->param) : nullptr;
    ASSERT(dialog && "dialog");
    return dialog;
}

// The offered missions, each once; false (with a line) when the server's list cannot be shown.
bool ReadMissions(const GmSelectMissionCreate *create, std::vector<u32> *out) {
    if (!create || !create->missions.Count()) {
        LogBad(&s_noMissions, 0);
        return false;
    }
    for (unsigned i = 0; i < create->missions.Count(); ++i) {
        const u32 mission = *create->missions.Ptr(i);
        // One bad id rejects the whole list, unlike the entries skipped below. Entries already
        // read stay in out, so a caller must discard it on false.
        if (mission >= MISSIONS) {
            LogBad(&s_missionRange, mission);
            return false;
        }
        // Mission 0 is the random entry's and a second copy would have the same item: both skipped.
        if (mission == GM_SELECT_MISSION_RANDOM || std::find(out->begin(), out->end(), mission) != out->end()) {
            LogBad(&s_missionSkipped, mission);
            continue;
        }
        out->push_back(mission);
    }
    // Reached when all entries were skipped, for example by a list of {0, 0}. A list of {5, 0, 5,
    // 7} leaves {5, 7}.
    if (out->empty()) {
        LogBad(&s_noMissions, 0);
        return false;
    }
    return true;
}

// Reads the missions first and returns with a null param when they cannot be shown;
// GmSelectMissionProc destroys such a dialog at FRAME_MSG_CREATED. Otherwise it stores the state
// before making any child, because notifications are not handled while the param is null.
void OnCreate(const FrameMsgHdr *hdr, const GmSelectMissionCreate *create) {
    const FrameId dialog = hdr->frameId;
    ASSERT(!*hdr->param && "!*hdr.param");
    std::vector<u32> missions;
    if (!ReadMissions(create, &missions))
        return;
    auto *state = new Dialog;
    state->missions = std::move(missions);
    *hdr->param = state;
    FrameCreate(dialog, BUTTON_STYLES, GM_SELECT_MISSION_CHILD_ACCEPT, UiCtlBtnProc, Coded(TEXT_ACCEPT), nullptr);
    FrameCreate(dialog, BUTTON_STYLES, GM_SELECT_MISSION_CHILD_CANCEL, UiCtlBtnProc, Coded(TEXT_CANCEL), nullptr);
    if (const FrameId view = FrameCreate(dialog, LIST_VIEW_STYLES, GM_SELECT_MISSION_CHILD_LIST, UiCtlViewProc, nullptr,
                                         nullptr))
        CtlViewSetPage(view, LIST_STYLES, CtlFrameListSelProc, nullptr);
    // Passes a pointer into the creation data, which the panel copies while it is being created.
    FrameCreate(dialog, FOES_STYLES, GM_SELECT_MISSION_CHILD_FOES, GmSelectMissionFoeProc,
                const_cast<TArray<GmSelectMissionFoe> *>(&create->foes), nullptr);
    // The list is filled after the foe panel exists. It has the select-first style, so a selection
    // made during filling can be forwarded to the panel.
    if (const FrameId list = PageOf(dialog, GM_SELECT_MISSION_CHILD_LIST)) {
        FrameAddClass(list, UiCtlFrameSkinProc, 0);
        CtlFrameListAddItem(list, 0, GM_SELECT_MISSION_RANDOM, GmSelectMissionItemProc, Value(GM_SELECT_MISSION_RANDOM));
        // The mission id serves as the item's code as well as its creation argument, so the code
        // of the selected item is already the answer.
        for (u32 mission : state->missions)
            CtlFrameListAddItem(list, 0, mission, GmSelectMissionItemProc, Value(mission));
    }
}

// Gathers the answer, tells the parent and closes. Without a selection it logs and leaves the
// dialog open.
void Accept(FrameId dialog, const Dialog *state) {
    const FrameId list = PageOf(dialog, GM_SELECT_MISSION_CHILD_LIST);
    u32 code = 0;
    if (!list || !CtlFrameListGetSelection(list, &code)) {
        LogBad(&s_noSelection, 0);
        return;
    }
    // The foe value stays -1 when there is no panel to ask, the same value the panel gives when it
    // has no options.
    GmSelectMissionAnswer answer = {code, -1};
    // Draws from the offered missions alone: with {5, 7} and a random number of 9, 9 % 2 = 1 gives
    // mission 7.
    if (code == GM_SELECT_MISSION_RANDOM)
        answer.missionId = state->missions[RandomGetUnsigned() % state->missions.size()];
    // The panel writes its answer through the data pointer, not through the result argument.
    if (const FrameId foes = FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOES))
        FrameSendMsg(foes, GM_SELECT_MISSION_FOE_MSG_GET_VALUE, &answer.foeOptionValue, nullptr);
    // The answer lives on this stack, so the parent must copy what it wants to keep before it
    // returns.
    FrameNotify(dialog, GM_SELECT_MISSION_NOTIFY_ANSWER, &answer, nullptr);
    // The parent may already have destroyed the dialog while handling the answer. The state may be
    // gone with it and must not be used from here on.
    if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
        FrameDestroy(dialog);
}

// Receives the notifications of all children and connects them. It may destroy the dialog, so the
// caller must not touch the frame or its state afterwards.
void OnNotify(FrameId dialog, const Dialog *state, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case GM_SELECT_MISSION_CHILD_ACCEPT:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            Accept(dialog, state);
        break;
    case GM_SELECT_MISSION_CHILD_CANCEL:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameDestroy(dialog);
        break;
    case GM_SELECT_MISSION_CHILD_LIST:
        if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            // The list wraps an item's notification in its own, so the item's message has to be
            // unpacked from the data.
            const auto *item = static_cast<const FrameMsgNotify *>(notify->notifyData);
            // A double click on an entry presses the Accept button, so both ways of accepting go
            // through the same case above.
            if (item && item->notifyId == GM_SELECT_MISSION_ITEM_NOTIFY_ACTIVATE)
                if (const FrameId accept = FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_ACCEPT))
                    FrameSendMsg(accept, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        } else if (notify->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            // The data word is the code of the selected item, which is its mission id, and is
            // passed on unchanged.
            if (const FrameId foes = FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOES))
                FrameSendMsg(foes, GM_SELECT_MISSION_FOE_MSG_SET_MISSION, notify->notifyData, nullptr);
        }
        break;
    default:
        break;
    }
}

// The buttons side by side along the bottom edge, the foe panel above them, the list fills the rest.
void OnSize(FrameId dialog, const FrameMsgSize *size) {
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    constexpr u32 kButton = FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM;
    float tallest = 0;
    // Placed from the right edge inwards, so Cancel is outermost and Accept stands to its left.
    for (u32 code : {GM_SELECT_MISSION_CHILD_CANCEL, GM_SELECT_MISSION_CHILD_ACCEPT})
        if (const FrameId button = FrameGetChild(dialog, code)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_MIN_WIDTH, kMinButtonWidth, 0, 0, 0, 0, 0};
            FrameMarginsPlace(button, kButton, &margins, &params);
            tallest = std::max(tallest, params.resultHeight);
        }
    // Placing the buttons used up width on the right. The rows above need the full width again,
    // less the height of the taller button.
    margins.x0 = 0;
    margins.x1 = size->clientSize.x;
    FrameMarginsReserve(tallest, FRAME_MARGINS_BOTTOM, &margins);
    if (const FrameId foes = FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOES)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(foes, FRAME_MARGINS_CONSUME_V | FRAME_MARGINS_FILL_H | FRAME_MARGINS_BOTTOM, &margins, &params);
    }
    if (const FrameId view = FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_LIST)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
    }
}

}  // namespace

// Handles the dialog's messages. A null param marks a dialog whose mission list was rejected, and
// the creation, destroy and notify cases each check for it.
int GmSelectMissionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The message data points to the creation argument, which is itself a pointer, hence the
        // second dereference.
        OnCreate(hdr, static_cast<const GmSelectMissionCreate *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_CREATED:
        // A dialog that gave up at its creation goes once it exists.
        if (!*hdr->param) {
            FrameDestroy(dialog);
            return 0;
        }
        break;
    case FRAME_MSG_DESTROY:
        // GetDialog would assert for a dialog that gave up at its creation, and such a dialog
        // passes through here as well.
        if (*hdr->param)
            delete GetDialog(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        if (*hdr->param) {
            OnNotify(dialog, GetDialog(hdr), static_cast<const FrameMsgNotify *>(msgData));
            // Returns at once because the notification may have destroyed the dialog.
            return 1;
        }
        break;
    case FRAME_MSG_SIZE:
        OnSize(dialog, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // Room for a few entries above the foe panel and the buttons; a stored placement wins.
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {kDialogWidth, kVisibleItems * kItemHeight + kFoePanelHeight + kButtonRow};
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// One entry of the list. It handles the mouse for all its children, reports selection and
// activation to the list, and passes hover and selection on to its highlight.
int GmSelectMissionItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId item = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const u32 mission = u32(reinterpret_cast<uintptr_t>(*static_cast<void **>(msgData)));
        // Guards the record lookups for the name and description; ReadMissions has already
        // filtered the ids the dialog adds.
        ASSERT(mission < MISSIONS && "mission < MISSIONS");
        OnItemCreate(item, mission);
        break;
    }
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button != 0)
            break;
        const bool activate = mouse->doubleClick & 1;
        // Selecting comes before activating, since Accept reads the list's selection and a double
        // click would otherwise accept the entry selected before.
        FrameNotify(item, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        // The handlers of the first notification may have removed the item, so it is checked
        // before it is used again.
        if (activate && FrameIsValid(item) && !FrameIsDestroying(item))
            FrameNotify(item, GM_SELECT_MISSION_ITEM_NOTIFY_ACTIVATE, nullptr, nullptr);
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        // Asks for the current mouse state instead of reading it from the message, so one case
        // serves both entering and leaving.
        if (const FrameId highlight = FrameGetChild(item, GM_SELECT_MISSION_ITEM_CHILD_HIGHLIGHT))
            FrameSendMsg(highlight, HIGHLIGHT_MSG_HOVER, Value(FrameIsMouseOver(item) ? 1 : 0), nullptr);
        break;
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        SetItemSelected(item, hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, kItemHeight};
        return 1;
    }
    case FRAME_MSG_SIZE:
        OnItemSize(item, static_cast<const FrameMsgSize *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The foe panel, which keeps the chosen option to itself until the dialog asks. The dialog sends
// it the selected mission for display and requests the foe value on accept.
int GmSelectMissionFoeProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId panel = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnFoeCreate(hdr, static_cast<const TArray<GmSelectMissionFoe> *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_DESTROY:
        // GetFoes asserts on a null param, which is fine here because creation always stores a
        // state.
        delete GetFoes(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == GM_SELECT_MISSION_FOE_CHILD_LIST && notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            // The data word holds the value of the chosen entry: 0 for random, otherwise the
            // option's index plus one.
            OnFoeSelected(panel, GetFoes(hdr), u32(reinterpret_cast<uintptr_t>(notify->notifyData)));
            return 1;
        }
        break;
    }
    case GM_SELECT_MISSION_FOE_MSG_GET_VALUE: {
        auto *out = static_cast<int *>(msgData);
        ASSERT(out && "selectedOptionValue");
        *out = FoeValue(panel, GetFoes(hdr));
        return 1;
    }
    case GM_SELECT_MISSION_FOE_MSG_SET_MISSION: {
        const u32 mission = u32(reinterpret_cast<uintptr_t>(msgData));
        // An id out of range passes a null text instead of reading a record that does not exist.
        // The random entry is in range and shows its own name.
        if (const FrameId name = FrameGetChild(panel, GM_SELECT_MISSION_FOE_CHILD_MAP_NAME))
            CtlTextSetCodedText(name, mission < MISSIONS ? MapName(mission) : nullptr);
        // The new name may be wider or narrower, so the top row has to be measured and placed
        // again.
        FrameInvalidateLayout(panel);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, kFoePanelHeight};
        return 1;
    }
    case FRAME_MSG_SIZE:
        OnFoeSize(panel, static_cast<const FrameMsgSize *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
