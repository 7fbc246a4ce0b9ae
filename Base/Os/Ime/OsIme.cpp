// All of it runs on the thread that pumps the game window's events; the state is unlocked.
#include "Base/Os/Ime/OsIme.h"

#include <SDL.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"

namespace {

// A half-open range of UTF-16 units in the edit control's text, counted from the start of the text
// and not of the composition. PostComposition copies these records out byte for byte, so their
// layout is part of what the message's receiver reads.
struct Run {
    u32 start, end, attribute;
};

// The range start..end has two roles: while composing it covers the preedit text inside text,
// otherwise it is the control's selection. Either way it is what the next Replace overwrites.
struct ImeState {
    bool initialized = false;
    bool enabled = false;
    bool textInput = false;
    // An empty preedit ended the composition; the commit that may follow is its result.
    bool awaitingCommit = false;
    HWND window = nullptr;
    u32 language = IME_LANG_NONE;
    bool languageForced = false;
    std::u16string text;  // the edit control's text, without terminator
    u32 start = 0, end = 0, cursor = 0;
    bool composing = false;
    std::vector<Run> runs;
};
ImeState s_ime;

// Records wait here until their posted message is translated; a message the queue dropped
// leaves its record behind, so the oldest go once too many wait.
constexpr size_t MAX_PENDING = 256;
struct Pending {
    u32 serial;
    void *record;
};
std::deque<Pending> s_pending;
// Not reset by ImeShutdown, so a message still queued from before a restart cannot match a record
// posted after it.
u32 s_nextSerial = 1;

bool VideoRuns() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Takes ownership of the record. The message carries only the serial, so when its record has been
// evicted here the lookup simply finds nothing.
void PostRecord(u32 message, void *record) {
    if (s_pending.size() >= MAX_PENDING) {
        MemFree(s_pending.front().record);
        s_pending.pop_front();
    }
    u32 serial = s_nextSerial++;
    s_pending.push_back({serial, record});
    OsInputPostMessage(OsInputGetGameWindow(), message, serial, 0);
}

// Hands ownership of the record to the caller, or returns null when it was evicted or freed. The
// search goes past the front because records whose message was dropped may still sit there.
void *TakeRecord(u32 serial) {
    for (auto it = s_pending.begin(); it != s_pending.end(); ++it)
        if (it->serial == serial) {
            void *record = it->record;
            s_pending.erase(it);
            return record;
        }
    return nullptr;
}

void FreePending() {
    for (const Pending &p : s_pending)
        MemFree(p.record);
    s_pending.clear();
}

// The six words are read back in the same order by ImeTranslatePostedMessage: type, x, y, param,
// flags, extra. Words 2 and 5 stay zero from the allocation.
void PostStatus(bool open) {
    u32 *image = (u32 *)ALLOCZERO(sizeof(u32) * 6);
    image[0] = OS_MSG_IME_STATUS;
    image[1] = 1;
    image[3] = open ? 1 : 0;
    image[4] = s_ime.language;
    PostRecord(IME_MSG_STATUS, image);
}

// Posts a snapshot of the control's whole text, not just the preedit, so later edits do not change
// a message in flight. The layout is head, terminated text, runs: "abc" with two runs gives (3 +
// 1) * 2 = 8 text bytes and 24 run bytes. The text size is only a multiple of 2, so the runs may
// be unaligned.
void PostComposition() {
    u32 textBytes = (u32)(s_ime.text.size() + 1) * 2;
    u32 runBytes = (u32)s_ime.runs.size() * sizeof(Run);
    u8 *record = (u8 *)ALLOC(sizeof(ImeCompositionHead) + textBytes + runBytes);
    ImeCompositionHead head = {s_ime.start, s_ime.end, s_ime.cursor, s_ime.composing ? 1u : 0u,
                               s_ime.composing && s_ime.language == IME_LANG_KOREAN ? 1u : 0u,
                               (u32)s_ime.runs.size(), textBytes, runBytes};
    memcpy(record, &head, sizeof(head));
    memcpy(record + sizeof(head), s_ime.text.c_str(), textBytes);
    if (runBytes)
        memcpy(record + sizeof(head) + textBytes, s_ime.runs.data(), runBytes);
    PostRecord(IME_MSG_COMPOSITION, record);
}

// UTF-8 from the desktop: invalid sequences become U+FFFD. offsets[i] is the unit offset of
// character i (one past the last character included).
std::u16string Decode(const char *utf8, std::vector<u32> *offsets) {
    // Example: "a", U+1F600, "b" gives the four units 0061 D83D DE00 0062 and the offsets 0, 1, 3,
    // 4.
    std::u16string out;
    const u8 *p = (const u8 *)utf8;
    const u8 *end = p + strlen(utf8);
    while (p < end) {
        if (offsets)
            offsets->push_back((u32)out.size());
        // The loop relies on the decoder moving p forward, for invalid sequences too.
        u32 cp = OsUtf8Decode(&p, (size_t)(end - p), 0);
        if (cp == OS_UTF8_INVALID)
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 + (cp >> 10)));
            out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
    }
    if (offsets)
        offsets->push_back((u32)out.size());
    return out;
}

