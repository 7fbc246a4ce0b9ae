// Map labels: the large two-line caption that fades in over the game view (the map being
// entered, a cinematic title). One label lives at a time: a new one fades out the others.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

struct GmLabelText {
    const char16_t *text;      // coded
    const char16_t *subText;   // coded, may be empty
    BOOL subTextLarge;
    float holdSeconds;         // 0 or below: 4 s
    u32 colour;                // ARGB; 0: the text style's own
};

// Create parameter of a label frame.
struct GmLabelCreate {
    const char16_t *text;
    const char16_t *subText;
    u32 subTextStyle;
    u32 colour;
    float delay;
    float hold;
    float fade;
};

FrameId GmLabelShow(FrameId parentId, u32 childCode, const GmLabelText *text);
// The label of the current map as child 0 of the parent; 0 when the map gets none.
FrameId GmLabelShowMap(FrameId parentId);
void GmLabelClearAll();
int GmLabelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
