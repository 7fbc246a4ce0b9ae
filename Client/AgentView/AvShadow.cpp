// Agent shadows. Every character view casts one: a ground overlay that follows the agent. The
// agents nearest the controlled one get a dynamic shadow, their posed model drawn as a white
// silhouette seen from the sun into a texture of the shadow sheet; all others get the shared
// round blob. Who holds a sheet texture is decided again every rendered frame; a shadow that
// gains or loses one fades out, swaps and fades in, so that shadows never pop.
#include "Client/AgentView/AvShadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Services/MsLighting.h"
#include "Engine/Model/Model.h"

namespace {

// Given when the handle is created and again at each lookup in ShadowOf; the two must agree.
constexpr u32 SHADOW_KEY = HandleKey("shdw");
constexpr u32 CAPS_RENDER_TARGET_TEXTURES = 0x80000;
constexpr u32 BLOB_TEXTURE_FILE = 9087;
constexpr u32 BLOB_TEXTURE_FLAGS = 32;
constexpr u32 OVERLAY_LAYER_FLAGS = 10;
constexpr u32 POSE_UPDATE_FLAGS = 6;
constexpr float TOO_WIDE = 150.0f;
constexpr float TOO_TALL = 200.0f;
// Slack added when a box grows, so that an animated model does not resize its overlay every frame.
constexpr float BOX_MARGIN = 10.0f;
constexpr u32 BOX_SHRINK_UPDATES = 500;
constexpr float FULL_STRENGTH_DISTANCE = 1000.0f;
constexpr float TRANSITION_RATE = 4.0f;  // a quarter second each way
// The limits keep the cotangent between about 0.09 and 1.19, so a low sun cannot stretch the
// shadow to any length: a height of 200 adds at most about 238 units.
constexpr float ELEVATION_MIN = 0.69813174f;  // 40 degrees
constexpr float ELEVATION_MAX = 1.4835298f;   // 85 degrees
// Half of SUN_DEPTH, which puts the model in the middle of the depth range of the sun's view.
constexpr float SUN_DISTANCE = 12500.0f;
constexpr float SUN_DEPTH = 25000.0f;
constexpr u32 SCRATCH_SIZE = 256;
// As a share of the target this is 2.6 of 256 pixels on each side. It stays black, so the
// silhouette never touches the edge of the texture.
constexpr float SCRATCH_MARGIN = 0.01015625f;
// A screen pass: no culling, no depth test or write.
constexpr u32 COPY_MATERIAL_FLAGS = 0x3E0;

struct ShadowSheetGroup {
    u32 count;
    u32 width;
    u32 height;
};
// Groups are filled in array order from the nearest shadow on, so the first group serves the
// closest agents.
struct ShadowLayout {
    u32 groupCount;
    const ShadowSheetGroup *groups;
};
constexpr ShadowSheetGroup kGroups2[] = {{1, 128, 128}};
constexpr ShadowSheetGroup kGroups3[] = {{9, 128, 128}};
constexpr ShadowSheetGroup kGroups4[] = {{32, 256, 256}};
constexpr ShadowLayout kLayoutNone = {0, nullptr};
constexpr ShadowLayout kLayout2 = {1, kGroups2};
constexpr ShadowLayout kLayout3 = {1, kGroups3};
constexpr ShadowLayout kLayout4 = {1, kGroups4};

// Qualities 0 and 1 share one layout object. SheetSetLayout compares pointers, so a change between
// them rebuilds nothing.
const ShadowLayout *LayoutOf(u32 quality) {
    switch (quality) {
    case 0:
    case 1:
        return &kLayoutNone;
    case 2:
        return &kLayout2;
    case 3:
        return &kLayout3;
    case 4:
        return &kLayout4;
    }
    FATAL("No valid case for switch variable 'value'");
    return nullptr;
}

struct CShadowSheet {
    // Must be the layout of AV_SHADOW_QUALITY_DEFAULT, since AvShadowSetQuality returns early when
    // asked for the quality already set and would never correct it.
    const ShadowLayout *layout = &kLayout3;
    // For each group a stack of the textures nobody holds. The entries index m_texture directly,
    // which runs through all groups, and are not positions within the group.
    std::vector<std::vector<u32>> m_freeIndices;
    // For each group the number of free textures AvShadowCreate must leave alone, because shadows
    // in transition will take them at the swap.
    std::vector<u32> reserved;
    std::vector<HGrTexture> m_texture;
    u32 quality = AV_SHADOW_QUALITY_DEFAULT;
};
CShadowSheet s_sheet;

// The object behind an HShadow. The lists hold plain pointers to it, so its destructor takes it
// out of them and gives its texture back.
class CAgentShadow : public CRefObj {
public:
    ~CAgentShadow() override;
    // The box the overlay and the sun's view are built from, usually larger than the model's last
    // measured size.
    float m_radius = 0, m_height = 0;
    // The largest sizes measured since the box last changed, which the box shrinks to when it has
    // not grown for long enough.
    float m_maxRadius = 0, m_maxHeight = 0;
    u32 m_updates = 0;
    // Strength from 0 to 1 and its loss per second: a positive rate fades out, a negative one
    // fades in, and 0 means that no fade runs.
    float m_fadeValue = 1, m_fadeRate = 0;
    HMapOverlay m_overlay = nullptr;
    float m_x = 0, m_y = 0, m_z = 0;
    u32 m_plane = 0;
    float m_sortKey = 0;
    // Set when the shadow changes between blob and dynamic; the next size computation then starts
    // afresh instead of keeping the old box.
    BOOL m_refresh = FALSE;
    // A group of -1 means the blob. A texture index belongs to the stack of m_group, so the
    // texture must go back before the group changes.
    i32 m_group = -1, m_texture = -1, m_pendingGroup = -1;
    // TRUE while the old shadow fades out. It goes FALSE at the end of that fade, but the shadow
    // stays in the transitions array until AvShadowUpdate swaps the textures.
    BOOL m_inProximityTransition = FALSE;
    BOOL m_priority = FALSE;
    // FALSE for a model too large for a sheet texture: it never competes for one and keeps its
    // blob.
    BOOL m_listed = FALSE;
    // What the overlay was last given, for tests and tools.
    Rect2f m_rect = {};
    float m_blobRadius = 0;
    u8 m_color[4] = {};
};

struct ShadowState {
    // The shadows that compete for sheet textures. Those of too large models are left out.
    std::vector<CAgentShadow *> list;
    std::vector<CAgentShadow *> transitions;
    std::vector<CAgentShadow *> changed;
    // Scratch space for the posed models of the shadow being handled, refilled for each one.
    TArray<HGrModel> posed;
    HGrTexture blob = nullptr;
    HGrTexture scratch = nullptr;
    HGrModel copyQuad = nullptr;
    float sinElevation = 0, cosElevation = 1, cotElevation = 0;
    BOOL initialized = FALSE;
};
ShadowState s_shadow;
AvShadowLightingSource s_lighting = MapGetEnvColors;

// Moves the last entry into the gap, so the order is lost. That does no harm to the list, which is
// sorted again before its order is used.
void RemoveFrom(std::vector<CAgentShadow *> *array, CAgentShadow *shadow) {
    for (size_t i = 0; i < array->size(); ++i)
        if ((*array)[i] == shadow) {
            (*array)[i] = array->back();
            array->pop_back();
            return;
        }
}

BOOL HasRenderTargets() {
    return GrDeviceExists() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_RENDER_TARGET_TEXTURES);
}

