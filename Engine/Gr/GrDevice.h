// Graphics devices and frames. A device is the graphics core's handle on one rendering context of
// a back end: its settings per display mode, the fog and haze stack, clip planes, viewport, title,
// device-wide shader constants, the debug view and the frame state that decides when queued
// commands reach the back end. Every call takes the device first; NULL is the default device.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiCmd.h"

DECLARE_HANDLE(HGrDevice);

constexpr u32 GR_QUEUES = 3;
constexpr u32 GR_DEBUGS = 6;

// Creation and selection. interfaceId 0 probes for an interface.
HGrDevice GrDeviceCreate(u32 interfaceId, u32 windowParam, HGrDevice copyFrom);
void GrDeviceSetDefault(HGrDevice device);
BOOL GrDeviceExists();
u32 GrDeviceGetInterface(HGrDevice device);
BOOL GrDeviceQueryCaps(u32 interfaceId, u32 adapter, u32 descriptionLength, char16_t *description,
                       u32 *caps, u32 *videoMemory);
BOOL GrDeviceQueryMode(u32 interfaceId, u32 adapter, u32 modeIndex, u32 *width, u32 *height,
                       u32 *colorBits, u32 *refreshRate);

// Modes and metrics.
u32 GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, u32 mode);
u32 GrDeviceGetMetric(HGrDevice device, u32 metric);
u32 GrDeviceGetModeMetric(HGrDevice device, u32 mode, u32 metric);
u32 GrDeviceGetShaderLevel(u32 deviceIndex);
void GrDeviceSetModeMetric(HGrDevice device, u32 mode, u32 metric, u32 value);
BOOL GrDeviceValidate(HGrDevice device);

// Window and display.
GrWindowHandle GrDeviceGetWindow(HGrDevice device);
void GrDeviceSetTitle(HGrDevice device, const char16_t *title);
BOOL GrDeviceImeCommand(HGrDevice device, u32 command, u32 first, u32 second);
void GrDeviceDisableCaps(HGrDevice device, u32 caps);

// Fog, clip planes, viewport, constants.
void GrDeviceSetFog(HGrDevice device, const u32 *argb, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float start, float end);
void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float planes[][4]);
void GrDeviceSetViewport(HGrDevice device, const float rect[4]);
void GrDeviceSetConstant(HGrDevice device, u32 constantId, const float value[4]);

// Frames.
void GrDeviceClear(HGrDevice device, u32 flags, const u32 *argb);
BOOL GrDeviceEndSubFrame(HGrDevice device);
void GrDevicePresent(HGrDevice device);
void GrDeviceRestart(HGrDevice device);
u32 GrDeviceGetResetCount(HGrDevice device);
void GrDeviceSetDebugMode(HGrDevice device, u32 debugMode);
u32 GrDeviceGetDebugMode(HGrDevice device);

// The command stream. Records aimed at the queue being flushed go to the next queue.
void *GrDeviceAllocCommand(HGrDevice device, u32 queue, u32 bytes);
void *GrDeviceAllocCommandById(u32 deviceIndex, u32 queue, u32 bytes);
BOOL GrDeviceFlush(HGrDevice device);
u32 GrDeviceGetDefaultId();

// Upward callbacks of the device.
BOOL GrDeviceDdiGetMetric(u32 deviceId, u32 metric, u32 *out);
BOOL GrDeviceDdiGetMode(u32 deviceId, u32 *mode);
GrWindowHandle GrDeviceDdiGetParentWindow(u32 deviceId);
const char *GrDeviceDdiGetTitle(u32 deviceId);
void GrDeviceDdiGetConstants(u32 deviceId, u32 *count, const float (**values)[4]);
void GrDeviceDdiSetMetric(u32 deviceId, u32 mode, u32 metric, u32 value, BOOL markPending);
void GrDeviceDdiSetMode(u32 deviceId, u32 mode, BOOL markAllPending);
void GrDeviceDdiNotifyLost(u32 deviceId);

// The table of upward callbacks a device hands its back end.
const DdiCallbacks *GrDeviceGetCallbacks();

// Pending-settings bit of a metric in the current mode (0: none).
u32 GrDeviceMetricPendingBit(u32 metric);

// Tests: the frame-time smoothing back to its start values.
void GrDeviceResetTimingForTest();

// Registers the graphics core: the absent back end's entry and the core's own hooks.
void GrRegister();
