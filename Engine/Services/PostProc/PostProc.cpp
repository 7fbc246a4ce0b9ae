// Post-processing: effect springs, the per-frame update, render targets, the pass cache and the
// frame's passes.
#include "Engine/Services/PostProc/PostProc.h"

#include <cmath>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

#include "Engine/Services/PostProc/PostProcMaterials.inc"

// Smallest value that counts as present: PostProcUpdate ends a transition at or below it, and an
// output must be above it to mark its effect active.
constexpr float kEpsilon = 0.001953125f;  // 2^-9
constexpr float kPi = 3.14159265358979f;

// Device capability bits (metric 19) and the least video memory.
constexpr u32 kCapsAnyTextureSize = 0x4000;
constexpr u32 kCapsPixelShader11 = 0x8000;
constexpr u32 kCapsRenderTargetTextures = 0x80000;
constexpr u32 kCapsExcluded = 0x200;
constexpr u32 kMinVideoMemory = 32u << 20;

// Device clear flags.
constexpr u32 kClearColor = 1;
constexpr u32 kClearDepth = 2;

// Render targets and the wanted-mask bit of each.
constexpr unsigned kTargets = 5;
constexpr unsigned kTargetBlurPing = 1;
constexpr unsigned kTargetBlurPong = 2;
constexpr unsigned kTargetScene = POSTPROC_TARGET_SCENE;
// Indexed by target. Entry 0 is 0 because target 0 stands for the back buffer, which is not made
// or released here.
constexpr u32 kWantedBit[kTargets] = {0, 0x2, 0x4, 0x8, 0x10};
constexpr u32 kWantedBlurAndScene = 0x2 | 0x4 | 0x8;
// The order targets are made and checked in.
constexpr unsigned kTargetOrder[] = {3, 4, 1, 2};

// Pass-cache slots.
constexpr unsigned kSlots = 13;
// Each slot keeps one model and remembers its last material, so passes that alternate within a
// frame need slots of their own. If the two blur directions shared one, each of the two blur
// rounds would build both materials again.
enum : unsigned {
    SLOT_COMPOSITE = 0,
    SLOT_DISTORT = 1,
    SLOT_BLUR_H = 2,
    SLOT_BLUR_V = 3,
    SLOT_COPY = 6,
    SLOT_DOWNSAMPLE = 8,
    SLOT_TRAIL = 10,
};

constexpr unsigned kGridSide = 40;
constexpr u32 kPassMaterialFlags = 0x3E0;

// Named constants, in the order their ids are looked up.
enum : unsigned {
    C_BLOOM_AMOUNT,
    C_BLUR_PARAMS,
    C_DISTORT_AFT,
    C_MOTION_BLUR,
    C_LEVELS,
    C_SATURATION,
    C_SCREEN_DIMS_INV,
    C_TINT_COLOR,
    C_TINT_COLOR_COMP,
    C_TRANSFER_AMOUNT,
    C_COUNT,
};
// Indexed by the enum above, so a new entry must take the same place in both lists. A missing name
// would leave a null pointer for LookUpConstants to pass on.
const char *const kConstantNames[C_COUNT] = {
    "BloomAmount", "BlurParams",         "DistortAFT",       "MotionBlur",
    "Levels",      "PostProcSaturation", "ScreenDimsInv",    "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount",
};

struct PassMaterial {
    const u8 *bytes;
    unsigned size;
};
// Takes the array by reference so that its size is deduced. The bytes pointer also serves as the
// cache key in GetModel, so a material must be the same static array on each call.
template <size_t N>
constexpr PassMaterial Pass(const u8 (&bytes)[N]) {
    return {bytes, (unsigned)N};
}

bool operator==(const Coord2u &a, const Coord2u &b) {
    return a.x == b.x && a.y == b.y;
}

// ---- render targets -----------------------------------------------------------------------------

struct PostProcTargets {
    BOOL failed;
    u32 width, height;
    HGrTexture target[kTargets];
    u32 resetCount;
    u32 wanted;

    BOOL Prepare();
    BOOL Verify();
    void Release();
    // Target 0 reports the full size too, though its texture is null. With a 1024 x 768 back
    // buffer the blur targets are 256 x 192 and the others 1024 x 768.
    Coord2u GetDims(unsigned index) const {
        if (index == kTargetBlurPing || index == kTargetBlurPong)
            return {Quarter(width), Quarter(height)};
        return {width, height};
    }

    // A back buffer under four pixels still gets one-pixel blur targets, never empty ones.
    static u32 Quarter(u32 size) { return size >> 2 ? size >> 2 : 1; }
};

