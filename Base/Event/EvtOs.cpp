// The pump side runs only on the interactive context's worker (the window procedures run inside
// OsInputPumpMessage there), so its state needs no lock; only the posts take the queue's lock.
#include "Base/Event/EvtOs.h"

#include <math.h>
#include <string.h>

#include "Base/Event/EvtContext.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/BitArray.h"

namespace {

// The pad state last posted as events; the next poll is compared with it.
struct PadEntry {
    OsGamepadState state;
    BOOL connected;
};

// Pump-side buttons, one bit per button number. s_lookButtons holds the ones that keep mouse look
// going and stays a subset of s_heldButtons: a bit is set only while its button is held, and a
// release or a lost capture clears it in both.
u32 s_heldButtons;
u32 s_lookButtons;
float s_mouseX, s_mouseY;
u32 s_windowWidth, s_windowHeight;
CBitArray s_keysDown;
u32 s_modifiers;
PadEntry s_pads[OS_INPUT_MAX_GAMEPADS];
u32 s_imeParam, s_imeFlags;
EventInputIndicator s_inputIndicator;

// The state as of the last delivered event, written by EventTrackInput. It trails s_keysDown and
// s_heldButtons by whatever still waits in the queue. EventIsKeyDownAsync reads s_keysDown, not
// this.
struct AsyncState {
    CBitArray keyState;
    u32 buttonState = 0;
    u32 width = 0, height = 0;
};
AsyncState s_asyncState;

void Post(EventQueue *queue, u32 id, const void *data, u32 bytes) {
    // A closed queue (after EVENT_QUIT) refuses: nothing more to deliver then.
    EventQueuePost(queue, id, bytes, data, 0, nullptr, EVENT_QUEUE_OWN_SOURCE);
}

void PostKey(EventQueue *queue, u32 id, u32 key, u32 flags, u32 modifiers) {
    EventKeyPayload p = {key, flags, modifiers};
    Post(queue, id, &p, sizeof(p));
}

// The payload takes s_heldButtons and s_modifiers as they are now, so callers update them first: a
// down event includes its own button, an up event does not.
void PostMouse(EventQueue *queue, u32 id, u32 button, u32 flags, float x, float y) {
    EventMousePayload p = {button, flags, x, y, s_heldButtons, s_modifiers};
    Post(queue, id, &p, sizeof(p));
}

void PostMode(EventQueue *queue, u32 mode) {
    Post(queue, EVENT_MOUSE_MODE, &mode, sizeof(mode));
}

// Single precision, y from the bottom; a zero dimension gives 0 on its axis.
void MousePosition(const OsMsg *msg, float *x, float *y) {
    *x = s_windowWidth ? (float)msg->x / (float)s_windowWidth : 0.0f;
    *y = s_windowHeight ? 1.0f - (float)(msg->y + 1) / (float)s_windowHeight : 0.0f;
}

// Also remembers the position, which the move case compares against and the events of mouse look
// fall back on. In a window 600 high, row 0 gives y = 1 - 1/600 and row 599 gives 0.
void StorePosition(const OsMsg *msg, float *x, float *y) {
    MousePosition(msg, x, y);
    s_mouseX = *x;
    s_mouseY = *y;
}

// Ends mouse look for all its buttons at once. Mode 1 is the counterpart of the mode 0 that
// EventBeginMouseLook posts.
void EndMouseLook(EventQueue *queue) {
    s_lookButtons = 0;
    OsInputEndRelativeMouse();
    PostMode(queue, 1);
}

// Relies on the modifier keys having the lowest key numbers, so that Alt, Ctrl and Shift give 1, 2
// and 4. Other keys give 0 and leave s_modifiers unchanged.
u32 ModifierBit(u32 key) {
    return key <= KEY_SHIFT ? 1u << key : 0;
}

bool AxesDiffer(const OsGamepadState &a, const OsGamepadState &b) {
    return a.leftX != b.leftX || a.leftY != b.leftY || a.rightX != b.rightX ||
           a.rightY != b.rightY || a.leftTrigger != b.leftTrigger ||
           a.rightTrigger != b.rightTrigger;
}

void PostAxes(EventQueue *queue, u32 pad, const OsGamepadState &s) {
    EventPadAxesPayload p = {pad, {s.leftX, s.leftY, s.rightX, s.rightY, s.leftTrigger,
                                   s.rightTrigger}};
    Post(queue, EVENT_GAMEPAD_AXES, &p, sizeof(p));
}

// Posts the axes together if one of them moved, then one event per changed button, lowest bit
// first. Buttons going from 0101 to 0110 differ in bits 0 and 1: bit 0 is posted as up, bit 1 as
// down.
void PostPadChanges(EventQueue *queue, u32 pad, const OsGamepadState &now) {
    PadEntry &entry = s_pads[pad];
    if (AxesDiffer(now, entry.state))
        PostAxes(queue, pad, now);
    u32 changed = now.buttons ^ entry.state.buttons;
    for (u32 bit = 0; bit < 32; ++bit)
        if (changed & (1u << bit)) {
            EventPadButtonPayload p = {pad, bit};
            Post(queue, (now.buttons >> bit) & 1 ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP,
                 &p, sizeof(p));
        }
    // Stored last, because the comparisons above need the old state.
    entry.state = now;
}

// Copied bytewise, so the record needs no particular alignment.
u32 LoadWord(const u8 *record, unsigned index) {
    u32 v;
    memcpy(&v, record + index * 4, 4);
    return v;
}

// The input-method layer's record: a head of headBytes and the data behind it, as many bytes as
// the head's word at sizeWord (the sum of two words for a composition). A record whose sizes do
// not add up to what it holds is dropped.
void PostImeRecord(EventQueue *queue, u32 id, const OsMsg *msg) {
    const u8 *record = (const u8 *)msg->record;
    if (!record)
        return;
    u32 head[9];
    u32 headBytes;
    u64 dataBytes;
    if (id == EVENT_IME_COMPOSITION) {
        headBytes = 36;
        memcpy(head, record, 32);
        // The last two words of a composition's head are the lengths of its two data parts. They
        // are added in 64 bits so the sum cannot wrap, and the sum goes out as a ninth head word.
        // Lengths 10 and 6 need an extra of 48 and make a payload of 36 + 16 bytes.
        dataBytes = (u64)head[6] + head[7];
        head[8] = (u32)dataBytes;
        if (msg->extra < 32 || dataBytes != msg->extra - 32)
            return;
    } else {
        // In the other records the head's last word is the data length. Bytes beyond that length
        // are accepted but not posted: a reading record with extra 30 and length 10 passes, since
        // 10 is within 30 - 16, and makes a payload of 26 bytes.
        u32 copied = id == EVENT_IME_READING ? 16 : 32;
        u32 sizeWord = id == EVENT_IME_READING ? 3 : 7;
        headBytes = copied;
        if (msg->extra < copied)
            return;
        memcpy(head, record, copied);
        dataBytes = LoadWord(record, sizeWord);
        if (dataBytes > msg->extra - copied)
            return;
    }
    // The ninth word of a composition's head is not in the record, so its data starts at byte 32,
    // not 36.
    u32 srcHead = id == EVENT_IME_COMPOSITION ? 32 : headBytes;
    EventQueuePost(queue, id, headBytes, head, (u32)dataBytes, record + srcHead,
                   EVENT_QUEUE_OWN_SOURCE);
}

void PostImeValues(EventQueue *queue, u32 id, const OsMsg *msg) {
    u32 p[3] = {(u32)msg->x, msg->param, msg->flags};
    // A conversion status shows in EventGetImeParam and EventGetImeFlags at once, before its event
    // is delivered. A selection is only posted.
    if (id == EVENT_IME_CONVERSION_STATUS)
        EventSetImeParams(p);
    Post(queue, id, p, sizeof(p));
}

}  // namespace

