// The floating dialogs: their table, the opener, reopening at creation, placements, relabelling after
// a key remap and the dialogs' notifications to the view.
#include "Client/Ui/Game/GmViewDialog.h"

#include <cstring>

#include "Base/Rtl/Time.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/GmAnnouncement.h"
#include "Client/Ui/Game/GmCommander.h"
#include "Client/Ui/Game/GmDeckBuilder.h"
#include "Client/Ui/Game/GmDialogsNotYet.h"
#include "Client/Ui/Game/GmSelectMission.h"
#include "Client/Ui/Game/GmSkDialogs.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmVote.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Opens, closes, restores and labels the view's floating dialogs from one table, where a row's
// position is the dialog index and index + 18 its child code. Toggling, reopening at creation and
// the dialogs' notifications lead to GmViewDialogOpen, which records the open state, makes the
// frame and puts back its saved placement. No list of open dialogs is kept: the view's children
// are asked each time. Moves go the other way, from the frame into the window preferences.
// appliedForm and lastPromptTime are shared with the rest of the view through its state.
constexpr u8 R = GM_DIALOG_REMEMBER, RN = GM_DIALOG_REMEMBER | GM_DIALOG_REMEMBER_NO_ITEM;
// The "none" values of a row. Titles and window preferences count as present when below their
// limit, key actions and menu items when not equal to theirs, so a real title must stay under
// 100298 and a real preference under 102.
constexpr u32 NT = GM_DIALOG_NO_TITLE, NK = GM_DIALOG_NO_KEY_ACTION, NI = GM_DIALOG_NO_START_MENU_ITEM,
              NP = GM_DIALOG_NO_WINDOW_PREF;

