// The capture effect a skill image plays over its icon: three rotating, shrinking halo quads that
// fade in and out over three seconds of rendered time, after which the frame destroys itself.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

constexpr float GM_CTL_SK_CAPTURE_SECONDS = 3;
constexpr unsigned GM_CTL_SK_CAPTURE_QUADS = 3;
constexpr u32 GM_CTL_SK_CAPTURE_ART = 85012;
constexpr u32 GM_CTL_SK_CAPTURE_CONTENT_LAYER = 4;

int GmCtlSkCaptureProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The animation at progress p (0..1): the opacity, and quad k's scale factor and angle (radians,
// about the axis (0, 0, -1)).
float GmCtlSkCaptureOpacity(float p);
void GmCtlSkCaptureQuad(unsigned k, float p, float *scale, float *angle);

// The running effect's model and time, for tests; null model when the frame has no effect.
struct GmCtlSkCaptureInfo {
    HGrModel model;
    float elapsed;
    u32 color;
};
BOOL GmCtlSkCaptureGetInfo(FrameId frameId, GmCtlSkCaptureInfo *out);