// What the model was last built from. GetModel compares these fields by address and handle, so
// they must change together with the model's material.
struct PassSlot {
    const u8 *key;
    HGrModel model;
    BOOL grid;
    HGrTexture texture[2];
};

// Owns the two shared geosets and one model per slot. The slots' materials are built on the target
// textures, so Release runs before the targets are closed.
struct PostProcPassCache {
    HGrGeoset quad;
    HGrGeoset grid;
    PassSlot slot[kSlots];

    HGrModel GetModel(unsigned index, PassMaterial material, unsigned texCount,
                      const HGrTexture *textures, BOOL useGrid);
    void Release();
};

// Each effect has a base value, a spring that follows the requested value, and an output blended
// from the two. `transition` is the common blend weight: at 0 the outputs are the base, at 1 the
// spring values.
struct State {
    MathSpring transition{1, 0, 0, 0};
    MathSpring bloom{1, 0, 0, 0};
    MathSpring3d distortion{1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    MathSpring2d levels{1, {0, 0}, {0, 0}, {0, 0}};
    MathSpring2d tint{1, {0, 0}, {0, 0}, {0, 0}};
    MathSpring3d tintColor{1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

    float baseBloom = 0;
    float baseLevels[2] = {0, 1};
    float baseTint[2] = {0, 1};
    float baseColor[3] = {1, 1, 1};

    // This frame's outputs.
    float outBloom = 0;
    float outLevels[2] = {0, 1};
    float outTint[2] = {0, 1};
    float outColor[3] = {1, 1, 1};
    // Angle of the distortion wave, advanced by the speed spring while distortion is requested.
    float phase = 0;
    u32 active = 0;

    // Effects asked for through the setters since the last idle update. A bit that is not yet set
    // tells a setter to give its spring a starting value instead of letting it move on from where
    // it is.
    u32 requested = 0;
    // Masks the effects of each frame. At 0, as on a device that lacks the needed features, every
    // frame takes the direct path.
    u32 allowed = 0;
    u32 available = 0;
    BOOL enabled = FALSE;
    HGrModel overlay = nullptr;
    u32 overlayColor = 0;
    BOOL constantsKnown = FALSE;
    unsigned constantId[C_COUNT] = {};

    PostProcPassCache passes{};
    TArray<HGrModel> scratch;  // the caller's models plus the overlay
};

State &S() {
    static State s;
    return s;
}

// The target the passes last bound (NULL: the back buffer), add-smooth bloom and the targets.
HGrTexture s_activeRenderTarget;
BOOL s_bloomAddSmooth;
// Zero width and height make the first Prepare with a real back buffer see a size change, which
// leads it to create the targets.
PostProcTargets s_renderTargets{FALSE, 0, 0, {}, 0xFFFFFFFF, 0};

// ---- binding ------------------------------------------------------------------------------------

void BindTarget(unsigned index, BOOL useDepth) {
    HGrTexture texture = s_renderTargets.target[index];
    if (texture == s_activeRenderTarget)
        return;
    // The sub-frame of the old target must end before the switch, so that what was submitted for
    // it does not land in the new one.
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTarget(nullptr, texture, texture ? useDepth : TRUE);
    s_activeRenderTarget = texture;
}

void BeginTarget(unsigned index, u32 clearFlags, const u32 *argb) {
    BindTarget(index, (clearFlags & kClearDepth) || !index);
    GrDeviceClear(nullptr, clearFlags, argb);
}

void RenderModelsInto(unsigned index, unsigned count, const HGrModel *models) {
    BindTarget(index, TRUE);
    if (count)
        GrDeviceRenderModels(nullptr, count, models, 0);
}

void EndTargets() {
    if (s_activeRenderTarget)
        BindTarget(0, TRUE);
}

// Needs LookUpConstants to have run; until then the ids are all 0. CreateTargets does the lookup,
// so the passes, which need its targets, find them set.
void SetConstant(unsigned which, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, S().constantId[which], value);
}

void LookUpConstants() {
    State &s = S();
    if (s.constantsKnown)
        return;
    for (unsigned i = 0; i < C_COUNT; ++i)
        s.constantId[i] = GrMaterialConstantGetId(kConstantNames[i]);
    s.constantsKnown = TRUE;
}

// ---- targets ------------------------------------------------------------------------------------

BOOL PostProcTargets::Verify() {
    BOOL ok = TRUE;
    for (unsigned index : kTargetOrder) {
        // Every target the mask wants must exist: a creation that failed is a failed target.
        if (!target[index]) {
            if (wanted & kWantedBit[index]) {
                ok = FALSE;
                break;
            }
            continue;
        }
        if (!GrDeviceEndSubFrame(nullptr)) {
            ok = FALSE;
            break;
        }
        GrDeviceSetRenderTarget(nullptr, target[index], FALSE);
        if (!GrDeviceEndSubFrame(nullptr)) {
            ok = FALSE;
            break;
        }
    }
    // Reached on failure as well, since the loop leaves by break: the back buffer is bound again
    // in every case, which matches a null s_activeRenderTarget.
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    return ok;
}

// Makes the targets fit the back buffer. Same size and reset count: nothing to do. Same size after
// a reset: the targets are kept if Verify accepts them. Otherwise the wanted ones are resized or
// created, then verified. On failure everything is released and later frames take the direct path.
BOOL PostProcTargets::Prepare() {
    failed = FALSE;
    u32 resets = GrDeviceGetResetCount(nullptr);
    u32 w = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    u32 h = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // No back buffer (a minimised window): no targets this frame, whatever was stored.
    if (!w || !h) {
        // Storing the zero size makes the next real size count as a change, so the targets are
        // fitted again when the window comes back.
        width = w;
        height = h;
        resetCount = resets;
        return FALSE;
    }
    if (w == width && h == height) {
        if (resets == resetCount)
            return TRUE;
        if (Verify()) {
            resetCount = resets;
            return TRUE;
        }
    } else {
        width = w;
        height = h;
        resetCount = resets;
    }
    target[0] = nullptr;
    for (unsigned index : kTargetOrder) {
        if (!(wanted & kWantedBit[index]))
            continue;
        Coord2u dims = GetDims(index);
        if (target[index])
            GrTextureResizeRenderTarget(target[index], &dims, GR_FORMAT_XRGB8888);
        else
            target[index] = GrTextureCreateRenderTargetFormat(&dims, GR_FORMAT_XRGB8888, TRUE);
    }
    if (Verify()) {
        GrDeviceRestart(nullptr);
        // Read again after the restart, so that a count changed by the restart itself is not taken
        // for a new reset on the next frame.
        resetCount = GrDeviceGetResetCount(nullptr);
        return TRUE;
    }
    failed = TRUE;
    Release();
    return FALSE;
}

// Clears `wanted`, so PrepareTargets refuses until CreateTargets asks for targets again. `failed`
// is left alone, since Prepare sets it just before calling here.
void PostProcTargets::Release() {
    S().passes.Release();
    width = height = 0;
    // The zero size above also forces the next Prepare past its early return, which would
    // otherwise report success with no textures.
    wanted = 0;
    for (HGrTexture &t : target) {
        if (t)
            HandleClose(t);
        t = nullptr;
    }
}

// ---- pass models --------------------------------------------------------------------------------

// Identity world, view and projection for a model made now; the caller's transforms are kept.
struct CIdentityTransforms {
    CIdentityTransforms() {
        for (unsigned t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
            GrTransformPush(t);
            GrTransformSetIdentity(t);
        }
    }
    ~CIdentityTransforms() {
        for (unsigned t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPop(t, 1);
    }
};

HGrGeoset BuildQuad() {
    static const float kVertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    static const u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION, kVertices, 6, kIndices, 0);
}

// The distortion grid; the geoset takes over both buffers.
HGrGeoset PostProcBuildGrid() {
    constexpr unsigned n = kGridSide, cells = n - 1;
    auto *vertices = (float(*)[3])ALLOC(sizeof(float[3]) * n * n);
    auto *indices = (u16 *)ALLOC(sizeof(u16) * cells * cells * 6);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            float *v = vertices[n * i + j];
            v[0] = (float)j / cells;
            v[1] = (float)i / cells;
            v[2] = 0;
        }
    unsigned k = 0;
    for (unsigned row = 0; row < cells; ++row)
        for (unsigned col = 0; col < cells; ++col) {
            // Top-left vertex of the cell. For row 0, column 0 the triangles are 0, 1, 40 and 40,
            // 1, 41, the same winding as the quad's 0, 1, 2 and 2, 1, 3.
            u16 v = (u16)(n * row + col);
            const u16 tri[6] = {v, (u16)(v + 1), (u16)(v + n), (u16)(v + n), (u16)(v + 1),
                                (u16)(v + n + 1)};
            for (u16 index : tri)
                indices[k++] = index;
        }
    return GrGeosetCreate(n * n, GR_FVF_POSITION, vertices, k, indices, 3);
}

