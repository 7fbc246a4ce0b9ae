// The game view's drops and child notifications (GmViewDrop.cpp, GmViewNotify.cpp): what they call in
// the view's other units, replaceable by tests.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

// Child codes whose notifications the view acts on: the prompts and dialogs it opens for items, gold
// and salvage, and two others.
enum : u32 {
    GM_VIEW_NOTIFY_CODE_PARTY_LOCK = 6,      // a child some other unit may place under the view
    GM_VIEW_NOTIFY_CODE_OBSERVE_LEAVE = 87,  // the leave-observation prompt
    GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT = 91,
    GM_VIEW_NOTIFY_CODE_SALVAGE_PROMPT = 98,
    GM_VIEW_NOTIFY_CODE_SALVAGE_VALUE_PROMPT = 99,
    GM_VIEW_NOTIFY_CODE_GOLD_SPLIT = 105,
    GM_VIEW_NOTIFY_CODE_ITEM_SPLIT = 106,
    GM_VIEW_NOTIFY_CODE_ITEM_SPLIT_TO_SLOT = 107,
};

// Drag codes the view answers (FRAME_MSG_DRAG_OVER) and the drop effects it answers with.
enum : u32 {
    GM_VIEW_DRAG_COMPASS = 0,
    GM_VIEW_DRAG_GOLD = 3,
    GM_VIEW_DRAG_ITEM = 5,
    GM_VIEW_DRAG_BAG_ITEM = 6,
    GM_VIEW_DRAG_TRADE_ITEM = 7,
    GM_VIEW_DRAG_SKILL = 8,
    GM_VIEW_DRAG_START_MENU_ITEM = 9,
    GM_VIEW_DRAG_START_MENU_ICON = 10,
    GM_VIEW_DRAG_GIVE = 15,
};

struct GmViewNotifyCalls {
    int (*dialogOnNotify)(FrameId viewId, unsigned index, u32 notifyId, void *data);
    FrameId (*dialogOpen)(FrameId viewId, unsigned index, BOOL show, void *createParam);
    BOOL (*startMenuOnNotify)(FrameId viewId, const FrameMsgNotify *notify);
    void (*worldMapShow)(FrameId viewId, BOOL show);
    void (*requestQuit)();
};
// Null restores the real calls; a null member keeps its real call.
void GmViewSetNotifyCallsForTest(const GmViewNotifyCalls *calls);
const GmViewNotifyCalls &GmViewNotifyGetCalls();

// The user value of a quit confirmation box the view opens at code 96 (none yet); its notification
// 11 is the only one there that quits.
constexpr uintptr_t GM_VIEW_QUIT_PROMPT_MARK = 0x51554954;

// Most party windows (the main one and the extra ones) an observer may have, whatever the
// mission's party count says.
constexpr u32 GM_VIEW_PARTY_WINDOWS_MAX = 12;