// ---- the sheet ----------------------------------------------------------------------------------
i32 PopIndex(i32 group) {
    if (group < 0)
        return -1;
    ASSERT((size_t)group < s_sheet.m_freeIndices.size());
    std::vector<u32> &free = s_sheet.m_freeIndices[group];
    // An empty stack is fatal, so callers that reassign textures must return all the old ones
    // before they take the first new one.
    if (!free.size())
        ErrAssertFailed("m_freeIndices[group].Count()", __FILE__, __LINE__);
    const u32 index = free.back();
    free.pop_back();
    return (i32)index;
}

// Finds the stack through m_group and so must run before m_group is changed. Without a texture it
// does nothing, which makes a second call harmless.
void ReturnIndex(CAgentShadow *s) {
    if (s->m_texture < 0)
        return;
    if (!(s->m_group >= 0 && (size_t)s->m_group < s_sheet.m_freeIndices.size()))
        ErrAssertFailed("group < m_freeIndices.Count()", __FILE__, __LINE__);
    if (!((size_t)s->m_texture < s_sheet.m_texture.size()))
        ErrAssertFailed("index < m_texture.Count()", __FILE__, __LINE__);
    s_sheet.m_freeIndices[s->m_group].push_back((u32)s->m_texture);
    s->m_texture = -1;
}

HGrTexture TextureOf(const CAgentShadow *s) {
    return s->m_texture >= 0 ? s_sheet.m_texture[s->m_texture] : s_shadow.blob;
}

void SetLayerTexture(CAgentShadow *s) {
    if (s->m_overlay)
        MapOverlaySetLayerTexture(s->m_overlay, 0, TextureOf(s));
}

