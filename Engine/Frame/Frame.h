// The frame system: frames named by ids, their class chains and messages, registered broadcasts,
// one-shot frame timers and the parent/child tree. Everything runs in the interactive event
// context; nothing here locks.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Event/EvtApi.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

using FrameId = u32;

struct FrameMsgHdr {
    u32 frameId;
    u32 msgId;
    void **param;        // the called class's instance slot
    u32 styles;
    u32 classFlags;
    u32 reserved;        // the called class's index in the chain
};

using FrameProc = int (*)(const FrameMsgHdr *hdr, void *msgData, void *result);

struct FrameMsgGetBase {
    u32 parentFrameId;
    u32 *styles;
    void *createParam;
    FrameProc *baseProc;
    u32 *baseFlags;
    void **baseCreateParam;
};

struct FrameMsgNotify {
    u32 frameId;
    u32 controlId;
    u32 notifyId;
    void *notifyData;
    void *notifyParam;
};

struct FrameMsgTimer {
    u32 code;
    float seconds;
};

// FRAME_MSG_UPDATE_TICK and FRAME_MSG_RENDER_TICK.
struct FrameMsgUpdateTick {
    float smoothed;
    float raw;
};
struct FrameMsgRenderTick {
    float smoothed;
    float raw;
    EventFrameRecord *param;
};

// FRAME_MSG_RENDER: the render callback of a frame with FRAME_STYLE_CLIP_CHILDREN, with the
// seconds of the frame and the viewport in force as fractions of the screen.
struct FrameMsgRender {
    float elapsed;
    float viewport[4];
};

// FRAME_MSG_INPUT_EVENT: the message event's head (as EventReadMessage gives it) and its data.
struct FrameMsgInputEvent {
    u32 msgId;
    void *proc;
    u32 bytes;
    const void *payload;
};

// FRAME_MSG_PAINT_BACKGROUND: a background for a content layer; outModel receives the model when
// not null.
struct FrameMsgPaintBackground {
    u32 flags;
    u32 value;
    Rect2f rect;
    u32 layer;
    void *outModel;
};
constexpr unsigned FRAME_CONTENT_LAYERS = 10;

constexpr u32 CLASS_FLAG_DISPATCHABLE = 0x80000000u;

enum : u32 {
    FRAME_STATE_OFFSET            = 1,
    FRAME_STATE_CLIPPED           = 2,
    FRAME_STATE_CREATED           = 4,
    FRAME_STATE_DESTROYING        = 8,
    FRAME_STATE_DISABLED          = 0x10,
    FRAME_STATE_FOCUS             = 0x20,
    FRAME_STATE_MOUSE_OVER        = 0x40,
    FRAME_STATE_DRAG_TARGET       = 0x80,
    FRAME_STATE_HIDDEN            = 0x200,
    FRAME_STATE_CUSTOM_OPACITY    = 0x400,
    FRAME_STATE_LAID_OUT          = 0x800,
    FRAME_STATE_NO_RENDER_MSG     = 0x1000,
    FRAME_STATE_SIZE_INVALID      = 0x2000,
    FRAME_STATE_HIDE_WITH_UI      = 0x4000,
    FRAME_STATE_MOVING            = 0x8000,
    FRAME_STATE_SIZING            = 0x10000,
    FRAME_STATE_TRANSPARENT       = 0x20000,
    FRAME_STATE_VISIBILITY_MASK   = 0x20202,
};

enum : u32 {
    FRAME_STYLE_HIDDEN          = 1,
    FRAME_STYLE_DISABLED        = 2,
    FRAME_STYLE_EPHEMERAL       = 8,
    FRAME_STYLE_MODAL           = 0x10,
    FRAME_STYLE_TOPLEVEL        = 0x20,
    FRAME_STYLE_CLIP_CHILDREN   = 0x40,
    FRAME_STYLE_FILL_PARENT     = 0x80,
    FRAME_STYLE_PARENT_SIZE     = 0x100,
    FRAME_STYLE_PARENT_LAYOUT   = 0x200,
    FRAME_STYLE_UNCLIPPED       = 0x400,
    FRAME_STYLE_FOCUSABLE       = 0x1000,
};

enum : u32 {
    FRAME_MSG_PAINT_BACKGROUND = 1,
    FRAME_MSG_ACTIVATE = 2,
    FRAME_MSG_CHAR = 3,
    FRAME_MSG_GET_BASE = 4,
    FRAME_MSG_CLASS_INIT = 5,
    FRAME_MSG_CLASS_UNINIT = 6,
    FRAME_MSG_QUERY_CLOSE = 7,
    FRAME_MSG_PAINT = 8,
    FRAME_MSG_CREATE = 9,
    FRAME_MSG_CREATED = 10,
    FRAME_MSG_DESTROY = 11,
    FRAME_MSG_ENABLE = 12,
    FRAME_MSG_GAMEPAD_CONNECT = 13,
    FRAME_MSG_GAMEPAD_DISCONNECT = 14,
    FRAME_MSG_GAMEPAD_ACTION = 15,
    FRAME_MSG_GAMEPAD_INPUT = 16,
    FRAME_MSG_GAMEPAD_ACTION_OTHERS = 17,
    FRAME_MSG_GAMEPAD_EVENT = 18,
    FRAME_MSG_GET_INSETS = 19,
    FRAME_MSG_HIT_TEST_CLIENT = 20,
    FRAME_MSG_HIT_TEST = 21,
    FRAME_MSG_IME_CANDIDATE_CHANGE = 22,
    FRAME_MSG_IME_CANDIDATE_CLOSE = 23,
    FRAME_MSG_IME_CANDIDATE_OPEN = 24,
    FRAME_MSG_INPUT_LANGUAGE = 25,
    FRAME_MSG_IME_READING_CLOSE = 26,
    FRAME_MSG_IME_READING = 27,
    FRAME_MSG_IME_COMPOSITION_CURSOR = 28,
    FRAME_MSG_IME_COMPOSITION = 29,
    FRAME_MSG_KEY_DOWN = 30,
    FRAME_MSG_FOCUS = 31,
    FRAME_MSG_KEY_UP = 32,
    FRAME_MSG_OPACITY = 33,
    FRAME_MSG_MOUSE_BUTTON = 34,
    FRAME_MSG_MOUSE_OVER = 35,
    FRAME_MSG_DRAG_END = 36,
    FRAME_MSG_DRAG_MOVE = 37,
    FRAME_MSG_DROP = 38,
    FRAME_MSG_DRAG_TARGET = 39,
    FRAME_MSG_DRAG_OVER = 40,
    FRAME_MSG_NONCLIENT_STATE = 41,
    FRAME_MSG_MOUSE_MOVE = 42,
    FRAME_MSG_MOUSE_DELTA = 43,
    FRAME_MSG_MOUSE_TRACK = 44,
    FRAME_MSG_MOUSE_WHEEL = 45,
    FRAME_MSG_NOTIFY = 46,
    FRAME_MSG_NOTIFY_SELF = 47,
    FRAME_MSG_MOVE = 48,
    FRAME_MSG_RENDER = 49,
    FRAME_MSG_SHOW = 50,
    FRAME_MSG_SIZE = 51,
    FRAME_MSG_MEASURE = 52,
    FRAME_MSG_TEXT_STYLE = 53,
    FRAME_MSG_TEXT_DECODED = 54,
    FRAME_MSG_TIMER = 55,
    FRAME_MSG_MOVE_BEGIN = 56,
    FRAME_MSG_MOVE_END = 57,
    FRAME_MSG_RESIZE_BEGIN = 58,
    FRAME_MSG_RESIZE_END = 59,
    // 60 FRAME_MSG_RENDER_TICK and 61 FRAME_MSG_UPDATE_TICK: Engine/Event/EvtFrameMsg.h
    FRAME_MSG_INPUT_LANGUAGE_CHANGED = 62,
    FRAME_MSG_KEY_REMAP_CHANGED = 63,
    FRAME_MSG_LANGUAGE_CHANGED = 64,
    FRAME_MSG_MOUSE_OVER_CHANGED = 65,
    FRAME_MSG_INPUT_EVENT = 66,
    FRAME_MSG_RENDER_DONE = 67,
    FRAME_MSG_FRAME_END = 68,
    FRAME_MSG_SCREEN_SIZE = 69,
    FRAME_MSG_EX = 70,
};

