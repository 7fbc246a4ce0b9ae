// The device of a back-end context: creation and reset, the graphics core's settings applied to
// it, loss and recovery, and the per-frame commands (scene, clear, viewport, clip planes, render
// target, present with the frame limiter, end-frame copy, capture).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

// Private messages posted to the input layer: a driver internal error was seen, the device was
// reset.
enum : u32 { DX_MSG_DRIVER_ERROR = 0x8000, DX_MSG_DEVICE_RESET = 0x8001 };

// Settings-mask groups: what rebuilds the device, what re-reads the desktop mode, and the bit the
// back end adds when it recovers a lost device or switches modes itself.
constexpr u32 DX_SETTINGS_REBUILD = 0x2B8D;
constexpr u32 DX_SETTINGS_DESKTOP = 0x880;
constexpr u32 DX_SETTINGS_RECOVER = 0x80;
constexpr u32 DX_SETTINGS_DISPLAY_CHANGE = 0x2005;

// The settings application; FALSE when the window is missing or the device creation failed.
BOOL IDxDevApplySettings(DxContext *context, u32 mask);
// TRUE while a settings application runs (window messages then only record their changes).
BOOL IDxDevIsUpdating();
// Opens the scene if none is open: 0, or 2 when the device stays lost or BeginScene fails.
u32 IDxDevBeginScene(DxContext *context);
// Applies the stored clip planes (transformed by matrix when given): 0, or 7 when a set failed.
u32 IDxDevApplyClipPlanes(DxContext *context, const float *matrix);
void IDxDevSetClipFrustum(DxContext *context, const float matrix[16], u32 frustumId);
void IDxDevSetDriverError(DxContext *context);
BOOL IDxDevCreateOrReset(DxContext *context);
// The desktop mode and work area, and metric 22.
void IDxDevReadDesktopMode(DxContext *context);
u32 IDxDevApplyViewport(DxContext *context);
void IDxDevApplyGamma(DxContext *context);
// Releases what a reset destroys; full also the shader objects, the overlay and the device.
void IDxDevReleaseObjects(DxContext *context, BOOL full);
// Bits per pixel of the device's display format (16 or 32).
u32 IDxDevDisplayBits(const DxContext *context);

// Metrics of the current mode through the graphics core: FALSE, or absent, when not set.
BOOL IDxDevMetric(const DxContext *context, u32 metric, u32 *out);
u32 IDxDevMetricOr(const DxContext *context, u32 metric, u32 absent);

// Contexts whose mode is not hidden.
unsigned IDxDevVisibleCount();
void IDxDevVisibleAdd(int delta);

// Command handlers on their records.
u32 IDxDevCmdClear(DxContext *context, const void *record);
u32 IDxDevCmdClipPlanes(DxContext *context, const void *record);
u32 IDxDevCmdEndFrame(DxContext *context, const void *record);
u32 IDxDevCmdDestroyDevice(DxContext *context);
u32 IDxDevCmdDisableCaps(DxContext *context, const void *record);
u32 IDxDevCmdRestart(DxContext *context, const void *record);
u32 IDxDevCmdPresent(DxContext *context, const void *record);
u32 IDxDevCmdCapture(DxContext *context, const void *record);
u32 IDxDevCmdApplySettings(DxContext *context, const void *record);
u32 IDxDevCmdRenderTarget(DxContext *context, const void *record);
u32 IDxDevCmdViewport(DxContext *context, const void *record);

// Tests: the frame limiter's clock (100-ns units) and sleep; NULL restores the real ones.
void IDxDevSetClockForTest(u64 (*now)(), void (*sleepMs)(u32 ms));