// Without render-target textures the sheet stays empty (no group) and every shadow a blob; the
// layout is kept for a later map.
void SheetBuild() {
    if (!HasRenderTargets())
        return;
    const ShadowLayout &layout = *s_sheet.layout;
    s_sheet.m_freeIndices.assign(layout.groupCount, {});
    s_sheet.reserved.assign(layout.groupCount, 0);
    for (u32 g = 0; g < layout.groupCount; ++g) {
        const ShadowSheetGroup &group = layout.groups[g];
        // Ascending, so that the highest index is taken first.
        for (u32 i = 0; i < group.count; ++i) {
            // The size before the push is the index of the texture made just below.
            s_sheet.m_freeIndices[g].push_back((u32)s_sheet.m_texture.size());
            const Coord2u dims = {group.width, group.height};
            s_sheet.m_texture.push_back(GrTextureCreateRenderTarget(&dims, FALSE));
        }
        // No sheet texture before the first reassignment.
        s_sheet.reserved[g] = group.count;
    }
    if (!s_sheet.m_texture.empty())
        GrDevicePreloadTextures(nullptr, (u32)s_sheet.m_texture.size(), s_sheet.m_texture.data());
}

// Indices still held by shadows would point past the end afterwards, so callers return them and
// reset the groups first.
void SheetDestroy() {
    for (HGrTexture texture : s_sheet.m_texture)
        HandleClose(texture);
    s_sheet.m_texture.clear();
    s_sheet.m_freeIndices.clear();
    s_sheet.reserved.clear();
}

// ---- scratch target and copy quad ---------------------------------------------------------------
struct IdentityTransforms {
    IdentityTransforms() {
        for (unsigned t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
            GrTransformPush(t);
            GrTransformSetIdentity(t);
        }
    }
    ~IdentityTransforms() {
        for (unsigned t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPop(t, 1);
    }
};

// Does nothing when the target exists, so both AvShadowInitialize and a quality change may call
// it.
void ScratchCreate() {
    // Without a device nothing is drawn into it.
    if (s_shadow.scratch || !GrDeviceExists())
        return;
    const Coord2u dims = {SCRATCH_SIZE, SCRATCH_SIZE};
    s_shadow.scratch = GrTextureCreateRenderTarget(&dims, FALSE);
    GrDevicePreloadTextures(nullptr, 1, &s_shadow.scratch);
    const unsigned op = 0;
    const u32 layerFlags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &s_shadow.scratch, &op, &layerFlags, nullptr, nullptr, COPY_MATERIAL_FLAGS, 0);
    // The whole target copied into the whole sheet texture.
    IdentityTransforms identity;
    static const float kUnit[4] = {0, 0, 1, 1};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, kUnit, 1);
    s_shadow.copyQuad = GrBuildQuadGeosetColored(kUnit, 0, 1, material);
    HandleClose(material);
    GrModelSetView(s_shadow.copyQuad);
    GrModelSetTransform(s_shadow.copyQuad, 0);
}

void ScratchDestroy() {
    if (s_shadow.copyQuad)
        HandleClose(s_shadow.copyQuad), s_shadow.copyQuad = nullptr;
    if (s_shadow.scratch)
        HandleClose(s_shadow.scratch), s_shadow.scratch = nullptr;
}

// ---- transitions --------------------------------------------------------------------------------
void CancelTransitions() {
    // The swap has not happened yet for these shadows, so dropping the pending group and restoring
    // full strength leaves them with the group and texture they still hold.
    for (CAgentShadow *s : s_shadow.transitions) {
        s->m_pendingGroup = -1;
        s->m_inProximityTransition = FALSE;
        s->m_fadeValue = 1;
        s->m_fadeRate = 0;
    }
    s_shadow.transitions.clear();
}

