// Post-processing: draws a frame's models through full-screen passes (bloom, tint and
// desaturation, a trail of the previous frame with a zoom, a screen-space wave) and keeps a copy
// of the scene in a texture for models that distort what lies behind them. It sits on the graphics
// core only: render-target textures, full-screen models with compiled materials the program
// carries, named shader constants. One state per process; every call runs on the rendering thread.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

// Effect bits: the requested set, the active set and the allowed mask.
enum : u32 {
    POSTPROC_BLOOM      = 1,  // bloom from a blurred quarter-size copy
    POSTPROC_DISTORTION = 2,  // scene copy for distortion models; the screen wave when requested
    POSTPROC_LEVELS     = 4,  // the levels pair {trail, zoom}: the previous frame over the new one
    POSTPROC_TINT       = 8,  // tint colour and saturation
    POSTPROC_ALL        = 15,
};

// The render target distortion models sample: the scene copy.
constexpr unsigned POSTPROC_TARGET_SCENE = 3;

// Device life. The default device can run the effects when it has pixel shaders, render-target
// textures of any size and enough video memory; otherwise a reset leaves every effect off.
BOOL PostProcDeviceIsCapable();
void PostProcDeviceReset();
void PostProcShutdown();
BOOL PostProcIsEnabled();

// Base values (the look of the current map) and the game's effects.
void PostProcReset();
void PostProcSetBloom(float amount, BOOL addSmooth);
// bgr: blue, green, red bytes (the memory order of an ARGB value).
void PostProcSetTintBase(float amount, const u8 bgr[3], float saturation);
void PostProcTransitionIn(float smoothTime);
// smoothTime 0 switches every effect off on the next update.
void PostProcTransitionOut(float smoothTime);
void PostProcSetBloomTarget(float amount);
void PostProcSetDistortion(float amplitude, float frequency, float speed);
void PostProcSetLevels(float trail, float zoom);
void PostProcSetTint(float amount, const u8 bgr[3], float saturation);

// Per frame: advance the springs by dt seconds, then draw. distortModels may be NULL; clearArgb is
// read when clearColor is set. The caller's arrays are left as they are.
void PostProcUpdate(float dt);
void PostProcRenderScene(const TArray<HGrModel> *models, const TArray<HGrModel> *distortModels,
                         BOOL clearColor, const u32 *clearArgb);

// The target of an index (NULL for 0, the back buffer, or a target not made).
HGrTexture PostProcGetRenderTarget(unsigned index);

// Tests: this frame's outputs and the module's sets.
struct PostProcFrameForTest {
    float bloom, levels[2], tint[2], color[3], phase, transition;
    u32 active, requested, allowed;
    u32 overlayColor;  // ARGB of the direct path's overlay when it was last added
};
void PostProcGetFrameForTest(PostProcFrameForTest *out);
// Tests: everything back to its program-start values (after PostProcShutdown).
void PostProcResetForTest();
