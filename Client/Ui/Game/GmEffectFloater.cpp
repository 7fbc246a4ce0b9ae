/*
 * Animates one model along three keyframe tracks: opacity, position and size. Creation copies the
 * tracks and takes its own model reference; each update tick then advances the elapsed time,
 * evaluates the tracks into the state and asks for a repaint, where the state becomes a transform
 * and a colour. When the longest track ends, ticking stops and the parent is notified once. A map
 * by frame id gives outside readers access to the state.
 */
#include "Client/Ui/Game/GmEffectFloater.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr u32 kDirtyModel = 0x20;
constexpr u32 kContentLayer = 5;

// Owned by the frame's param slot. model is a reference of its own, closed on destroy, and may be
// null. The tracks hold times from the start, not the gaps they were given as.
struct Floater {
    FrameId frameId;
    GmEffectFloaterState state;
    HGrModel model;
    Rect2f rect;
    float scale[2];
    std::vector<GmEffectKey> opacity;
    std::vector<GmEffectKey2> position;
    std::vector<GmEffectKey> size;
};

std::unordered_map<FrameId, Floater *> &Live() {
    static std::unordered_map<FrameId, Floater *> live;
    return live;
}

Floater *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "obj");
    return static_cast<Floater *>(*hdr->param);
}

// Maps the fraction of a segment to its eased fraction: 0.5 gives 0.5, 0.125 or about 0.794. An
// unknown ease gives 0, which holds the earlier key's value until the next key is reached.
float Ease(u32 ease, float f) {
    switch (ease) {
    case GM_EFFECT_EASE_LINEAR:
        return f;
    case GM_EFFECT_EASE_CUBIC:
        return f * f * f;
    case GM_EFFECT_EASE_CUBE_ROOT:
        return std::cbrt(f);
    default:
        return 0;
    }
}

// The segment holding t: the index of the first key later than t (count when none).
template <class Key>
u32 Upper(const Key *keys, u32 count, float t) {
    // The search needs times in ascending order. A key exactly at t counts as reached.
    return u32(std::upper_bound(keys, keys + count, t, [](float v, const Key &k) { return v < k.time; }) - keys);
}

// The gaps summed to times from the start.
template <class Key>
std::vector<Key> CopyTrack(const Key *keys, u32 count) {
    // Gaps of 0, 0.5 and 0.25 become times 0, 0.5 and 0.75. A track needs at least one key, since
    // the duration is read from its last one.
    ASSERT(keys && count && "track && keys");
    std::vector<Key> track(keys, keys + count);
    float time = 0;
    for (Key &k : track) {
        time += k.time;
        k.time = time;
    }
    return track;
}

void Evaluate(Floater *f) {
    GmEffectFloaterState &s = f->state;
    s.opacity = GmEffectTrackEval(f->opacity.data(), u32(f->opacity.size()), s.elapsed);
    GmEffectTrackEval2(f->position.data(), u32(f->position.size()), s.elapsed, s.position);
    s.size = GmEffectTrackEval(f->size.data(), u32(f->size.size()), s.elapsed);
}

void Create(const FrameMsgHdr *hdr, const GmEffectFloaterCreate *create) {
    ASSERT(!*hdr->param && "!obj");
    ASSERT(create && "msg.createParam");
    const Rect2f rect = {create->rect[0], create->rect[1], create->rect[2], create->rect[3]};
    ASSERT(MathRectIsValid(rect));
    Floater *f = new Floater{};
    f->frameId = hdr->frameId;
    f->model = create->model ? static_cast<HGrModel>(HandleDuplicate(create->model)) : nullptr;
    f->rect = rect;
    f->scale[0] = create->scale[0];
    f->scale[1] = create->scale[1];
    f->opacity = CopyTrack(create->opacity, create->opacityKeys);
    f->position = CopyTrack(create->position, create->positionKeys);
    f->size = CopyTrack(create->size, create->sizeKeys);
    f->state.duration = std::max({f->opacity.back().time, f->position.back().time, f->size.back().time});
    // Fills the state for time 0, so a paint or a reader before the first tick finds valid values.
    Evaluate(f);
    *hdr->param = f;
    Live()[hdr->frameId] = f;
    FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
}

void Tick(Floater *f, const FrameMsgUpdateTick *tick) {
    GmEffectFloaterState &s = f->state;
    if (s.done)
        return;
    // A missing tick record or a negative step counts as 0, so time never runs backwards.
    const float dt = tick && tick->raw > 0 ? tick->raw : 0;
    // Clamping makes the last evaluation fall exactly on the end of the longest track.
    s.elapsed = std::min(s.elapsed + dt, s.duration);
    Evaluate(f);
    FrameInvalidateContent(f->frameId);
    if (s.elapsed >= s.duration) {
        // done is set before the parent hears of it, and the notification comes last so that
        // nothing here uses the floater after the parent's handler has run.
        s.done = TRUE;
        FrameUnregisterMsg(f->frameId, FRAME_MSG_UPDATE_TICK);
        FrameNotify(f->frameId, GM_EFFECT_FLOATER_NOTIFY_DONE, nullptr, nullptr);
    }
}