void Sort(const Coord3f &reference) {
    ASSERT(s_shadow.list.size() != 0);
    if (s_shadow.transitions.size())
        ErrAssertFailed("s_transitionArray.Count() == 0", __FILE__, __LINE__);
    for (CAgentShadow *s : s_shadow.list) {
        const float dx = s->m_x - reference.x, dy = s->m_y - reference.y, dz = s->m_z - reference.z;
        // The small addend keeps every other key above 0, so a priority shadow comes first even
        // when another one stands exactly on the reference point.
        s->m_sortKey = s->m_priority ? 0.0f : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    std::sort(s_shadow.list.begin(), s_shadow.list.end(),
              [](const CAgentShadow *a, const CAgentShadow *b) { return a->m_sortKey < b->m_sortKey; });
}

// Only starts the fade-out. The shadow keeps its old texture until AvShadowUpdate swaps it, a
// quarter second later at the earliest.
void BeginTransition(CAgentShadow *s, i32 group) {
    if (s->m_inProximityTransition)
        ErrAssertFailed("m_inProximityTransition == false", __FILE__, __LINE__);
    s_shadow.transitions.push_back(s);
    s->m_fadeValue = 1;
    s->m_fadeRate = TRANSITION_RATE;
    s->m_pendingGroup = group;
    s->m_inProximityTransition = TRUE;
}

void StartTransitions(const Coord3f &reference) {
    // A batch under way is finished first, so the assignment is decided anew only when no shadow
    // is waiting for its swap.
    if (s_shadow.list.empty() || !s_shadow.transitions.empty())
        return;
    Sort(reference);
    size_t next = 0;
    const ShadowLayout &layout = *s_sheet.layout;
    for (u32 g = 0; g < layout.groupCount && g < s_sheet.reserved.size(); ++g) {
        // Counted again from 0 as the textures the incoming shadows will need. If one shadow
        // enters a full group of 9 and another leaves, one texture is reserved, and it becomes
        // free when the leaver returns it at the swap.
        s_sheet.reserved[g] = 0;
        for (u32 k = 0; k < layout.groups[g].count && next < s_shadow.list.size(); ++k) {
            CAgentShadow *s = s_shadow.list[next++];
            // A shadow that stays in its group keeps its texture and does not fade, whatever its
            // new place in the order.
            if (s->m_group != (i32)g) {
                BeginTransition(s, (i32)g);
                ++s_sheet.reserved[g];
            }
        }
    }
    // With 10 shadows and the 9 textures of quality 3, the farthest one ends up here and goes back
    // to the blob.
    for (; next < s_shadow.list.size(); ++next)
        if (s_shadow.list[next]->m_group != -1)
            BeginTransition(s_shadow.list[next], -1);
}

// Makes the same assignment as StartTransitions, but swaps at once and without any fade.
void AssignNow(const Coord3f &reference) {
    CancelTransitions();
    if (s_shadow.list.empty())
        return;
    Sort(reference);
    s_shadow.changed.clear();
    size_t next = 0;
    auto take = [](CAgentShadow *s, i32 group) {
        ReturnIndex(s);
        // Blob and dynamic sizes are computed differently, so a change between them needs a new
        // measurement. Between two sheet groups the box remains valid.
        if (s->m_group == -1 || group == -1)
            s->m_refresh = TRUE;
        s->m_group = group;
        s_shadow.changed.push_back(s);
    };
    const ShadowLayout &layout = *s_sheet.layout;
    for (u32 g = 0; g < layout.groupCount && g < s_sheet.reserved.size(); ++g) {
        s_sheet.reserved[g] = 0;
        for (u32 k = 0; k < layout.groups[g].count && next < s_shadow.list.size(); ++k) {
            CAgentShadow *s = s_shadow.list[next++];
            if (s->m_group != (i32)g)
                take(s, (i32)g);
        }
    }
    for (; next < s_shadow.list.size(); ++next)
        if (s_shadow.list[next]->m_group != -1)
            take(s_shadow.list[next], -1);
    for (CAgentShadow *s : s_shadow.changed) {
        // A second pass, after all changed shadows gave their textures back; in a single pass a
        // full group could run out before its leavers returned theirs.
        s->m_texture = PopIndex(s->m_group);
        SetLayerTexture(s);
    }
    s_shadow.changed.clear();
}

// ---- sizes --------------------------------------------------------------------------------------
void PlaceOverlay(CAgentShadow *s) {
    const AgentPoint point = {s->m_x, s->m_y, s->m_plane, nullptr};
    // A fixed direction, so the shadow does not turn with the agent.
    const float direction[2] = {0, 1};
    MapOverlaySetPosition(s->m_overlay, &point, direction);
}

void SetBlobSize(CAgentShadow *s, HModel model) {
    float radius = 0, top = 0, bottom = 0;
    ModelGetBoundingCylinder(model, 1, &radius, &top, &bottom);
    // The blob is three quarters of the scaled model radius: a radius of 40 at scale 1 gives 30,
    // and anything that comes out above 150 is cut to it.
    radius = std::min(radius * ModelGetScale(model) * 0.75f, TOO_WIDE);
    // The overlay layer needs a radius of at least one unit.
    radius = std::max(radius, 1.0f);
    s->m_blobRadius = radius;
    if (s->m_overlay) {
        MapOverlaySetRadius(s->m_overlay, radius);
    } else {
        s->m_overlay = MapOverlayCreateRadius(radius, 1, &s_shadow.blob, &OVERLAY_LAYER_FLAGS);
        PlaceOverlay(s);
    }
}

void SetRect(CAgentShadow *s) {
    const float r = s->m_radius, h = s->m_height;
    // The shadow reaches past the model on the +x side by height times cotangent. With the sun at
    // 45 degrees, a radius of 30 and a height of 80 the rectangle runs from -30 to 110 in x and
    // from -30 to 30 in y.
    const Rect2f rect = {-r, -r, r + h * s_shadow.cotElevation, r};
    // A box this small keeps the previous rectangle. If there is no overlay yet, none is made, and
    // DrawDynamic then skips its drawing.
    if (rect.x1 - rect.x0 < 1 || rect.y1 - rect.y0 < 1)
        return;
    s->m_rect = rect;
    if (s->m_overlay) {
        MapOverlaySetRect(s->m_overlay, &rect);
    } else {
        const HGrTexture texture = TextureOf(s);
        s->m_overlay = MapOverlayCreate(&rect, 1, &texture, &OVERLAY_LAYER_FLAGS);
        PlaceOverlay(s);
    }
}

// The box grows at once, with a margin, but shrinks only after 500 updates in a row without
// growth, so a moving model does not make its shadow pulse.
void UpdateExtent(CAgentShadow *s, const TArray<HGrModel> &posed) {
    float r = 0, h = 0;
    if (posed.Count()) {
        const float center[2] = {s->m_x, s->m_y};
        float zRange[2] = {s->m_z, s->m_z};
        GrModelsGetCylinderBounds(posed.Count(), posed.Ptr(0), center, &r, zRange);
        // z points down, so the top of the model is the smaller z and the height is measured
        // upwards from the agent's position.
        h = s->m_z - zRange[0];
    }
    r = std::min(r, TOO_WIDE);
    h = std::min(h, TOO_TALL);
    if (s->m_refresh) {
        // A box of 0 makes any measured size count as growth, which sets the box from this pose
        // alone.
        s->m_radius = s->m_height = 0;
        s->m_refresh = FALSE;
    }
    BOOL changed = FALSE;
    // A measured radius of 40 sets 50; later values up to 50 change nothing, and 51 sets 61.
    if (s->m_radius < r)
        s->m_radius = r + BOX_MARGIN, changed = TRUE;
    if (s->m_height < h)
        s->m_height = h + BOX_MARGIN, changed = TRUE;
    if (!changed) {
        s->m_maxRadius = std::max(s->m_maxRadius, r);
        s->m_maxHeight = std::max(s->m_maxHeight, h);
        if (++s->m_updates < BOX_SHRINK_UPDATES)
            return;
        // Both maxima were within the box, or it would have grown, so this never enlarges it. No
        // margin is added here; the next growth adds it again.
        s->m_radius = s->m_maxRadius;
        s->m_height = s->m_maxHeight;
    }
    // After any resize, up or down, a new observation period starts.
    s->m_maxRadius = s->m_maxHeight = 0;
    s->m_updates = 0;
    SetRect(s);
}

// ---- fade ---------------------------------------------------------------------------------------
BOOL UpdateFade(CAgentShadow *s, float elapsed, float distance) {
    float fade = 1;
    if (distance > FULL_STRENGTH_DISTANCE) {
        const float max = AvShadowDistanceMax();
        // With a limit of 1,500 units a shadow at 1,250 gets (1500 - 1250) / 500 = 0.5.
        fade = (max - distance) / (max - FULL_STRENGTH_DISTANCE);
    }
    if (s->m_fadeRate != 0) {
        // At the transition rate of 4, a step of 0.1 seconds takes the value from 1 to 0.6. A
        // negative rate raises it in the same way.
        const float value = std::clamp(s->m_fadeValue - s->m_fadeRate * elapsed, 0.0f, 1.0f);
        s->m_fadeValue = value;
        // The weaker of the distance fade and the timed fade counts; they are not multiplied.
        fade = std::min(fade, value);
        if (value == 0 || value == 1)
            s->m_fadeRate = 0;
    }
    // The end of the fade-out is the signal AvShadowUpdate waits for before it swaps the textures.
    if (s->m_inProximityTransition && s->m_fadeRate == 0)
        s->m_inProximityTransition = FALSE;
    if (s->m_overlay) {
        EnvLighting lighting;
        s_lighting(0, &lighting);
        const float darkness = AvShadowDarkness(&lighting);
        // With a darkness of 0.5 and an ambient value of 110 the channel is 255 - 55 = 200 at full
        // strength and 100 at a fade of 0.5.
        for (int c = 0; c < 3; ++c)
            s->m_color[c] = (u8)std::lround(fade * (255.0f - darkness * lighting.ambient[c]));
        s->m_color[3] = 255;
        MapOverlaySetColor(s->m_overlay, s->m_color);
    }
    return fade != 0;
}

// ---- the dynamic draw ---------------------------------------------------------------------------
void DrawDynamic(CAgentShadow *s, HModel model, float seconds) {
    // Works in two passes: the posed model is drawn into the scratch target as seen from the sun,
    // then the copy quad carries the scratch into this shadow's sheet texture.
    if (s->m_overlay)
        PlaceOverlay(s);
    GrDevicePushFog(nullptr);
    // Everything drawn becomes a white silhouette.
    const u32 white = 0xFFFFFFFF;
    GrDeviceSetFog(nullptr, &white, 1.0f / 1024, 1.0009766f);
    s_shadow.posed.SetCount(0);
    ModelUpdate(model, seconds, &s_shadow.posed, POSE_UPDATE_FLAGS);
    // Has to come before the sun's view is built, which uses the box, and before the overlay test,
    // as it may create the overlay.
    UpdateExtent(s, s_shadow.posed);
    if (s->m_overlay && s_shadow.scratch && s_shadow.copyQuad) {
        const float R = s->m_radius, H = s->m_height;
        // Seen from the sun the ground radius shrinks by the sine of the elevation and the height
        // by its cosine. Twice w divided by the sine is 2R + H times the cotangent, exactly the
        // length of the rectangle in SetRect, so the picture fits the ground without distortion.
        // At 45 degrees with R = 30 and H = 80, w is about 49.5.
        const float w = R * s_shadow.sinElevation + H / 2 * s_shadow.cosElevation;
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        const float box[4] = {-w, -R, w, R};
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, box, SUN_DEPTH);
        // The eye is on the -x side and above the middle of the box, up being negative z, so the
        // light runs towards +x, the side on which SetRect lengthens the overlay.
        const Coord3f eye = {s->m_x - s_shadow.cosElevation * SUN_DISTANCE, s->m_y,
                             s->m_z - H / 2 - s_shadow.sinElevation * SUN_DISTANCE};
        const Coord3f target = {s->m_x, s->m_y, s->m_z - H / 2};
        // With y as the up axis the height of the view covers -R to R, the same span as the
        // overlay in y.
        const Coord3f up = {0, 1, 0};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        if (s_shadow.posed.Count())
            GrModelsSetView(s_shadow.posed.Count(), s_shadow.posed.Ptr(0));
        GrDeviceSetRenderTarget(nullptr, s_shadow.scratch, FALSE);
        const u32 black = 0;
        // The scratch is shared by all shadows, so the previous silhouette has to go first. With
        // no posed models the black picture is still copied and the shadow is empty.
        GrDeviceClear(nullptr, 1, &black);
        const float viewport[4] = {SCRATCH_MARGIN, SCRATCH_MARGIN, 1 - SCRATCH_MARGIN, 1 - SCRATCH_MARGIN};
        GrDeviceSetViewport(nullptr, viewport);
        if (s_shadow.posed.Count())
            GrDeviceRenderModels(nullptr, s_shadow.posed.Count(), s_shadow.posed.Ptr(0), 0);
        GrDeviceEndSubFrame(nullptr);
        const float full[4] = {0, 0, 1, 1};
        // The margin is for the silhouette only; the copy must fill the whole sheet texture, or
        // old pixels would remain along its edges.
        GrDeviceSetViewport(nullptr, full);
        // Needs a valid texture index, which AvShadowRender checks before it calls this function.
        GrDeviceSetRenderTarget(nullptr, s_sheet.m_texture[s->m_texture], FALSE);
        GrDeviceRenderModels(nullptr, 1, &s_shadow.copyQuad, 0);
        GrDeviceEndSubFrame(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    GrDevicePopFog(nullptr);
}

// A handle that does not lead to a shadow is fatal, so callers need no check of their own.
CAgentShadow *ShadowOf(HShadow handle) {
    CAgentShadow *s = static_cast<CAgentShadow *>(HandleGetObject(handle, SHADOW_KEY));
    ASSERT(s);
    return s;
}

// Also works for a handle closed after AvShadowShutdown, which reset the texture index and emptied
// the lists, so that nothing here touches the destroyed sheet.
CAgentShadow::~CAgentShadow() {
    if (m_overlay)
        HandleClose(m_overlay);
    ReturnIndex(this);
    RemoveFrom(&s_shadow.list, this);
    RemoveFrom(&s_shadow.transitions, this);
}

void SheetSetLayout(const ShadowLayout *layout) {
    if (layout == s_sheet.layout)
        return;
    // The layout follows the quality even without render targets: a device that has them later
    // builds the sheet of the quality set now.
    s_sheet.layout = layout;
    // Before initialization only the layout is stored, and AvShadowInitialize builds the sheet
    // from it.
    if (!s_shadow.initialized || !HasRenderTargets())
        return;
    // Every dynamic shadow falls back to the blob before the old textures are closed. The new
    // sheet starts fully reserved, and the next AvShadowReassign hands out its textures.
    for (CAgentShadow *s : s_shadow.list) {
        if (s->m_group == -1)
            continue;
        ReturnIndex(s);
        s->m_group = -1;
        s->m_refresh = TRUE;
        SetLayerTexture(s);
    }
    // Pending groups refer to the old layout and may not exist in the new one.
    CancelTransitions();
    SheetDestroy();
    SheetBuild();
}

}  // namespace

// ---- lifecycle ----------------------------------------------------------------------------------
void AvShadowInitialize() {
    // The sun is read here and not again, so its direction holds for all shadows until the next
    // initialization. The colours, in contrast, are read for each shadow as it is rendered.
    EnvLighting global;
    s_lighting(1, &global);
    const float elevation = std::clamp(global.sunAngle, ELEVATION_MIN, ELEVATION_MAX);
    s_shadow.sinElevation = std::sin(elevation);
    s_shadow.cosElevation = std::cos(elevation);
    s_shadow.cotElevation = s_shadow.cosElevation / s_shadow.sinElevation;
    char16_t path[3];
    FileMakeArchivePath(BLOB_TEXTURE_FILE, path);
    s_shadow.blob = GrTextureCreateFromFile(path, BLOB_TEXTURE_FLAGS);
    if (PrefIsInitialized())
        AvShadowSetQuality(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY));
    // Needed even after the quality was set above: while the module is not initialized,
    // AvShadowSetQuality leaves the scratch target to this call.
    if (s_sheet.quality >= 2)
        ScratchCreate();
    SheetBuild();
    s_shadow.initialized = TRUE;
}

