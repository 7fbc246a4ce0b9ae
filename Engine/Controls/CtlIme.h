// The input-method windows an edit box shows while the user composes text: the candidate window
// (the candidates of the current page with their selection numbers, page buttons or a scroll bar,
// and the page text) and the reading window (the reading strings, in a row or a column). The edit
// box creates them as its children from the frame system's input-method reports and hands each
// report on as message 70. Picking a candidate or turning the page goes back to the input method
// as device commands and Page Down / Page Up presses; its answer arrives as a new record.
#pragma once

#include "Engine/Controls/Ctl.h"

// ---- candidate window ---------------------------------------------------------------------------
int CtlImeCandProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_IMECAND_MSG_SET_CANDIDATES = 70,  // data: const CtlImeCandidates * (the FrameMsgImeCandidate)
    CTL_IMECAND_MSG_GET_CLASSES = 71,     // result: CtlImeCandClasses, prefilled with the defaults
};
// Child codes.
enum : u32 {
    CTL_IMECAND_CHILD_NEXT = 0,
    CTL_IMECAND_CHILD_PREV = 1,
    CHILD_CANDIDATE_FIRST = 2,
    CHILD_CANDIDATE_TERM = 12,
    CTL_IMECAND_CHILD_SCROLL = 13,
    CTL_IMECAND_CHILD_PAGE_TEXT = 14,
};
constexpr u32 CTL_IMECAND_MAX_PAGE = CHILD_CANDIDATE_TERM - CHILD_CANDIDATE_FIRST;
constexpr u32 CTL_IMECAND_NO_SELECTION = 0xFFFFFFFFu;

// The event's eight head words and its candidate data: curPageSize zero-terminated strings one
// after the other within bytes.
struct CtlImeCandidates {
    u32 vertical;
    u32 count;
    u32 firstNumber;
    u32 selection;  // CTL_IMECAND_NO_SELECTION: none
    u32 pageStart;
    u32 pageSize;
    u32 curPageSize;
    u32 bytes;
    const char16_t *strings;
};
struct CtlImeCandClasses {
    FrameProc nextBtnProc;
    FrameProc prevBtnProc;
    FrameProc itemProc;
    FrameProc scrollProc;
    FrameProc pageTextProc;
    float prevSpacing;
    float scrollSpacing;
    float pageTextSpacing;
    float numberWidth;
    float verticalMinWidth;
    float verticalNumberWidth;
};
// The default parts: the push buttons labelled ">" and "<", and the candidate row (a selectable
// text whose number is centred).
int CtlImeCandNextBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int CtlImeCandPrevBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int CtlImeCandItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- reading window -----------------------------------------------------------------------------
int CtlImeReadingProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_IMEREADING_MSG_SET_READING = 70,  // data: const CtlImeReading * (the FrameMsgImeReading)
    CTL_IMEREADING_MSG_DRAW_TEXT = 71,    // data: const FrameTextRecord *
};
constexpr u32 CTL_IMEREADING_MAX_STRINGS = 20;

// The event's four head words and its strings: count zero-terminated strings within bytes.
struct CtlImeReading {
    u32 layout;  // nonzero: one row; 0: a column
    u32 count;
    u32 selection;  // the highlighted string of a column
    u32 bytes;
    const char16_t *strings;
};
