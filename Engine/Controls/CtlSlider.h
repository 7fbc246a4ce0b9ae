// The slider: an integer value of a range picked by dragging a thumb along a track, by clicking
// beside it (the thumb steps towards the click, repeating while the button is held) or with the
// arrow keys. A vertical slider has its minimum at the bottom. Track (element 1, layer 4) and
// thumb (element 2, layer 5) are drawn through FRAME_MSG_PAINT_BACKGROUND so that a skin can give
// them art. An empty range (max <= min) holds the value at min.
#pragma once

#include "Engine/Controls/Ctl.h"

// ---- slider -------------------------------------------------------------------------------------------
enum : u32 {
    CTL_SLIDER_STYLE_VERT = 0x2000,
};

enum : u32 {
    CTL_SLIDER_MSG_SET_RANGE = FRAME_MSG_EX,  // const CtlSliderRange*; the position fraction is kept
    CTL_SLIDER_MSG_SET_VALUE = 71,            // i32 inside the range; not notified
    CTL_SLIDER_MSG_GET_VALUE = 72,            // out i32
    CTL_SLIDER_MSG_GET_METRICS = 73,          // out CtlSliderMetrics, asked of the slider's own top class
};

enum : u32 {
    CTL_SLIDER_NOTIFY_PRESS = FRAME_NOTIFY_EX,  // the left button was pressed on the slider
    CTL_SLIDER_NOTIFY_CHANGE = 7,               // notifyData: the new value, during interaction
    CTL_SLIDER_NOTIFY_RELEASE = 8,              // notifyData: the final value
};

enum : u32 {
    CTL_SLIDER_TRACK = 1,
    CTL_SLIDER_THUMB = 2,
};

// Also the create parameter (or null for {0, 0}).
struct CtlSliderRange {
    i32 min;
    i32 max;
};
// Zeros mean the defaults {4, 16, 8}.
struct CtlSliderMetrics {
    float trackThickness;
    float thumbHeight;
    float thumbWidth;
};

int CtlSliderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
void CtlSliderSetRange(FrameId frameId, i32 min, i32 max);
void CtlSliderSetValue(FrameId frameId, i32 value);
i32 CtlSliderGetValue(FrameId frameId);
