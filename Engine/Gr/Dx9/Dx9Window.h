// The game window: one SDL window per back-end context, made on the back end's thread. Its events
// reach IDxDevWndProc through the input layer's adapter as window messages, before they are
// queued; devWindow is the input layer's handle of it, so the window calls of the platform layer
// accept it.
#pragma once

#include "Base/Os/Input/OsInput.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

// Starts SDL video (counted) and makes the window, hidden, at the usable bounds of the first
// display; FALSE when either fails (logged).
BOOL IDxDevCreateWindow(DxContext *context);
// Destroys the window when there is one (its destroy message clears devWindow), and stops the
// SDL video the create started.
void IDxDevDestroyWindow(DxContext *context);
void IDxDevStopVideo(DxContext *context);

// Style and z-order for the device mode; windowed also releases the cursor grab.
void IDxDevSetWindowStyle(DxContext *context);
// Computes the client rectangle and reports metrics 6, 7, 10 and 11 of the current mode.
void IDxDevPlaceWindow(DxContext *context, u32 settingsMask);
// Moves the window to the client rectangle of the metrics (nothing in hidden mode).
void IDxDevMoveWindow(DxContext *context);
void IDxDevShowWindow(DxContext *context, BOOL show);
BOOL IDxDevIsMinimized(const DxContext *context);
void IDxDevSetTitle(DxContext *context);
// The work area of the window's display (or of the first one).
void IDxDevReadWorkArea(DxContext *context);
// Rebuilds the hardware cursor from the cursor texture.
void IDxDevApplyCursor(DxContext *context);
// The cursor's 32 x 32 ARGB pixels from its alpha and colour read-backs (ARGB 8888, or RGB 565
// with rgb565): alpha below 128 is transparent, the rest opaque.
void DxCursorPixels(const u8 alpha[1024], const void *colour, bool rgb565, u32 out[1024]);

// The character of a key pressed with Alt, from its virtual key: letters lower case (upper with
// Shift), digits as they are, anything else 0.
char DxSystemChar(u32 vKey, BOOL shift);

// The window procedure the input layer's adapter calls with each message of the window.
BOOL IDxDevWndProc(HWND window, const OsRawMsg *msg, void *param);

// Commands 2 (destroy window), 4 (cursor) and 11 (input method) on their records.
u32 IDxDevCmdDestroyWindow(DxContext *context, const void *record);
u32 IDxDevCmdCursor(DxContext *context, const void *record);
u32 IDxDevCmdIme(DxContext *context, const void *record);
