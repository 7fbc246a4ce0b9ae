// The game view's child notifications: floating dialogs and start-menu icons pass theirs on to their
// units; party windows, prompts, the split and gold dialogs, the trade button and the world map are
// acted on here.
#include "Client/Ui/Game/GmViewNotify.h"

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmDropNotYet.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiPlacementContainer.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Dialog/DlgMsg.h"

namespace {

enum : unsigned {
    kDialogDeckBuilder = 10,
    kDialogPartyBattle = 27,
    kDialogMissionSelect = 42,
};

// Notifications of the view's children.
enum : u32 {
    kNotifyClick = 6,          // buttons, icons; the party window's close
    kNotifyPartyOpen = 7,      // a party window asks for another
    kNotifyPartyMission = 8,   // a party window asks for the mission selection
    kNotifyIconRemoved = 9,    // an icon dropped outside; the button's item dragged out
    kNotifyMenuChoose = 10,    // the start-menu button's item chosen
    kNotifyIconMoved = 11,     // an icon dropped elsewhere on the view
};

constexpr u32 kPrefObserverPartyShown = 36;
constexpr u32 kPartyMsgSetParty = 72;
constexpr u32 kMissionStatusSlotMsgLock = 70;
constexpr u32 kStartMenuIconLast = GM_START_MENU_ICON_CODE_FIRST + START_MENU_ITEMS - 1;   // 130

void RequestQuit() {
    EventRequestQuit();
}

GmViewNotifyCalls s_calls;
bool s_callsSet;

bool Observing() {
    return MissionCliIsObserver() != 0;
}

// The notifying frame, when it is still the view's child of the code.
bool IsChild(FrameId viewId, const FrameMsgNotify &n) {
    return n.frameId && FrameIsValid(n.frameId) && FrameGetParent(n.frameId) == viewId;
}

// ---- party windows ------------------------------------------------------------------------------

// Party windows the view may hold while observing: one per party of the mission, within a bound of
// our own (the count is the server's).
u32 PartyWindowLimit() {
    const u32 parties = MissionCliTeamGetPartyCount();
    return parties < GM_VIEW_PARTY_WINDOWS_MAX ? parties : GM_VIEW_PARTY_WINDOWS_MAX;
}

u32 PartyWindowCount(FrameId viewId) {
    const GmViewState &s = GmViewGetState();
    return (FrameGetChild(viewId, CONTROL_PARTY_MAIN) ? 1u : 0u) + u32(s.spawnedPartyWindows);
}

void OpenPartyWindow(FrameId viewId, const FrameMsgNotify &n) {
    if (PartyWindowCount(viewId) >= PartyWindowLimit()) {
        LogMsg(LOG_TYPE_DEBUG, "Party window refused: %u open, %u parties", PartyWindowCount(viewId),
               MissionCliTeamGetPartyCount());
        return;
    }
    const FrameId window = FrameCreate(viewId, FRAME_STYLE_TOPLEVEL, CONTROL_PARTY_SPAWNED, PtFrameProc, nullptr,
                                       u"Party");
    if (!window)
        return;
    ++GmViewGetState().spawnedPartyWindows;
    if (n.notifyData)
        FrameSendMsg(window, kPartyMsgSetParty, n.notifyData, nullptr);
    // Beside the window that asked.
    Coord2f pos, size;
    FrameGetRect(n.frameId, &pos, &size, nullptr, nullptr);
    const Coord2f next = {pos.x + size.x, pos.y};
    FrameSetPosition(window, &next);
    if (GmViewGetState().partyHidden & 1)
        FrameShow(window, false);
}

void OnPartyWindow(FrameId viewId, const FrameMsgNotify &n) {
    switch (n.notifyId) {
    case FRAME_NOTIFY_DESTROYED: {
        int &spawned = GmViewGetState().spawnedPartyWindows;
        if (n.controlId == CONTROL_PARTY_SPAWNED && spawned > 0)
            --spawned;
        break;
    }
    case kNotifyClick:
        if (!Observing() || !IsChild(viewId, n))
            break;
        FrameDestroy(n.frameId);
        if (PartyWindowCount(viewId) == 0)
            PrefSetFlag(kPrefObserverPartyShown, 0);
        break;
    case kNotifyPartyOpen:
        if (Observing() && IsChild(viewId, n))
            OpenPartyWindow(viewId, n);
        break;
    case kNotifyPartyMission: {
        // Only the main party window offers the mission selection.
        const FrameMsgNotify &param = n;
        ASSERT(param.controlId != CONTROL_PARTY_SPAWNED);
        GmViewNotifyGetCalls().dialogOpen(viewId, kDialogMissionSelect, TRUE, n.notifyData);
        break;
    }
    default:
        break;
    }
}

// ---- prompts and quantity dialogs ------------------------------------------------------------------

// Notification 11 at this code quits only from a confirmation box of the view's own (a message box
// marked GM_VIEW_QUIT_PROMPT_MARK); the notify-text queue that lives here never ends the program.
void OnNotifyText(FrameId viewId, const FrameMsgNotify &n) {
    if (n.notifyId != DLG_MSG_NOTIFY_YES)
        return;
    const bool ownQuitBox = IsChild(viewId, n) && FrameHasClass(n.frameId, UiCtlMsgBoxProc) &&
                            FrameGetUserValue(n.frameId) == GM_VIEW_QUIT_PROMPT_MARK;
    if (!ownQuitBox) {
        LogMsg(LOG_TYPE_ERROR, "Quit request from child %u ignored: not the view's quit prompt", n.controlId);
        return;
    }
    GmViewNotifyGetCalls().requestQuit();
}

void OnSplitToSlot(const FrameMsgNotify &n) {
    const auto *split = static_cast<const GmItemSplitResult *>(n.notifyData);
    if (!split || !split->quantity || !n.frameId || !FrameIsValid(n.frameId))
        return;
    GmItemSplitTarget target = {ITEM_BAG_SLOTS, 0};
    FrameSendMsg(n.frameId, GM_ITEM_SPLIT_MSG_GET_TARGET, nullptr, &target);
    if (target.bag >= ITEM_BAG_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "Split move of item %u refused: bag %u", split->itemId, target.bag);
        return;
    }
    GmViewItemMove(split->itemId, split->quantity, target.bag, target.slot);
}

