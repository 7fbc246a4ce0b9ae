// Two small text controls. The text button is a coloured, hover-highlighted label that notifies a
// click (a link; the markup text makes its anchors from it). The selectable text is a one-line
// item of a selectable frame list, with an optional number column, a highlight for hover and
// selection, and the list's item protocol. Both keep a coded text with its decoded form behind it
// in one array (or a literal text) and decode again when the language changes.
#pragma once

#include "Engine/Controls/CtlFrameList.h"

// ---- text button -----------------------------------------------------------------------------------
// Create parameter: a coded text or null. The frame shows cursor 1.
int CtlTextBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS = 0x2000,  // the click is notified on the press, not the release
    CTL_TEXTBTN_STYLE_KEEP_MODELS = 0x4000,      // keeps the text models to recolour them
};
enum : u32 {
    CTL_TEXTBTN_MSG_CLICK = 70,
    CTL_TEXTBTN_MSG_GET_COLOR = 71,        // result: u32
    CTL_TEXTBTN_MSG_GET_HOVER_COLOR = 72,  // result: u32
    CTL_TEXTBTN_MSG_GET_TEXT = 73,         // data: CtlTextBtnGetTextMsg *
    CTL_TEXTBTN_MSG_GET_TEXT_LENGTH = 74,  // result: u32, units without the terminator
    CTL_TEXTBTN_MSG_SET_COLOR = 75,        // data: the ARGB value
    CTL_TEXTBTN_MSG_SET_TEXT_FLAGS = 76,   // data: the flags
    CTL_TEXTBTN_MSG_SET_HOVER_COLOR = 77,  // data: the ARGB value
    CTL_TEXTBTN_MSG_SET_MODEL_COLOR = 78,  // data: const u32 *
    CTL_TEXTBTN_MSG_SET_CODED_TEXT = 79,   // data: CtlTextBtnSetCodedTextMsg *
    CTL_TEXTBTN_MSG_SET_TEXT = 80,         // data: CtlTextBtnSetTextMsg *
};
enum : u32 {
    CTL_TEXTBTN_NOTIFY_CLICK = 6,    // notifyParam: the double-click flag of a press that notifies
    CTL_TEXTBTN_NOTIFY_HOVER = 7,    // notifyData: 1 entered, 0 left
    CTL_TEXTBTN_NOTIFY_DECODED = 8,  // notifyData: the decode request's value
};
struct CtlTextBtnGetTextMsg {
    char16_t *buffer;
    u32 chars;
};
struct CtlTextBtnSetCodedTextMsg {
    const char16_t *codedText;
};
struct CtlTextBtnSetTextMsg {
    const char16_t *text;
    u32 maxChars;
};
// The decoded text, cut to chars - 1 units; empty while it is missing.
void CtlTextBtnGetText(FrameId frameId, char16_t *buffer, u32 chars);
void CtlTextBtnSetTextFlags(FrameId frameId, u32 flags);
void CtlTextBtnSetCodedText(FrameId frameId, const char16_t *codedText);
void CtlTextBtnSetText(FrameId frameId, const char16_t *text, u32 maxChars);

// ---- selectable text ---------------------------------------------------------------------------------
// Create parameter: a coded text or null. Notifies CTL_FRAMELIST_ITEM_NOTIFY_DESELECT (6) and
// _SELECT (7) and answers CTL_FRAMELIST_ITEM_MSG_DESELECT (70) and _SELECT (71).
int CtlTextSelectableProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE = 0x2000,  // the click comes on the release over the text
    CTL_TEXTSEL_STYLE_FLAG_TEXT = 0x4000,         // text flags 0x10; one line high before there is text
    CTL_TEXTSEL_STYLE_SELECT_ON_HOVER = 0x8000,   // hovering an unselected text asks for the selection
};
enum : u32 {
    CTL_TEXTSEL_MSG_GET_NUMBER = 72,      // result: CtlTextSelNumber
    CTL_TEXTSEL_MSG_IS_SELECTABLE = 73,   // result: u32
    CTL_TEXTSEL_MSG_IS_SELECTED = 74,     // result: u32
    CTL_TEXTSEL_MSG_GET_TEXT = 75,        // result: TArray<char16_t>
    CTL_TEXTSEL_MSG_SET_NUMBER = 76,      // data: const CtlTextSelNumber *
    CTL_TEXTSEL_MSG_SET_SELECTABLE = 77,  // data: the flag
    CTL_TEXTSEL_MSG_SET_CODED_TEXT = 78,  // data: const char16_t * or null to clear
    CTL_TEXTSEL_MSG_SET_TEXT = 79,        // data: const char16_t * or null to clear
    CTL_TEXTSEL_MSG_DRAW_TEXT = 80,       // data: FrameMsgText {text, length, rect, align, text flags}
    CTL_TEXTSEL_MSG_DRAW_NUMBER = 81,     // data: FrameMsgText, as for the text
    CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT = 82,  // data: const FrameMsgPaint *
};
enum : u32 {
    CTL_TEXTSEL_NOTIFY_CLICK = 8,    // notifyData: the FrameMsgMouse
    CTL_TEXTSEL_NOTIFY_DECODED = 9,  // notifyData: the decode request's value
};
struct CtlTextSelNumber {
    int number;   // -1: none
    float width;  // of the number column
};
// Emptied to a terminator first.
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t> *unencodedText);
void CtlTextSelectableSetNumber(FrameId frameId, int number, float width);
bool CtlTextSelectableIsSelectable(FrameId frameId);
bool CtlTextSelectableIsSelected(FrameId frameId);

// 1 when str1 sorts after str2, -1 before, 0 equal. Runs of digits (base by prefix: 0x hex, 0
// octal) compare as numbers, but a number decides only when the texts after it agree up to the end
// or up to the next pair of numbers: item9 < item10, a10b < a9c.
int CtlTextSelectableCompare(const char16_t *str1, const char16_t *str2);
// Fits CtlFrameListSortFunc: the items' texts compared.
int CtlTextSelectableSortFunc(FrameId a, FrameId b);
