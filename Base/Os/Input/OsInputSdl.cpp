// The SDL adapter: each SDL event becomes the raw messages its window would have received, so the
// raw queue and the translation above it run unchanged. Keys go by position: the SDL scancode
// becomes the PC scan code and extended bit of the same key.
#include <SDL.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "Base/Os/Err.h"
#include "Base/Os/Input/OsInputInt.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr u32 X = 0x100;  // extended flag in the table below

// SDL scancode (USB usage) to set-1 scan code | X.
u32 ScanOf(SDL_Scancode sc) {
    // Indexed from A to Z, since SDL numbers letters alphabetically while the scan codes follow
    // the rows of the keyboard: A is 0x1E and Q is 0x10.
    static const u8 kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL_SCANCODE_RETURN (40) to SDL_SCANCODE_NONUSBACKSLASH (100).
    static const u16 kMain[61] = {
        0x1C,     0x01,     0x0E,     0x0F,     0x39,     0x0C,     0x0D,     0x1A,
        0x1B,     0x2B,     0x2B,     0x27,     0x28,     0x29,     0x33,     0x34,
        0x35,     0x3A,     0x3B,     0x3C,     0x3D,     0x3E,     0x3F,     0x40,
        0x41,     0x42,     0x43,     0x44,     0x57,     0x58,     0x37 | X, 0x46,
        0x45,     0x52 | X, 0x47 | X, 0x49 | X, 0x53 | X, 0x4F | X, 0x51 | X, 0x4D | X,
        0x4B | X, 0x50 | X, 0x48 | X, 0x45 | X, 0x35 | X, 0x37,     0x4A,     0x4E,
        0x1C | X, 0x4F,     0x50,     0x51,     0x4B,     0x4C,     0x4D,     0x47,
        0x48,     0x49,     0x52,     0x53,     0x56,
    };
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return kLetters[sc - SDL_SCANCODE_A];
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return 0x02 + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0)
        return 0x0B;
    // The table has one entry for each scancode from 40 to 100, so its order must match SDL's. The
    // Up arrow, 82, reads entry 42 and gets 0x48 with the extended flag.
    if (sc >= SDL_SCANCODE_RETURN && sc <= SDL_SCANCODE_NONUSBACKSLASH)
        return kMain[sc - SDL_SCANCODE_RETURN];
    switch (sc) {
    case SDL_SCANCODE_APPLICATION: return 0x5D | X;
    case SDL_SCANCODE_INTERNATIONAL1: return 0x73;
    case SDL_SCANCODE_INTERNATIONAL2: return 0x70;
    case SDL_SCANCODE_INTERNATIONAL3: return 0x7D;
    case SDL_SCANCODE_INTERNATIONAL4: return 0x79;
    case SDL_SCANCODE_INTERNATIONAL5: return 0x7B;
    case SDL_SCANCODE_LANG1: return OS_SCAN_HANGUL;
    case SDL_SCANCODE_LANG2: return OS_SCAN_HANJA;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_LGUI: return 0x5B | X;
    case SDL_SCANCODE_RCTRL: return 0x1D | X;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_RALT: return 0x38 | X;
    case SDL_SCANCODE_RGUI: return 0x5C | X;
    // 0 stands for a key without a scan code, and callers treat it so.
    default: return 0;
    }
}

// Key state, which other threads (the thread watch) may read.
std::atomic<u32> s_keyBits[SDL_NUM_SCANCODES / 32];
// Counts presses from an assumed off state and does not ask the system for the real one.
std::atomic<bool> s_capsToggled{false};
// SDL's text events carry no repeat flag, so FeedText takes it from the last key press.
bool s_lastKeyRepeat;
// Buttons SDL reported held: the capture a focus loss takes away.
u32 s_capturedButtons;

