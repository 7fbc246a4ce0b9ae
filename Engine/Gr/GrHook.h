// Calls the device makes into modules above it (fonts, lights, textures, models ...) at fixed
// points of a frame. Each module fills its slots when it registers; an empty slot does nothing,
// so the device never names those modules.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    // The end of a present, in this order.
    GR_HOOK_FONT_END_FRAME,          // GrFontEndFrame
    GR_HOOK_LIGHT_FRAME_STATS,       // GrLightFrameStats
    GR_HOOK_PERF_FRAME,              // GrPerfFrame
    GR_HOOK_TEXTURE_FRAME_BUDGET,    // GrTextureResetFrameBudget
    GR_HOOK_MATERIAL_POLL_FILES,     // GrMaterialPollFiles
    GR_HOOK_TEXTURE_PROCESS_FRAME,   // GrTextureProcessFrame
    GR_HOOK_TEXTURE_CUBE_FRAME,      // GrTextureCubeProcessFrame
    GR_HOOK_COLOR_RAMP_FRAME,        // FntColorFrame(arg): FALSE each frame, TRUE at the last device
    // The end of a sub-frame, in this order; arg is the device id.
    GR_HOOK_MODEL_RELEASE_QUEUE,     // IGrModelReleaseQueue(arg)
    GR_HOOK_LIGHT_RESET_SLOTS,       // GrLightResetSlots
    // Before the queues of a flush go out; arg is the device id.
    GR_HOOK_TEXTURE_FLUSH_RECTS,     // GrTextureFlushDirtyRects
    // When the last device goes.
    GR_HOOK_TRANSFORM_SHUTDOWN,      // GrTransformShutdown
    GR_HOOKS,
};

typedef void (*GrHookFn)(u32 arg);

// Fills a slot and returns what it held.
GrHookFn GrHookSet(u32 hook, GrHookFn fn);
GrHookFn GrHookGet(u32 hook);
void GrHookRun(u32 hook, u32 arg);