enum : u32 {
    FRAME_NOTIFY_CLOSE = 1,
    FRAME_NOTIFY_CREATED = 2,
    FRAME_NOTIFY_DESTROYED = 3,
    FRAME_NOTIFY_RESIZE = 4,
    FRAME_NOTIFY_MOUSE = 5,
    FRAME_NOTIFY_EX = 6,
};

// ---- system -------------------------------------------------------------------------------------
// Registers the module's property-context slot; part of the program's module registration.
void FrameRegister();
// Once: gives the device to the event layer, registers the frame system's event handlers, fits
// the UI screen to the window and creates the root frame (id 1 the first time).
void FrameInit(HGrDevice device);
// Destroys every frame and removes the handlers; nothing happens when the system was not started.
void FrameShutdown();
bool FrameIsStarted();
FrameId FrameGetRoot();
// The UI screen in UI units, and the UI units of one display pixel.
void FrameGetScreenSize(Coord2f *out);
float FrameGetPixelSize();
// The images a captured run (VY_UI_CAPTURE_DIR) has saved so far, 0 in any other run; image n is
// the folder's "%08u.bmp" of n.
u32 FrameCaptureGetCount();
// Releases the ids of the frames that died since the last flush (once per update tick).
void FrameIdFlushPending();

// ---- creation and destruction ---------------------------------------------------------------------
FrameId FrameCreate(FrameId parentFrameId, u32 styles, u32 childId, FrameProc frameProc,
                    void *createParam, const char16_t *layoutName);
int FrameDestroy(FrameId frameId);
void FrameDestroyChildren(FrameId frameId);
int FrameClose(FrameId frameId);

// ---- state and identity -----------------------------------------------------------------------------
bool FrameIsValid(FrameId frameId);
bool FrameIsDestroying(FrameId frameId);
void FrameShow(FrameId frameId, bool show);
bool FrameIsShown(FrameId frameId);
bool FrameIsVisible(FrameId frameId);
void FrameEnable(FrameId frameId, bool enable);
bool FrameIsEnabled(FrameId frameId);
bool FrameIsEnabledInTree(FrameId frameId);
void FrameSetHideWithUi(FrameId frameId, bool hide);
void FrameShowUi(bool show);
bool FrameIsUiShown();
u32 FrameTestStyles(FrameId frameId, u32 mask);
u32 FrameGetState(FrameId frameId);
void FrameSetUserValue(FrameId frameId, uintptr_t value);
uintptr_t FrameGetUserValue(FrameId frameId);
bool FrameHasFocus(FrameId frameId);
bool FrameIsMouseOver(FrameId frameId);

// ---- classes and messages ---------------------------------------------------------------------------
int FrameSendMsg(FrameId frameId, u32 msgId, void *msgData, void *result);
// Passes a framework message a frame received on to another frame (a control handing it to its
// content); creation and destruction belong to the framework alone.
int FrameForwardMsg(FrameId frameId, u32 msgId, void *msgData, void *result);
int FrameDefProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The framework's bottom class: fills backgrounds, passes everything else down.
int FrameBaseProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int FrameNotify(FrameId frameId, u32 notifyId, void *notifyData, void *notifyParam);
unsigned FrameAddClass(FrameId frameId, FrameProc frameProc, u32 classFlags);
void FrameSetClass(FrameId frameId, unsigned classIndex, FrameProc frameProc, u32 classFlags);
void FrameRemoveClass(FrameId frameId, unsigned classIndex);
void FrameSetClassFlags(FrameId frameId, FrameProc frameProc, u32 setMask, u32 clearMask);
bool FrameHasClass(FrameId frameId, FrameProc frameProc);

// ---- registered messages ------------------------------------------------------------------------------
void FrameRegisterMsg(FrameId frameId, u32 msgId);
void FrameUnregisterMsg(FrameId frameId, u32 msgId);
void FrameBroadcastMsg(u32 msgId, void *msgData, void *result);

// ---- timers -------------------------------------------------------------------------------------------
void FrameSetTimer(FrameId frameId, u32 code, float seconds);
void FrameKillTimer(FrameId frameId, u32 code);
// Advances every frame timer by the raw frame seconds; fired timers send FRAME_MSG_TIMER.
void FrameTimerAdvance(float seconds);