// Keeps the range inside the text: the control may have changed the text under it.
void ClampRange() {
    // Both ends are cut to the size before end is raised to start, which gives start <= end <=
    // size. With size 5, start 8 and end 3 become 5 and 5.
    u32 size = (u32)s_ime.text.size();
    if (s_ime.start > size)
        s_ime.start = size;
    if (s_ime.end > size)
        s_ime.end = size;
    if (s_ime.end < s_ime.start)
        s_ime.end = s_ime.start;
}

// Leaves start..end around the inserted text, so each new preedit overwrites the one before it. In
// "abcd" with range 1..3, inserting "X" gives "aXd" and range 1..2; an empty string deletes the
// range and collapses it.
void Replace(const std::u16string &with) {
    ClampRange();
    s_ime.text.replace(s_ime.start, s_ime.end - s_ime.start, with);
    s_ime.end = s_ime.start + (u32)with.size();
}

// Shows one preedit update in the text. The selection arrives in characters, while the state and
// the runs count UTF-16 units, so it goes through the offsets table.
void Compose(const char *utf8, int selStart, int selLength) {
    std::vector<u32> offsets;
    std::u16string units = Decode(utf8, &offsets);
    if (units.empty()) {
        // The preedit ended; a commit may follow, or it was cancelled.
        if (!s_ime.composing)
            return;
        // Deletes the preedit and leaves an empty range at its place, which is where a following
        // Commit inserts its text.
        Replace(units);
        s_ime.cursor = s_ime.start;
        s_ime.composing = false;
        s_ime.runs.clear();
        s_ime.awaitingCommit = true;
        PostComposition();
        PostStatus(false);
        return;
    }
    bool began = !s_ime.composing;
    s_ime.awaitingCommit = false;
    Replace(units);
    u32 chars = (u32)offsets.size() - 1;
    // Clamps the selection to the preedit: with 3 characters, start 2 and length 5 give a = 2 and
    // b = 3. A negative start counts as 0, and a length of 0 or less leaves just a caret.
    u32 a = selStart < 0 ? 0 : (u32)selStart > chars ? chars : (u32)selStart;
    u32 b = selLength <= 0 ? a : a + (u32)selLength > chars ? chars : a + (u32)selLength;
    u32 from = offsets[a], to = offsets[b];
    s_ime.cursor = s_ime.start + from;
    s_ime.composing = true;
    s_ime.runs.clear();
    // Splits the preedit around the selection and omits empty pieces. With start 10, five units
    // and a selection from 1 to 3, the runs are 10-11, 11-13 and 13-15, the middle one being the
    // target.
    u32 total = (u32)units.size();
    if (from > 0)
        s_ime.runs.push_back({s_ime.start, s_ime.start + from, IME_ATTR_INPUT});
    if (to > from)
        s_ime.runs.push_back({s_ime.start + from, s_ime.start + to, IME_ATTR_TARGET_CONVERTED});
    if (to < total)
        s_ime.runs.push_back({s_ime.start + to, s_ime.start + total, IME_ATTR_INPUT});
    // The open status goes out before the first composition; on closing the order is reversed, so
    // the compositions lie between the two status messages.
    if (began)
        PostStatus(true);
    PostComposition();
}

// Replaces the preedit, or the empty range it left, with the final text and collapses the range
// behind it, where the next composition will start.
void Commit(const std::u16string &units) {
    Replace(units);
    s_ime.start = s_ime.end;
    s_ime.cursor = s_ime.end;
    bool wasComposing = s_ime.composing;
    s_ime.composing = false;
    s_ime.awaitingCommit = false;
    s_ime.runs.clear();
    PostComposition();
    // When an empty preedit came first, Compose has already posted the closing status, so it is
    // not sent twice.
    if (wasComposing)
        PostStatus(false);
}