// Returns the slot's model, rebuilding only what changed. A full match returns at once; a
// different material or texture swaps the material in the existing model; an empty slot gets a new
// model. The cache keeps the model, so the caller must not close it.
HGrModel PostProcPassCache::GetModel(unsigned index, PassMaterial material, unsigned texCount,
                                     const HGrTexture *textures, BOOL useGrid) {
    ASSERT(index < kSlots);
    if (!quad)
        quad = BuildQuad();
    if (useGrid && !grid)
        grid = PostProcBuildGrid();
    ASSERT(texCount);
    PassSlot &slot = this->slot[index];
    // The second texture is compared only when the pass uses one, so textures[1] is not read for a
    // single-texture pass.
    if (slot.model && slot.key == material.bytes && slot.grid == useGrid &&
        slot.texture[0] == textures[0] && (texCount < 2 || slot.texture[1] == textures[1]))
        return slot.model;
    HGrMaterial m = GrMaterialCreateFromData(material.size, material.bytes, texCount, textures, 0,
                                             nullptr, kPassMaterialFlags);
    HGrGeoset geometry = useGrid ? grid : quad;
    if (slot.model) {
        GrModelSetMaterial(slot.model, m);
        if (slot.grid != useGrid)
            GrModelSetSubmodelGeoset(slot.model, 0, geometry);
    } else {
        CIdentityTransforms identity;
        slot.model = GrModelCreate(1, &geometry, &m, nullptr, nullptr);
        GrModelSetTransform(slot.model, 0);
        GrModelSetView(slot.model);
    }
    // Gives up the local handle on both paths; from here the material lives through the model.
    HandleClose(m);
    slot.key = material.bytes;
    slot.grid = useGrid;
    slot.texture[0] = textures[0];
    slot.texture[1] = texCount > 1 ? textures[1] : nullptr;
    return slot.model;
}