// ---- tree -------------------------------------------------------------------------------------------
// Relation codes of FrameGetRelative.
enum : u32 {
    FRAME_REL_FIRST_DEPTH = 0,
    FRAME_REL_FIRST_SIBLING = 1,
    FRAME_REL_NEXT_DEPTH = 2,
    FRAME_REL_LAST_SIBLING = 3,
    FRAME_REL_PREV_DEPTH = 4,
    FRAME_REL_NEXT_SIBLING = 5,
    FRAME_REL_PREV_SIBLING = 6,
    FRAME_REL_LAST_DEPTH = 7,
};
FrameId FrameGetParent(FrameId frameId);
// The child of frameId (0: the root) with the child code, the one entered first; 0 when none.
FrameId FrameGetChild(FrameId frameId, u32 childId);
u32 FrameGetChildId(FrameId frameId);
// Walks frameId's children; fromFrameId is the reference child of the next and previous codes.
FrameId FrameGetRelative(FrameId frameId, u32 relation, FrameId fromFrameId);
// frameId is otherFrameId or one of its ancestors.
bool FrameIsAncestor(FrameId frameId, FrameId otherFrameId);
void FrameSetLayer(FrameId frameId, int layer);
// where 0: directly after the sibling (the head for 0); where 1: directly before it (the tail for 0).
void FrameSetSiblingOrder(FrameId frameId, u32 where, FrameId siblingFrameId);
// Brings the popup that holds the frame to the front.
void FrameActivate(FrameId frameId);

// ---- frame time -----------------------------------------------------------------------------------------
void FrameGetLastTimes(float *smoothed, float *raw);

// ---- placement and layout -----------------------------------------------------------------------
// UI units with the origin at the screen's lower-left corner and y up; a frame's position is
// relative to its parent's client area.
enum : u32 {
    FRAME_ANCHOR_FORM   = 1,     // size and position come from the frame's form control
    FRAME_ANCHOR_LEFT   = 2,
    FRAME_ANCHOR_BOTTOM = 4,
    FRAME_ANCHOR_RIGHT  = 8,
    FRAME_ANCHOR_TOP    = 0x10,
};
// Distances of the frame's edges from reference lines of the parent's client area, chosen by
// the anchor flags per axis.
struct FramePlacement {
    u32 anchorFlags;
    float left;
    float bottom;
    float right;
    float top;
};
struct FrameInsets {
    float left;
    float bottom;
    float right;
    float top;
};
// FRAME_MSG_MOVE: the frame rect relative to the parent's client area and the parent client size.
struct FrameMsgMove {
    Coord2f pos;
    Coord2f size;
    Coord2f parentSize;
};
// FRAME_MSG_SIZE: the client size and the frame rect relative to the client's lower-left corner.
struct FrameMsgSize {
    Coord2f clientSize;
    Rect2f frame;
};
// FRAME_MSG_MEASURE: the space the content may take; the frame writes its content size.
struct FrameMsgMeasure {
    Coord2f available;
    Coord2f *size;
};
// FRAME_MSG_HIT_TEST and FRAME_MSG_HIT_TEST_CLIENT: the point relative to the lower-left corner
// of the frame (or client) rect and that rect's size; hit (also the message's result) is in/out.
struct FrameMsgHitTest {
    Coord2f point;
    Coord2f size;
    int *hit;
};
// FRAME_MSG_GET_INSETS has no data; its result points at a zeroed FrameInsets to fill.

void FrameSetRect(FrameId frameId, const Coord2f *pos, const Coord2f *size);
void FrameSetRectAnchored(FrameId frameId, const Coord2f *pos, const Coord2f *size, u32 anchorFlags);
void FrameSetPosition(FrameId frameId, const Coord2f *pos);
void FrameSetSize(FrameId frameId, const Coord2f *dims);
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetPlacement(FrameId frameId, const FramePlacement *placement);
void FrameGetPlacement(FrameId frameId, FramePlacement *out);
// The offset added to the positions of all children (scrolling), rounded to whole units.
void FrameSetOffset(FrameId frameId, const Coord2f *offset);
void FrameGetOffset(FrameId frameId, Coord2f *out);
void FrameSetDefSize(FrameId frameId, const Coord2u *dims);
// The override where non-zero, else the form control's default size, else 0.
void FrameGetDefSize(FrameId frameId, Coord2u *out);
void FrameSetMaxTrackSize(FrameId frameId, const Coord2u *dims);
// The largest size the user may resize the frame to (its max track size); 0 leaves a side unbounded.
void FrameSetMaxSize(FrameId frameId, const Coord2u *dims);
void FrameGetMaxTrackSize(FrameId frameId, Coord2u *out);
// frameId 0 is the root. Each output may be null: the frame rect's lower-left corner relative to
// the parent client's, the frame size, the parent client size and the anchor flags.
void FrameGetRect(FrameId frameId, Coord2f *outPos, Coord2f *outSize, Coord2f *outViewSize,
                  u32 *outAnchorFlags);
// Screen rects of the last layout pass: the whole frame, its client area, and the rect its
// children are clipped to.
void FrameGetScreenRect(FrameId frameId, Rect2f *out);
void FrameGetClientRect(FrameId frameId, Rect2f *out);
void FrameGetClipRect(FrameId frameId, Rect2f *out);
void FrameGetInsets(FrameId frameId, FrameInsets *out);
// The frame's size for at most maxDims (a dimension <= 0: no limit).
void FrameMeasure(Coord2f *out, FrameId frameId, const Coord2f *maxDims);
void FrameMeasureUnbounded(Coord2f *out, FrameId frameId);
void FrameInvalidateLayout(FrameId frameId);
void FrameInvalidateSize(FrameId frameId);
// Every frame laid out afresh from the root at the next pass.
void FrameRelayoutAll();