// Rows are found by position: the kDlg numbers, templateToDialogMap, DLG_TRADE and the child codes
// all shift if a row is inserted or moved. Reading one: Inventory is row 17, so child 35; it is
// remembered, has no title here, key action 139, start-menu item 7 and window preference 62, and
// its 0x41 keeps neither saved extent.
const GmViewDialogRow s_floatingDialogs[] = {
    {GmAgentCommanderProc, u"AgentCommander0", 0x63, 0x20, R, NT, 220, NI, 51},
    {GmAgentCommanderProc, u"AgentCommander1", 0x63, 0x20, R, NT, 221, NI, 52},
    {GmAgentCommanderProc, u"AgentCommander2", 0x63, 0x20, R, NT, 222, NI, 53},
    {GmAgentCommanderProc, u"AgentCommander3", 0x63, 0x20, R, NT, 294, NI, 94},
    {GmAgentCommanderProc, u"AgentCommander4", 0x63, 0x20, R, NT, 295, NI, 95},
    {GmAgentCommanderProc, u"AgentCommander5", 0x63, 0x20, R, NT, 296, NI, 96},
    {GmAgentCommanderProc, u"AgentCommander6", 0x63, 0x20, R, NT, 297, NI, 97},
    {GmAnnouncementProc, u"Announcement", 0x59, 0x20, 0, 823, NK, NI, NP},
    {AttribFrameProc, u"Attributes", 0x59, 0x20, R, 706, 138, 1, 54},
    {AtnMainProc, u"AutoTourn", 0x59, 0x20, 0, NT, NK, NI, 55},
    {GmDeckBuilderProc, u"DeckBuilder", 0x59, 0x20, R, NT, 143, 2, 56},
    {GmDyeProc, u"Dye", 0x59, 0x20, 0, 56399, NK, NI, 57},
    {FeatBoardProc, u"FeatBoard", 0x59, 0x20, 0, NT, NK, NI, NP},
    {GmFriendsListProc, u"Friends", 0x59, 0x20, R, 1343, 185, 4, 58},
    {GuildWindowProc, u"Guild", 0x59, 0x20, R, 1344, 186, 5, 59},
    {GmHairStyleProc, u"HairStyle", 0x41, 0x20, 0, 84433, NK, NI, 60},
    {GmHelpGuideProc, u"HelpGuide", 0x59, 0x20, R, 69097, 228, 6, 61},
    {InvProc, u"Inventory", 0x41, 0x20, R, NT, 139, 7, 62},
    {InvAccountProc, u"InvAccount", 0x41, 0x20, 0, 795, NK, NI, 63},
    {InvAggregateProc, u"InvAggregate", 0x59, 0x20, R, 843, 184, 0, 64},
    {InvAuxProc, u"InvAuxiliary", 0x41, 0x0, 0, 802, NK, NI, 65},
    {InvEquipSetProc, u"InvEquipSet", 0x41, 0x20, 0, 1161, NK, NI, NP},
    {InvUpgradeProc, u"InvUpgrade", 0x41, 0x30, 0, 39909, NK, NI, 91},
    {GmMapWindowProc, u"MapWindow", 0x59, 0x20, R, NT, 182, 9, 66},
    {GmMercenaryRosterProc, u"MercenaryRoster", 0x41, 0x20, 0, 93655, NK, NI, NP},
    {GmNpcProc, u"NPCInteract", 0x1, 0x20, 0, NT, NK, NI, NP},
    {ObGameSelectProc, u"ObserveSelect", 0x59, 0x20, R, 827, 194, 10, 68},
    {PtBattleGuideProc, u"PartyBattle", 0x59, 0x20, 0, NT, NK, NI, 71},
    {PtMinionRosterProc, u"PartyMinions", 0x59, 0x20, RN, 88052, 253, NI, 93},
    {PtSearchProc, u"PartySearch", 0x59, 0x20, R, 52266, 191, 14, 73},
    {GmPetCommanderProc, u"PetCommanderPlayer", 0x63, 0x20, 0, NT, 223, NI, 74},
    {GmPetCommanderProc, u"PetCommanderHero0", 0x63, 0x20, 0, NT, 224, NI, 75},
    {GmPetCommanderProc, u"PetCommanderHero1", 0x63, 0x20, 0, NT, 225, NI, 76},
    {GmPetCommanderProc, u"PetCommanderHero2", 0x63, 0x20, 0, NT, 226, NI, 77},
    {GmPetCommanderProc, u"PetCommanderHero3", 0x63, 0x20, 0, NT, 254, NI, 98},
    {GmPetCommanderProc, u"PetCommanderHero4", 0x63, 0x20, 0, NT, 255, NI, 99},
    {GmPetCommanderProc, u"PetCommanderHero5", 0x63, 0x20, 0, NT, 256, NI, 100},
    {GmPetCommanderProc, u"PetCommanderHero6", 0x63, 0x20, 0, NT, 257, NI, 101},
    {PvpItemCreateProc, u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, NI, 78},
    {QuestLogProc, u"Quest", 0x59, 0x20, R, 1116, 142, 15, 79},
    {InvSalvageProc, u"Salvage", 0x41, 0x30, 0, 38526, NK, NI, 80},
    {ScoreChartTopProc, u"ScoreChart", 0x59, 0x20, R, 1151, 189, 16, 81},
    {GmSelectMissionProc, u"SelectMission", 0x59, 0x20, 0, 836, NK, NI, 83},
    {GmSkCaptureProc, u"DlgSkillCapture", 0x59, 0x20, 0, 860, NK, NI, NP},
    {GmSkPlaceProc, u"DlgSkillPlace", 0x1, 0x20, 0, NT, NK, NI, NP},
    {GmSkTomeProc, u"SkillTome", 0x59, 0x20, 0, NT, NK, NI, 84},
    {TemplatesCodeProc, u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, NI, NP},
    {TemplatesCodeProc, u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, NI, NP},
    {TemplatesLoadProc, u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, NI, 85},
    {TemplatesLoadProc, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, NI, 85},
    {TemplatesManageProc, u"TempltManage", 0x59, 0x20, 0, 54203, 211, NI, 87},
    {TemplatesSaveProc, u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, NI, 88},
    {TemplatesSaveProc, u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, NI, 89},
    {GmTradeProc, u"DlgTrade", 0x41, 0x20, 0, NT, NK, NI, 90},
    {VnFrameProc, u"Vendor", 0x59, 0x20, 0, NT, NK, NI, NP},
    {VnFrameProc, u"NPCInteract", 0x41, 0x20, 0, NT, NK, NI, NP},
    {GmVoteProc, u"Vote", 0x0, 0x30, 0, NT, NK, NI, NP},
};
// Checks the number of rows, not their order: two swapped rows still compile, but the fixed
// indexes would then open the wrong dialogs.
static_assert(arrsize(s_floatingDialogs) == GM_DIALOGS);