void Paint(Floater *f, const FrameMsgPaint *paint) {
    // An icon whose art is not loaded hands no model: the animation runs with nothing to draw.
    if (!f->model)
        return;
    GmEffectFloaterState &s = f->state;
    float size[2] = {s.size * f->scale[0], s.size * f->scale[1]};
    float pos[2] = {s.position[0], s.position[1]};
    // In this style size and position are fractions of the client area.
    if (FrameTestStyles(f->frameId, GM_EFFECT_FLOATER_STYLE_RELATIVE)) {
        size[0] *= paint->clientWidth, size[1] *= paint->clientHeight;
        pos[0] *= paint->clientWidth, pos[1] *= paint->clientHeight;
    }
    const Rect2f &r = f->rect;
    const float centre[2] = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    const float extent[2] = {r.x1 - r.x0, r.y1 - r.y0};
    // An empty extent stays a point rather than dividing by zero.
    const float factor[2] = {extent[0] > 0 ? size[0] / extent[0] : 0, extent[1] > 0 ? size[1] / extent[1] : 0};
    s.drawFactor[0] = factor[0], s.drawFactor[1] = factor[1];
    s.drawOffset[0] = pos[0] - centre[0] * factor[0];
    s.drawOffset[1] = pos[1] - centre[1] * factor[1];
    s.drawAlpha = u32(std::lround(std::clamp(s.opacity, 0.0f, 1.0f) * 255));

    const Coord3f move = {pos[0], pos[1], 0}, stretch = {factor[0], factor[1], 1}, back = {-centre[0], -centre[1], 0};
    // The net effect is to move the centre to the origin, scale, then move to the position,
    // matching drawOffset and drawFactor. Push and pop leave the world transform as it was for
    // other drawing.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &move);
    GrTransformScaleVec(GR_TRANSFORM_WORLD, &stretch);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &back);
    GrModelSetTransform(f->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const u32 colour = (s.drawAlpha << 24) | 0xFFFFFF;
    GrModelSetColor(f->model, &colour);
    FrameAddModels(f->frameId, 1, &f->model, kContentLayer);
}

void Destroy(const FrameMsgHdr *hdr) {
    Floater *f = Get(hdr);
    // The map entry goes before the delete, so GmEffectFloaterGetState cannot find a freed
    // floater.
    Live().erase(f->frameId);
    if (f->model)
        HandleClose(f->model);
    delete f;
    *hdr->param = nullptr;
}

}  // namespace

// Outside the track the nearest end key's value holds. Between two keys the later key's ease
// applies: from 0 at time 0 to 10 at time 2, t = 0.5 gives 2.5 when linear and about 0.16 when
// cubic.
float GmEffectTrackEval(const GmEffectKey *keys, u32 count, float t) {
    ASSERT(keys && count);
    const u32 b = Upper(keys, count, t);
    if (b == count)
        return keys[count - 1].value;
    if (b == 0)
        return keys[0].value;
    const GmEffectKey &ka = keys[b - 1], &kb = keys[b];
    // The divisor is above 0 here, because the earlier key is at or before t and the later one
    // after it.
    const float f = (t - ka.time) / (kb.time - ka.time);
    return ka.value + Ease(kb.ease, f) * (kb.value - ka.value);
}

void GmEffectTrackEval2(const GmEffectKey2 *keys, u32 count, float t, float out[2]) {
    ASSERT(keys && count);
    const u32 b = Upper(keys, count, t);
    if (b == count || b == 0) {
        const GmEffectKey2 &k = keys[b == count ? count - 1 : 0];
        out[0] = k.x, out[1] = k.y;
        return;
    }
    const GmEffectKey2 &ka = keys[b - 1], &kb = keys[b];
    // One eased fraction serves both coordinates, so the path between two keys is a straight line.
    const float e = Ease(kb.ease, (t - ka.time) / (kb.time - ka.time));
    out[0] = ka.x + e * (kb.x - ka.x);
    out[1] = ka.y + e * (kb.y - ka.y);
}

// The pointer is valid only until the frame is destroyed; null for a frame that is no floater.
const GmEffectFloaterState *GmEffectFloaterGetState(FrameId frameId) {
    const auto it = Live().find(frameId);
    return it == Live().end() ? nullptr : &it->second->state;
}

int GmEffectFloaterProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr, *static_cast<const GmEffectFloaterCreate **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        Destroy(hdr);
        break;
    case FRAME_MSG_UPDATE_TICK:
        Tick(Get(hdr), static_cast<const FrameMsgUpdateTick *>(msgData));
        return 1;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & kDirtyModel)
            Paint(Get(hdr), paint);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
