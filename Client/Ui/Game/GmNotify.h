// The transient HUD notices that wait in the view's frame queues: the notify text ("NotifyText",
// child 96), the hint ("Hint", child 95) and the blurb ("Blurb", child 94). Each waits at opacity 0
// until its queue shows it (UI_FRAME_QUEUE_WND_MSG_ACTIVATE), fades in, stays for its time, fades
// out and leaves the queue so that the next notice shows.
//
// A notice with nothing to show (an empty or malformed text, a hint picture that does not load)
// logs one line and, once its queue shows it, goes at the next frame so the queue moves on.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- the steps the notices share -------------------------------------------------------------------
// Timer 0 ends a notice's time; timer 2 takes out a notice with nothing to show one frame after its
// queue shows it (not from inside the queue's own activation).
constexpr u32 GM_NOTIFY_TIMER_SHOW = 0;
constexpr u32 GM_NOTIFY_TIMER_DROP = 2;
// Whether the notice is the one its queue shows.
bool GmNotifyIsShown(FrameId notice);
// Out over 1 s, destroyed at the end of the fade.
void GmNotifyFadeOut(FrameId notice);
// Timer 0: fades out and leaves the queue; timer 2: destroyed at once. False for other timers.
bool GmNotifyOnTimer(FrameId notice, u32 code);

// ---- notify text -----------------------------------------------------------------------------------
// Create parameter: the WorldText record (a coded text). Child 0 is the label.
int GmNotifyTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 GM_NOTIFY_TEXT_STYLE = 8;
// The seconds a notify text of the decoded text stays once shown: its reading time plus one,
// at least four.
float GmNotifyTextShownSeconds(const char16_t *text);

// ---- hint ------------------------------------------------------------------------------------------
// Create parameter: the UiMsgHint record {id, coded text or null, picture file id or 0, duration in
// ms, kind}. Kinds 6 to 13 show the icon of the own skill bar's slot kind - 6 (child 2) instead of
// the picture (child 1); the text is child 0.
int GmHintProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_HINT_CHILD_TEXT = 0,
    GM_HINT_CHILD_IMAGE = 1,
    GM_HINT_CHILD_ICON = 2,
};
constexpr u32 GM_HINT_KIND_SLOT_FIRST = 6;
constexpr u32 GM_HINT_KIND_DEFAULT = 18;
constexpr float GM_HINT_IMAGE_SIDE = 96;

// ---- blurb -----------------------------------------------------------------------------------------
// The one window of the "Blurb" queue: the character client's blurb lines (CharCliLabelTextEnum,
// UI_MSG_CHAR_NAME_TEXT, UI_MSG_CHAR_TEXT_CLEARED) as a list (child 0) of line frames, bulleted
// once there are two. It stays 21 s, or until the lines are cleared, it is closed or clicked; it is
// never destroyed by its own doing and shows again with the next line.
int GmBlurbProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A line frame of the list; create parameter: the CharTextValue {coded text, flags}.
int GmBlurbLineProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_BLURB_LINE_HEADING = 1,    // its own look, no bullet
    GM_BLURB_LINE_NEW_BLURB = 2,  // the list is emptied first
};
enum : u32 {
    GM_BLURB_LINE_CHILD_TEXT = 0,
    GM_BLURB_LINE_CHILD_BULLET = 1,
};
constexpr u32 GM_BLURB_LINE_MSG_SET_BULLET = 70;   // data: non-zero shows the bullet
constexpr u32 GM_BLURB_SOUND = 144773;
constexpr float GM_BLURB_SECONDS = 21.0f;
constexpr float GM_BLURB_MAX_WIDTH = 500;
