// What the controls use of the user-interface shell, until the shell's own module holds it.
#pragma once

#include "Engine/Frame/Frame.h"

// The highlight art over rect grown by 2 on every side on a content layer: one look when only
// highlighted, one when selected, one when both; nothing (0) when neither, else 1. outModel, when
// not null, receives a reference of the model (null when nothing was added).
int UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                       HGrModel *outModel);

// ---- web addresses ---------------------------------------------------------------------------------------
// Opens fixed address urlId (1 to URL_IDS - 1) or an explicit absolute http/https address through
// the desktop's browser; anything else is logged and left.
void UiOpenUrl(unsigned urlId);
void UiOpenUrlString(const char *address);
// The address is on the wiki host (begins with the wiki site's address).
BOOL UiUrlIsWiki(const char *address);

// ---- anchors ---------------------------------------------------------------------------------------------
// The anchor flags of a rect within an area: left or right, bottom or top by the nearer edge on
// each axis, none on an axis whose centre is nearer still (unless noCentre).
u32 UiRectCalcAnchor(const float pos[2], const float size[2], const float area[2], BOOL noCentre);

// ---- countdown timer -------------------------------------------------------------------------------------
struct UiTimer {
    float seconds;
};
void UiTimerSet(UiTimer *timer, int seconds);
// *secondChanged (optional) says whether the rounded whole second changed.
void UiTimerAdvance(UiTimer *timer, float delta, BOOL *secondChanged);
int UiTimerGetSeconds(const UiTimer *timer);
// Coded text 1130 with the absolute rounded seconds as minutes and seconds (scratch: copy it).
const char16_t *UiTimerFormat(const UiTimer *timer);
constexpr u32 UI_TEXT_TIMER = 1130;