bool KeyBit(SDL_Scancode sc) {
    // The cast to unsigned also rejects negative scancodes. Scancode 82 is bit 18 of word 2.
    return (unsigned)sc < SDL_NUM_SCANCODES && ((s_keyBits[sc / 32].load() >> (sc % 32)) & 1);
}
void SetKeyBit(SDL_Scancode sc, bool down) {
    if ((unsigned)sc >= SDL_NUM_SCANCODES)
        return;
    // The atomic or and and-not change one bit in place, so a reader on another thread sees the
    // word either before or after, with the other keys intact.
    u32 bit = 1u << (sc % 32);
    if (down)
        s_keyBits[sc / 32].fetch_or(bit);
    else
        s_keyBits[sc / 32].fetch_and(~bit);
}
bool AltDown() {
    return KeyBit(SDL_SCANCODE_LALT) || KeyBit(SDL_SCANCODE_RALT);
}
bool CtrlDown() {
    return KeyBit(SDL_SCANCODE_LCTRL) || KeyBit(SDL_SCANCODE_RCTRL);
}
bool ShiftDown() {
    return KeyBit(SDL_SCANCODE_LSHIFT) || KeyBit(SDL_SCANCODE_RSHIFT);
}

// Windows with procedures of their own, and the game window.
struct WindowEntry {
    HWND window;
    // For the game window a nonzero result means the message is used up and is not queued. For
    // other windows the result is ignored.
    OsWindowProc proc;
    void *param;
};
TArray<WindowEntry> s_windows;
HWND s_gameWindow;
BOOL s_injecting;   // a scripted event bypasses the game window's procedure
// Set when a window is destroyed and handed out once by OsInputPumpMessage.
BOOL s_quitPending;

// Mouse look and the game window's size.
BOOL s_relative;
// Centre of the window when mouse look began. It is added to relative motion here and subtracted
// in OsInputRelativeMove, so it must not change between the two.
i32 s_basisX, s_basisY;
// Where the cursor stood before mouse look, to be put back when it ends.
int s_savedX, s_savedY;
u32 s_gameWidth, s_gameHeight;
BOOL s_gameSizeKnown;

// The pointer leads into s_windows and holds only until an entry is added or removed.
WindowEntry *FindWindow(HWND window) {
    for (WindowEntry &e : s_windows)
        if (e.window == window)
            return &e;
    return nullptr;
}

u32 Pack(i32 lo, i32 hi) {
    // Both halves are cut to 16 bits first; otherwise the sign bits of a negative lo would
    // overwrite hi. Pack(-5, 3) is 0x0003FFFB, which the translation reads back as -5 and 3.
    return (u32)(u16)lo | ((u32)(u16)hi << 16);
}

// Routes one raw message. Id 0 means the game window, whose procedure sees the message first and
// may use it up; what it leaves goes into the queue. Messages for other windows never enter the
// queue.
void Deliver(u32 windowId, u32 message, u32 wParam, u32 lParam) {
    HWND window = windowId ? OsWindowFromId(windowId) : s_gameWindow;
    OsRawMsg msg = {window, message, wParam, lParam};
    WindowEntry *entry = FindWindow(window);
    if (window != s_gameWindow) {
        // Another window of ours is its procedure's alone; one we no longer know is gone.
        if (entry)
            entry->proc(window, &msg, entry->param);
        return;
    }
    if (entry && !s_injecting && entry->proc(window, &msg, entry->param))
        return;
    OsInputQueueMessage(&msg);
}

BOOL IsGameWindow(u32 windowId) {
    return !windowId || OsWindowFromId(windowId) == s_gameWindow;
}

void CheckWatchChord() {
    // Checked after the key's bit is set, so the five keys may be pressed in any order and the
    // last one completes the chord.
    if (KeyBit(SDL_SCANCODE_D) && KeyBit(SDL_SCANCODE_L) && AltDown() && ShiftDown() && CtrlDown())
        ErrRequestThreadReport();
}

