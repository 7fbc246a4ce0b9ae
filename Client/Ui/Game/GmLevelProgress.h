// The experience bar (HUD child 79, "LevelProgress"): how far the own character is through its
// level (child 1), and the level-up button (child 0) while the flag preference
// GM_LEVEL_PROGRESS_PREF_NOTICE is set: a level gain sets it, spending every attribute point or a
// click on the button clears it. A click on the button notifies the parent with 6.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int GmLevelProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    GM_LEVEL_PROGRESS_CHILD_BUTTON = 0,
    GM_LEVEL_PROGRESS_CHILD_BAR = 1,
};
// The level-up notice, a flag preference stored per character.
constexpr u32 GM_LEVEL_PROGRESS_PREF_NOTICE = 49;
constexpr u32 GM_LEVEL_PROGRESS_TEXT_BUTTON = 822;
constexpr u32 GM_LEVEL_PROGRESS_TEXT_TIP = 821;   // {1 = stat 9}
constexpr u32 GM_LEVEL_PROGRESS_STAT_XP = 0;
constexpr u32 GM_LEVEL_PROGRESS_STAT_LEVEL = 9;
constexpr u32 GM_LEVEL_PROGRESS_KEY_CALL_OUT = 148;

// The bar's {value, range} for experience xp in the level [start, end]: 1 of 1 outside it.
void GmLevelProgressRange(u32 xp, u32 start, u32 end, u32 *value, u32 *range);
