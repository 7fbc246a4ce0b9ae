// The frame system's event handlers, registered by FrameInit; tests and tools call them directly
// to drive frames without a window.
#pragma once

#include "Base/Event/EvtApi.h"

// EVENT_FRAME_BEGIN: smooths the frame time, releases dead frames' ids, broadcasts the update tick.
void FrameElapsedHandler(const EventHdr *hdr, const void *payload);
// EVENT_FRAME_END: the render tick, the frame timers, and the frame drawn when the display is valid.
void FrameUpdateHandler(const EventHdr *hdr, const void *payload);
// EVENT_WINDOW_SIZE: the display's validity and the UI screen fit.
void FrameDisplayModeHandler(const EventHdr *hdr, const void *payload);
// EVENT_MESSAGE: broadcast to the frames as FRAME_MSG_INPUT_EVENT.
void FrameInputEventHandler(const EventHdr *hdr, const void *payload);

// Keys and characters (EventKeyPayload), input methods and the input language.
void FrameKeyDownHandler(const EventHdr *hdr, const void *payload);
void FrameKeyUpHandler(const EventHdr *hdr, const void *payload);
void FrameCharHandler(const EventHdr *hdr, const void *payload);
void FrameInputLanguageHandler(const EventHdr *hdr, const void *payload);
// EVENT_IME_CANDIDATE_CHANGE to EVENT_IME_COMPOSITION but the language: to the focus frame.
void FrameImeHandler(const EventHdr *hdr, const void *payload);
// The mouse (EventMousePayload).
void FrameMouseDownHandler(const EventHdr *hdr, const void *payload);
void FrameMouseUpHandler(const EventHdr *hdr, const void *payload);
void FrameMouseMoveHandler(const EventHdr *hdr, const void *payload);
void FrameMouseDeltaHandler(const EventHdr *hdr, const void *payload);
void FrameMouseWheelHandler(const EventHdr *hdr, const void *payload);
void FrameMouseLeaveHandler(const EventHdr *hdr, const void *payload);
// EVENT_MOUSE_MODE: relative mouse mode entered (0) hides the cursor, left (1) shows it.
void FrameCursorModeHandler(const EventHdr *hdr, const void *payload);
// Gamepads: connection broadcasts, raw input (EventPadAxesPayload), button presses and releases
// (EventPadButtonPayload).
void FrameGamepadConnectHandler(const EventHdr *hdr, const void *payload);
void FrameGamepadDisconnectHandler(const EventHdr *hdr, const void *payload);
void FrameGamepadInputHandler(const EventHdr *hdr, const void *payload);
void FrameGamepadButtonDownHandler(const EventHdr *hdr, const void *payload);
void FrameGamepadButtonUpHandler(const EventHdr *hdr, const void *payload);
