// The progress bar: a value against a maximum as a filled bar (element 1, layer 4), with a caller's
// coded text, the percentage or the fraction as its text (layer 6), advancing by itself at a rate
// when one is set. A vertical bar (taller than wide) fills from the bottom.
#pragma once

#include "Engine/Controls/Ctl.h"

enum : u32 {
    CTL_PROGRESS_STYLE_PERCENT = 0x2000,          // "33%" of curr * 100 / max
    CTL_PROGRESS_STYLE_FRACTION = 0x4000,         // "1 / 3"
    CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000,   // no caller text with either
};

enum : u32 {
    CTL_PROGRESS_MSG_GET_CURRENT = FRAME_MSG_EX,  // out u32
    CTL_PROGRESS_MSG_GET_MAX = 71,                // out u32
    CTL_PROGRESS_MSG_SET_CURRENT = 72,            // u32
    CTL_PROGRESS_MSG_SET_RATE = 73,               // const float*: increments a second, negative counts down
    CTL_PROGRESS_MSG_SET_MAX = 74,                // u32
    CTL_PROGRESS_MSG_SET_PERCENT = 75,            // u32: curr becomes percent of max
    CTL_PROGRESS_MSG_SET_CODED_TEXT = 76,         // coded text, or null for none
    CTL_PROGRESS_MSG_DRAW_TEXT = 77,              // const FrameTextRecord*
    CTL_PROGRESS_MSG_DRAW = 78,                   // const CtlProgressDraw*
    CTL_PROGRESS_MSG_INVALIDATE = 79,             // u32 parts: bits 0 and 1 the fill, bit 2 the text
};

enum : u32 {
    CTL_PROGRESS_NOTIFY_DONE = FRAME_NOTIFY_EX,   // the auto-advance reached 0 or max and stopped
};

enum : u32 {
    CTL_PROGRESS_FILL = 1,
};

// What CTL_PROGRESS_MSG_DRAW draws: the paint's dirty layers and client rect, the values and the
// text (null when shorter than two units).
struct CtlProgressDraw {
    u32 dirtyLayers;
    Rect2f rect;
    u32 curr;
    u32 max;
    const char16_t *text;
};

int CtlProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result);
bool CtlProgressRectIsVertical(const Rect2f &rect);
void CtlProgressSetRate(FrameId frameId, float incrementsPerSecond);
u32 CtlProgressGetCurrent(FrameId frameId);
void CtlProgressSetCurrent(FrameId frameId, u32 curr);
void CtlProgressSetMax(FrameId frameId, u32 max);
void CtlProgressSetPercent(FrameId frameId, u32 percent);
void CtlProgressSetCodedText(FrameId frameId, const char16_t *codedText);
