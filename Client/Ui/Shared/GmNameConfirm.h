// The handlers every name confirmation dialog shares: a dialog that asks the player to type a
// name before an action that cannot be undone (deleting a character, resetting a roster slot).
// Such a dialog has the children 0 prompt, 1 edit, 2 OK (created disabled) and 3 Cancel, and
// calls these from its own procedure.
#pragma once

#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_NAME_CONFIRM_CHILD_PROMPT = 0,
    GM_NAME_CONFIRM_CHILD_EDIT = 1,
    GM_NAME_CONFIRM_CHILD_OK = 2,
    GM_NAME_CONFIRM_CHILD_CANCEL = 3,
    // What the dialog tells its parent: OK with the expected name, Cancel with nothing.
    GM_NAME_CONFIRM_NOTIFY_OK = 6,
    GM_NAME_CONFIRM_NOTIFY_CANCEL = 7,
};
constexpr u32 GM_NAME_CONFIRM_EDIT_STYLES = 0x2C300;
constexpr u32 GM_NAME_CONFIRM_OK_STYLES = 0x24300;
constexpr u32 GM_NAME_CONFIRM_CANCEL_STYLES = 0x22300;
constexpr float GM_NAME_CONFIRM_TEXT_WIDTH = 300;
constexpr float GM_NAME_CONFIRM_BUTTON_WIDTH = 120;

// typed, with its blanks trimmed and collapsed and its words capitalised as the name rules do,
// is exactly expected (case included).
bool GmNameConfirmMatches(const char16_t *typed, const char16_t *expected);

// FRAME_MSG_NOTIFY of the dialog: the edit's changes enable OK while the text matches; OK
// notifies the parent 6 with expectedName, Cancel 7; either then destroys the dialog unless the
// parent already did. True when the notification was one of these.
bool GmNameConfirmDlgOnNotify(FrameId dialog, const char16_t *expectedName, const FrameMsgNotify *notify);
// FRAME_MSG_MEASURE of the dialog: prompt and edit within 300 wide with a text line after each,
// then the taller button; at least 240 wide.
void GmNameConfirmDlgOnMeasure(FrameId dialog, FrameMsgMeasure *measure);
