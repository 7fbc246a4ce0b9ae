// Operating-system input as events: each loop step of the interactive context pumps the game
// window's input into its queue, polls the gamepads and keeps the held keys and buttons; the
// delivered events keep a second state that answers the user interface's queries.
#pragma once

#include "Base/Os/OsTypes.h"

struct EventQueue;
struct OsMsg;
struct OsGamepadState;

constexpr u32 EVENT_BUTTONS = 5;
constexpr u32 EVENT_MOUSE_MOVE_BUTTON = 5;  // the "button" of a move

// Key and character payloads (12 bytes).
struct EventKeyPayload {
    u32 key;  // for characters: the UTF-16 unit in the low 16 bits
    u32 flags;
    u32 modifiers;  // bit 0 Alt, bit 1 Ctrl, bit 2 Shift
};
// Mouse payloads (24 bytes).
struct EventMousePayload {
    u32 button;  // the signed wheel delta for the wheel, 5 in a move
    u32 flags;   // 1 for a double click
    float x, y;  // fractions of the client area, y from the bottom
    u32 buttons;
    u32 modifiers;
};
struct EventPadAxesPayload {
    u32 pad;
    float axes[6];
};
struct EventPadButtonPayload {
    u32 pad;
    u32 bit;
};
static_assert(sizeof(EventKeyPayload) == 12 && sizeof(EventMousePayload) == 24 &&
              sizeof(EventPadAxesPayload) == 28 && sizeof(EventPadButtonPayload) == 8);

// Step 2 of the loop step of the interactive context.
void EventPumpOsInput(EventQueue *queue);
void EventPostOsMsg(const OsMsg *msg, EventQueue *queue);
void EventPollGamepads(EventQueue *queue);
// The delivered-side state, updated for each event before its handlers run.
void EventTrackInput(u32 id, const void *payload);

BOOL EventIsKeyDown(u32 key);
// The key as the window's input has it now, before its events are delivered.
BOOL EventIsKeyDownAsync(u32 key);
BOOL EventIsMouseButtonDown(u32 button);
BOOL EventIsKeyToggled(u32 key);
void EventGetWindowSize(u32 out[2]);
// On the calling thread's context: starts mouse look while button is held. Non-zero on success.
BOOL EventBeginMouseLook(u32 button);

u32 EventGetImeParam();
u32 EventGetImeFlags();
// The input-method layer's record: its second and third words.
void EventSetImeParams(const u32 *record);

// The input-method indicator an edit box leaves for its skin: the language (0 none, 2 and 3 the
// Chinese ones, 5 no indicator) and the state (for Chinese, the conversion mode in the high 16
// bits). Only stored.
struct EventInputIndicator {
    u32 language;
    u32 state;
};
void EventSetInputIndicator(const EventInputIndicator *indicator);
u32 EventGetInputIndicatorLanguage();
u32 EventGetInputIndicatorState();

// Tests: the pump-side and delivered-side state back to the start.
void EventOsResetForTest();