// Turns one window message into no, one or several events and keeps the pump-side state in step.
// It takes over msg->record, so every case must leave by break, not return, to reach the release
// after the switch. The queue copies what is posted, so the record is no longer needed by then.
void EventPostOsMsg(const OsMsg *msg, EventQueue *queue) {
    float x, y;
    switch (msg->type) {
    case OS_MSG_CHAR:
    case OS_MSG_IME_CHAR:
        PostKey(queue, msg->type == OS_MSG_CHAR ? EVENT_CHAR : EVENT_IME_CHAR, msg->param,
                msg->flags, s_modifiers);
        break;
    case OS_MSG_GR_NOTICE:
        Post(queue, EVENT_GR_NOTICE, nullptr, 0);
        break;
    case OS_MSG_IME_CANDIDATE_CHANGE:
    case OS_MSG_IME_CANDIDATE_OPEN:
        PostImeRecord(queue,
                      msg->type == OS_MSG_IME_CANDIDATE_OPEN ? EVENT_IME_CANDIDATE_OPEN
                                                            : EVENT_IME_CANDIDATE_CHANGE,
                      msg);
        break;
    case OS_MSG_IME_CANDIDATE_CLOSE:
        Post(queue, EVENT_IME_CANDIDATE_CLOSE, nullptr, 0);
        break;
    case OS_MSG_IME_STATUS:
        PostImeValues(queue, EVENT_IME_CONVERSION_STATUS, msg);
        break;
    case OS_MSG_IME_READING:
        PostImeRecord(queue, EVENT_IME_READING, msg);
        break;
    case OS_MSG_IME_READING_CLOSE:
        Post(queue, EVENT_IME_READING_CLOSE, nullptr, 0);
        break;
    case OS_MSG_IME_SELECTION:
        PostImeValues(queue, EVENT_IME_SELECTION, msg);
        break;
    case OS_MSG_IME_COMPOSITION:
        PostImeRecord(queue, EVENT_IME_COMPOSITION, msg);
        break;
    case OS_MSG_GR_RESET:
        Post(queue, EVENT_GR_DEVICE_RESET, nullptr, 0);
        break;
    case OS_MSG_KEY_DOWN:
        s_keysDown.Set(msg->param);
        s_modifiers |= ModifierBit(msg->param);
        PostKey(queue, EVENT_KEY_DOWN, msg->param, msg->flags, s_modifiers);
        break;
    case OS_MSG_KEY_UP:
        // The release of a key not marked as down is dropped, for example one that arrives after
        // the loss of activation has already released the key.
        if (!s_keysDown.BitTest(msg->param)) {
            // The desktop reports only the release of Print Screen.
            if (msg->param != KEY_PRINT_SCREEN)
                break;
            // A down event is made up here so that handlers still see a down and an up.
            PostKey(queue, EVENT_KEY_DOWN, KEY_PRINT_SCREEN, 0, s_modifiers);
        }
        s_keysDown.ClearBit(msg->param);
        s_modifiers &= ~ModifierBit(msg->param);
        PostKey(queue, EVENT_KEY_UP, msg->param, msg->flags, s_modifiers);
        break;
    case OS_MSG_FOCUS_LOST:
        Post(queue, EVENT_FOCUS_LOST, nullptr, 0);
        break;
    case OS_MSG_BUTTON_DOWN: {
        u32 bit = 1u << msg->param;
        // A second press of a held button is dropped, so each posted down is matched by one up.
        if (s_heldButtons & bit)
            break;
        if (s_lookButtons) {
            // During mouse look a press carries no usable x. The stored position is left alone, so
            // it is still there when mouse look ends.
            x = INFINITY;
            y = s_mouseY;
        } else {
            StorePosition(msg, &x, &y);
        }
        s_heldButtons |= bit;
        PostMouse(queue, EVENT_MOUSE_DOWN, msg->param, msg->flags, x, y);
        break;
    }
    case OS_MSG_MOUSE_LEFT:
        Post(queue, EVENT_MOUSE_LEAVE, nullptr, 0);
        break;
    case OS_MSG_MOUSE_MOVE:
        if (s_lookButtons) {
            // In mouse look the message holds a movement, not a place. It is scaled by the window
            // size and y is turned to point up: 8 right and 6 down in an 800 by 600 window give
            // 0.01 and -0.01.
            x = s_windowWidth ? (float)msg->x / (float)s_windowWidth : 0.0f;
            y = s_windowHeight ? -(float)msg->y / (float)s_windowHeight : 0.0f;
            PostMouse(queue, EVENT_MOUSE_MOVE_RELATIVE, EVENT_MOUSE_MOVE_BUTTON, 0, x, y);
            break;
        }
        MousePosition(msg, &x, &y);
        // A move that ends where the pointer already was posts nothing.
        if (x == s_mouseX && y == s_mouseY)
            break;
        s_mouseX = x;
        s_mouseY = y;
        PostMouse(queue, EVENT_MOUSE_MOVE, EVENT_MOUSE_MOVE_BUTTON, 0, x, y);
        break;
    case OS_MSG_BUTTON_UP: {
        u32 bit = 1u << msg->param;
        if (!(s_heldButtons & bit))
            break;
        if (s_lookButtons & bit) {
            s_lookButtons &= ~bit;
            // Mouse look lasts until the last of its buttons is released. The mode event is then
            // queued ahead of the button's own up event, which carries the position stored before
            // mouse look.
            if (!s_lookButtons)
                EndMouseLook(queue);
            x = s_mouseX;
            y = s_mouseY;
        } else {
            StorePosition(msg, &x, &y);
        }
        s_heldButtons &= ~bit;
        PostMouse(queue, EVENT_MOUSE_UP, msg->param, 0, x, y);
        break;
    }
    case OS_MSG_CAPTURE_LOST: {
        if (s_lookButtons)
            EndMouseLook(queue);
        u32 held = s_heldButtons;
        for (u32 button = 0; button < EVENT_BUTTONS; ++button)
            if (held & (1u << button)) {
                s_heldButtons &= ~(1u << button);
                // Each held button gets its up event, and each of these reports no buttons held,
                // even while others are still to follow. The position is the last stored one.
                EventMousePayload p = {button, 0, s_mouseX, s_mouseY, 0, s_modifiers};
                Post(queue, EVENT_MOUSE_UP, &p, sizeof(p));
            }
        s_heldButtons = 0;
        break;
    }
    case OS_MSG_WHEEL:
        // The wheel is ignored during mouse look, which also keeps the stored position as it was.
        if (s_lookButtons)
            break;
        StorePosition(msg, &x, &y);
        PostMouse(queue, EVENT_MOUSE_WHEEL, msg->param, 0, x, y);
        break;
    case OS_MSG_MOVED: {
        u32 p[2] = {(u32)msg->x, (u32)msg->y};
        Post(queue, EVENT_WINDOW_MOVE, p, sizeof(p));
        break;
    }
    case OS_MSG_APP_ACTIVATE: {
        u32 active = msg->param != 0;
        Post(queue, EVENT_APP_ACTIVATE, &active, sizeof(active));
        break;
    }
    case OS_MSG_WINDOW_ACTIVATE:
        // Only the loss of activation is handled. The search resumes just past the key it found:
        // after key 37 it starts in word 1 with the low 6 bits masked off, at key 38.
        if (msg->param)
            break;
        // Keys released while we are not active are never reported: release them now.
        for (int key = s_keysDown.FindNextSet(0, ~0u); key >= 0;
             key = s_keysDown.FindNextSet((unsigned)(key + 1) / 32, ~0u << ((key + 1) % 32)))
            PostKey(queue, EVENT_KEY_UP, (u32)key, 0, 0);
        // Cleared only after the loop, which walks these same bits.
        s_keysDown.Clear();
        s_modifiers = 0;
        break;
    case OS_MSG_FOCUS_GAINED:
        Post(queue, EVENT_FOCUS_GAINED, nullptr, 0);
        break;
    case OS_MSG_RESIZED: {
        // The new size scales the mouse messages that follow at once, while EventGetWindowSize
        // changes only when the event is delivered.
        s_windowWidth = (u32)msg->x;
        s_windowHeight = (u32)msg->y;
        u32 p[2] = {s_windowWidth, s_windowHeight};
        Post(queue, EVENT_WINDOW_SIZE, p, sizeof(p));
        break;
    }
    default:
        // Device changes and timers.
        break;
    }
    // The input-method layer's record is freed once posted.
    if (msg->record)
        MemFree(msg->record);
}

