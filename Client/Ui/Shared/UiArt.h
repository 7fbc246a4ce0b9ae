// Interface art many windows share: painters that add a highlight, a bar and the load screen's
// band to a frame's content, a builder of textured quads, and the frame procedures of a framed
// panel, a bullet, a small two-state button and the root's window buttons. Art is named by
// archive file id.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

// Art file ids.
enum : u32 {
    UI_ART_HIGHLIGHT = 122679,            // highlighted only; 122681 selected, 122683 both
    UI_ART_HIGHLIGHT_SELECTED = 122681,
    UI_ART_HIGHLIGHT_BOTH = 122683,
    UI_ART_BAR = 164426,                  // 256 x 64
    UI_ART_PANEL = 164437,                // 128 x 128, framed in thirds
    UI_ART_BULLET = 192402,               // 16 x 16
    UI_ART_LINK_ARROW = 192403,           // 16 x 16
    UI_ART_TOGGLE_BUTTON = 151338,        // 64 x 32, three 32 x 16 images
    UI_ART_WINDOW_BUTTONS = 143762,       // 128 x 32, six 21 x 21 images
    UI_ART_LOAD_SCREEN_BAND = 205455,     // 1,024 x 256 texture
};

// The highlight art over rect grown by 2 on every side on a content layer: one look when only
// highlighted, one when selected, one when both; nothing (0) when neither, else 1. outModel, when
// not null, receives a reference of the model (null when nothing was added).
int UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                       HGrModel *outModel);
// The bar art over {0, 0, width, 64} of a frame of that size (the paint message's frame size).
void UiArtPaintBar(FrameId frameId, const float size[2], u32 layer);
// The load screen's band over the 128 units below the frame's top edge: a left cap, a stretched
// middle and the mirrored right cap; the caps meet in the middle of a frame under 768 wide.
void UiArtDrawLoadScreen(FrameId frameId, const float size[2], u32 layer);

// A new material of the art file's texture (the caller closes it); null when none can be made.
HGrMaterial UiArtCreateMaterial(u32 fileId);

// The material over the whole of the current target: a quad on the square -1..1 (texture top row
// at the top) with an orthographic view of that square set on the model (a null material draws
// untextured). Null when the model cannot be made; the caller closes it.
HGrModel UiArtBuildTargetQuad(HGrMaterial material);

// Three quads side by side between the four columns x (left to right) from bottom to top, the
// art's u at each column and v at the top and bottom edges, as one model on a content layer.
void UiArtDrawColumns(FrameId frameId, u32 artFileId, const float x[4], const float u[4], float bottom, float top,
                      float vTop, float vBottom, u32 layer);

// A quad from (0, 0) to size whose vertices carry count (1 to 8) texture sets, set i running from
// uvOrigins[i] at the top-left corner to uvOrigins[i] + uvSizes[i] at the bottom-right; the
// vertex format is a position with count sets. The caller closes the geoset.
HGrGeoset UiArtCreateQuadGeoset(const float size[2], unsigned count, const float uvSizes[][2],
                                const float uvOrigins[][2]);

// The framed panel: its art on layer 0, insets left 8, bottom 10, right 16, top 14, and no hit of
// its own.
int UiArtPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A bullet in the 16-unit square left of the paint rect's top-left corner, then the frame's own
// painting.
int UiArtBulletProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// An added class of text links: the arrow art in the 16-unit square left of the text, centred on
// it, then the link's own painting.
int UiCtlLinkArtClass(const FrameMsgHdr *hdr, void *msgData, void *result);
// A 32 x 16 two-state button: image 2 disabled, 1 hovered, checked or pushed, else 0.
int UiArtToggleButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The root's "BtnExit", "BtnRestore" and "BtnMin" on the push button: images 0 and 1 (exit),
// 2 and 3 (restore, style UI_ART_STYLE_RESTORE), 4 and 5 (minimise, style UI_ART_STYLE_MINIMIZE),
// the second of each while pushed.
int UiArtWindowButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_ART_STYLE_MINIMIZE = 0x800000,
    UI_ART_STYLE_RESTORE = 0x1000000,
};
// The window button image a frame of these styles paints, pushed or not.
u32 UiArtWindowButtonImage(u32 styles, bool pushed);
