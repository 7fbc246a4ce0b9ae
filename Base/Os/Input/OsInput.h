// Keyboard, mouse, gamepads and clipboard. SDL events become the raw window messages the rest of
// the input path was written for (OsInputFeedEvent); the raw queue holds those of the game
// window until OsInputGetMessage translates them into OsMsg records. Keys are named by their
// position on a US English keyboard, whatever the player's layout.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

union SDL_Event;

// A window of the layer: opaque, it carries the SDL window id (NULL for none).
struct OsWindowTag;
typedef OsWindowTag *HWND;
inline HWND OsWindowFromId(u32 id) {
    return (HWND)(uintptr_t)id;
}
inline u32 OsWindowGetId(HWND window) {
    return (u32)(uintptr_t)window;
}

struct OsRect {
    int left, top, right, bottom;
};

// The raw messages (their numbers are the window-message protocol's).
enum : u32 {
    WM_SETFOCUS       = 0x0007,
    WM_KILLFOCUS      = 0x0008,
    WM_MOVE           = 0x0003,
    WM_SIZE           = 0x0005,
    WM_ACTIVATE       = 0x0006,
    WM_PAINT          = 0x000F,
    WM_CLOSE          = 0x0010,
    WM_QUIT           = 0x0012,
    WM_ACTIVATEAPP    = 0x001C,
    WM_DISPLAYCHANGE  = 0x007E,
    WM_SYSCOMMAND     = 0x0112,
    WM_KEYDOWN        = 0x0100,
    WM_KEYUP          = 0x0101,
    WM_CHAR           = 0x0102,
    WM_SYSKEYDOWN     = 0x0104,
    WM_SYSKEYUP       = 0x0105,
    WM_TIMER          = 0x0113,
    WM_MOUSEMOVE      = 0x0200,
    WM_LBUTTONDOWN    = 0x0201,
    WM_LBUTTONUP      = 0x0202,
    WM_LBUTTONDBLCLK  = 0x0203,
    WM_RBUTTONDOWN    = 0x0204,
    WM_RBUTTONUP      = 0x0205,
    WM_RBUTTONDBLCLK  = 0x0206,
    WM_MBUTTONDOWN    = 0x0207,
    WM_MBUTTONUP      = 0x0208,
    WM_MBUTTONDBLCLK  = 0x0209,
    WM_MOUSEWHEEL     = 0x020A,
    WM_XBUTTONDOWN    = 0x020B,
    WM_XBUTTONUP      = 0x020C,
    WM_XBUTTONDBLCLK  = 0x020D,
    WM_CAPTURECHANGED = 0x0215,
    WM_DEVICECHANGE   = 0x0219,
    WM_MOUSELEAVE     = 0x02A3,
    WM_APP            = 0x8000,
};
// System commands (WM_SYSCOMMAND's wParam): the window was maximised; a key menu (lParam the key).
constexpr u32 SC_MAXIMIZE = 0xF030;
constexpr u32 SC_KEYMENU  = 0xF100;
constexpr u32 DBT_DEVICEARRIVAL        = 0x8000;
constexpr u32 DBT_DEVICEREMOVECOMPLETE = 0x8004;

struct OsRawMsg {
    HWND window;
    u32 message;
    u32 wParam;
    u32 lParam;
};

enum : u32 {
    OS_MSG_CHAR            = 0,
    OS_MSG_DEVICE_CHANGE   = 1,
    OS_MSG_GR_NOTICE       = 2,
    OS_MSG_GR_RESET        = 3,
    OS_MSG_IME_CANDIDATE_CHANGE = 4,
    OS_MSG_IME_CANDIDATE_OPEN   = 5,
    OS_MSG_IME_CANDIDATE_CLOSE  = 6,
    OS_MSG_IME_CHAR        = 7,
    OS_MSG_IME_STATUS      = 8,
    OS_MSG_IME_READING     = 9,
    OS_MSG_IME_READING_CLOSE = 10,
    OS_MSG_IME_SELECTION   = 11,
    OS_MSG_IME_COMPOSITION = 12,
    OS_MSG_KEY_DOWN        = 13,
    OS_MSG_KEY_UP          = 14,
    OS_MSG_FOCUS_LOST      = 15,
    OS_MSG_BUTTON_DOWN     = 16,
    OS_MSG_MOUSE_LEFT      = 17,
    OS_MSG_MOUSE_MOVE      = 18,
    OS_MSG_BUTTON_UP       = 19,
    OS_MSG_CAPTURE_LOST    = 20,
    OS_MSG_WHEEL           = 21,
    OS_MSG_MOVED           = 22,
    OS_MSG_APP_ACTIVATE    = 23,
    OS_MSG_WINDOW_ACTIVATE = 24,
    OS_MSG_FOCUS_GAINED    = 25,
    OS_MSG_RESIZED         = 26,
    OS_MSG_TIMER           = 27,
};