// An event without a window id counts as the game's.
bool IsGame(u32 windowId) {
    return !windowId || OsWindowFromId(windowId) == s_ime.window ||
           OsWindowFromId(windowId) == OsInputGetGameWindow();
}

void SetTextInput(bool on) {
    if (on == s_ime.textInput)
        return;
    s_ime.textInput = on;
    if (!VideoRuns())
        return;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void ClearDesktopComposition() {
    if (VideoRuns())
        SDL_ClearComposition();
}

void SetLanguage() {
    if (!s_ime.languageForced)
        s_ime.language = ImeLanguageOf(OsGetCodePageClass());
}

const OsInputImeProcs s_procs = {ImeFilterEvent, ImeTranslatePostedMessage, ImeSetText,
                                 ImeSetCaretRect, ImeSetSelection};

}  // namespace

// A class not listed, such as 0 or 1, gives no IME language.
u32 ImeLanguageOf(int codePageClass) {
    switch (codePageClass) {
    case 2: return IME_LANG_KOREAN;
    case 3: return IME_LANG_CHT;
    case 4: return IME_LANG_CHS;
    case 5: return IME_LANG_JAPANESE;
    default: return IME_LANG_NONE;
    }
}

// Resets everything but the language and its forced flag. Compositions are dropped until ImeEnable
// is called.
void ImeInitialize() {
    ImeState fresh;
    fresh.language = s_ime.language;
    fresh.languageForced = s_ime.languageForced;
    s_ime = fresh;
    SetLanguage();
    s_ime.initialized = true;
    OsInputSetImeProcs(&s_procs);
}

void ImeAttachWindow(HWND window) {
    ASSERT(s_ime.initialized);
    s_ime.window = window;
    if (!VideoRuns())
        return;
    // The window may have gained focus before it was attached, in which case no focus event
    // follows, so the current flag is read instead.
    SDL_Window *sdl = SDL_GetWindowFromID(OsWindowGetId(window));
    SetTextInput(sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_INPUT_FOCUS));
}

void ImeShutdown(HWND) {
    if (!s_ime.initialized)
        return;
    // Must precede the reset of the state: with textInput already false, SetTextInput would return
    // early and SDL's text input would stay on.
    SetTextInput(false);
    OsInputSetImeProcs(nullptr);
    FreePending();
    ImeState fresh;
    fresh.language = s_ime.language;
    fresh.languageForced = s_ime.languageForced;
    s_ime = fresh;
}

void ImeEnable() {
    s_ime.enabled = true;
}

void ImeDisable() {
    // A composition in progress is abandoned: nothing of it reaches the control.
    if (s_ime.composing)
        ImeCommand(IME_CMD_CANCEL_COMPOSITION, 0, 0);
    s_ime.enabled = false;
}

void ImeCommand(u32 command, u32, u32) {
    switch (command) {
    case IME_CMD_DISABLE:
        ImeDisable();
        break;
    case IME_CMD_ENABLE:
        ImeEnable();
        break;
    case IME_CMD_CLOSE_CANDIDATES:
    case IME_CMD_SELECT_CANDIDATE:
    case IME_CMD_SELECT_CANDIDATE_PAGE:
        // The desktop's input method owns its candidate list.
        break;
    case IME_CMD_CANCEL_COMPOSITION:
        if (!s_ime.composing)
            break;
        // Since composing and awaitingCommit both end up false, an empty preedit that arrives
        // later is ignored and later text input passes as ordinary characters.
        ClearDesktopComposition();
        Replace(std::u16string());
        s_ime.cursor = s_ime.start;
        s_ime.composing = false;
        s_ime.awaitingCommit = false;
        s_ime.runs.clear();
        PostComposition();
        PostStatus(false);
        break;
    case IME_CMD_COMPLETE_COMPOSITION: {
        if (!s_ime.composing)
            break;
        // The control may have shortened the text meanwhile, and substr throws when its start lies
        // beyond the end.
        ClampRange();
        // Accepts the preedit as it stands. It is committed before the desktop's composition is
        // cleared, so an empty preedit caused by the clearing finds nothing composing and deletes
        // nothing.
        Commit(s_ime.text.substr(s_ime.start, s_ime.end - s_ime.start));
        ClearDesktopComposition();
        break;
    }
    default:
        ASSERT(!"No valid case for switch variable 'command'");
    }
}