// The party locked by the server: the battle guide, and the mission status's lock control.
void OnPartyLocked(FrameId viewId) {
    if (!PartyCliIsLockedByServer())
        return;
    if (PartyCliHasPartyFlag())
        GmViewNotifyGetCalls().dialogOpen(viewId, kDialogPartyBattle, TRUE, nullptr);
    if (const FrameId status = FrameGetChild(viewId, GM_VIEW_CHILD_MISSION_STATUS))
        if (const FrameId slot = UiPlacementGetSlot(status, 0))
            FrameSendMsg(slot, kMissionStatusSlotMsgLock, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
}

u32 CurrentTarget() {
    const u32 manual = AvGetManualTarget();
    return manual ? manual : AvGetAutoTarget();
}

}  // namespace

void GmViewSetNotifyCallsForTest(const GmViewNotifyCalls *calls) {
    s_callsSet = false;
    const GmViewNotifyCalls &real = GmViewNotifyGetCalls();
    if (!calls)
        return;
    GmViewNotifyCalls merged = real;
    auto keep = [](auto &slot, auto given) {
        if (given)
            slot = given;
    };
    keep(merged.dialogOnNotify, calls->dialogOnNotify);
    keep(merged.dialogOpen, calls->dialogOpen);
    keep(merged.startMenuOnNotify, calls->startMenuOnNotify);
    keep(merged.worldMapShow, calls->worldMapShow);
    keep(merged.requestQuit, calls->requestQuit);
    s_calls = merged;
}

const GmViewNotifyCalls &GmViewNotifyGetCalls() {
    if (!s_callsSet) {
        s_calls = {GmViewDialogOnNotify, GmViewDialogOpen, GmStartMenuOnNotify, GmViewWorldMapShow, RequestQuit};
        s_callsSet = true;
    }
    return s_calls;
}