struct OsMsg {
    u32 type;
    i32 x;
    i32 y;
    u32 param;
    u32 flags;
    u32 extra;     // bytes of record
    void *record;  // the input-method layer's record (ALLOC'd); whoever posts it frees it
};

// Flag of a repeated key or character, and of every key release.
constexpr u32 OS_KEY_REPEAT = 0x4000;

// Key codes.
enum : u32 {
    KEY_ALT          = 0,
    KEY_CTRL         = 1,
    KEY_SHIFT        = 2,
    KEY_CAPS_LOCK    = 5,
    KEY_ESCAPE       = 9,
    KEY_PRINT_SCREEN = 16,
    KEY_BACKSPACE    = 18,
    KEY_ENTER        = 20,
    KEY_SPACE        = 21,
    KEY_HOME         = 24,
    KEY_PAGE_DOWN    = 26,
    KEY_PAGE_UP      = 27,
    KEY_RIGHT        = 30,
    KEY_F1           = 32,
    KEY_F4           = 35,
    KEY_F5           = 36,
    KEY_NUMPAD_7     = 102,
    KEY_UNKNOWN      = 116,
    KEYS             = 117,
};

// Virtual keys with this bit carry the extended-key flag.
constexpr u32 VK_EXTENDED = 0x80000000;
constexpr u32 VK_SNAPSHOT = 44;
constexpr u32 VK_PROCESSKEY = 229;

struct OsGamepadState {
    float leftX, leftY, rightX, rightY;
    float leftTrigger, rightTrigger;
    u32 buttons;  // bit 1 A ... bit 16 pad right; bit 0 never
};
constexpr unsigned OS_INPUT_MAX_GAMEPADS = 4;

// ---- the raw queue and translation ---------------------------------------------------------------

// Appends a message of the game window (a WM_CLOSE marks its position). Returns 0.
u32 OsInputPostMessage(HWND window, u32 message, u32 wParam, u32 lParam);
BOOL OsInputQueueMessage(const OsRawMsg *msg);
// Takes one waiting SDL event (or a pending quit) and dispatches it; FALSE when none waited.
BOOL OsInputPumpMessage(BOOL *outQuit);
BOOL OsInputGetMessage(OsMsg *osMsg);
BOOL OsInputTranslate(const OsRawMsg *msg, OsMsg *out);
// Once per presented frame: drops what was read, and what stayed unread for two frames.
void OsInputEndFrame(HWND window);
// The key code of a key message's scan code and extended bit (lParam); Print Screen by wParam.
u32 OsInputTranslateKey(u32 wParam, u32 lParam);

// ---- key state ------------------------------------------------------------------------------------

// From the key events the adapter has seen; any thread may ask.
BOOL OsInputIsKeyDown(u32 key);     // keys 0, 1, 2, 21, 30
BOOL OsInputIsKeyPressed(u32 key);  // key 2
BOOL OsInputIsKeyToggled(u32 key);  // key 5
// The character the key's position gives in the current layout; 0 when unknown.
unsigned OsInputKeyToChar(u32 key);
// Queue a press of Page Down / Page Up to the game window (never into the desktop).
void OsInputSendPageDown();
void OsInputSendPageUp();

// ---- mouse look -----------------------------------------------------------------------------------

BOOL OsInputBeginRelativeMouse();
void OsInputEndRelativeMouse();
BOOL OsInputIsRelativeMouse();

// ---- gamepads and clipboard -----------------------------------------------------------------------

