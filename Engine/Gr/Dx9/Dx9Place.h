// Where the game window's client area goes for a device mode: pure arithmetic over the monitor,
// the metrics and the window frame, so that it is the same whatever the window system.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 { DX_MODE_FULLSCREEN = 0, DX_MODE_HIDDEN = 1, DX_MODE_WINDOWED = 2 };
constexpr u32 DX_SETTINGS_BORDERLESS_TOP = 0x80000;

struct DxRect {
    i32 x, y, width, height;
};

struct DxPlaceInput {
    u32 mode;
    u32 desktopWidth, desktopHeight;  // the desktop display mode
    u32 clientWidth, clientHeight;    // the window's current client size
    // Metrics 6, 7, 10, 11 (window x, y, back-buffer width, height) and 16 (borderless).
    bool hasX, hasY, hasWidth, hasHeight;
    i32 x, y;
    u32 width, height;
    u32 borderless;
    bool hasMonitor;
    DxRect monitor, monitorWork;  // the nearest monitor's rectangle and work area
    DxRect storedWork;            // the work area read with the desktop mode
    i32 frameTop;                 // the window frame's top width
    bool hasParent;
    u32 settingsMask;
    bool fixedSize;               // metric 26: exactly the asked rectangle
};

// The client rectangle in screen coordinates.
DxRect DxPlaceClient(const DxPlaceInput &in);