void AvShadowShutdown() {
    // Runs while the shadows and the sheet still exist, as does the loop that returns the
    // textures; the lists are emptied last.
    CancelTransitions();
    // Shadows still open lose their textures; their handles stay valid until closed.
    for (CAgentShadow *s : s_shadow.list) {
        ReturnIndex(s);
        s->m_group = -1;
        s->m_listed = FALSE;
    }
    SheetDestroy();
    if (s_shadow.blob)
        HandleClose(s_shadow.blob), s_shadow.blob = nullptr;
    ScratchDestroy();
    s_shadow.list.clear();
    s_shadow.transitions.clear();
    s_shadow.changed.clear();
    s_shadow.posed.SetCount(0);
    s_shadow.initialized = FALSE;
}

// ---- the api ------------------------------------------------------------------------------------
HShadow AvShadowCreate(HModel model, const Coord3f *position, BOOL priority) {
    CAgentShadow *s = new CAgentShadow;
    s->m_priority = priority;
    s->m_x = position->x, s->m_y = position->y, s->m_z = position->z;
    float radius = 0, top = 0, bottom = 0;
    ModelGetBoundingCylinder(model, 0, &radius, &top, &bottom);
    const float scale = ModelGetScale(model);
    // Such a model gets a blob and never enters the list, because a sheet texture could not hold
    // it within the size limits.
    if (!(radius * scale >= TOO_WIDE || (top - bottom) * scale >= TOO_TALL)) {
        // A new shadow takes a texture directly only from what is free beyond the reserve: with 4
        // free and 4 reserved it starts as a blob and waits for a reassignment.
        for (u32 g = 0; g < s_sheet.m_freeIndices.size(); ++g)
            if (s_sheet.m_freeIndices[g].size() > s_sheet.reserved[g]) {
                s->m_group = (i32)g;
                s->m_texture = PopIndex((i32)g);
                break;
            }
        s_shadow.list.push_back(s);
        s->m_listed = TRUE;
    }
    if (s->m_texture < 0) {
        SetBlobSize(s, model);
    } else {
        s_shadow.posed.SetCount(0);
        // A step of 0 seconds poses the model without moving its animation, just to measure the
        // first box.
        ModelUpdate(model, 0, &s_shadow.posed, POSE_UPDATE_FLAGS);
        UpdateExtent(s, s_shadow.posed);
    }
    HShadow handle = HandleCreate<HShadow>(s, "HShadow", SHADOW_KEY);
    // A priority shadow gets its sheet texture now instead of starting as a blob and fading over.
    // The other shadows are ranked by their distance from it until the next reassignment.
    if (priority)
        AssignNow(*position);
    return handle;
}

