// Inside the input library: shared between the queue, the SDL adapter and the gamepads.
#pragma once

#include "Base/Os/Input/OsInput.h"

// Scan codes of the Korean keys, which have no set-1 code below 0x80.
constexpr u32 OS_SCAN_HANGUL = 0xF2;
constexpr u32 OS_SCAN_HANJA  = 0xF1;
// WM_DESTROY, as a window's procedure receives it when a close is carried out.
constexpr u32 WM_DESTROY = 0x0002;

// The US English layout's virtual key of a scan code (0 when it has none).
u32 OsInputScanToVKey(u32 scan);
// The main virtual key of a key code (with VK_EXTENDED), 0 when the code is not in the table.
u32 OsInputKeyToVKey(u32 key);

// The close of a window is carried out: its procedure sees WM_DESTROY; the game window's close
// also asks the pump for the quit.
void OsInputDestroyWindow(HWND window);
void OsInputSetCapture(HWND window, BOOL capture);
// In relative mode, turns a position into the offset from the basis point.
void OsInputRelativeMove(i32 *x, i32 *y);
BOOL OsInputLeaveRequested();
u32 OsInputHeldButtons();
void OsInputQueueReset();
unsigned OsInputQueueCountForTest();