// Anchored layout of a frame's children: each anchor places the child with childId against the
// anchor placed before it (siblingKey FRAME_LAYOUT_PREVIOUS) or the one for siblingKey.
enum : u32 {
    FRAME_LAYOUT_ABOVE          = 1,
    FRAME_LAYOUT_RIGHT_OF       = 2,
    FRAME_LAYOUT_LEFT_OF        = 4,
    FRAME_LAYOUT_BELOW          = 8,
    FRAME_LAYOUT_BAND           = 0x10,
    FRAME_LAYOUT_GAP            = 0x20,
    FRAME_LAYOUT_BOTTOM         = 0x40,
    FRAME_LAYOUT_CENTER_ON      = 0x80,
    FRAME_LAYOUT_LEFT           = 0x100,
    FRAME_LAYOUT_RIGHT          = 0x200,
    FRAME_LAYOUT_TOP            = 0x400,
    FRAME_LAYOUT_WHOLE          = 0x800,
    FRAME_LAYOUT_FILL_W         = 0x10000,
    FRAME_LAYOUT_FILL_H         = 0x20000,
    FRAME_LAYOUT_SKIP_H         = 0x40000,
    FRAME_LAYOUT_SKIP_W         = 0x80000,
    FRAME_LAYOUT_MATCH_SIBLING  = 0x100000,
    FRAME_LAYOUT_MAX_SIBLING    = 0x200000,
    FRAME_LAYOUT_MIN_SIBLING    = 0x400000,
    FRAME_LAYOUT_MAX_SIZE       = 0x800000,
    FRAME_LAYOUT_MIN_SIZE       = 0x1000000,
    FRAME_LAYOUT_OFFSET         = 0x2000000,
    FRAME_LAYOUT_SKIP_HIDDEN    = 0x4000000,
};
constexpr u32 FRAME_LAYOUT_PREVIOUS = 0xFFFFFFFFu;
void FrameAddAnchor(FrameId frameId, u32 childId, u32 flags, u32 siblingKey);

// Margins: the free area a window fills child by child.
enum : u32 {
    FRAME_MARGINS_BOTTOM    = 1,
    FRAME_MARGINS_CENTER    = 2,
    FRAME_MARGINS_LEFT      = 4,
    FRAME_MARGINS_RIGHT     = 8,
    FRAME_MARGINS_TOP       = 0x10,
    FRAME_MARGINS_FILL_H    = 0x20,
    FRAME_MARGINS_FILL_V    = 0x40,
    FRAME_MARGINS_CONSUME_H = 0x80,
    FRAME_MARGINS_CONSUME_V = 0x100,
    FRAME_MARGINS_HORIZONTAL_MASK = 0x2e,
    FRAME_MARGINS_VERTICAL_MASK   = 0x53,
    FRAME_MARGINS_EDGE_FLAGS      = 0x1d,
};
struct FrameMarginsParams {
    enum : u32 {
        INPUT_WIDTH = 1,         // width is the width
        INPUT_MAX_WIDTH = 2,     // at most width
        INPUT_MIN_WIDTH = 4,     // at least width
        INPUT_HEIGHT = 8,
        INPUT_MAX_HEIGHT = 0x10,
        INPUT_MIN_HEIGHT = 0x20,
        INPUT_ILLEGAL_BIT_FIRST = 0x40,
    };
    u32 inputMask;
    float width;
    float height;
    // results
    float x;
    float y;
    float resultWidth;
    float resultHeight;
};
void FrameMarginsPlace(FrameId frameId, u32 placeFlags, Rect2f *margins, FrameMarginsParams *params);
int FrameMarginsMeasure(FrameId frameId, u32 placeFlags, Rect2f *margins, Coord2f *occupiedDims,
                        FrameMarginsParams *params);
void FrameMarginsReserve(float amount, u32 marginsFlags, Rect2f *margins);
void FrameMarginsReserveMeasure(float amount, u32 marginsFlags, Rect2f *margins, Coord2f *occupiedDims);

// Points: from the source's client coordinates to the destination's (0 = root for both); a
// frame's -1..1 normalised client coordinates to client units and back.
void FrameMapPoint(Coord2f *out, FrameId srcFrameId, const Coord2f *point, FrameId dstFrameId);
void FrameNormalToPoint(Coord2f *out, FrameId frameId, const Coord2f *norm);
void FramePointToNormal(Coord2f *out, FrameId frameId, const Coord2f *point);
// Whole display pixels: the nearest, and up (with a 0.01-pixel tolerance).
void FrameSnapPoint(Coord2f *dst, const Coord2f *src);
float FrameSnapCeil(float value);
void FrameSnapRect(Rect2f *dst, const Rect2f *src);
// 1 when the screen point hits the frame, as the frame's hit-test messages decide.
int FrameHitTest(FrameId frameId, const Coord2f *point);

// ---- content layers -----------------------------------------------------------------------------------
// A frame draws graphics models sorted into FRAME_CONTENT_LAYERS layers. Layers 0 to 3 and 9 are
// clipped by the parent's clip rect, layers 4 to 8 by the frame's own; layer 0 holds the background
// (and a modal frame's curtain), layer 7 the caret. Models may only be added while their layer is
// being rebuilt, from FRAME_MSG_PAINT or FRAME_MSG_PAINT_BACKGROUND. Rects are in the frame's
// client coordinates. Without outModel the layer takes over the new model; with it the caller gets
// a handle of its own to close.
constexpr u32 FRAME_CONTENT_PARENT_CLIP_LAYERS = 0x20F;
constexpr u32 FRAME_CONTENT_OWN_CLIP_LAYERS = 0x1F0;
constexpr u32 FRAME_CONTENT_CARET_LAYER = 7;

enum : u32 {
    FRAME_FADE_DESTROY     = 1,  // destroy the frame when the fade ends
    FRAME_FADE_FOCUS       = 2,  // give it the keyboard focus when the fade ends
    FRAME_FADE_FROM_SOURCE = 4,  // start at the source opacity now
};

// FRAME_MSG_PAINT: the layers to rebuild and where the frame is.
struct FrameMsgPaint {
    u32 dirtyLayers;
    float clientWidth;
    float clientHeight;
    Rect2f client;        // {0, 0, width, height}
    Rect2f frame;         // relative to the client rect's lower-left corner
    u32 clickElement;
    u32 trackElement;
};

// FrameAddRectOutline's record: the rect's edges in the colour, stippled by bit i of pattern in
// each 32-unit run (0xFFFFFFFF solid).
struct FrameRectOutline {
    FrameId frameId;
    Rect2f rect;
    u32 color;
    u32 pattern;
    u32 layer;
    HGrModel *outModel;
};