void AvShadowClose(HShadow shadow) {
    HandleClose(shadow);
}

void AvShadowRender(HShadow shadow, HModel model, const Coord3f *position, u32 plane, float elapsed, float speed,
                    float distance, BOOL *drew) {
    CAgentShadow *s = ShadowOf(shadow);
    // Stored even when nothing is drawn afterwards, as the ranking by distance reads these
    // positions.
    s->m_x = position->x, s->m_y = position->y, s->m_z = position->z;
    s->m_plane = plane;
    *drew = FALSE;
    // The fade advances before anything is skipped, so an invisible shadow can still finish a
    // transition or fade in again.
    if (!UpdateFade(s, elapsed, distance))
        return;
    if (s->m_texture >= 0) {
        // This path poses the model with the frame's scaled time, and drew tells the caller so; on
        // the blob path the model is not updated.
        DrawDynamic(s, model, elapsed * speed);
        *drew = TRUE;
        return;
    }
    // The blob is sized once after a change from dynamic and then only follows the agent.
    if (s->m_refresh) {
        SetBlobSize(s, model);
        s->m_refresh = FALSE;
    }
    if (s->m_overlay)
        PlaceOverlay(s);
}

// Starts again from full strength: 0.5 seconds gives a rate of 2, and 0 seconds stops any fade and
// leaves the shadow at full strength.
void AvShadowSetFadeOut(HShadow shadow, float seconds) {
    CAgentShadow *s = ShadowOf(shadow);
    s->m_fadeValue = 1;
    s->m_fadeRate = seconds != 0 ? 1 / seconds : 0;
}