// Template types 0..6.
const unsigned templateToDialogMap[] = {46, 47, 48, 49, 50, 51, 52};

// Dialog indexes and children the notifications reach.
enum : unsigned {
    // Row positions in s_floatingDialogs, not child codes; CodeOf turns them into codes, such as
    // 19 into 37.
    kDlgInventory = 17,
    kDlgAggregate = 19,
    kDlgInvAuxiliary = 20,
    kDlgEquipSet = 21,
    kDlgMapWindow = 23,
    kDlgNpcInteract = 25,
    kDlgPvpItemCreate = 38,
    kDlgSelectMission = 42,
    kDlgNpcVendor = 55,
};
// A child code, that of row 54 (18 + 54). The row itself names no window preference, so
// GmViewDialogOnMoved pairs this code with preference 92.
constexpr u32 kCodeVendor = 72;
constexpr u32 kPrefVendor = 92;
// A window preference number, unrelated to kCodeVendor, which has the same value but counts child
// codes.
constexpr u32 kPrefParty = 72;
// Bits of a row's chromeFlags. 0x59 contains both, so such dialogs keep their saved size; 0x41 and
// 0x63 contain neither.
constexpr u32 kChromeKeepWidth = 0x8, kChromeKeepHeight = 0x10;
constexpr u32 kTextLiteral = 8;   // a string that is its first literal parameter

// Null until a test sets it, and then the start menu decides.
BOOL (*s_itemEnabledForTest)(u32 item);

u32 CodeOf(unsigned index) {
    return GM_DIALOG_CODE_FIRST + index;
}

// A dialog on its way out (a destroy in progress) is no longer open.
FrameId Existing(FrameId viewId, unsigned index) {
    // Without the destroying check, a dialog still being torn down would be activated in place of
    // a new one being made, and a toggle would close it again rather than open it.
    const FrameId child = FrameGetChild(viewId, CodeOf(index));
    return child && !FrameIsDestroying(child) ? child : 0;
}

BOOL ItemEnabled(u32 item) {
    return s_itemEnabledForTest ? s_itemEnabledForTest(item) : GmStartMenuIsItemEnabled(item);
}

// The hot key shown is the first physical key bound to the action. After a remap that left the
// action without a key, the stale name is cleared rather than kept.
void SetHotkey(FrameId dialog, u32 keyAction, bool clearWhenUnbound) {
    // Starting the enumeration at 0 asks for the first binding; further keys bound to the same
    // action are not looked at.
    unsigned enumIndex = 0;
    u32 osKey = 0;
    if (FrameKeyEnumOsKeys(keyAction, &enumIndex, &osKey))
        FrameSetHotkeyText(dialog, ConstKeyGetText(osKey));
    else if (clearWhenUnbound)
        FrameSetHotkeyText(dialog, TextEncode(kTextLiteral, TEXT_PARAM_LITERAL_1, u"", 0));
}

// Used both at creation and after a remap. At creation an unbound action leaves the hot key text
// untouched; with remap set, a text from an earlier binding may be there and has to go.
void Label(FrameId dialog, const GmViewDialogRow &row, bool remap) {
    if (row.titleText < GM_DIALOG_NO_TITLE)
        FrameSetTitle(dialog, TextEncodeId(row.titleText));
    if (row.keyAction != GM_DIALOG_NO_KEY_ACTION)
        SetHotkey(dialog, row.keyAction, remap);
}