// Compares each pad with the state last posted and posts the differences, so a pad that rests, or
// stays absent, adds nothing to the queue.
void EventPollGamepads(EventQueue *queue) {
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        OsGamepadState state;
        PadEntry &entry = s_pads[pad];
        if (OsInputGetGamepad(pad, &state)) {
            if (!entry.connected) {
                // Starting from a zero state, PostPadChanges reports whatever is already pressed
                // or tilted, after the connect event.
                memset(&entry.state, 0, sizeof(entry.state));
                Post(queue, EVENT_GAMEPAD_CONNECT, &pad, sizeof(pad));
                entry.connected = TRUE;
            }
            PostPadChanges(queue, pad, state);
            continue;
        }
        // A pad that is gone is first brought to rest, with its axes at zero and its buttons up,
        // and only then reported as disconnected, so handlers are not left with a held button.
        // With the stored state zeroed, later polls find no difference.
        OsGamepadState zero = {};
        if (AxesDiffer(zero, entry.state))
            PostAxes(queue, pad, zero);
        for (u32 bit = 0; bit < 32; ++bit)
            if (entry.state.buttons & (1u << bit)) {
                EventPadButtonPayload p = {pad, bit};
                Post(queue, EVENT_GAMEPAD_BUTTON_UP, &p, sizeof(p));
            }
        entry.state = zero;
        if (entry.connected) {
            Post(queue, EVENT_GAMEPAD_DISCONNECT, &pad, sizeof(pad));
            entry.connected = FALSE;
        }
    }
}