void PostProcPassCache::Release() {
    // A later GetModel or CreateTargets builds the geosets again on demand.
    for (HGrGeoset *g : {&quad, &grid}) {
        if (*g)
            HandleClose(*g);
        *g = nullptr;
    }
    for (PassSlot &s : slot) {
        if (s.model)
            HandleClose(s.model);
        s = PassSlot{};
    }
}

// ---- passes -------------------------------------------------------------------------------------

// Draws one full-screen pass from the given targets into dest.
void RunPass(unsigned slot, PassMaterial material, unsigned dest, unsigned source,
             int source2 = -1, BOOL grid = FALSE) {
    State &s = S();
    HGrTexture textures[2] = {s_renderTargets.target[source],
                              source2 >= 0 ? s_renderTargets.target[source2] : nullptr};
    HGrModel model = s.passes.GetModel(slot, material, source2 >= 0 ? 2 : 1, textures, grid);
    BindTarget(dest, !dest);
    GrDeviceRenderModels(nullptr, 1, &model, GR_RENDER_KEEP_DEPTH_KEYS);
    GrDeviceEndSubFrame(nullptr);
}

void SetDimsInv(unsigned index) {
    Coord2u d = s_renderTargets.GetDims(index);
    SetConstant(C_SCREEN_DIMS_INV, 1.0f / (float)d.x, 1.0f / (float)d.y, 0, 0);
}

// A texture is copied by a shader pass. The back buffer has no texture to sample, so it is handed
// over by ending the frame into the destination, which needs equal sizes: the quarter-size blur
// targets cannot receive it.
void Copy(unsigned source, unsigned dest) {
    SetDimsInv(source);
    if (source) {
        RunPass(SLOT_COPY, Pass(kPostProcCopy), dest, source);
        return;
    }
    ASSERT(s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest));
    GrDeviceEndSubFrame(nullptr);
    GrDeviceEndFrame(nullptr, s_renderTargets.target[dest]);
}

void Blur(PassMaterial material, unsigned slot, unsigned source, unsigned dest) {
    Coord2u d = s_renderTargets.GetDims(source);
    SetConstant(C_BLUR_PARAMS, 1.0f / (float)d.x, 1.0f / (float)d.y, 0, 1.0f);
    RunPass(slot, material, dest, source);
}