// uvPos .. uvPos + uvSize in texture coordinates (the size comes first here only).
void FrameAddMaterial(FrameId frameId, const Rect2f *rect, HGrMaterial material, const Coord2f *uvSize,
                      const Coord2f *uvPos, u32 layer, HGrModel *outModel);
// A quad of the art file (an archive pseudo-path) whose size in texels is artDims (powers of two,
// x >= y); uvPos and uvSize in texels. An empty rect, or art that cannot be made, adds nothing and
// writes 0 to *outModel.
void FrameAddArt(FrameId frameId, const Rect2f *rect, const char16_t *artFilename, const Coord2u *artDims,
                 const Coord2f *uvPos, const Coord2f *uvSize, u32 texOp, u32 texFlags, u32 layer,
                 HGrModel *outModel);
// A nine-slice border; cornerDims holds the corners' texel sizes as {left, bottom, right, top}.
void FrameAddArtFrame(FrameId frameId, const Rect2f *rect, const Rect2f *cornerDims, const char16_t *artFilename,
                      const Coord2u *artDims, u32 texOp, u32 texFlags, u32 layer, HGrModel *outModel);
// The same with corners of a third of the art.
void FrameAddArtFrameThirds(FrameId frameId, const Rect2f *rect, const char16_t *artFilename,
                            const Coord2u *artDims, u32 texOp, u32 texFlags, u32 layer, HGrModel *outModel);
void FrameAddRectOutline(const FrameRectOutline *outline);
// A flat quad in one colour (backgrounds and the flat parts of controls).
void FrameAddBackground(FrameId frameId, const Rect2f *rect, u32 color, u32 layer, HGrModel *outModel);
// Ready models; the layer takes its own reference of each.
void FrameAddModels(FrameId frameId, unsigned count, const HGrModel *models, u32 layer);
// Sends FRAME_MSG_PAINT_BACKGROUND to the frame's top class; its answer.
int FramePaintBackground(FrameId frameId, u32 flags, u32 value, const Rect2f *rect, u32 layer,
                         HGrModel *outModel);
void FrameInvalidateContent(FrameId frameId);
void FrameInvalidateContentLayers(FrameId frameId, u32 layerMask);
void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
void FrameFade(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, u32 flags);
// Such a frame receives FRAME_MSG_OPACITY with its effective opacity instead of faded models.
void FrameSetCustomOpacity(FrameId frameId, bool on);
// The models of one layer as the draw cache takes them (layer 0: a curtain first); the array
// stays valid until the next call.
unsigned FrameGetLayerModels(FrameId frameId, u32 layer, const HGrModel **models);

// ---- models in frames ------------------------------------------------------------------------------------
// Drops every cached art texture; models already built keep theirs.
void FrameArtCacheClear();
// From a frame's render callback: the projection for a 3-D scene in its clip rect (type a
// perspective type; other than 0, fov is a 4:3 field of view converted to it).
void FrameSetProjection(FrameId frameId, float fov, float zFar, u32 type);

// ---- forms ---------------------------------------------------------------------------------------------
// Named layouts of a window's children designed for a size, anchored to the parent's edges. Form
// files are profiles, a section a form: "DefSize = w, h" and a key a control,
// "x, y, width, height, letters, minWidth, minHeight" (letters of B, L, R, S, T).
void FrameLoadFormFile(const char16_t *filename);
// defSize {w, h}; each control {childId, x, y, width, height, flags, minWidth, minHeight}. Registers
// the form unless one of that name exists, then applies it to the frame (0: the root).
void FrameRegisterForm(FrameId frameId, const char16_t *formName, const int defSize[2], unsigned formControlCount,
                       const int (*formControls)[8]);
// Binds the frame's children to the form's controls by child code or layout name.
void FrameApplyForm(FrameId frameId, const char16_t *formName);
enum : u32 {
    FORM_ANCHOR_B = 1,
    FORM_ANCHOR_L = 2,
    FORM_ANCHOR_R = 4,
    FORM_ANCHOR_T = 8,
    FORM_ANCHOR_S = 0x10,
    FORM_CONTROL_CODE = 0x80000000u,
};

// ---- draw cache ---------------------------------------------------------------------------------------
// Off: the frame gets no FRAME_MSG_RENDER (its state has FRAME_STATE_NO_RENDER_MSG).
void FrameSetRenderCallback(FrameId frameId, bool enable);

// ---- scene dump -----------------------------------------------------------------------------------------
// One line a model in the order the draw cache draws them, "frameId layer kind x0 y0 x1 y1 alpha
// [key=value ...]", and "viewport x0 y0 x1 y1" where it sets a viewport; rects in screen UI
// units. With
// VY_UI_SCENE_DUMP naming a file when FrameInit runs, the file is replaced with it after each
// rendered frame.
std::string FrameSceneDump();

// ---- fonts and text styles ------------------------------------------------------------------------
// Fonts are registered per language, text scale step and font index; each file serves the
// characters first to last - 1 of its range. Text styles pick a font, text flags, a colour and
// the markup font tag; every frame has one, its parent's when created.
constexpr u32 FRAME_TEXT_STYLE_DEFAULT = 0xFFFFFFFFu;  // the frame's own style
struct FrameCharRange {
    u32 first;
    u32 last;
};
void FrameFontRegister(u32 language, u32 scaleStep, u32 fontIndex, u32 flags, const Coord2u *extents,
                       u32 fileCount, const char16_t *const *filenames, const FrameCharRange *charRanges);
void FrameTextStyleSet(u32 style, u32 font, u32 textFlags, u32 color, const char16_t *name);
// Moves on every change of the style table, the font registry or the fonts made from it: text
// laid out earlier and kept is stale once it has moved.
u32 FrameTextStyleChanges();
// The first style whose name equals name ignoring ASCII case, else -1.
int FrameTextStyleFind(const char16_t *name);
void FrameSetTextStyle(FrameId frameId, u32 style);
u32 FrameGetTextStyle(FrameId frameId);
// Line heights in UI units.
float FrameGetTextHeight(FrameId frameId);
float FrameTextStyleGetHeight(u32 style);
// A step changes the fonts, the UI screen size and the whole layout.
void FrameSetTextScale(int step);
int FrameGetTextScale();
bool FrameIsTextScaleAuto();
float FrameGetTextScaleFactor();
// Flags bit 0: keep fonts and layout (only decode again); bit 1 travels in the broadcast.
void FrameSetLanguage(u32 language, u32 flags);
u32 FrameGetLanguage();
// FRAME_MSG_LANGUAGE_CHANGED
struct FrameMsgLanguageChanged {
    u32 language;
    u32 flag;
};

