// Input methods. The desktop's input method composes (and draws its candidate lists and reading
// windows itself); SDL reports the composition as text-editing events. This layer turns them into
// the composition and conversion-status records of the game window's input, kept against the
// focused edit control's text, so the user interface draws the composition inside its control.
#pragma once

#include "Base/Os/Input/OsInput.h"

enum : u32 {
    IME_LANG_NONE     = 0,
    IME_LANG_KOREAN   = 1,
    IME_LANG_CHT      = 2,
    IME_LANG_CHS      = 3,
    IME_LANG_JAPANESE = 4,
};

// The posted messages of the layer's records, translated by ImeTranslatePostedMessage.
enum : u32 {
    IME_MSG_STATUS      = 0x8004,  // record: an OsMsg image of six words
    IME_MSG_COMPOSITION = 0x8005,  // record: ImeCompositionHead, text, runs
};

// Attribute of a composition run.
enum : u32 {
    IME_ATTR_INPUT           = 0,
    IME_ATTR_TARGET_CONVERTED = 1,
};

struct ImeCompositionHead {
    u32 start, end;  // the range of the edit text the composition replaces
    u32 cursor;
    u32 composing;
    u32 korean;
    u32 runCount;
    u32 textBytes;  // the whole edit text with its terminator
    u32 runBytes;   // runCount * 12: {start, end, attribute}
};
static_assert(sizeof(ImeCompositionHead) == 32);

// DDI_CMD_IME commands.
enum : u32 {
    IME_CMD_DISABLE               = 0,
    IME_CMD_ENABLE                = 1,
    IME_CMD_CLOSE_CANDIDATES      = 2,
    IME_CMD_SELECT_CANDIDATE      = 3,
    IME_CMD_SELECT_CANDIDATE_PAGE = 4,
    IME_CMD_CANCEL_COMPOSITION    = 5,
    IME_CMD_COMPLETE_COMPOSITION  = 6,
};

// The language of a code-page class (OsGetCodePageClass): 2 Korean, 3 Traditional Chinese,
// 4 Simplified Chinese, 5 Japanese; anything else none.
u32 ImeLanguageOf(int codePageClass);

// Takes over the adapter's text events; the language is the user's.
void ImeInitialize();
// The game window: text input runs while it has focus.
void ImeAttachWindow(HWND window);
void ImeShutdown(HWND window);

void ImeEnable();
void ImeDisable();
void ImeCommand(u32 command, u32 first, u32 second);

void ImeSetText(const char16_t *text, unsigned count);
void ImeSetCaretRect(int left, int top, int right, int bottom);
void ImeSetSelection(unsigned activeEnd, unsigned start, unsigned end);

// An SDL event before the adapter sees it; TRUE keeps it from the adapter.
BOOL ImeFilterEvent(const SDL_Event *event);
// Translates 0x8004 to 0x800A of the game window's queue; the record goes to osMsg->record.
BOOL ImeTranslatePostedMessage(const OsRawMsg *msg, OsMsg *osMsg);

// Tests: the language instead of the user's.
void ImeSetLanguageForTest(u32 language);