void AvShadowReassign(u32 controlledAgent) {
    // Stays the reference point when the controlled agent has no view, so the ranking still works.
    Coord3f reference = {0, 0, 0};
    if (AvAgent *view = ManagerFindAgent(controlledAgent))
        reference = view->m_position;
    StartTransitions(reference);
}

void AvShadowUpdate() {
    // The transitions of a batch start together and at the same rate, so the first one stands for
    // all of them.
    if (s_shadow.transitions.empty() || s_shadow.transitions[0]->m_inProximityTransition)
        return;
    // All textures go back before any is taken. When two shadows trade places in a full group, the
    // newcomer needs the very texture the other one returns here.
    for (CAgentShadow *s : s_shadow.transitions) {
        ReturnIndex(s);
        s->m_refresh = TRUE;
    }
    for (CAgentShadow *s : s_shadow.transitions) {
        s->m_texture = PopIndex(s->m_pendingGroup);
        s->m_group = s->m_pendingGroup;
        s->m_pendingGroup = -1;
        // Starts invisible with the new texture, and the negative rate brings it to full strength
        // in a quarter second.
        s->m_fadeValue = 0;
        s->m_fadeRate = -TRANSITION_RATE;
        // A shadow that gains a texture keeps the flag: its box is measured anew.
        s->m_inProximityTransition = FALSE;
        SetLayerTexture(s);
    }
    // The empty array lets the next AvShadowReassign decide again.
    s_shadow.transitions.clear();
}

