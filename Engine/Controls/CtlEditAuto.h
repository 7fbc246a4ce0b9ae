// The edit box with suggestions: while the player types, a list under the box shows the
// suggestions that begin with the typed text (letter case aside), the first of them is completed
// in the box with the completed part selected, and the arrow keys or a click pick one. The
// suggestions are plain texts shown as they stand (names from the server included).
#pragma once

#include "Engine/Controls/CtlEdit.h"

int CtlEditAutoCompleteProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    // The list opens with every suggestion when the box gets the focus, and stays open while empty.
    CTL_EDITAC_STYLE_SHOW_ALL = 0x4000000,
};

enum : u32 {
    CTL_EDITAC_MSG_SET_SUGGESTIONS = 82,  // data: const CtlEditAcSuggestions *
    CTL_EDITAC_MSG_GET_METRICS = 83,      // result: CtlEditAcMetrics, prefilled with the defaults
};

// The open list's child code.
constexpr u32 CTL_EDITAC_CHILD_LIST = 0;

// Zero-separated strings in a block of that many units; empty strings are skipped.
struct CtlEditAcSuggestions {
    const char16_t *strings;
    u32 chars;
};

struct CtlEditAcMetrics {
    FrameProc itemProc;  // CtlTextSelectableProc
    FrameProc listProc;  // CtlViewProc
    float leftInset;     // of the list
    float extraWidth;    // of the list
    float gapAbove;      // above the box when the list opens upward
    float offsetBelow;   // vertical offset of the list below the box
    float maxHeight;     // of the list, 100
};

void CtlEditAutoCompleteSetSuggestions(FrameId frameId, const char16_t *strings, u32 chars);
