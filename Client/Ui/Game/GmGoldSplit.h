// The gold amount dialog and the gold edit it holds.
//
// The gold split dialog (GmGoldSplitProc) asks for an amount of gold: a prompt, the gold edit,
// Max, OK and Cancel. OK is enabled while the amount is not 0; Max fills in the largest amount
// allowed, which its label shows; OK notifies the parent with GM_GOLD_SPLIT_NOTIFY_AMOUNT and the
// edit's amount, then the dialog goes. The game view opens it to drop gold (child 105), the storage
// window to deposit (style GM_GOLD_SPLIT_STYLE_DEPOSIT) and to withdraw (GM_GOLD_SPLIT_STYLE_WITHDRAW).
//
// The gold edit (GmGoldEditProc) keeps an amount between a minimum and a maximum, shown as
// platinum (thousands) and gold in two edit boxes with spin buttons; with one of its styles the
// maximum follows the player's gold.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- the dialog --------------------------------------------------------------------------------------
struct GmGoldSplitCreateParam {
    const char16_t *promptText;   // coded
    const char16_t *okText;       // coded
};
enum : u32 {
    GM_GOLD_SPLIT_STYLE_DEPOSIT = 0x1000,
    GM_GOLD_SPLIT_STYLE_WITHDRAW = 0x2000,
};
enum : u32 {
    GM_GOLD_SPLIT_CHILD_PROMPT = 0,
    GM_GOLD_SPLIT_CHILD_EDIT = 1,
    GM_GOLD_SPLIT_CHILD_MAX = 2,
    GM_GOLD_SPLIT_CHILD_OK = 3,
    GM_GOLD_SPLIT_CHILD_CANCEL = 4,
};
// To the parent on OK; notifyData: the amount.
constexpr u32 GM_GOLD_SPLIT_NOTIFY_AMOUNT = 6;
constexpr u32 GM_GOLD_SPLIT_TEXT_MAX = 963;

int GmGoldSplitProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The dialog's children, and its answer to their notifications.
void GmGoldSplitOnCreate(FrameId dialog, const GmGoldSplitCreateParam *param);
void GmGoldSplitOnNotify(FrameId dialog, const FrameMsgNotify &notify);

// ---- the gold edit -----------------------------------------------------------------------------------
// How the maximum follows the player's gold (tested in this order).
enum : u32 {
    GOLD_EDIT_STYLE_DEPOSIT = 0x1000,    // GmGoldGetDepositLimit
    GOLD_EDIT_STYLE_WITHDRAW = 0x2000,   // GmGoldGetWithdrawLimit
    GOLD_EDIT_STYLE_CARRIED = 0x4000,    // the gold carried
    GOLD_EDIT_STYLE_MASK = 0x7000,
};
// Control messages; none of them notifies.
enum : u32 {
    GOLD_EDIT_MSG_SUBSCRIBE = 70,    // data: non-zero follows the gold messages of the style
    GOLD_EDIT_MSG_GET_AMOUNT = 71,   // result: u32 *
    GOLD_EDIT_MSG_GET_MAX = 72,      // result: u32 *
    GOLD_EDIT_MSG_SET_AMOUNT = 73,   // data: the amount (clamped)
    GOLD_EDIT_MSG_FILL_MAX = 74,     // the amount becomes the larger of maximum and minimum
    GOLD_EDIT_MSG_SET_MAX = 75,      // data: the maximum
    GOLD_EDIT_MSG_SET_MIN = 76,      // data: the minimum
};
// Notifications to the parent.
enum : u32 {
    GOLD_EDIT_NOTIFY_AMOUNT = 6,          // notifyData: the new amount
    GOLD_EDIT_NOTIFY_MAX = 7,             // notifyData: the new maximum (the player's gold changed)
    GOLD_EDIT_NOTIFY_MAX_BELOW_MIN = 8,
};
enum : u32 {
    GOLD_EDIT_CHILD_GOLD = 0,        // "EditGold": the amount below 1,000
    GOLD_EDIT_CHILD_PLATINUM = 1,    // "EditPlat": the thousands
    GOLD_EDIT_CHILD_GOLD_ICON = 2,
    GOLD_EDIT_CHILD_PLATINUM_ICON = 3,
    GOLD_EDIT_CHILD_GOLD_SPIN = 4,   // steps of 1
    GOLD_EDIT_CHILD_PLATINUM_SPIN = 5,   // steps of 1,000
};

int GmGoldEditProc(const FrameMsgHdr *hdr, void *msgData, void *result);
