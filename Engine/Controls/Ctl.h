// The control base: every control is a frame whose class chain ends in CtlDefProc above
// FrameBaseProc; frames that group controls (dialogs) add CtlDefDlgProc. Together they give all
// controls one keyboard-focus behaviour: a left click focuses a focusable control, Tab and
// Shift+Tab walk the focus through the enclosing dialog, and a dialog hands the focus to its first
// focusable control when it is activated, clicked or focused.
//
// A control numbers its own messages from FRAME_MSG_EX (70) and its notifications from
// FRAME_NOTIFY_EX (6); its state lives in its instance slot (*hdr->param) from FRAME_MSG_CREATE to
// FRAME_MSG_DESTROY. Control messages take one argument (msgData: a value or a pointer to an
// argument record) and a result pointer (or null).
#pragma once

#include "Engine/Frame/Frame.h"

// The control library's part of the program's module registration: image frames for the frame
// system's gamepad highlight.
void CtlRegister();

// The default control procedure; a control's FRAME_MSG_GET_BASE names it as the base.
int CtlDefProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The default dialog procedure, for frames that group controls.
int CtlDefDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_FOCUS_WALK_BACKWARDS = 1,
    CTL_FOCUS_WALK_SKIP_START = 2,  // the start frame's own subtree is not searched
};
// Called on each candidate control (a CtlDefProc frame, enabled in its tree and visible); a
// non-zero answer ends the walk with it.
using CtlFocusVisit = int (*)(FrameId frameId, void *user);
// Depth-first through the enclosing dialog, children before their parent, wrapping at the
// dialog's end and ending when it comes back to the start; without a dialog up to the root.
// 0 at once for start 0.
int CtlFocusWalk(FrameId startFrameId, u32 flags, CtlFocusVisit visit, void *user);
// Gives the frame the focus when it has FRAME_STYLE_FOCUSABLE: 1, else 0. Fits CtlFocusVisit.
int CtlFocusIfFocusable(FrameId frameId, void *user = nullptr);
// Every descendant that is not top-level (nor inside one) gets the enabled state.
void CtlDlgEnableTree(FrameId frameId, bool enable);

// Senders shared by the control classes whose messages take these forms.
void CtlSendMsg70(FrameId frameId);
void CtlSendMsg72(FrameId frameId, uintptr_t value);
void CtlSendMsg72Zero(FrameId frameId);
void CtlSendMsg73(FrameId frameId, uintptr_t value);
void CtlSendMsg75(FrameId frameId, uintptr_t value);
void CtlSendMsg76(FrameId frameId, uintptr_t value);