void EventPumpOsInput(EventQueue *queue) {
    BOOL quit = FALSE;
    // Runs until OsInputPumpMessage returns false or sets quit. The messages gathered so far are
    // still posted below when quitting.
    while (OsInputPumpMessage(&quit) && !quit) {
    }
    OsMsg msg = {};
    while (OsInputGetMessage(&msg))
        EventPostOsMsg(&msg, queue);
    EventPollGamepads(queue);
    // Posted last because EVENT_QUIT closes the queue: input posted after it would be refused.
    if (quit)
        Post(queue, EVENT_QUIT, nullptr, 0);
}

void EventTrackInput(u32 id, const void *payload) {
    switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
        EventKeyPayload p;
        memcpy(&p, payload, sizeof(p));
        if (id == EVENT_KEY_DOWN)
            s_asyncState.keyState.Set(p.key);
        else
            s_asyncState.keyState.ClearBit(p.key);
        break;
    }
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL: {
        EventMousePayload p;
        memcpy(&p, payload, sizeof(p));
        // The whole button set is replaced by the payload's. After a lost capture the first up
        // event carries 0 and so clears every button here.
        s_asyncState.buttonState = p.buttons;
        break;
    }
    case EVENT_WINDOW_SIZE: {
        u32 size[2];
        memcpy(size, payload, sizeof(size));
        s_asyncState.width = size[0];
        s_asyncState.height = size[1];
        break;
    }
    default:
        break;
    }
}