int GmViewOnNotify(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    if (!notify)
        return FrameDefProc(hdr, msgData, result);
    const FrameMsgNotify &n = *notify;
    const FrameId viewId = hdr->frameId;
    const u32 code = n.controlId;
    const GmViewNotifyCalls &calls = GmViewNotifyGetCalls();

    if (code >= GM_DIALOG_CODE_FIRST && code < GM_DIALOG_CODE_FIRST + GM_DIALOGS)
        return calls.dialogOnNotify(viewId, code - GM_DIALOG_CODE_FIRST, n.notifyId, n.notifyData);
    // The button (110) and the icons (114..130) are the start menu's.
    if (code == GM_VIEW_CHILD_START_MENU_BAR || (code >= GM_START_MENU_ICON_CODE_FIRST && code <= kStartMenuIconLast)) {
        calls.startMenuOnNotify(viewId, &n);
        return 1;
    }
    switch (code) {
    case CONTROL_PARTY_MAIN:
    case CONTROL_PARTY_SPAWNED:
        OnPartyWindow(viewId, n);
        return 1;
    case GM_VIEW_CHILD_NOTIFY_TEXT:
        OnNotifyText(viewId, n);
        return 1;
    default:
        break;
    }
    if (n.notifyId == DLG_MSG_NOTIFY_YES) {
        switch (code) {
        case GM_VIEW_NOTIFY_CODE_OBSERVE_LEAVE:
            FrameBroadcastMsg(UI_MSG_TRAVEL_PARTY, nullptr, nullptr);
            return 1;
        case GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT:
            if (n.frameId && FrameIsValid(n.frameId))
                CharCliRequest43(u32(FrameGetUserValue(n.frameId)));   // drops the item
            return 1;
        case GM_VIEW_NOTIFY_CODE_SALVAGE_PROMPT:
            ItemCliSalvageEnd();
            return 1;
        case GM_VIEW_NOTIFY_CODE_SALVAGE_VALUE_PROMPT:
            ItemCliSendRefresh();
            return 1;
        default:
            break;
        }
    }
    if (n.notifyId == DLG_MSG_NOTIFY_NO &&
        (code == GM_VIEW_NOTIFY_CODE_SALVAGE_PROMPT || code == GM_VIEW_NOTIFY_CODE_SALVAGE_VALUE_PROMPT)) {
        ItemCliSalvageAccept();
        return 1;
    }
    if (n.notifyId != kNotifyClick)
        return FrameDefProc(hdr, msgData, result);
    switch (code) {
    case GM_VIEW_NOTIFY_CODE_PARTY_LOCK:
        OnPartyLocked(viewId);
        break;
    case GM_VIEW_CHILD_LEVEL_PROGRESS:
        calls.dialogOpen(viewId, kDialogDeckBuilder, TRUE, nullptr);
        break;
    case GM_VIEW_NOTIFY_CODE_GOLD_SPLIT:
        if (const u32 amount = u32(reinterpret_cast<uintptr_t>(n.notifyData)))
            CharCliRequest46(amount);   // drops gold
        break;
    case GM_VIEW_NOTIFY_CODE_ITEM_SPLIT:
        if (const auto *split = static_cast<const GmItemSplitResult *>(n.notifyData); split && split->quantity)
            CharCliRequest43Flag(split->itemId, split->quantity);   // drops part of the stack
        break;
    case GM_VIEW_NOTIFY_CODE_ITEM_SPLIT_TO_SLOT:
        OnSplitToSlot(n);
        break;
    case GM_VIEW_CHILD_TRADE: {
        // The button shows only with a tradeable target, which may have left since.
        u32 target = CurrentTarget();
        if (target && AvValidate(target))
            FrameBroadcastMsg(UI_MSG_CORE_ACTION, &target, nullptr);
        break;
    }
    case GM_VIEW_CHILD_WORLD_MAP:
        calls.worldMapShow(viewId, FALSE);
        break;
    default:
        return FrameDefProc(hdr, msgData, result);
    }
    return 1;
}