// ---- text layout ----------------------------------------------------------------------------------
enum : u32 {
    FRAME_TEXT_ALIGN_HCENTER = 1,
    FRAME_TEXT_ALIGN_RIGHT = 2,
    FRAME_TEXT_ALIGN_VCENTER = 4,
    FRAME_TEXT_ALIGN_BOTTOM = 8,
    FRAME_TEXT_SINGLE_LINE = 0x10,
};
// Text flags: the graphics core's text effects.
enum : u32 {
    FRAME_TEXT_BOLD = 1,
    FRAME_TEXT_HOTKEY = 2,
    FRAME_TEXT_INVERSE = 4,
    FRAME_TEXT_OUTLINE = 8,
    FRAME_TEXT_SHADOW = 0x10,
    FRAME_TEXT_SHADOW_INVERSE = 0x20,
    FRAME_TEXT_SHADOW_SOFT = 0x40,
    FRAME_TEXT_STRIKEOUT = 0x80,
    FRAME_TEXT_UNDERLINE = 0x100,
};
struct FrameTextLine {
    const char16_t *start;
    u32 charsDrawn;
    u32 charsConsumed;     // drawn plus the break character skipped
    float x0, y0, x1, y1;
};
enum : u32 {
    FRAME_TEXT_PARAM_BOUNDS = 1,
    FRAME_TEXT_PARAM_CHARS = 2,
    FRAME_TEXT_PARAM_LINES = 4,
    FRAME_TEXT_PARAM_CURSOR = 8,   // continue where a previous piece stopped
};
struct FrameTextParams {
    u32 flags;
    Rect2f *bounds;                // the union of the line boxes
    u32 *chars;                    // characters consumed
    TArray<FrameTextLine> *lineData;
    Coord2f *cursor;               // relative to the rect's left and top edges
};
struct FrameTextRecord {
    const char16_t *text;
    int length;
    Rect2f rect;
    u32 alignFlags;
    u32 textFlags;
    u32 unused;
    FrameTextParams *params;
    TArray<HGrModel> *models;
};
// length -1: up to the terminator; colour alpha 0: the style's colour. With models the caller
// also keeps the new line models (its own references); otherwise the layer takes them over.
void FrameAddText(FrameId frameId, const char16_t *text, int length, const Rect2f *rect, u32 alignFlags,
                  u32 style, u32 textFlags, u32 color, FrameTextParams *params, TArray<HGrModel> *models,
                  u32 layer);
// With the frame's style and colour, into layer 6.
void FrameAddTextRecord(FrameId frameId, const FrameTextRecord *record);
// While on, text the frame adds is kept nowhere beyond its glyph models: no repaint takes the
// models again by their text, and the scene dump shows one '*' a character.
void FrameSetTextSecret(FrameId frameId, bool secret);
void FrameBuildText(FrameId frameId, const char16_t *text, int length, const Rect2f *rect, u32 alignFlags,
                    u32 style, u32 textFlags, u32 color, FrameTextParams *params, TArray<HGrModel> *models);
// The width and height of the lines' bounds; (0, 0) when no line was made.
void FrameMeasureText(Coord2f *out, FrameId frameId, const char16_t *text, int length, const Rect2f *rect,
                      u32 alignFlags, u32 style, u32 textFlags, const FrameTextParams *params);
// A control message whose data is the record {text, a, rect, b, c, d, data, models}.
struct FrameMsgText {
    const char16_t *text;
    u32 a;
    Rect2f rect;
    u32 b;
    u32 c;
    u32 d;
    void *data;
    TArray<HGrModel> *models;
};
int FrameSendTextMsg(FrameId frameId, u32 msgId, const char16_t *text, u32 a, const Rect2f *rect, u32 b, u32 c,
                     u32 d, void *data, TArray<HGrModel> *models);
// Decodes the coded text for the frame, which receives FRAME_MSG_TEXT_DECODED (perhaps before the
// call returns); a newer request with the same value replaces a pending one.
struct FrameMsgTextDecoded {
    u32 value;
    const char16_t *text;
};
void FrameDecodeText(FrameId frameId, const char16_t *codedText, u32 value);

// ---- keyboard focus, keys and input methods ------------------------------------------------------
// Keys are codes of the 117-key space by position (0 Alt, 1 Ctrl, 2 Shift, 9 Escape, 22 Tab, 32 to
// 43 F1 to F12, 110 and 111 the extra mouse buttons); the remap table gives each physical key its
// logical key. Every frame that receives a key's press receives its release.
constexpr u32 FRAME_KEYS = 117;
constexpr u32 FRAME_KEY_CHARS = 0xFFFFFFFFu;  // the key of a character registration
enum : u32 {
    FRAME_MOD_ALT = 1,
    FRAME_MOD_CTRL = 2,
    FRAME_MOD_SHIFT = 4,
};
// Registration flags.
enum : u32 {
    FRAME_KEY_PRIORITY = 1,        // wins against a competing registration without it
    FRAME_KEY_ALT = 2,             // requires Alt
    FRAME_KEY_ANY_MODIFIERS = 4,   // whatever the modifiers; loses ties to an exact registration
    FRAME_KEY_CTRL = 8,            // requires Ctrl
    FRAME_KEY_REPEAT = 0x10,       // also auto-repeated presses and characters
    FRAME_KEY_SHIFT = 0x20,        // requires Shift
    FRAME_KEY_EXPLICIT = 0x40,     // set on every per-key registration
};
// FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP and FRAME_MSG_CHAR (key: the UTF-16 unit); repeat is the
// event's flags (non-zero for an auto-repeat) in a press, the release's flags in a release.
struct FrameMsgKey {
    u32 key;
    u32 repeat;
    u32 modifiers;
};
// FRAME_MSG_IME_CANDIDATE_CHANGE and _OPEN: the event's head; data points at the candidate data
// behind it (words[7] bytes).
struct FrameMsgImeCandidate {
    u32 words[8];
    const void *data;
};
// FRAME_MSG_IME_READING: the head; text points at words[3] bytes of reading string.
struct FrameMsgImeReading {
    u32 words[4];
    const char16_t *text;
};
// FRAME_MSG_IME_COMPOSITION_CURSOR
struct FrameMsgImeCursor {
    u32 words[3];
};
// FRAME_MSG_IME_COMPOSITION: the head {start, end, cursor, composing, korean}; the text and its
// attribute runs ({start, end, attribute}, attributes null without runs).
struct FrameMsgImeComposition {
    u32 words[5];
    const char16_t *text;
    u32 textLength;
    const void *attributes;
    u32 attributeCount;
};
// FRAME_MSG_INPUT_LANGUAGE
struct FrameMsgInputLanguage {
    u32 type;
    u32 language;
};
// FRAME_MSG_INPUT_LANGUAGE_CHANGED
struct FrameMsgInputLanguageChanged {
    u32 oldLanguage;
    u32 newLanguage;
};