void FeedKey(const SDL_KeyboardEvent &key, bool down) {
    SDL_Scancode sc = key.keysym.scancode;
    u32 scan = ScanOf(sc);
    // Must be read before SetKeyBit changes the state, or a first press would look like a repeat.
    bool wasDown = KeyBit(sc);
    bool repeat = down && (key.repeat || wasDown);
    bool altBefore = AltDown();
    SetKeyBit(sc, down);
    // Repeats of a held Caps Lock must not flip the state again.
    if (down && !repeat && sc == SDL_SCANCODE_CAPSLOCK)
        s_capsToggled.store(!s_capsToggled.load());
    if (down)
        s_lastKeyRepeat = repeat;
    // A key pressed with Alt (and Alt itself) is a system key, unless Ctrl makes it AltGr.
    bool isAlt = sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT;
    // Ctrl is tested after its own bit is set, so pressing Ctrl while Alt is held is already an
    // ordinary key message.
    bool sys = (altBefore || isAlt) && !CtrlDown();
    u32 vKey = sc == SDL_SCANCODE_PRINTSCREEN ? VK_SNAPSHOT : OsInputScanToVKey(scan & 0xFF);
    // Laid out as Win32 does: repeat count 1 in the low word, scan code in bits 16 to 23, extended
    // bit 24, Alt bit 29. A press of the Up arrow gives 0x01480001.
    u32 lParam = 1 | ((scan & 0xFF) << 16) | ((scan & X) ? 1u << 24 : 0) |
                 (sys ? 1u << 29 : 0);
    if (down) {
        CheckWatchChord();
        // The desktop reports only the release of Print Screen.
        if (sc == SDL_SCANCODE_PRINTSCREEN)
            return;
        if (repeat)
            lParam |= 1u << 30;
        Deliver(key.windowID, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vKey, lParam);
        // The translation drops Alt+F4 as a key, so the close is sent as a message of its own.
        // Leaving out repeats makes one long press a single close.
        if (sys && sc == SDL_SCANCODE_F4 && !repeat)
            Deliver(key.windowID, WM_CLOSE, 0, 0);
    } else {
        // A release carries both the previous-state bit 30 and the release bit 31.
        lParam |= (1u << 30) | (1u << 31);
        Deliver(key.windowID, sys ? WM_SYSKEYUP : WM_KEYUP, vKey, lParam);
    }
}

void FeedText(const SDL_TextInputEvent &text) {
    // A fed event need not be terminated.
    char bytes[sizeof(text.text) + 1];
    memcpy(bytes, text.text, sizeof(text.text));
    bytes[sizeof(text.text)] = 0;
    // UTF-16 needs no more units than UTF-8 needs bytes, so an array of the same length holds the
    // whole text.
    char16_t units[sizeof(bytes)];
    int count = OsStrToUnicode(units, bytes, (int)arrsize(units));
    u32 lParam = 1 | (s_lastKeyRepeat ? 1u << 30 : 0);
    // One message per UTF-16 unit, so a character outside the basic plane arrives as two WM_CHAR
    // messages.
    for (int i = 0; i < count; ++i)
        Deliver(text.windowID, WM_CHAR, units[i], lParam);
}