// Bloom and saturation are squeezed from 0..1 into 0.008..0.988. The tint colour goes out with its
// complement, both carrying the tint amount in w: colour (1, 0.5, 0) gives complement (0, 0.5, 1).
void SetCompositeConstants() {
    State &s = S();
    float bloom = s.outBloom * 0.98f + 0.008f;
    float saturation = s.outTint[1] * 0.98f + 0.008f;
    const float *c = s.outColor;
    SetConstant(C_BLOOM_AMOUNT, bloom, bloom, bloom, bloom);
    SetConstant(C_SATURATION, saturation, saturation, saturation, saturation);
    SetConstant(C_TINT_COLOR, c[0], c[1], c[2], s.outTint[0]);
    SetConstant(C_TINT_COLOR_COMP, 1 - c[0], 1 - c[1], 1 - c[2], s.outTint[0]);
}

// Writes the final image to the back buffer from the sharp scene and the blurred copy in the ping
// target, which must be ready. One pass is chosen: a requested distortion comes first, then tint,
// then bloom.
void Composite(u32 effects) {
    State &s = S();
    SetCompositeConstants();
    if (s.requested & POSTPROC_DISTORTION) {
        const float *d = s.distortion.current;
        // The amplitude is scaled by the transition here, so the wave grows and fades with it;
        // frequency and phase are not scaled.
        SetConstant(C_DISTORT_AFT, d[0] * s.transition.current, d[1] * kPi, s.phase, 0);
        RunPass(SLOT_DISTORT, Pass(kPostProcDistort), 0, kTargetScene, kTargetBlurPing, TRUE);
    } else if (effects & POSTPROC_TINT) {
        ASSERT(!s_bloomAddSmooth);
        // With a tint amount of 0, tint is active only because saturation is below 0.98, so the
        // saturation material is enough.
        PassMaterial m = s.outTint[0] > 0 ? Pass(kPostProcTint) : Pass(kPostProcSaturation);
        RunPass(SLOT_COMPOSITE, m, 0, kTargetScene, kTargetBlurPing);
    } else {
        PassMaterial m = s_bloomAddSmooth ? Pass(kPostProcScreen) : Pass(kPostProcBloom);
        RunPass(SLOT_COMPOSITE, m, 0, kTargetScene, kTargetBlurPing);
    }
}

BOOL PrepareTargets() {
    ASSERT(!s_activeRenderTarget);
    // Released targets (after a failed creation) wait for the next device reset.
    if (s_renderTargets.failed || !s_renderTargets.wanted)
        return FALSE;
    return s_renderTargets.Prepare();
}

// Adds to the wanted mask and clears `failed`, which allows another attempt after an earlier
// failure. If Prepare fails again it releases everything, the quad included, and leaves `wanted`
// at 0.
void CreateTargets(u32 mask) {
    State &s = S();
    if (!s.passes.quad)
        s.passes.quad = BuildQuad();
    s_renderTargets.wanted |= mask;
    s_renderTargets.failed = FALSE;
    s_renderTargets.Prepare();
    LookUpConstants();
}

// ---- the direct path's overlay --------------------------------------------------------------------

void AddBloomOverlay(TArray<HGrModel> *models) {
    State &s = S();
    if (!s.overlay) {
        const u32 white = 0xFFFFFFFF;
        HGrTexture texture = GrBuildSolidColorTexture(&white);
        const unsigned op = 14;
        const u32 layerFlags = 0x1A;
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kPassMaterialFlags, 15);
        HandleClose(texture);
        CIdentityTransforms identity;
        static const float kUnit[4] = {0, 0, 1, 1};
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, kUnit, 1);
        s.overlay = GrBuildQuadGeosetColored(kUnit, 0, 1, material);
        HandleClose(material);
        GrModelSetView(s.overlay);
        GrModelSetTransform(s.overlay, 0);
    }
    float scale = s_bloomAddSmooth ? 0.125f : 0.25f;
    // Bloom 1 gives 0.25 * 255 + 128 = 191.75, so 191 and colour 0xBFBFBFBF; with add-smooth it is
    // 159, or 0x9F9F9F9F. The cap at 255 keeps a large bloom from spilling into the neighbouring
    // channel's bits.
    float level = std::floor(s.outBloom * scale * 255.0f + 128.0f);
    u32 c = level >= 255.0f ? 255u : (u32)level;
    u32 argb = c << 24 | c << 16 | c << 8 | c;
    s.overlayColor = argb;
    GrModelSetColor(s.overlay, &argb);
    models->Add(s.overlay);
}

