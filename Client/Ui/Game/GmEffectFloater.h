// The effect floater: a short-lived child that animates one model (an icon quad) along three
// keyframe tracks, opacity, position and size, then notifies its parent with 6 once. The effect
// icons play their appearance with it.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

// Eases of a segment, taken from the key at its end; any other value holds the start key's value.
enum : u32 {
    GM_EFFECT_EASE_HOLD = 0,
    GM_EFFECT_EASE_LINEAR = 1,
    GM_EFFECT_EASE_CUBIC = 2,
    GM_EFFECT_EASE_CUBE_ROOT = 3,
};

// In a create record the times are gaps from the previous key (the first key's gap is 0).
struct GmEffectKey {
    float time;
    u32 ease;
    float value;
};
static_assert(sizeof(GmEffectKey) == 12);
struct GmEffectKey2 {
    float time;
    u32 ease;
    float x, y;
};
static_assert(sizeof(GmEffectKey2) == 16);

// The floater keeps its own duplicate of the model; rect is the model's own extent {left, top,
// right, bottom} (right >= left, bottom >= top). No track may be empty.
struct GmEffectFloaterCreate {
    HGrModel model;
    float rect[4];
    float scale[2];
    const GmEffectKey *opacity;
    u32 opacityKeys;
    const GmEffectKey2 *position;
    u32 positionKeys;
    const GmEffectKey *size;
    u32 sizeKeys;
};

// With this style the size and position are fractions of the floater's own width and height.
constexpr u32 GM_EFFECT_FLOATER_STYLE_RELATIVE = 0x1000;
// The notification the parent gets when the animation has ended.
constexpr u32 GM_EFFECT_FLOATER_NOTIFY_DONE = 6;

int GmEffectFloaterProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// A track's value at t; the keys' times run from the start (not gaps). count must be non-zero.
float GmEffectTrackEval(const GmEffectKey *keys, u32 count, float t);
void GmEffectTrackEval2(const GmEffectKey2 *keys, u32 count, float t, float out[2]);

// What a floater shows now, and the transform of its last paint: a model point p is drawn at
// offset + p x factor.
struct GmEffectFloaterState {
    float elapsed;
    float duration;
    float opacity;
    float position[2];
    float size;
    BOOL done;
    float drawFactor[2];
    float drawOffset[2];
    u32 drawAlpha;
};
// Null for a frame that is no floater.
const GmEffectFloaterState *GmEffectFloaterGetState(FrameId frameId);
