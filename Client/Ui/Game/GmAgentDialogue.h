// The dialogue bubble: an agent's spoken line on the HUD, with the speaker's portrait, a title and
// the text. It waits in one of the view's dialogue queues ("NpcDialogue1", "NpcDialogue2"), fades
// in when its queue shows it, stays for a time that grows with the text, fades out and goes, and
// copies the line into the chat log once it shows.
//
// Create parameter: the dialogue record (CharAgentDialogue: agent, title, body, then the display
// time in milliseconds, 0 to derive it from the body's length). Its texts are copied.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Messages of the queue (its window protocol).
enum : u32 {
    GM_AGENT_DIALOGUE_MSG_SHOW = 70,   // shows it once its display time is known
    GM_AGENT_DIALOGUE_MSG_CLOSE = 71,  // fades out and goes; result: int * set to 0 (it hides itself)
    GM_AGENT_DIALOGUE_MSG_HURRY = 72,  // another line waits: at most 4 s more
};

// Notifications to the parent; 10 and 11 are answered through an int * parameter.
enum : u32 {
    GM_AGENT_DIALOGUE_NOTIFY_CLOSING = 7,
    GM_AGENT_DIALOGUE_NOTIFY_MAY_SHOW = 10,
    GM_AGENT_DIALOGUE_NOTIFY_CAP = 11,
};

enum : u32 {
    GM_AGENT_DIALOGUE_CHILD_TITLE = 0,
    GM_AGENT_DIALOGUE_CHILD_BODY = 1,
    GM_AGENT_DIALOGUE_CHILD_PORTRAIT = 2,
};

// Frame style: the portrait at the top right instead of the top left.
constexpr u32 GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT = 0x1000;
// The interface sound of a line shown.
constexpr u32 GM_AGENT_DIALOGUE_SOUND = 175322;
// The longest a line stays once the parent asks to hurry.
constexpr float GM_AGENT_DIALOGUE_CAP_SECONDS = 4.0f;

int GmAgentDialogueProc(const FrameMsgHdr *hdr, void *msgData, void *result);