// Draws straight to the back buffer. The caller's list is const, so when the overlay is needed the
// handles are first copied to `scratch`, whose storage is reused from frame to frame.
void DirectPath(const TArray<HGrModel> *models, u32 clearFlags, const u32 *clearArgb) {
    State &s = S();
    unsigned count = models ? models->Count() : 0;
    const HGrModel *list = count ? models->Ptr() : nullptr;
    if (s.outBloom > 0 && !GrDeviceGetDebugMode(nullptr)) {
        s.scratch.SetCount(0);
        if (count)
            s.scratch.AddN(list, count);
        AddBloomOverlay(&s.scratch);
        count = s.scratch.Count();
        list = s.scratch.Ptr();
    }
    GrDeviceClear(nullptr, clearFlags, clearArgb);
    if (count)
        GrDeviceRenderModels(nullptr, count, list, 0);
    GrDeviceEndSubFrame(nullptr);
}

// Returns the base values to neutral and drops all requests. The outputs keep their values until
// the next PostProcUpdate, which finds the transition at 0 and copies the base into them.
void ResetEffects() {
    State &s = S();
    s.transition.target = s.transition.current = 0;
    s.baseBloom = 0;
    s.baseLevels[0] = 0, s.baseLevels[1] = 1;
    s_bloomAddSmooth = FALSE;
    s.requested = 0;
    s.baseTint[0] = 0, s.baseTint[1] = 1;
    s.baseColor[0] = s.baseColor[1] = s.baseColor[2] = 1;
}

// Reverses the byte order and scales to 0..1: bytes {0, 51, 255} become {1, 0.2, 0}.
void ColorFromBgr(float out[3], const u8 bgr[3]) {
    out[0] = bgr[2] / 255.0f;
    out[1] = bgr[1] / 255.0f;
    out[2] = bgr[0] / 255.0f;
}

}  // namespace

// ---- the api --------------------------------------------------------------------------------------

BOOL PostProcDeviceIsCapable() {
    u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    u32 needed = kCapsAnyTextureSize | kCapsRenderTargetTextures | kCapsPixelShader11;
    return (caps & needed) == needed && !(caps & kCapsExcluded) &&
           GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) >= kMinVideoMemory;
}

// `enabled` becomes TRUE even on a device that is not capable; its `allowed` of 0 then sends every
// frame down the direct path.
void PostProcDeviceReset() {
    State &s = S();
    if (PostProcDeviceIsCapable()) {
        s.available = s.allowed = POSTPROC_ALL;
        CreateTargets(kWantedBlurAndScene);
    } else {
        s.available = s.allowed = 0;
    }
    s.enabled = TRUE;
}

void PostProcShutdown() {
    State &s = S();
    s_renderTargets.Release();
    ResetEffects();
    s.allowed = s.available = 0;
    s.enabled = FALSE;
    if (s.overlay)
        HandleClose(s.overlay);
    s.overlay = nullptr;
    s.scratch.Free();
}

BOOL PostProcIsEnabled() {
    return S().enabled;
}

void PostProcReset() {
    ResetEffects();
}

void PostProcSetBloom(float amount, BOOL addSmooth) {
    S().baseBloom = amount;
    s_bloomAddSmooth = addSmooth;
}

void PostProcSetTintBase(float amount, const u8 bgr[3], float saturation) {
    State &s = S();
    s.baseTint[0] = amount;
    s.baseTint[1] = saturation;
    ColorFromBgr(s.baseColor, bgr);
}

// A request needs this before the next PostProcUpdate: while the transition rests at 0 with target
// 0, the update clears every requested bit.
void PostProcTransitionIn(float smoothTime) {
    S().transition.smoothTime = smoothTime;
    S().transition.target = 1;
}

// With smoothTime 0 the effects stop at the next update, with no spring step. Otherwise the
// requests stay set while the transition falls, so the outputs blend back to the base.
void PostProcTransitionOut(float smoothTime) {
    MathSpring &t = S().transition;
    if (smoothTime == 0) {
        t.target = t.current = 0;
        return;
    }
    t.smoothTime = smoothTime;
    t.target = 0;
}

void PostProcSetBloomTarget(float amount) {
    State &s = S();
    s.bloom.target = amount;
    // The first request starts the spring at the base bloom, so the amount rises from there. A
    // later one only moves the target, and the value carries on without a jump.
    if (!(s.requested & POSTPROC_BLOOM))
        s.bloom.current = s.baseBloom;
    s.requested |= POSTPROC_BLOOM;
}

void PostProcSetDistortion(float amplitude, float frequency, float speed) {
    State &s = S();
    MathSpring3d &d = s.distortion;
    d.target[0] = amplitude, d.target[1] = frequency, d.target[2] = speed;
    if (!(s.requested & POSTPROC_DISTORTION)) {
        // Only the amplitude starts from 0. Frequency and speed begin at their requested values,
        // so the wave grows in place instead of sweeping through other frequencies.
        d.current[0] = 0, d.current[1] = frequency, d.current[2] = speed;
        s.phase = 0;
    }
    s.requested |= POSTPROC_DISTORTION;
}