u32 AvShadowGetQuality() {
    return s_sheet.quality;
}

void AvShadowSetQuality(i32 value) {
    if (value < 0 || value >= (i32)AV_SHADOW_QUALITIES) {
        const i32 clamped = std::clamp(value, 0, (i32)AV_SHADOW_QUALITIES - 1);
        LogMsg(LOG_TYPE_ERROR, "Shadow quality %d is out of range; %d is used", value, clamped);
        value = clamped;
    }
    if ((u32)value == s_sheet.quality)
        return;
    s_sheet.quality = (u32)value;
    // Qualities 0 and 1 have no dynamic shadows and so need no scratch target.
    if (value <= 1)
        ScratchDestroy();
    else if (s_shadow.initialized)
        ScratchCreate();
    SheetSetLayout(LayoutOf((u32)value));
}

float AvShadowDistanceMax() {
    return s_sheet.quality == 4 ? 2500.0f : 1500.0f;
}

float AvShadowDarkness(const EnvLighting *lighting) {
    // White sunlight at intensity 1 has a luminance of 255, which leaves just the ambient
    // intensity, say 0.3. Without sunlight the sum is 1 or more and is cut to 0.75, provided that
    // the ambient intensity is not negative.
    const u8 *sun = lighting->sun;  // blue, green, red
    const float luminance = (0.71516f * sun[1] + 0.212671f * sun[2] + 0.072169f * sun[0]) * lighting->sunIntensity;
    return std::min(1 - luminance / 255 + lighting->ambientIntensity, 0.75f);
}

// ---- what tests and tools read ------------------------------------------------------------------
u32 AvShadowGetKind(HShadow shadow) {
    if (!shadow)
        return AV_SHADOW_KIND_NONE;
    return ShadowOf(shadow)->m_texture >= 0 ? AV_SHADOW_KIND_DYNAMIC : AV_SHADOW_KIND_BLOB;
}

void AvShadowGetInfo(HShadow shadow, AvShadowInfo *out) {
    const CAgentShadow *s = ShadowOf(shadow);
    out->group = s->m_group;
    out->texture = s->m_texture;
    out->pendingGroup = s->m_pendingGroup;
    out->inTransition = s->m_inProximityTransition;
    out->listed = s->m_listed;
    out->fadeValue = s->m_fadeValue;
    out->fadeRate = s->m_fadeRate;
    out->boxRadius = s->m_radius;
    out->boxHeight = s->m_height;
    out->rect = s->m_rect;
    out->blobRadius = s->m_blobRadius;
    for (int c = 0; c < 4; ++c)
        out->color[c] = s->m_color[c];
    out->overlay = s->m_overlay;
}

u32 AvShadowSheetCount() {
    return (u32)s_sheet.m_texture.size();
}

HGrTexture AvShadowSheetTexture(u32 index) {
    // An index past the end gives null, as does every index while there is no sheet.
    return index < s_sheet.m_texture.size() ? s_sheet.m_texture[index] : nullptr;
}

void AvShadowSetLightingSourceForTest(AvShadowLightingSource source) {
    // Null restores the map's lighting. A source meant to change the sun's direction has to be set
    // before AvShadowInitialize, which reads it.
    s_lighting = source ? source : MapGetEnvColors;
}

void AvShadowGetSun(float *sinElevation, float *cosElevation) {
    *sinElevation = s_shadow.sinElevation;
    *cosElevation = s_shadow.cosElevation;
}
