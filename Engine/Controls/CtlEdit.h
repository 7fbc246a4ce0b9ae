// The edit box: single-line (names, passwords, chat, search boxes) or multi-line (mail, notes). It
// keeps the text, a caret and a selection, filters what is typed by its styles, supports the
// clipboard keys and input-method composition, masks a password and warns about Caps Lock, shows
// a hint while empty, limits the length, colours character classes, and scrolls (sideways in steps
// of 80 on one line, with a scroll bar on many). Every coloured rect goes through
// FramePaintBackground and the text through CTL_EDIT_MSG_DRAW_TEXT sent to itself, so a skin class
// above it can replace the look.
//
// A password edit's text never reaches the clipboard or the input method, and every buffer that
// held it is wiped before it is freed or replaced. A secret edit (card numbers, codes) shows its
// text but keeps it as a password edit does; nothing is pasted into it, and the frame keeps no
// copy of what it draws (the scene dump shows stars). CTL_EDIT_MSG_GET_TEXT copies the text into
// the caller's buffer: a caller reading credentials wipes that buffer itself when done.
#pragma once

#include "Engine/Controls/Ctl.h"

int CtlEditProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_EDIT_STYLE_ALPHA = 0x2000,
    CTL_EDIT_STYLE_LOWERCASE = 0x4000,
    CTL_EDIT_STYLE_UPPERCASE = 0x8000,      // with LOWERCASE: capitalised words
    CTL_EDIT_STYLE_NO_PASTE = 0x10000,
    CTL_EDIT_STYLE_ENABLE_IME = 0x20000,
    CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000,
    CTL_EDIT_STYLE_MULTILINE = 0x80000,
    CTL_EDIT_STYLE_MULTIWORD = 0x100000,    // single spaces between words
    CTL_EDIT_STYLE_NO_NEWLINE = 0x200000,
    CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000,
    CTL_EDIT_STYLE_NUMERIC = 0x800000,
    CTL_EDIT_STYLE_PASSWORD = 0x1000000,
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000,
    // 0x4000000 belongs to the autocomplete box.
    CTL_EDIT_STYLE_SECRET = 0x8000000,      // one line, without the input method
};

enum : u32 {
    CTL_EDIT_MSG_IS_READ_ONLY = 70,        // result: int
    CTL_EDIT_MSG_GET_TEXT = 71,            // data: buffer units; result: char16_t buffer
    CTL_EDIT_MSG_GET_TEXT_LENGTH = 72,     // result: u32
    CTL_EDIT_MSG_SET_CHAR_CLASSES = 73,    // data: const CtlEditCharClasses *
    CTL_EDIT_MSG_SET_MAX_CHARS = 74,       // data: capacity in units, terminator included
    CTL_EDIT_MSG_SET_READ_ONLY = 75,       // data: bool
    CTL_EDIT_MSG_SET_HINT = 76,            // data: coded text or null
    CTL_EDIT_MSG_SET_SELECTION = 77,       // data: const CtlEditSelection *
    CTL_EDIT_MSG_SET_TEXT = 78,            // data: const char16_t *
    CTL_EDIT_MSG_DRAW_TEXT = 79,           // data: const FrameTextRecord *
    CTL_EDIT_MSG_GET_CAPS_WARNING = 80,    // result: CtlEditCapsWarning, answered by a class above
    CTL_EDIT_MSG_GET_CHILD_PROCS = 81,     // result: CtlEditChildProcs, prefilled
    // 82 and 83 belong to the autocomplete box.
    // result: const char16_t *, characters the box never takes however they come (typed, pasted,
    // set or committed by the input method), answered by a class above; null: none.
    CTL_EDIT_MSG_GET_REFUSED_CHARS = 84,
};

enum : u32 {
    CTL_EDIT_NOTIFY_CHANGED = FRAME_NOTIFY_EX,
    CTL_EDIT_NOTIFY_FOCUS = 7,
    CTL_EDIT_NOTIFY_BLUR = 8,
    CTL_EDIT_NOTIFY_ENTER = 9,
    CTL_EDIT_NOTIFY_ESCAPE = 10,
    CTL_EDIT_NOTIFY_TAB = 11,
};

// Child codes.
enum : u32 {
    CTL_EDIT_CHILD_SCROLL = 0,
    CTL_EDIT_CHILD_CANDIDATES = 1,
    CTL_EDIT_CHILD_READING = 2,
    CTL_EDIT_CHILD_CAPS_WARNING = 3,
};

// Paint-background types the edit requests of its top class.
enum : u32 {
    CTL_EDIT_PAINT_FIELD = 0,
    CTL_EDIT_PAINT_CARET = 1,
    CTL_EDIT_PAINT_CHAR_CLASS = 2,        // + class 1 .. 9
    CTL_EDIT_PAINT_COMPOSITION = 5,       // + attribute 0 .. 3
    CTL_EDIT_PAINT_INDICATOR = 12,
    CTL_EDIT_PAINT_SELECTION = 13,
};

struct CtlEditCharClasses {
    u32 count;
    const u32 *classes;
};
struct CtlEditSelection {
    u32 cursorIndex;
    u32 selectionTermIndex;
};
struct CtlEditCapsWarning {
    const char16_t *codedText;
    FrameProc classProc;
};
struct CtlEditChildProcs {
    FrameProc candidateProc;
    FrameProc readingProc;
    FrameProc scrollProc;
};
// A composition attribute run of FRAME_MSG_IME_COMPOSITION.
struct CtlEditAttrRange {
    u32 min;
    u32 max;
    u32 attribute;
};

bool CtlEditIsReadOnly(FrameId frameId);
void CtlEditGetText(FrameId frameId, u32 bufferChars, char16_t *text);
u32 CtlEditGetTextLength(FrameId frameId);
void CtlEditSetSelection(FrameId frameId, u32 cursorIndex, u32 selectionTermIndex);
void CtlEditSetText(FrameId frameId, const char16_t *text);
// Tests: the caret, the other end of the selection and, when asked, the whole text's length.
void CtlEditGetSelectionForTest(FrameId frameId, u32 *cursorIndex, u32 *selectionTermIndex, u32 *length = nullptr);
// Tests: called with every text buffer of an edit right before it is freed, after its wipe.
void CtlEditSetFreeHookForTest(void (*hook)(const char16_t *buffer, u32 units));