void PostProcSetLevels(float trail, float zoom) {
    State &s = S();
    s.levels.target[0] = trail, s.levels.target[1] = zoom;
    // Starts at the requested values, since the transition already blends from the base towards
    // them.
    if (!(s.requested & POSTPROC_LEVELS))
        s.levels.current[0] = trail, s.levels.current[1] = zoom;
    s.requested |= POSTPROC_LEVELS;
}

void PostProcSetTint(float amount, const u8 bgr[3], float saturation) {
    State &s = S();
    s.tint.target[0] = amount, s.tint.target[1] = saturation;
    ColorFromBgr(s.tintColor.target, bgr);
    if (!(s.requested & POSTPROC_TINT)) {
        s.tint.current[0] = amount, s.tint.current[1] = saturation;
        ColorFromBgr(s.tintColor.current, bgr);
    }
    s.requested |= POSTPROC_TINT;
}

// Turns base values, springs and transition into this frame's outputs and active mask, which
// PostProcRenderScene reads, so it belongs before the frame is drawn.
void PostProcUpdate(float dt) {
    State &s = S();
    s.active = 0;
    MathDampedSpring(&s.transition, dt);
    // Idle: the transition has faded out and is not asked to return. The base values are used
    // unblended and the requests dropped, so the next setter call starts its spring afresh.
    if (s.transition.current <= kEpsilon && s.transition.target <= 0) {
        s.outBloom = s.baseBloom;
        s.outLevels[0] = s.baseLevels[0], s.outLevels[1] = s.baseLevels[1];
        s.outTint[0] = s.baseTint[0], s.outTint[1] = s.baseTint[1];
        for (unsigned i = 0; i < 3; ++i)
            s.outColor[i] = s.baseColor[i];
        s.requested = 0;
    } else {
        MathDampedSpring(&s.transition, dt);
        float t = s.transition.current;
        if (s.requested & POSTPROC_DISTORTION) {
            MathDampedSpring3d(&s.distortion, dt);
            // An angle: wrapped, so a long session keeps its float precision.
            s.phase = std::fmod(s.phase + dt * s.distortion.current[2], 2 * kPi);
        }
        if (s.requested & POSTPROC_BLOOM) {
            MathDampedSpring(&s.bloom, dt);
            // With base 0.2, spring 0.8 and t 0.5 the output is 0.2 + 0.6 * 0.5 = 0.5.
            s.outBloom = s.baseBloom + (s.bloom.current - s.baseBloom) * t;
        } else {
            s.outBloom = s.baseBloom;
        }
        if (s.requested & POSTPROC_LEVELS) {
            MathDampedSpring2d(&s.levels, dt);
            MathLerp2d(s.outLevels, s.baseLevels, s.levels.current, t);
        } else {
            s.outLevels[0] = s.baseLevels[0], s.outLevels[1] = s.baseLevels[1];
        }
        if (s.requested & POSTPROC_TINT) {
            MathDampedSpring2d(&s.tint, dt);
            MathDampedSpring3d(&s.tintColor, dt);
            MathLerp2d(s.outTint, s.baseTint, s.tint.current, t);
            for (unsigned i = 0; i < 3; ++i)
                s.outColor[i] += (s.tintColor.current[i] - s.outColor[i]) * t;
        } else {
            s.outTint[0] = s.baseTint[0], s.outTint[1] = s.baseTint[1];
            for (unsigned i = 0; i < 3; ++i)
                s.outColor[i] = s.baseColor[i];
        }
    }
    // The mask comes from the outputs, not the requests, so a base bloom or tint turns its effect
    // on with no transition running. For levels only the trail amount counts; a zoom alone does
    // not activate them.
    if (s.outBloom > kEpsilon)
        s.active |= POSTPROC_BLOOM;
    if (s.outLevels[0] > kEpsilon)
        s.active |= POSTPROC_LEVELS;
    if (s.outTint[0] > kEpsilon || s.outTint[1] < 0.98f)
        s.active |= POSTPROC_TINT;
}

