/*
 * Plays a short effect on a frame: three textured halos shrink and turn while a shared opacity
 * fades in, holds and fades out. Creation makes one record with its model, kept in the frame's
 * parameter and in a map by frame id for the info query. Each render-done message advances the
 * time, poses the model anew and invalidates the content layer, and the next paint adds the model
 * to the frame again. Once the run is over the frame is destroyed, and its destroy message
 * releases the model, the map entry and the record.
 */
#include "Client/Ui/Game/GmCtlSkCapture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned kTexOp = 4;
constexpr u32 kTexFlags = 410;
constexpr u32 kMaterialFlags = 0x3E0;
constexpr unsigned kRenderLayer = 6;
constexpr float kFadeShare = 0.1f;   // of the run, at each end
constexpr float kHaloShare = 0.8f;   // of the frame's mean side, at scale 1

struct Vertex {
    float x, y, z;
    // Says which of the model's transforms moves the vertex; Pose sets one for each quad.
    u32 group;
    float u, v;
};
// The geoset reads raw vertices by the format flags, position 12 bytes, group 4 and texture
// coordinates 8, so padding or a new field would break it.
static_assert(sizeof(Vertex) == 24);

// Texture windows (u0, v0, u1, v1) of the three halos.
constexpr float kWindows[GM_CTL_SK_CAPTURE_QUADS][4] = {
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {0.390625f, 0.375f, 1.015625f, 1.0f},
};

struct Capture {
    FrameId frameId;
    HGrModel model;
    float elapsed;
    u32 color;
};

// Finds records by frame but does not own them; the destroy message erases the entry before
// deleting the record.
std::unordered_map<FrameId, Capture *> &Live() {
    static std::unordered_map<FrameId, Capture *> live;
    return live;
}

HGrGeoset BuildGeoset() {
    Vertex vertices[4 * GM_CTL_SK_CAPTURE_QUADS];
    u16 indices[6 * GM_CTL_SK_CAPTURE_QUADS];
    for (unsigned k = 0; k < GM_CTL_SK_CAPTURE_QUADS; ++k) {
        const float u0 = kWindows[k][0], v0 = kWindows[k][1], u1 = kWindows[k][2], v1 = kWindows[k][3];
        // Corners lie at -1 and 1, so the scale applied in Pose is half the halo's side.
        Vertex *v = vertices + 4 * k;
        v[0] = {-1, 1, 0, k, u0, v1};
        v[1] = {1, 1, 0, k, u1, v1};
        v[2] = {1, -1, 0, k, u1, v0};
        v[3] = {-1, -1, 0, k, u0, v0};
        static const u16 kQuad[6] = {0, 2, 1, 0, 3, 2};
        for (unsigned i = 0; i < 6; ++i)
            indices[6 * k + i] = u16(4 * k + kQuad[i]);
    }
    const u32 groupTransforms[GM_CTL_SK_CAPTURE_QUADS] = {1, 1, 1};
    const u32 groupIndices[GM_CTL_SK_CAPTURE_QUADS] = {0, 1, 2};
    return GrGeosetCreateGrouped(4 * GM_CTL_SK_CAPTURE_QUADS, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0,
                                 vertices, 6 * GM_CTL_SK_CAPTURE_QUADS, indices, GM_CTL_SK_CAPTURE_QUADS,
                                 groupTransforms, GM_CTL_SK_CAPTURE_QUADS, groupIndices, 0);
}

HGrModel BuildModel() {
    char16_t path[3];
    FileMakeArchivePath(GM_CTL_SK_CAPTURE_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    const unsigned op = kTexOp;
    const u32 flags = kTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kMaterialFlags, 0);
    HGrGeoset geoset = BuildGeoset();
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetRenderLayer(model, kRenderLayer);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    return model;
}

