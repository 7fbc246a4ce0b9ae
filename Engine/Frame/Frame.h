// The frame system: frames named by ids, their class chains and messages, registered broadcasts,
// one-shot frame timers and the parent/child tree. Everything runs in the interactive event
// context; nothing here locks.
#pragma once

#include <cstdint>

#include "Base/Os/OsTypes.h"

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
    FRAME_MSG_NOTIFY = 46,
    FRAME_MSG_NOTIFY_SELF = 47,
    FRAME_MSG_SHOW = 50,
    FRAME_MSG_TIMER = 55,
    FRAME_MSG_RENDER_TICK = 60,
    FRAME_MSG_UPDATE_TICK = 61,
    FRAME_MSG_KEY_REMAP_CHANGED = 63,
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
// Starts the frame system and creates the root frame (id 1 the first time).
void FrameSystemStart();
// Destroys every frame; nothing happens when the system was not started.
void FrameShutdown();
bool FrameIsStarted();
FrameId FrameGetRoot();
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
int FrameDefProc(const FrameMsgHdr *hdr, void *msgData, void *result);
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
FrameId FrameGetParent(FrameId frameId);
// The first child (in child-list order) with the child code; 0 when none.
FrameId FrameGetChild(FrameId frameId, u32 childId);
unsigned FrameGetChildCount(FrameId frameId);
FrameId FrameGetChildAt(FrameId frameId, unsigned index);

// ---- frame time -----------------------------------------------------------------------------------------
// The elapsed-time step: smooths the frame time, flushes pending ids and broadcasts
// FRAME_MSG_UPDATE_TICK. Returns the smoothed seconds.
float FrameElapsed(u32 ms);
void FrameGetLastTimes(float *smoothed, float *raw);