// Goes by FrameGetChild and not Existing, so a child already being destroyed is still sent the
// message. With no such child the message is dropped silently.
void SendTo(FrameId viewId, u32 code, u32 msgId, void *msgData) {
    if (const FrameId child = FrameGetChild(viewId, code))
        FrameSendMsg(child, msgId, msgData, nullptr);
}

// The return value says whether the notification was the inventory's own, not whether anything
// happened: 8 without data and 10 outside an outpost or for a character that is not PvP still
// return 1.
int OnInventoryNotify(FrameId viewId, u32 notifyId, void *data) {
    switch (notifyId) {
    case 7:
        // Show is FALSE, so 7 closes the aggregate window; there is no notification here that
        // opens it.
        GmViewDialogOpen(viewId, kDlgAggregate, FALSE, nullptr);
        return 1;
    case 8:
        if (data)
            *static_cast<int *>(data) = Existing(viewId, kDlgAggregate) != 0;
        return 1;
    case 9:
        GmViewDialogToggle(viewId, kDlgEquipSet, nullptr);
        return 1;
    case 10:
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST && CharCliIsPvpCharacter())
            GmViewDialogToggle(viewId, kDlgPvpItemCreate, nullptr);
        return 1;
    default:
        return 0;
    }
}

int OnTradeNotify(FrameId viewId, u32 notifyId) {
    switch (notifyId) {
    case FRAME_NOTIFY_DESTROYED:
        GmViewUpdateTradeButton(viewId);
        return 1;
    case 6:
        // GmViewItemDropPrompt compares against this time: for 60000 ms afterwards, dropping a
        // single item asks for confirmation even though no trade is running.
        GmViewGetState().lastPromptTime = TimeGetMs();
        return 1;
    case 7:
        // Opened before the trade form goes on, because making a new inventory applies the
        // GmView-Dialog form itself, and the trade form has to be the later of the two. An
        // inventory that is already open is merely activated.
        GmViewDialogOpen(viewId, kDlgInventory, TRUE, nullptr);
        FrameApplyForm(viewId, u"GmView-Trade");
        // Forgetting the applied form lets the display mode's form return at the next layout, as
        // after any dialog is made.
        GmViewGetState().appliedForm = nullptr;
        GmViewSetShown(viewId, GM_VIEW_CHILD_TRADE, FALSE, GM_SHOW_GAME);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

const GmViewDialogRow *GmViewDialogGetTable(unsigned *count) {
    *count = GM_DIALOGS;
    return s_floatingDialogs;
}

FrameId GmViewDialogOpen(FrameId viewId, unsigned dialog, BOOL show, void *createParam) {
    ASSERT(dialog < arrsize(s_floatingDialogs));
    const GmViewDialogRow &row = s_floatingDialogs[dialog];
    // The flag is written before anything else, so it records the request: closing clears it even
    // if no frame exists, and it stays set if the creation below fails. A dialog destroyed without
    // passing through here keeps its flag, which is what GmViewDialogReopen reads.
    if (row.rememberFlags & GM_DIALOG_REMEMBER)
        PrefSetWindowVisible(row.windowPref, show);
    const u32 code = CodeOf(dialog);
    FrameId existing = Existing(viewId, dialog);
    if (!show) {
        if (existing)
            FrameDestroy(existing);
        return 0;
    }
    if (existing) {
        // A create parameter can only be handed over at creation, so a dialog that gets one must
        // be destroyed and made again; without one, its present contents are kept.
        if (!createParam) {
            FrameActivate(existing);
            FrameSetGamepadFocus(existing);
            return existing;
        }
        FrameDestroy(existing);
    }
    const FrameId frame = FrameCreate(viewId, row.styles, code, row.proc, createParam, row.layoutName);
    // A window that gave up at its creation is not open.
    if (!frame || !FrameIsValid(frame) || FrameIsDestroying(frame))
        return 0;
    // A non-zero visibility value for the code means the new dialog must start hidden. It then
    // gets no gamepad focus, which would otherwise rest on a window that cannot be seen.
    if (GmViewGetVisibility(code))
        FrameShow(frame, false);
    else
        FrameSetGamepadFocus(frame);
    FrameAddClass(frame, UiCtlDlgProc, row.chromeFlags);
    Label(frame, row, false);
    FrameApplyForm(viewId, u"GmView-Dialog");
    // The display mode's form goes on again at the next layout.
    GmViewGetState().appliedForm = nullptr;
    // Comes after the form, so that the saved placement is applied last. Rows with
    // GM_DIALOG_NO_WINDOW_PREF stay where layout and form put them.
    if (row.windowPref < GM_DIALOG_NO_WINDOW_PREF)
        GmViewDialogApplyPlacement(frame, (row.chromeFlags & kChromeKeepWidth) != 0,
                                   (row.chromeFlags & kChromeKeepHeight) != 0, row.windowPref);
    return frame;
}

FrameId GmViewDialogToggle(FrameId viewId, unsigned index, void *createParam) {
    // A dialog being destroyed counts as closed, so toggling during its teardown opens a fresh
    // one. createParam matters only when this opens the dialog.
    return GmViewDialogOpen(viewId, index, !GmViewDialogGetFrame(viewId, index), createParam);
}

FrameId GmViewDialogGetFrame(FrameId viewId, unsigned dialog) {
    ASSERT(dialog < arrsize(s_floatingDialogs));
    return Existing(viewId, dialog);
}

void GmViewCloseNpcWindows(FrameId viewId) {
    // Neither row is remembered, so closing them writes no preference, and a dialog that is not
    // open is simply skipped.
    GmViewDialogOpen(viewId, kDlgNpcInteract, FALSE, nullptr);
    GmViewDialogOpen(viewId, kDlgNpcVendor, FALSE, nullptr);
}

// The inverse of GmViewDialogApplyPlacement: the frame's placement is converted to the preference
// form and stored under windowPref, which the caller must have checked against
// GM_DIALOG_NO_WINDOW_PREF.
void GmViewDialogSavePlacement(FrameId dialogFrame, u32 windowPref) {
    FramePlacement placement;
    FrameGetPlacement(dialogFrame, &placement);
    PrefWindow window;
    PrefWindowFromPlacement(windowPref, &placement, &window);
    PrefSetWindow(windowPref, &window);
}

void GmViewDialogApplyPlacement(FrameId dialogFrame, BOOL keepWidth, BOOL keepHeight, u32 windowPref) {
    PrefWindow window;
    PrefGetWindow(windowPref, &window);
    FramePlacement placement;
    PrefWindowToPlacement(&window, &placement);
    // The whole saved placement goes on first and the extents are cleared afterwards; in the other
    // order it would bring the saved size back.
    FrameSetPlacement(dialogFrame, &placement);
    // A zero extent lets the dialog take its content's size.
    if (!keepWidth)
        FrameSetWidth(dialogFrame, 0);
    if (!keepHeight)
        FrameSetHeight(dialogFrame, 0);
}

unsigned GmViewTemplateDialog(unsigned templateType) {
    ASSERT(templateType < arrsize(templateToDialogMap));
    // Yields a table index for GmViewDialogOpen, not a child code: type 0 gives 46 and type 4
    // gives 50, the manage dialog.
    return templateToDialogMap[templateType];
}

void GmViewDialogOpenHud(FrameId viewId) {
    // This row is not remembered, so GmViewDialogReopen passes it over and it has to be opened
    // here.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && ItemCliBagGetSlotCount(int(ITEM_BAG_SLOT_AUX)))
        GmViewDialogOpen(viewId, kDlgInvAuxiliary, TRUE, nullptr);
}

void GmViewDialogReopen(FrameId viewId) {
    for (unsigned index = 0; index < GM_DIALOGS; ++index) {
        const GmViewDialogRow &row = s_floatingDialogs[index];
        if (!(row.rememberFlags & GM_DIALOG_REMEMBER) || !PrefGetWindowVisible(row.windowPref))
            continue;
        // Rows with a start-menu item follow that item; rows without one need the extra bit. So
        // Inventory asks for item 7, PartyMinions comes back without asking, and the agent
        // commanders, remembered but without the bit, are left out. A dialog refused here keeps
        // its visible flag and may return at a later creation.
        const bool reopen = row.startMenuItem == GM_DIALOG_NO_START_MENU_ITEM
                                ? (row.rememberFlags & GM_DIALOG_REMEMBER_NO_ITEM) != 0
                                : ItemEnabled(row.startMenuItem) != 0;
        if (reopen)
            GmViewDialogOpen(viewId, index, TRUE, nullptr);
    }
}

void GmViewDialogOnMoved(FrameId viewId, FrameId movedFrame) {
    // Dialogs nested in other frames can move too; only direct children of this view have codes
    // that fit the table.
    if (!viewId || !movedFrame || !FrameIsValid(movedFrame) || FrameGetParent(movedFrame) != viewId)
        return;
    const u32 code = FrameGetChildId(movedFrame);
    if (code == CONTROL_PARTY_MAIN) {
        GmViewDialogSavePlacement(movedFrame, kPrefParty);
        return;
    }
    // Guards the unsigned subtraction below: a code under 18 would wrap to a huge index.
    if (code < GM_DIALOG_CODE_FIRST || code >= GM_DIALOG_CODE_FIRST + GM_DIALOGS)
        return;
    const u32 pref = code == kCodeVendor ? kPrefVendor : s_floatingDialogs[code - GM_DIALOG_CODE_FIRST].windowPref;
    if (pref < GM_DIALOG_NO_WINDOW_PREF)
        GmViewDialogSavePlacement(movedFrame, pref);
}

int GmViewDialogOnNotify(FrameId viewId, unsigned index, u32 notifyId, void *data) {
    ASSERT(index < arrsize(s_floatingDialogs));
    // Handled before the switch, so closing works alike for each dialog. Going through the opener
    // also clears the remembered flag, and the dialog stays closed at the next creation.
    if (notifyId == FRAME_NOTIFY_CLOSE) {
        GmViewDialogOpen(viewId, index, FALSE, nullptr);
        return 1;
    }
    switch (index) {
    case kDlgInventory:
        return OnInventoryNotify(viewId, notifyId, data);
    case kDlgAggregate:
        if (notifyId != FRAME_NOTIFY_CREATED && notifyId != FRAME_NOTIFY_DESTROYED)
            return 0;
        // Tells the inventory, if there is one, that the aggregate window appeared (70) or went
        // away (71).
        SendTo(viewId, CodeOf(kDlgInventory), notifyId == FRAME_NOTIFY_CREATED ? 70 : 71, nullptr);
        return 1;
    case kDlgMapWindow:
        if (notifyId != 6)
            return 0;
        SendTo(viewId, GM_VIEW_CHILD_COMPASS, 71, data);
        return 1;
    case kDlgSelectMission:
        if (notifyId == FRAME_NOTIFY_DESTROYED) {
            SendTo(viewId, CONTROL_PARTY_MAIN, 73, nullptr);
            return 1;
        }
        if (notifyId == 6) {
            // The answer {mission, foe option} goes on as a copy of its two words.
            if (!data)
                return 1;
            u32 words[2];
            memcpy(words, data, sizeof(words));
            SendTo(viewId, CONTROL_PARTY_MAIN, 71, words);
            return 1;
        }
        return 0;
    case DLG_TRADE:
        return OnTradeNotify(viewId, notifyId);
    default:
        return 0;
    }
}

int GmViewOnKeyRemapChanged(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId viewId = hdr->frameId;
    // Only open dialogs need this, since a dialog opened later is labelled with the current keys
    // when it is made. Titles are set again as well, with the same text. The message then
    // continues to the default handler.
    for (unsigned index = 0; index < GM_DIALOGS; ++index)
        if (const FrameId dialog = Existing(viewId, index))
            Label(dialog, s_floatingDialogs[index], true);
    return FrameDefProc(hdr, msgData, result);
}

void GmViewDialogSetItemEnabledForTest(BOOL (*enabled)(u32 item)) {
    // The pointer is static and outlives the view, so a test has to pass null when it is done.
    s_itemEnabledForTest = enabled;
}