// Expects a button from 1 to 5 in SDL's order: left, middle, right, then the two extra ones. The
// caller drops other numbers, and 0 would read before the table.
u32 ButtonMessage(u8 button, bool down, bool dbl, u32 *wParam) {
    static const u32 kDown[3] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
    *wParam = 0;
    if (button >= 4) {
        *wParam = (u32)(button - 3) << 16;
        return down ? (dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
    }
    // Relies on the Win32 numbering, where the release is the press plus 1 and the double click is
    // the press plus 2.
    u32 base = kDown[button - 1];
    return down ? (dbl ? base + 2 : base) : base + 1;
}

void FeedWindow(const SDL_WindowEvent &w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        if (w.event == SDL_WINDOWEVENT_RESIZED)
            return;  // SIZE_CHANGED follows every resize
        // The size is kept even if the window's procedure uses up WM_SIZE; mouse look falls back
        // on it when no window has focus.
        if (IsGameWindow(w.windowID)) {
            s_gameWidth = (u32)w.data1;
            s_gameHeight = (u32)w.data2;
            s_gameSizeKnown = TRUE;
        }
        Deliver(w.windowID, WM_SIZE, 0, Pack(w.data1, w.data2));
        break;
    case SDL_WINDOWEVENT_MOVED:
        Deliver(w.windowID, WM_MOVE, 0, Pack(w.data1, w.data2));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Deliver(w.windowID, WM_ACTIVATEAPP, 0, 0);
        Deliver(w.windowID, WM_ACTIVATE, 0, 0);
        Deliver(w.windowID, WM_KILLFOCUS, 0, 0);
        // Sent only if SDL reported a button held. The mask is cleared afterwards, so a second
        // focus loss does not report the capture again.
        if (s_capturedButtons)
            Deliver(w.windowID, WM_CAPTURECHANGED, 0, 0);
        s_capturedButtons = 0;
        // Keys released elsewhere are never reported to us.
        for (auto &word : s_keyBits)
            word.store(0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Deliver(w.windowID, WM_ACTIVATEAPP, 1, 0);
        Deliver(w.windowID, WM_ACTIVATE, 1, 0);
        Deliver(w.windowID, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        // The answer comes from translated messages, so a move still waiting in the queue does not
        // count yet.
        if (OsInputLeaveRequested())
            Deliver(w.windowID, WM_MOUSELEAVE, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Deliver(w.windowID, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        Deliver(w.windowID, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Deliver(w.windowID, WM_PAINT, 0, 0);
        break;
    default:
        break;
    }
}

bool VideoRuns() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace

// Keeps the caller's pointer, so the table must live as long as it is set. Null means no input
// method, and the calls that depend on it do nothing.
static const OsInputImeProcs *s_imeProcs;

void OsInputSetImeProcs(const OsInputImeProcs *procs) {
    s_imeProcs = procs;
}

const OsInputImeProcs *OsInputGetImeProcs() {
    return s_imeProcs;
}

void OsInputImeSetText(const char16_t *text, unsigned count) {
    if (s_imeProcs)
        s_imeProcs->setText(text, count);
}

void OsInputImeSetCaretRect(int left, int top, int right, int bottom) {
    if (s_imeProcs)
        s_imeProcs->setCaretRect(left, top, right, bottom);
}

void OsInputImeSetSelection(unsigned activeEnd, unsigned a, unsigned b) {
    // Passes the range with its lower end first, so 7 and 3 arrive as 3 and 7. activeEnd is passed
    // on unchanged.
    if (s_imeProcs)
        s_imeProcs->setSelection(activeEnd, a < b ? a : b, a < b ? b : a);
}

// SDL hands the text of this event type to the receiver, who must free it. The pointer is cleared
// so that a second call does no harm. Code that handles the event must copy the text to keep it.
void OsInputFreeSdlEvent(SDL_Event *event) {
    if (event->type == SDL_TEXTEDITING_EXT) {
        SDL_free(event->editExt.text);
        event->editExt.text = nullptr;
    }
}

u32 OsInputKeyOfScancode(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES)
        return KEY_UNKNOWN;
    if (scancode == SDL_SCANCODE_PRINTSCREEN)
        return OsInputTranslateKey(VK_SNAPSHOT, 0);
    const u32 scan = ScanOf((SDL_Scancode)scancode);
    // The Korean keys have scan codes of their own above the set's; the key events map them too.
    const bool imeKey = scan == OS_SCAN_HANGUL || scan == OS_SCAN_HANJA;
    if (!scan || ((scan & 0xFF) >= 0x80 && !imeKey))
        return KEY_UNKNOWN;
    // Packs the scan code as FeedKey does, so a scancode yields the same key code here as in a key
    // message.
    return OsInputTranslateKey(0, ((scan & 0xFF) << 16) | (scan & X ? 1u << 24 : 0));
}

// Only the game window's procedure is bypassed. The input method still sees the event, and other
// windows still get theirs through their procedures.
void OsInputInjectEvent(const SDL_Event *event) {
    s_injecting = TRUE;
    OsInputFeedEvent(event);
    s_injecting = FALSE;
}

void OsInputFeedEvent(const SDL_Event *event) {
    // The input method comes first. It can use up a text event by returning true, but key presses
    // and window events are only shown to it and always go on.
    if (const OsInputImeProcs *ime = s_imeProcs) {
        switch (event->type) {
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
        case SDL_TEXTEDITING_EXT:
            if (ime->event(event))
                return;
            break;
        case SDL_KEYDOWN:
        case SDL_WINDOWEVENT:
            ime->event(event);
            break;
        default:
            break;
        }
    }
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        FeedKey(event->key, event->type == SDL_KEYDOWN);
        break;
    case SDL_TEXTINPUT:
        FeedText(event->text);
        break;
    case SDL_MOUSEMOTION: {
        const SDL_MouseMotionEvent &m = event->motion;
        // Motion is sent as a position around the centre, so the raw message keeps its usual form.
        // In a 1280 by 720 window a step of -3 is sent as x 637, and the translation takes 640 off
        // again.
        if (s_relative && IsGameWindow(m.windowID))
            Deliver(m.windowID, WM_MOUSEMOVE, OsInputHeldButtons(),
                    Pack(s_basisX + m.xrel, s_basisY + m.yrel));
        else
            Deliver(m.windowID, WM_MOUSEMOVE, OsInputHeldButtons(), Pack(m.x, m.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const SDL_MouseButtonEvent &b = event->button;
        // Buttons past the fifth have no message: dropped, never taken for another button.
        if (b.button < 1 || b.button > 5)
            break;
        bool down = event->type == SDL_MOUSEBUTTONDOWN;
        // Recorded before delivery and apart from the translation's own mask, so a focus loss
        // knows about buttons whose messages are still queued.
        if (down)
            s_capturedButtons |= 1u << (b.button - 1);
        else
            s_capturedButtons &= ~(1u << (b.button - 1));
        u32 wParam;
        // Even click counts are double clicks: the second and fourth press count as one, the third
        // is a plain press.
        u32 message = ButtonMessage(b.button, down, down && b.clicks >= 2 && b.clicks % 2 == 0,
                                    &wParam);
        Deliver(b.windowID, message, wParam, Pack(b.x, b.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        const SDL_MouseWheelEvent &w = event->wheel;
        // SDL reports a flipped wheel with its sign reversed, so it is turned back here.
        int notches = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
        // A purely sideways scroll has no vertical notches and sends nothing.
        if (!notches)
            break;
        int delta = notches * 120;
        // The delta must fit in 16 signed bits. 273 notches give 32760, but 274 give 32880, which
        // would turn negative without the limit.
        if (delta > 32767)
            delta = 32767;
        if (delta < -32768)
            delta = -32768;
        Deliver(w.windowID, WM_MOUSEWHEEL, (u32)(u16)delta << 16, Pack(w.mouseX, w.mouseY));
        break;
    }
    case SDL_WINDOWEVENT:
        FeedWindow(event->window);
        break;
    case SDL_DISPLAYEVENT:
        // Displays joined, left or turned: the game window hears of it.
        Deliver(0, WM_DISPLAYCHANGE, 0, 0);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        Deliver(0, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        Deliver(0, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
        break;
    default:
        // Of the program's own events only the timer's is known here; others are ignored.
        if (event->type >= SDL_USEREVENT && event->user.code == OS_INPUT_TIMER_CODE)
            Deliver(event->user.windowID, WM_TIMER, 1, 0);
        break;
    }
}

// ---- windows ---------------------------------------------------------------------------------------

void OsInputSetWindowProc(HWND window, OsWindowProc proc, void *param) {
    // A window has at most one entry: setting it again replaces the procedure and its parameter.
    if (WindowEntry *e = FindWindow(window)) {
        e->proc = proc;
        e->param = param;
        return;
    }
    s_windows.Add({window, proc, param});
}

void OsInputRemoveWindowProc(HWND window) {
    for (unsigned i = 0; i < s_windows.Count(); ++i)
        if (s_windows[i].window == window) {
            s_windows.Delete(i);
            break;
        }
    if (!s_windows.Count())
        s_windows.Free();
}

void OsInputSetGameWindow(HWND window) {
    s_gameWindow = window;
}

HWND OsInputGetGameWindow() {
    return s_gameWindow;
}

void OsInputDestroyWindow(HWND window) {
    // WM_DESTROY goes straight to the procedure, not through the queue. Destroying the game
    // window, or one without a procedure, asks the program to quit.
    WindowEntry *entry = FindWindow(window);
    if (entry) {
        OsRawMsg msg = {window, WM_DESTROY, 0, 0};
        entry->proc(window, &msg, entry->param);
    }
    // The procedure may have removed its own entry by now, so entry is only tested for null and
    // not read.
    if (window == s_gameWindow || !entry)
        s_quitPending = TRUE;
}

void OsInputSetCapture(HWND, BOOL capture) {
    if (VideoRuns())
        SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

// ---- the pump --------------------------------------------------------------------------------------

void OsInputSdlHints() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        // SIGINT and SIGTERM are the program's; the last window closing is no quit either.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Long compositions arrive whole (SDL_TEXTEDITING_EXT) instead of cut at 32 bytes.
        SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    });
}

BOOL OsInputInitVideo() {
    // Returning early keeps SDL's count of initializations from rising with repeated calls.
    if (VideoRuns())
        return TRUE;
    // The hints have to be set before SDL starts, since the signal handler hint is read during its
    // initialization.
    OsInputSdlHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogMsg(LOG_TYPE_ERROR, "No display for windows: %s", SDL_GetError());
        return FALSE;
    }
    return TRUE;
}

// Handles at most one event per call. TRUE means there was something to do and the caller should
// call again; FALSE means nothing is waiting.
BOOL OsInputPumpMessage(BOOL *outQuit) {
    *outQuit = FALSE;
    // A pending quit goes out ahead of waiting events, and clearing the flag reports it just once.
    if (s_quitPending) {
        s_quitPending = FALSE;
        *outQuit = TRUE;
        return TRUE;
    }
    SDL_Event event;
    // Without SDL's event system this counts as an empty queue, so the idle work still gets done.
    if (!SDL_WasInit(SDL_INIT_EVENTS) || !SDL_PollEvent(&event)) {
        OsInputInstanceServe();
        return FALSE;
    }
    if (event.type == SDL_QUIT)
        *outQuit = TRUE;
    else
        OsInputFeedEvent(&event);
    // Must follow the feeding, which may still read the event's text.
    OsInputFreeSdlEvent(&event);
    return TRUE;
}

// ---- key state -------------------------------------------------------------------------------------

BOOL OsInputIsKeyDown(u32 key) {
    // Answers from the events fed so far, so it can be ahead of key messages still in the raw
    // queue. Keys outside this list are fatal.
    switch (key) {
    case KEY_ALT: return AltDown();
    case KEY_CTRL: return CtrlDown();
    case KEY_SHIFT: return ShiftDown();
    case KEY_SPACE: return KeyBit(SDL_SCANCODE_SPACE);
    case KEY_RIGHT: return KeyBit(SDL_SCANCODE_RIGHT);
    default: FATAL("No valid case for switch variable 'key'");
    }
}

BOOL OsInputIsKeyPressed(u32 key) {
    if (key != KEY_SHIFT)
        FATAL("No valid case for switch variable 'key'");
    return ShiftDown();
}

BOOL OsInputIsKeyToggled(u32 key) {
    if (key != KEY_CAPS_LOCK)
        FATAL("No valid case for switch variable 'key'");
    return s_capsToggled.load();
}

unsigned OsInputKeyToChar(u32 key) {
    u32 vKey = OsInputKeyToVKey(key);
    if (!vKey)
        return 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        u32 scan = ScanOf((SDL_Scancode)sc);
        // Looks for the scancode that leads back to this virtual key. The extended bit must match
        // too, or Home could be taken for the keypad's 7.
        if (!scan || (scan & 0xFF) >= 0x80 || ((scan & X) != 0) != ((vKey & VK_EXTENDED) != 0) ||
            OsInputScanToVKey(scan & 0xFF) != (vKey & ~VK_EXTENDED))
            continue;
        SDL_Keycode code = VideoRuns() ? SDL_GetKeyFromScancode((SDL_Scancode)sc) : SDLK_UNKNOWN;
        // A keycode with the mask bit has no character and falls through to the US table. Letters
        // become capitals: on a French layout the key at the Q position gives 'a', returned as 65.
        if (code > 0 && !(code & SDLK_SCANCODE_MASK))
            return code >= 'a' && code <= 'z' ? (unsigned)code - 32 : (unsigned)code;
        break;
    }
    // No layout to ask: the US English one.
    u32 v = vKey & ~VK_EXTENDED;
    // For these keys the virtual key equals the ASCII code.
    if ((v >= '0' && v <= '9') || (v >= 'A' && v <= 'Z') || v == ' ' || v == 8 || v == 9 ||
        v == 13 || v == 27)
        return v;
    static const struct {
        u8 vKey;
        char ch;
    } kOem[] = {{186, ';'}, {187, '='}, {188, ','}, {189, '-'}, {190, '.'}, {191, '/'},
                {192, '`'}, {219, '['}, {220, '\\'}, {221, ']'}, {222, '\''}, {106, '*'},
                {107, '+'}, {109, '-'}, {110, '.'}, {111, '/'}};
    for (auto &o : kOem)
        if (o.vKey == v)
            return (unsigned)o.ch;
    return 0;
}

void OsInputSendPageDown() {
    // Posted with the extended bit set, so it translates as the Page Down key itself and not as
    // the keypad's 3.
    OsInputPostMessage(s_gameWindow, WM_KEYDOWN, 34, 1 | (0x51u << 16) | (1u << 24));
}

void OsInputSendPageUp() {
    OsInputPostMessage(s_gameWindow, WM_KEYDOWN, 33, 1 | (0x49u << 16) | (1u << 24));
}

// ---- mouse look ------------------------------------------------------------------------------------

static SDL_Window *FocusWindow() {
    if (!VideoRuns())
        return nullptr;
    SDL_Window *w = SDL_GetKeyboardFocus();
    // The window under the mouse stands in when none has the keyboard.
    return w ? w : SDL_GetMouseFocus();
}

BOOL OsInputBeginRelativeMouse() {
    // A second call must not overwrite the saved cursor position.
    if (s_relative)
        return TRUE;
    int width, height;
    SDL_Window *window = FocusWindow();
    if (window) {
        SDL_GetWindowSize(window, &width, &height);
        SDL_GetMouseState(&s_savedX, &s_savedY);
    } else if (s_gameSizeKnown) {
        width = (int)s_gameWidth;
        height = (int)s_gameHeight;
    } else {
        // With neither a window nor a size there is no centre, and mouse look stays off.
        return FALSE;
    }
    s_basisX = width / 2;
    s_basisY = height / 2;
    if (window)
        SDL_SetRelativeMouseMode(SDL_TRUE);  // hides the cursor and keeps it in the window
    s_relative = TRUE;
    return TRUE;
}

void OsInputEndRelativeMouse() {
    if (!s_relative)
        return;
    if (SDL_Window *window = FocusWindow()) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        // The warp comes after relative mode has ended, so the cursor reappears where it was.
        SDL_WarpMouseInWindow(window, s_savedX, s_savedY);
    }
    s_relative = FALSE;
}

BOOL OsInputIsRelativeMouse() {
    return s_relative;
}

void OsInputRelativeMove(i32 *x, i32 *y) {
    if (!s_relative)
        return;
    *x -= s_basisX;
    *y -= s_basisY;
}

// ---- clipboard -------------------------------------------------------------------------------------

char16_t *OsClipboardGetText(unsigned maxChars, TArray<char16_t> *text) {
    // The array must come in empty and maxChars counts the terminator. The returned pointer
    // belongs to the array and is valid only while the array keeps its storage.
    ASSERT(maxChars);
    ASSERT(text);
    ASSERT(!text->Count());
    text->SetCount(maxChars);
    // Terminated before anything is read, so an empty or unavailable clipboard gives an empty
    // string with a count of 1.
    text->Ptr()[0] = 0;
    if (VideoRuns() && SDL_HasClipboardText()) {
        char *utf8 = SDL_GetClipboardText();
        // Text of other programs: bad bytes become U+FFFD, and the cut keeps surrogate pairs whole.
        if (utf8)
            OsStrToUnicode(text->Ptr(), utf8, (int)maxChars);
        SDL_free(utf8);
    }
    text->SetCountFewer(OsStrLen16(text->Ptr()) + 1);
    return text->Ptr();
}

void OsClipboardSetText(const char16_t *text) {
    ASSERT(text);
    if (!VideoRuns())
        return;
    size_t units = OsStrLen16(text);
    TArray<char> utf8;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its two
    // units. The extra byte is for the terminator.
    utf8.SetCount((unsigned)(units * 3 + 1));
    OsStrToAnsi(utf8.Ptr(), text, (int)utf8.Count());
    SDL_SetClipboardText(utf8.Ptr());
}

// ---- tests -----------------------------------------------------------------------------------------

void OsInputResetForTest() {
    // Clears the input state but keeps the window procedures, the game window and the input
    // method. Mouse look is only marked as off, without a call to SDL.
    OsInputQueueReset();
    for (auto &word : s_keyBits)
        word.store(0);
    s_capsToggled.store(false);
    s_lastKeyRepeat = false;
    s_capturedButtons = 0;
    s_quitPending = FALSE;
    s_relative = FALSE;
    s_gameSizeKnown = FALSE;
    s_gameWidth = s_gameHeight = 0;
}