// 0 takes the focus away; a frame that is not visible does not get it.
void FrameSetFocus(FrameId frameId);
FrameId FrameGetFocus();
void FrameRegisterKey(FrameId frameId, u32 key, u32 flags);
// Removes the frame's registrations for the key whose flags, without FRAME_KEY_EXPLICIT, are flags.
void FrameUnregisterKey(FrameId frameId, u32 key, u32 flags);
// The frame's character registration (characters without the focus); replaces the previous one.
void FrameRegisterAllKeys(FrameId frameId, u32 flags);
void FrameUnregisterAllKeys(FrameId frameId);
// Every registration of the frame.
void FrameUnregisterKeys(FrameId frameId);
// count must be FRAME_KEYS. Setting broadcasts FRAME_MSG_KEY_REMAP_CHANGED.
void FrameKeySetRemapTable(unsigned count, const u32 *table);
void FrameKeyGetRemapTable(unsigned count, u32 *table);
// From *enumIndex up, the next physical key whose logical key is key: *osKey, and *enumIndex one
// past it; false at the end.
bool FrameKeyEnumOsKeys(u32 key, unsigned *enumIndex, u32 *osKey);
// As the delivered events have it, and as the desktop has it now.
bool FrameIsKeyDown(u32 key);
bool FrameIsKeyDownAsync(u32 key);

// ---- cursors ----------------------------------------------------------------------------------------
// Standard cursors (0 the normal one) whose art the game may replace, and frames' own cursors
// shown while they are hovered. Hotspots are pixels from the art's top-left corner. Art that
// gives no texture leaves the cursor as it was, with a log line.
constexpr u32 FRAME_CURSORS = 6;
void FrameSetSystemCursor(u32 cursor, const char16_t *filename, const Coord2u *hotspot);
// The frame's own cursor becomes a copy of a standard cursor, a texture or an art file.
void FrameSetCursor(FrameId frameId, u32 cursor);
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
void FrameSetCursorArt(FrameId frameId, const char16_t *filename);
// As FrameSetCursorArt with a hotspot, shown at once.
void FrameSetCursorArtHotspot(FrameId frameId, const char16_t *filename, const Coord2u *hotspot);
void FrameClearCursor(FrameId frameId);
// A show counter: the cursor shows while the shows are at least the hides.
void FrameShowCursor(bool show);
bool FrameIsCursorShown();

// ---- mouse, hover, drag and drop -------------------------------------------------------------------
// Mouse flags: what a frame takes part in when the mouse is hit-tested (0x11 at creation).
enum : u32 {
    FRAME_MOUSE_LEFT = 1,
    FRAME_MOUSE_MIDDLE = 2,
    FRAME_MOUSE_RIGHT = 4,
    FRAME_MOUSE_DROP = 8,
    FRAME_MOUSE_HOVER = 0x10,
    FRAME_MOUSE_WHEEL = 0x20,
    // Its FRAME_MSG_HIT_TEST may claim points outside its rect: the mouse asks it wherever its
    // parent's clip holds the point. Without it, only where its rect does.
    FRAME_MOUSE_HIT_OUTSIDE = 0x40,
};
// FRAME_MSG_MOUSE_BUTTON, _MOVE, _DELTA, _TRACK and _WHEEL: the point in the frame's client
// coordinates (-1..1 of it for FRAME_STYLE_CLIP_CHILDREN; the motion in UI units for a delta);
// button is the wheel movement for the wheel; buttons the frame's held buttons after this one.
struct FrameMsgMouse {
    u32 button;
    u32 doubleClick;
    float x, y;
    u32 inside;
    u32 buttons;
    u32 modifiers;
};
// FRAME_MSG_DRAG_END, _DRAG_MOVE, _DROP and _DRAG_OVER. The source reads the accept word's value;
// a target sets *accept non-zero (FRAME_MSG_DRAG_OVER) to take a drop.
struct FrameMsgDrag {
    float x, y;
    u32 code;
    void *data;
    union {
        intptr_t value;
        int *target;
    } accept;
    u32 modifiers;
    u32 doubleClick;
};
void FrameSetMouseFlags(FrameId frameId, u32 setMask, u32 clearMask);
u32 FrameGetMouseFlags(FrameId frameId);
FrameId FrameGetMouseOver();
bool FrameIsButtonDown(u32 button);
// While the button is held, the mouse reports relative motion (FRAME_MSG_MOUSE_DELTA).
void FrameBeginMouseLook(u32 button);
// Drag flags bit 0: click to drop (else release to drop). dataBytes 0 keeps the pointer, otherwise
// the drag owns a copy.
enum : u32 {
    FRAME_DRAG_CLICK_TO_DROP = 1,
};
void FrameBeginDrag(FrameId sourceFrameId, u32 button, u32 flags, u32 code, void *data, u32 dataBytes);
void FrameCancelDrag();
bool FrameIsDragging();
// The frame that follows the cursor (one at a time), placed at the cursor minus the hotspot.
FrameId FrameCreateDragFrame(u32 styles, FrameProc frameProc, void *createParam, const Coord2f *hotspot,
                             const Coord2f *size);
void FrameDestroyDragFrame();
// The top frame under a screen point (UI units) accepting every bit of mask, with its hit code.
FrameId FrameMouseHitTest(const Coord2f *point, u32 mask, int *hitCode);