BOOL EventIsKeyDown(u32 key) {
    ASSERT(key < KEYS);
    return s_asyncState.keyState.BitTest(key);
}

BOOL EventIsKeyDownAsync(u32 key) {
    ASSERT(key < KEYS);
    return s_keysDown.BitTest(key);
}

BOOL EventIsMouseButtonDown(u32 button) {
    constexpr u32 BUTTONS = EVENT_BUTTONS;
    ASSERT(button < BUTTONS);
    return (s_asyncState.buttonState >> button) & 1;
}

// Asks the input layer directly, as neither key state kept here records toggles.
BOOL EventIsKeyToggled(u32 key) {
    ASSERT(key < KEYS);
    return OsInputIsKeyToggled(key);
}

// Both are 0 until the first EVENT_WINDOW_SIZE has been delivered.
void EventGetWindowSize(u32 out[2]) {
    out[0] = s_asyncState.width;
    out[1] = s_asyncState.height;
}

BOOL EventBeginMouseLook(u32 button) {
    ASSERT(PropContextGet());
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    ASSERT(s_asyncState.buttonState);
    // The pump may have seen the release while the press was still being delivered. Mouse look
    // does not start then, and the call still counts as a success.
    if (!(s_heldButtons & (1u << button)))
        return TRUE;
    if (!OsInputBeginRelativeMouse())
        return FALSE;
    // Set only once relative mode has begun, because from here on EventPostOsMsg reads moves as
    // relative. More than one button can be added, and each must be released.
    s_lookButtons |= 1u << button;
    u32 mode = 0;
    return EventQueuePost(&context->queue, EVENT_MOUSE_MODE, sizeof(mode), &mode, 0, nullptr,
                          EVENT_QUEUE_OWN_SOURCE);
}

u32 EventGetImeParam() {
    return s_imeParam;
}

u32 EventGetImeFlags() {
    return s_imeFlags;
}

void EventSetImeParams(const u32 *record) {
    s_imeParam = record[1];
    s_imeFlags = record[2];
}

void EventSetInputIndicator(const EventInputIndicator *indicator) {
    ASSERT(indicator);
    s_inputIndicator = *indicator;
}

u32 EventGetInputIndicatorLanguage() {
    return s_inputIndicator.language;
}

u32 EventGetInputIndicatorState() {
    return s_inputIndicator.state;
}

// Resets only the variables here: relative mouse mode is not ended, and events already queued stay
// there.
void EventOsResetForTest() {
    s_inputIndicator = {};
    s_heldButtons = s_lookButtons = 0;
    s_mouseX = s_mouseY = 0;
    s_windowWidth = s_windowHeight = 0;
    s_keysDown.Clear();
    s_modifiers = 0;
    memset(s_pads, 0, sizeof(s_pads));
    s_imeParam = s_imeFlags = 0;
    s_asyncState.keyState.Clear();
    s_asyncState.buttonState = 0;
    s_asyncState.width = s_asyncState.height = 0;
}