// Draws the scene, then the post effects. The scene must end up in the scene target for the blur
// and composite passes and the final image in the back buffer, which is bound again on return.
void PostProcRenderScene(const TArray<HGrModel> *models, const TArray<HGrModel> *distortModels,
                         BOOL clearColor, const u32 *clearArgb) {
    State &s = S();
    unsigned count = models ? models->Count() : 0;
    const HGrModel *list = count ? models->Ptr() : nullptr;
    unsigned distortCount = distortModels ? distortModels->Count() : 0;
    u32 effects = (s.active | (distortCount ? (u32)POSTPROC_DISTORTION : 0u)) & s.allowed;
    u32 debug = GrDeviceGetDebugMode(nullptr);
    u32 clearFlags = clearColor ? kClearColor | kClearDepth : kClearDepth;
    // PrepareTargets is tested last, so the targets are neither checked nor resized for a frame
    // that takes the direct path for another reason.
    if (!GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_LEVEL) || debug > 1 || !effects ||
        !PrepareTargets()) {
        DirectPath(models, clearFlags, clearArgb);
        return;
    }

    // Without antialiasing or a trail the scene is drawn straight into its texture, which saves a
    // copy. Otherwise it is drawn to the back buffer first and copied from there.
    if (!GrDeviceGetMetric(nullptr, GR_METRIC_ANTIALIAS) && !(effects & POSTPROC_LEVELS)) {
        BeginTarget(kTargetScene, clearFlags, clearArgb);
        RenderModelsInto(kTargetScene, count, list);
    } else {
        BeginTarget(0, clearFlags, clearArgb);
        RenderModelsInto(0, count, list);
        if (effects & POSTPROC_LEVELS) {
            float zoom = s.outLevels[1];
            // Zoom 1 gives 0 and 1, zoom 1.5 gives 0.25 and 0.5: twice the first plus the second
            // is always 1.
            SetConstant(C_MOTION_BLUR, (zoom - 1) / 2, 2 - zoom, 0, s.outLevels[0]);
            // Must run before the copy below: the scene target still holds an earlier image, which
            // this pass draws over the new scene. The copy then stores the result, so trails build
            // up from frame to frame.
            RunPass(SLOT_TRAIL, Pass(kPostProcTrail), 0, kTargetScene);
        }
        Copy(0, kTargetScene);
    }

    if (effects & (POSTPROC_BLOOM | POSTPROC_TINT)) {
        SetDimsInv(kTargetScene);
        RunPass(SLOT_DOWNSAMPLE, Pass(kPostProcDownsample), kTargetBlurPing, kTargetScene);
        // Each round goes ping to pong and back, so the result ends in the ping target, where
        // Composite reads it.
        for (int round = 0; round < 2; ++round) {
            Blur(Pass(kPostProcBlurH), SLOT_BLUR_H, kTargetBlurPing, kTargetBlurPong);
            Blur(Pass(kPostProcBlurV), SLOT_BLUR_V, kTargetBlurPong, kTargetBlurPing);
        }
        Composite(effects);
    } else if (effects & POSTPROC_DISTORTION) {
        Copy(kTargetScene, 0);
    }
    // The models drawn next go to the back buffer, and PrepareTargets asserts on the next frame
    // that no target is still bound.
    EndTargets();

    if (distortCount) {
        GrDeviceRenderModels(nullptr, distortCount, distortModels->Ptr(), GR_RENDER_SORT_GROUP_16);
        GrDeviceEndSubFrame(nullptr);
    }
}

// Index 0 gives null, as does an index out of range or a target that was not made. The handle
// stays owned here and must not be closed by the caller.
HGrTexture PostProcGetRenderTarget(unsigned index) {
    return index < kTargets ? s_renderTargets.target[index] : nullptr;
}

void PostProcGetFrameForTest(PostProcFrameForTest *out) {
    const State &s = S();
    out->bloom = s.outBloom;
    out->levels[0] = s.outLevels[0], out->levels[1] = s.outLevels[1];
    out->tint[0] = s.outTint[0], out->tint[1] = s.outTint[1];
    for (unsigned i = 0; i < 3; ++i)
        out->color[i] = s.outColor[i];
    out->phase = s.phase;
    out->transition = s.transition.current;
    out->active = s.active;
    out->requested = s.requested;
    out->allowed = s.allowed;
    out->overlayColor = s.overlayColor;
}

// The shutdown comes first because it closes the handles; assigning a new State over them would
// only lose them. The new State also makes the constant ids be looked up again.
void PostProcResetForTest() {
    PostProcShutdown();
    S() = State();
    s_activeRenderTarget = nullptr;
    s_bloomAddSmooth = FALSE;
    s_renderTargets = PostProcTargets{FALSE, 0, 0, {}, 0xFFFFFFFF, 0};
}