BOOL OsInputGetGamepad(unsigned index, OsGamepadState *out);
// The dead-zone filter of one stick, raw axis values (y up).
void OsInputStickFilter(int x, int y, float *outX, float *outY);
// Closes the pads and lets the next poll start the gamepad layer again (tests, exit).
void OsInputGamepadShutdown();

char16_t *OsClipboardGetText(unsigned maxChars, TArray<char16_t> *text);
void OsClipboardSetText(const char16_t *text);

// ---- the SDL adapter ------------------------------------------------------------------------------

// Hands one event to the adapter as if SDL had delivered it; SDL need not run. Window id 0 means
// the game window.
void OsInputFeedEvent(const SDL_Event *event);
// The same for a scripted player: what reaches the game window goes straight to its queue, not
// through the window's procedure, so the events arrive even while the graphics device keeps the
// window hidden (a captured run).
void OsInputInjectEvent(const SDL_Event *event);

// The key code (FRAME_KEYS space, by position) a key event of the SDL scancode becomes;
// KEY_UNKNOWN for a scancode no key code stands for.
u32 OsInputKeyOfScancode(int scancode);

// The input-method layer sees the text events (SDL_TEXTINPUT, SDL_TEXTEDITING[_EXT]) and the key
// presses first; TRUE keeps a text event from the adapter. It translates the posted messages
// 0x8004 to 0x800A of the game window's queue.
struct OsInputImeProcs {
    BOOL (*event)(const SDL_Event *event);
    BOOL (*translate)(const OsRawMsg *msg, OsMsg *out);
    void (*setText)(const char16_t *text, unsigned count);
    void (*setCaretRect)(int left, int top, int right, int bottom);
    void (*setSelection)(unsigned activeEnd, unsigned start, unsigned end);
};
// NULL removes the layer.
void OsInputSetImeProcs(const OsInputImeProcs *procs);
const OsInputImeProcs *OsInputGetImeProcs();
// The focused edit control's text around the caret, caret rectangle and selection, for the
// input-method layer (nothing without one). The selection's ends are passed smaller first.
void OsInputImeSetText(const char16_t *text, unsigned count);
void OsInputImeSetCaretRect(int left, int top, int right, int bottom);
void OsInputImeSetSelection(unsigned activeEnd, unsigned a, unsigned b);
// Frees what SDL allocated for an event it delivered (the text of a long composition).
void OsInputFreeSdlEvent(SDL_Event *event);

// SDL user events with this code are timer ticks of their window (user.windowID).
constexpr i32 OS_INPUT_TIMER_CODE = 0x76797469;

// A window's procedure sees each raw message of its window. For the game window it runs before
// the message is queued and returns TRUE to keep it out of the queue; for any other window it is
// the only receiver. destroy is called when a queued close of the window is carried out.
typedef BOOL (*OsWindowProc)(HWND window, const OsRawMsg *msg, void *param);
void OsInputSetWindowProc(HWND window, OsWindowProc proc, void *param);
void OsInputRemoveWindowProc(HWND window);
// The game window: its events and those of window id 0 are queued.
void OsInputSetGameWindow(HWND window);
HWND OsInputGetGameWindow();

// Sets SDL's hints once, before any part of SDL starts.
void OsInputSdlHints();
// SDL with the layer's hints (no signal handlers, no quit of its own); TRUE when video runs.
// Without a display this logs and answers FALSE.
BOOL OsInputInitVideo();

// ---- the running instance's window ----------------------------------------------------------------

// Installs the two hooks of the single-instance check: the lock holder listens on the socket
// "MW-Window-"+name of the runtime folder; a second start asks it to raise its last window.
void OsInputInstanceRegister();
void OsInputInstanceListen(const char *name);
// Answers waiting requests without blocking; every pump calls it.
void OsInputInstanceServe();
// TRUE when the running instance answered.
BOOL OsInputInstanceRequest(const char *name);
// Set by the window layer: raises its last modal window, TRUE when there was one.
typedef BOOL (*OsInstanceRaiseProc)();
void OsInputSetInstanceRaiseProc(OsInstanceRaiseProc proc);
int OsInputInstanceFdForTest();
void OsInputSetInstanceAnswerWaitForTest(unsigned ms);

// Tests: forget the queue, the key state, the held buttons and the mouse mode.
void OsInputResetForTest();