// ---- gamepad navigation -------------------------------------------------------------------------
// Any gamepad event puts the interface in gamepad mode (cursor hidden, hover tracking stopped), any
// mouse event takes it out. In gamepad mode a focus moves between frames by direction and is
// marked by the highlight frame; button presses become navigation actions, frame messages or
// mapped key presses, and raw pad input is offered to the frames that ask for it.
constexpr u32 FRAME_GAMEPAD_BUTTON_COUNT = 17;
enum : u32 {
    FRAME_GAMEPAD_ACTIONS = 1,       // the focus frame receives FRAME_MSG_GAMEPAD_ACTION
    FRAME_GAMEPAD_INPUT = 2,         // offered raw pad input
    FRAME_GAMEPAD_BUTTONS = 4,       // offered unhandled button presses and releases
    FRAME_GAMEPAD_ENABLE_FOCUS = 8,  // can hold the gamepad focus
};
enum : u32 {
    FRAME_GAMEPAD_ACTION_ENTER = 1,
    FRAME_GAMEPAD_ACTION_BACK = 2,
    FRAME_GAMEPAD_ACTION_LEFT = 3,
    FRAME_GAMEPAD_ACTION_RIGHT = 4,
    FRAME_GAMEPAD_ACTION_UP = 5,
    FRAME_GAMEPAD_ACTION_DOWN = 6,
};
// FRAME_MSG_GAMEPAD_ACTION {pad, action}; FRAME_MSG_GAMEPAD_ACTION_OTHERS and _EVENT {pad, button}.
// Their result points at a handled word (0) that a frame sets to take the event.
struct FrameMsgGamepadAction {
    u32 pad;
    u32 value;
};
// FRAME_MSG_GAMEPAD_INPUT: the pad and its six axes.
struct FrameMsgGamepadInput {
    u32 pad;
    float axes[6];
};
// The navigation toggle, the modifier buttons of the second and third key tables.
constexpr u32 FRAME_GAMEPAD_BUTTON_NAVIGATE = 6;
constexpr u32 FRAME_GAMEPAD_MODIFIER_1 = 9;
constexpr u32 FRAME_GAMEPAD_MODIFIER_2 = 10;

void FrameSetGamepadMode(bool on);
// In gamepad mode: navigation within the frame (0: the root), which takes the gamepad focus when
// it may, else its focusable descendant nearest the screen's top-left corner; 0 when no frame
// took it (or outside gamepad mode).
int FrameSetGamepadFocus(FrameId frameId);
// Clearing wins.
void FrameSetGamepadFlags(FrameId frameId, u32 setMask, u32 clearMask);
// {a, b}: the frame's anchor point is its screen rect's origin plus (a, b) when either is >= 0,
// else its centre.
void FrameSetGamepadParams(FrameId frameId, const Coord2f *params);
// The last frame brought to the front is offered pad events first among frames of its layer.
void FrameGamepadBringToFront(FrameId frameId);
// The highlight art (null: none), its size and the texel (from its top-left corner) put on the
// focus frame's anchor point.
void FrameSetGamepadHighlight(const char16_t *artFile, const Coord2u *artDims, const Coord2u *innerDims);
// The key codes pressed for the buttons (count FRAME_GAMEPAD_BUTTON_COUNT; 0 no key) with no
// modifier (0) or while modifier button 9 or 10 is held.
void FrameGamepadSetMapping(u32 modifier, const u32 *buttons, unsigned count);
// Makes the highlight frame: an image of the material at size under the parent. The control
// library provides it; without one there is no highlight frame.
using FrameGamepadHighlightMaker = FrameId (*)(FrameId parentFrameId, u32 styles, HGrMaterial material,
                                               const Coord2f *size);
void FrameSetGamepadHighlightMaker(FrameGamepadHighlightMaker maker);

// ---- tooltips -------------------------------------------------------------------------------------------
// A frame's tooltip: the frame to create while it is hovered (one tip frame at a time, the root's
// child 0xFFFFFFFF) and where it goes. createBytes 0 keeps the createParam pointer, otherwise the
// bytes are copied. Placement: the point of the owner's rect (2 left, 4 right, else the centre;
// 1 bottom, 8 top, else the middle); anchor: the tip's point put there, the same bits; then the
// offset. Defaults 12, 3, (0, 0): the tip's lower-left corner on the owner's upper-right one.
void FrameSetTip(FrameId frameId, u32 tipStyles, FrameProc tipFrameProc, void *createParam, u32 createBytes);
void FrameSetTipPlacement(FrameId frameId, u32 placementFlags, u32 anchorFlags, const Coord2f *offset);
void FrameClearTip(FrameId frameId);
bool FrameHasTip(FrameId frameId);

// ---- non-client areas -----------------------------------------------------------------------------------
// Element codes a frame answers FRAME_MSG_HIT_TEST with; the mouse then moves, sizes and closes it.
enum : u32 {
    FRAME_HIT_NONE = 0,
    FRAME_HIT_CLIENT = 1,
    FRAME_HIT_CLOSE = 2,
    FRAME_HIT_TOPLEFT = 4,
    FRAME_HIT_TOPRIGHT = 5,
    FRAME_HIT_BOTTOMRIGHT = 6,
    FRAME_HIT_BOTTOMLEFT = 7,
    FRAME_HIT_TOP = 8,
    FRAME_HIT_RIGHT = 9,
    FRAME_HIT_BOTTOM = 10,
    FRAME_HIT_LEFT = 11,
    FRAME_HIT_CAPTION = 12,
};
// FRAME_MSG_NONCLIENT_STATE: sent whenever the pressed or the tracked element changes; bit n of
// changedMask for every element n that became or stopped being one of them.
struct FrameMsgNonclientState {
    u32 value;
    u32 changedMask;
    u32 clickElement;
    u32 trackElement;
};
// Coded title and hot-key texts, decoded in the background and again on a language change (the
// title). The getters give the decoded text, or an empty string until there is one.
void FrameSetTitle(FrameId frameId, const char16_t *encodedTitle);
void FrameSetHotkeyText(FrameId frameId, const char16_t *encodedHotkey);
const char16_t *FrameGetTitle(FrameId frameId);
const char16_t *FrameGetHotkeyText(FrameId frameId);