// Poses the model at the capture's time.
void Pose(Capture *c) {
    // The last step may overshoot the run, so progress stops at 1.
    const float p = std::min(c->elapsed / GM_CTL_SK_CAPTURE_SECONDS, 1.0f);
    const u32 byte = u32(std::floor(GmCtlSkCaptureOpacity(p) * 255));
    // The opacity goes into all four channels, so the colour dims along with the alpha. At p =
    // 0.05 the opacity is 0.5, 127.5 is floored to 127 and the colour is 0x7F7F7F7F.
    c->color = byte << 24 | byte << 16 | byte << 8 | byte;
    GrModelSetColor(c->model, &c->color);

    Coord2f size = {};
    FrameGetRect(c->frameId, nullptr, &size, nullptr, nullptr);
    const float mean = (size.x + size.y) / 2;
    // A frame not laid out yet has no size to scale to: nothing shows until it has.
    const bool sized = mean > 0 && std::isfinite(mean);
    GrModelSetVisible(c->model, sized ? TRUE : FALSE);
    if (!sized)
        return;
    static const Coord3f kAxis = {0, 0, -1};
    const Coord3f offset = {size.x / 2, size.y / 2, 0};
    // The push and the pop at the end keep the caller's world transform unchanged.
    GrTransformPush(GR_TRANSFORM_WORLD);
    for (unsigned k = 0; k < GM_CTL_SK_CAPTURE_QUADS; ++k) {
        float s, angle;
        GmCtlSkCaptureQuad(k, p, &s, &angle);
        // In a 60 by 40 frame the mean is 50, so at scale 1 the half side is 40 and the halo spans
        // 80, beyond the frame's edges.
        const float half = mean * kHaloShare * s;
        const Coord3f scale = {half, half, half};
        // Starting from identity keeps one halo's scale and turn out of the next.
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, &scale, &offset);
        GrTransformRotate(GR_TRANSFORM_WORLD, angle, &kAxis);
        GrModelSetTransform(c->model, k);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

Capture *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "ptr");
    return static_cast<Capture *>(*hdr->param);
}

void OnRenderDone(Capture *c, const float *seconds) {
    // A missing, non-finite or negative step counts as zero: the effect stands still for that
    // frame instead of jumping or running back.
    const float dt = seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0;
    c->elapsed += dt;
    Pose(c);
    FrameInvalidateContentLayers(c->frameId, 1u << GM_CTL_SK_CAPTURE_CONTENT_LAYER);
    // Must stay last, because the destroy message deletes c.
    if (c->elapsed > GM_CTL_SK_CAPTURE_SECONDS)
        FrameDestroy(c->frameId);
}

}  // namespace

// Rises over the first tenth, holds at 1 and falls over the last tenth: 0.05 gives 0.5, 0.5 gives
// 1 and 0.95 gives 0.5. The clamp covers rounding and p outside 0 to 1.
float GmCtlSkCaptureOpacity(float p) {
    float a;
    if (p <= kFadeShare)
        a = p / kFadeShare;
    else if (p <= 1 - kFadeShare)
        a = 1;
    else
        a = 1 - (p - (1 - kFadeShare)) / kFadeShare;
    return std::clamp(a, 0.0f, 1.0f);
}

void GmCtlSkCaptureQuad(unsigned k, float p, float *scale, float *angle) {
    ASSERT(k < GM_CTL_SK_CAPTURE_QUADS);
    constexpr float pi = std::numbers::pi_v<float>;
    // Over the run the first halo shrinks from 1 to 0.75 through half a turn; the second shrinks
    // alike but turns 108 degrees the other way; the third goes from 1.5 to 0.75 through a quarter
    // turn.
    switch (k) {
    case 0:
        *scale = 1 - 0.25f * p;
        *angle = p * pi;
        break;
    case 1:
        *scale = 1 - 0.25f * p;
        *angle = -p * pi * 3 / 5;
        break;
    default:
        *scale = ((1 - p) * 0.5f + 0.5f) * 1.5f;
        *angle = p * pi * 0.5f;
        break;
    }
}

// Hands out the model handle without a reference of its own; for a frame with no running effect it
// returns FALSE and leaves *out as it was.
BOOL GmCtlSkCaptureGetInfo(FrameId frameId, GmCtlSkCaptureInfo *out) {
    const auto it = Live().find(frameId);
    if (it == Live().end())
        return FALSE;
    *out = {it->second->model, it->second->elapsed, it->second->color};
    return TRUE;
}

int GmCtlSkCaptureProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        Capture *c = new Capture{hdr->frameId, BuildModel(), 0, 0};
        *hdr->param = c;
        Live()[hdr->frameId] = c;
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_DONE);
        // Posed at once, so colour and visibility are set before the first render-done message.
        Pose(c);
        break;
    }
    case FRAME_MSG_DESTROY: {
        Capture *c = Get(hdr);
        HandleClose(c->model);
        Live().erase(hdr->frameId);
        delete c;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_PAINT: {
        const Capture *c = Get(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // The shift binds tighter than &, so this tests the bit of the effect's own layer, the one
        // OnRenderDone invalidates.
        if (paint->dirtyLayers & 1u << GM_CTL_SK_CAPTURE_CONTENT_LAYER)
            FrameAddModels(hdr->frameId, 1, &c->model, GM_CTL_SK_CAPTURE_CONTENT_LAYER);
        break;
    }
    case FRAME_MSG_RENDER_DONE:
        // The effect may have ended itself: nothing of the frame is touched afterwards.
        OnRenderDone(Get(hdr), static_cast<const float *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