void ImeSetText(const char16_t *text, unsigned count) {
    // The count may include the terminator.
    if (count && text && !text[count - 1])
        --count;
    s_ime.text.assign(text ? text : u"", text ? count : 0);
    ClampRange();
}

void ImeSetCaretRect(int left, int top, int right, int bottom) {
    if (!VideoRuns())
        return;
    // An inverted rectangle gets size 0: left 10 and right 4 give width 0.
    SDL_Rect rect = {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
    SDL_SetTextInputRect(&rect);
}

// Ignored while composing, because start..end then marks the preedit and moving it would make the
// next update overwrite other text.
void ImeSetSelection(unsigned activeEnd, unsigned start, unsigned end) {
    if (s_ime.composing)
        return;
    s_ime.cursor = activeEnd;
    s_ime.start = start;
    s_ime.end = end;
    ClampRange();
}

// TRUE means the event was consumed here. Focus and key events only update state and are passed
// on.
BOOL ImeFilterEvent(const SDL_Event *event) {
    switch (event->type) {
    case SDL_WINDOWEVENT:
        if (!IsGame(event->window.windowID))
            return FALSE;
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            SetTextInput(true);
        else if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            SetTextInput(false);
        return FALSE;
    case SDL_KEYDOWN:
        // A key press after the preedit ended means that the text to come is typed, not the
        // composition's result.
        s_ime.awaitingCommit = false;
        return FALSE;
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT: {
        // Both event types keep windowID at the same offset, so edit serves for the extended form
        // too.
        if (!IsGame(event->edit.windowID))
            return FALSE;
        // Disabled: compositions are dropped, typed text still arrives as characters.
        if (!s_ime.enabled)
            return TRUE;
        if (event->type == SDL_TEXTEDITING) {
            // A fed event need not be terminated.
            char bytes[sizeof(event->edit.text) + 1];
            memcpy(bytes, event->edit.text, sizeof(event->edit.text));
            bytes[sizeof(event->edit.text)] = 0;
            Compose(bytes, event->edit.start, event->edit.length);
        } else {
            Compose(event->editExt.text ? event->editExt.text : "", event->editExt.start,
                    event->editExt.length);
        }
        return TRUE;
    }
    case SDL_TEXTINPUT: {
        if (!IsGame(event->text.windowID))
            return FALSE;
        // Plain typing goes on as characters. Commit clears both flags, so only the first text
        // event after a preedit has ended is taken as its result.
        if (!s_ime.enabled || (!s_ime.composing && !s_ime.awaitingCommit))
            return FALSE;
        char bytes[sizeof(event->text.text) + 1];
        memcpy(bytes, event->text.text, sizeof(event->text.text));
        bytes[sizeof(event->text.text)] = 0;
        Commit(Decode(bytes, nullptr));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

BOOL ImeTranslatePostedMessage(const OsRawMsg *msg, OsMsg *osMsg) {
    ASSERT(osMsg);
    memset(osMsg, 0, sizeof(*osMsg));
    // Taken before the message is examined, so the record leaves the pending list on every path
    // and each case must free it or pass it on.
    void *record = TakeRecord(msg->wParam);
    switch (msg->message) {
    case IME_MSG_STATUS: {
        if (!record)
            return FALSE;
        u32 image[6];
        memcpy(image, record, sizeof(image));
        MemFree(record);
        osMsg->type = image[0];
        osMsg->x = (i32)image[1];
        osMsg->y = (i32)image[2];
        osMsg->param = image[3];
        osMsg->flags = image[4];
        osMsg->extra = image[5];
        return TRUE;
    }
    case IME_MSG_COMPOSITION: {
        if (!record)
            return FALSE;
        ImeCompositionHead head;
        memcpy(&head, record, sizeof(head));
        osMsg->type = OS_MSG_IME_COMPOSITION;
        // Ownership moves to the receiver of osMsg, unlike the status record, which is copied and
        // freed here; extra holds its total size in bytes.
        osMsg->record = record;
        osMsg->extra = (u32)sizeof(head) + head.textBytes + head.runBytes;
        return TRUE;
    }
    default:
        // Candidate lists and reading windows are the desktop's: 0x8006 to 0x800A never come.
        if (record)
            MemFree(record);
        return FALSE;
    }
}

// The forced flag makes SetLanguage skip the code page, and it survives ImeShutdown and
// ImeInitialize.
void ImeSetLanguageForTest(u32 language) {
    s_ime.language = language;
    s_ime.languageForced = true;
}
