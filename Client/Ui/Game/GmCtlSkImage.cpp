/*
 * Draws a skill's framed icon in one content layer and shows its other states, such as recharge,
 * key label or selection, as child frames made on demand. Class messages build and free the
 * textures, materials and geosets that the frames share, while each frame owns a State kept in its
 * param slot and listed in Live(). Control messages go through OnControl, which updates the State
 * and the child concerned, and ApplyRule then settles which of the competing overlays is visible.
 * The model is built when first needed; a change of skill or greying drops it so that the next
 * paint rebuilds it.
 */
#include "Client/Ui/Game/GmCtlSkImage.h"

#include <cmath>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmClock.h"
#include "Client/Ui/Game/GmCtlSkImageEffect.h"
#include "Client/Ui/Game/GmItem.h"
#include "Client/Ui/Game/GmTextureCache.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiIcon.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTransform.h"

namespace {

using State = GmCtlSkImageState;

// The framed icon's content layer; every other state is a child frame.
constexpr u32 kLayerIcon = 5;
// Bits 0 to 9, one for each content layer to be repainted.
constexpr u32 kAllLayers = 0x3FF;

// Overlay children: codes and draw layers among the control's children.
enum : u32 {
    // A code is both the child's id and its index into kChildLayer, so a new code needs an entry
    // at the same position there.
    kChildMark = 0, kChildFill = 1, kChildDuration = 3, kChildMask = 4, kChildOverlay = 5, kChildKey = 6,
    kChildPending = 7, kChildHover = 8, kChildActive = 9, kChildAltMark = 10, kChildReady = 11, kChildClock = 12,
    kChildReq = 13, kChildSelected = 14,
};
// Indexed by child code, not by layer: the clock, code 12, gets layer 4, and the fill, code 1,
// gets layer 3.
constexpr int kChildLayer[15] = {8, 3, 14, 2, 11, 12, 10, 0, 13, 6, 9, 7, 4, 1, 5};

// Icon art: 64 x 64 with the picture in the inner 56 x 56.
constexpr float kIconUvInset = 0.0625f;
constexpr u32 kIconTexOp = 7;
constexpr u32 kIconTexFlags = 0x192;
constexpr u32 kIconMaterialFlags = 0x3E2;
constexpr u32 kFrameTexFlags = 0x10;
constexpr u32 kGreyFallbackColor = 0xC0404040;
constexpr u32 kTexOpBlendTextureAlpha = 7;

// Frames art: 256 x 256 texels of 56 x 56 cells, four a row.
constexpr float kFramesTexels = 256;
constexpr float kFrameCellTexels = 56;
// Indexed by frame kind. Kinds come in pairs, the even one normal and the odd one elite: kinds 8
// and 9 use cells 0 and 1.
constexpr u32 kFrameCells[GM_SKILL_FRAME_KINDS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
constexpr u32 kFrameKindPlain = 8;

// Device capability bits (metric 19): icons keep their own format only with 0x8000 and no 0x200.
constexpr u32 kMetricCaps = 19;
constexpr u32 kCapsMask = 0x8200, kCapsKeepFormat = 0x8000;
constexpr u32 kSkillFlagElite = 0x4;
constexpr u32 kProfessionTypeFrames = 10;

// Class-wide resources, from the class's first frame to the frame system's end.
struct ClassRes {
    // TRUE from the end of ClassInit until ClassUninit, which does nothing without it.
    BOOL live;
    HGrTexture greyFallback;
    HGrTexture frames;
    HGrMaterial emptyMaterial, emptyGreyMaterial;
    HGrGeoset geosets[GM_SKILL_FRAME_KINDS];
};
ClassRes s_class;


// Finds a State by frame id for GmCtlSkImageGetState. The map does not own the pointers: create
// adds an entry and destroy erases it before deleting the State.
std::unordered_map<FrameId, State *> &Live() {
    static std::unordered_map<FrameId, State *> live;
    return live;
}

State *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<State *>(*hdr->param);
}

void Invalidate(const State *s) {
    FrameInvalidateContentLayers(s->frameId, kAllLayers);
}

// Gives back the reference SetSkill took, but only if that cache is still the current one, since
// the stored pointer may outlive its cache. Clearing both fields makes a second call do nothing.
void ReleaseIcon(State *s) {
    if (s->iconFileId && s->iconCache && s->iconCache == GmCtlSkImageCacheGet())
        s->iconCache->Release(s->iconFileId);
    s->iconFileId = 0;
    s->iconCache = nullptr;
}

// Null for skill 0 and for ids beyond the table, so callers handle both as having no skill.
const SkillConst *SkillOf(u32 skillId) {
    return skillId && skillId < SKILLS ? ConstSkillGet(skillId) : nullptr;
}

// The icon's material over the frames art; grey blends the icon toward the fallback colour
// first. Takes the icon texture's reference.
HGrMaterial FramedMaterialOf(HGrTexture icon, BOOL grey) {
    if (!icon)
        return nullptr;
    // The order is the blending order: icon, grey fallback, frames. The first two use coordinate
    // set 0 and the frames art uses set 1.
    HGrTexture textures[3] = {icon, s_class.greyFallback, s_class.frames};
    const unsigned ops[3] = {kIconTexOp, kTexOpBlendTextureAlpha, kTexOpBlendTextureAlpha};
    const u32 flags[3] = {kIconTexFlags, kIconTexFlags, kIconTexFlags};
    const int sets[3] = {0, 0, 1};
    HGrMaterial material;
    if (grey) {
        material = GrMaterialCreate(3, textures, ops, flags, sets, nullptr, kIconMaterialFlags, 0);
    } else {
        // Without grey the frames art moves into the second place. The ops and flags arrays still
        // fit, because their second and third entries are equal.
        textures[1] = textures[2];
        const int plainSets[2] = {0, 1};
        material = GrMaterialCreate(2, textures, ops, flags, plainSets, nullptr, kIconMaterialFlags, 0);
    }
    // The reference is used up on both paths, so a caller that needs its texture afterwards must
    // pass a duplicate, as ClassInit does.
    HandleClose(icon);
    return material;
}

// Without the class's art (no frame yet made the class) the plain icon material.
HGrMaterial BuildMaterial(const State *s) {
    // The empty slot shares the class's materials. The duplicate lets DropModel close it just like
    // a material of the frame's own.
    if (!s->skillId) {
        HGrMaterial empty = s->desaturated ? s_class.emptyGreyMaterial : s_class.emptyMaterial;
        return empty ? static_cast<HGrMaterial>(HandleDuplicate(empty)) : nullptr;
    }
    // The file cache is used while the one that SetSkill took its reference from is still current;
    // otherwise the general skill icon cache supplies the texture.
    HGrTexture texture = nullptr;
    if (s->iconFileId && s->iconCache && s->iconCache == GmCtlSkImageCacheGet())
        s->iconCache->GetTexture(s->iconFileId, &texture);
    else
        texture = UiIconGetCache(UI_ICON_CACHE_SKILL)->Get(s->skillId);
    return FramedMaterialOf(texture, s->desaturated);
}

// Clearing the handles is what makes BuildModel start again, so this must be called whenever the
// skill or the greying changes.
void DropModel(State *s) {
    if (s->model)
        HandleClose(s->model);
    if (s->material)
        HandleClose(s->material);
    s->model = nullptr;
    s->material = nullptr;
}

// Builds the material and the model when missing; FALSE when there is nothing to draw.
BOOL BuildModel(State *s) {
    if (!s->material)
        s->material = BuildMaterial(s);
    if (!s->material)
        return FALSE;
    if (!s->model) {
        // The frame kind is fixed here for the life of the model, so a new skill gets its own
        // frame only once the old model has been dropped.
        s->frameKind = GmCtlSkImageFrameKind(s->skillId, s->styles);
        HGrGeoset geoset = s_class.geosets[s->frameKind];
        // There are no geosets before ClassInit or after ClassUninit, and then nothing is drawn.
        if (!geoset)
            return FALSE;
        s->model = GrModelCreate(1, &geoset, &s->material, nullptr, nullptr);
        GrModelSetRenderLayer(s->model, 6);
    }
    return s->model ? TRUE : FALSE;
}

// The plain icon on a unit quad (single texture set), for callers drawing it elsewhere.
HGrMaterial IconMaterialOf(HGrTexture texture) {
    // Uses up the texture's reference, as FramedMaterialOf does; null gives null, so the calls can
    // be chained without checks.
    if (!texture)
        return nullptr;
    const unsigned op = kIconTexOp;
    const u32 flags = kIconTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kIconMaterialFlags, 0);
    HandleClose(texture);
    return material;
}

// The icon's picture on a unit quad, null without a material. Takes the material's reference.
HGrModel UnitIconQuad(HGrMaterial material) {
    if (!material)
        return nullptr;
    static const float kUnit[2] = {1, 1}, kOrigin[2] = {0, 0};
    // The inset cuts the border off the art: of 64 texels it takes 4 to 60, the inner 56.
    const float uv[4] = {kIconUvInset, kIconUvInset, 1 - kIconUvInset, 1 - kIconUvInset};
    HGrModel quad = GmCtlSkImageBuildQuad(uv, material, kOrigin, kUnit);
    HandleClose(material);
    HGrModel model = GrModelClone(quad);
    HandleClose(quad);
    return model;
}

// Makes a unit square that PaintIcon scales to the frame. It carries two coordinate sets: the
// first picks the icon's inner picture, the second this kind's cell in the frames art.
HGrGeoset BuildFrameGeoset(u32 kind) {
    struct Vertex {
        float x, y, z, u0, v0, u1, v1;
    };
    float f[4];
    GmCtlSkImageFrameUv(kind, f);
    const float lo = kIconUvInset, hi = 1 - kIconUvInset;
    // y grows upwards, texture rows downwards.
    const Vertex vertices[4] = {
        {0, 0, 0, lo, hi, f[0], f[3]},
        {1, 0, 0, hi, hi, f[2], f[3]},
        {0, 1, 0, lo, lo, f[0], f[1]},
        {1, 1, 0, hi, lo, f[2], f[1]},
    };
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    // The format flags must describe Vertex exactly: a position, then two coordinate pairs.
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1), vertices, 6, kIndices, 0);
}

// Runs once before the frames use the shared art. The asserts on empty handles hold because
// s_class starts zeroed and ClassUninit clears what it closes.
void ClassInit() {
    ASSERT(!s_class.live);
    // The reference comes first so that the cache exists when it is fetched on the next line.
    GmCtlSkImageCacheAddRef();
    GmCtlTextureCache *cache = GmCtlSkImageCacheGet();
    const u32 grey = kGreyFallbackColor;
    ASSERT(!s_class.greyFallback);
    s_class.greyFallback = GrBuildSolidColorTexture(&grey);
    ASSERT(!s_class.frames);
    char16_t path[3];
    FileMakeArchivePath(GM_SKILL_FRAMES_ART, path);
    s_class.frames = GrTextureCreateFromFile(path, kFrameTexFlags);
    // Of the two capability bits, just 0x8000 alone keeps the icons' own format. A masked value of
    // 0 or 0x8200 switches the cache to 64 by 64 DXT1, and this happens before the first icon is
    // requested.
    if (GrDeviceExists() && (GrDeviceGetMetric(nullptr, kMetricCaps) & kCapsMask) != kCapsKeepFormat) {
        const GmCtlTextureFormat format = {GR_FORMAT_DXT1, 64, 64};
        cache->SetFormat(&format);
    }
    HGrTexture empty = nullptr;
    // This reference is held for the life of the class and released in ClassUninit. If no texture
    // comes back, there are no empty materials and images without a skill draw no icon.
    cache->AddRef(GM_SKILL_EMPTY_ICON, &empty);
    ASSERT(!s_class.emptyGreyMaterial && !s_class.emptyMaterial);
    if (empty) {
        // FramedMaterialOf uses up its texture, so the first call gets a duplicate and the second
        // the original.
        s_class.emptyGreyMaterial = FramedMaterialOf(static_cast<HGrTexture>(HandleDuplicate(empty)), TRUE);
        s_class.emptyMaterial = FramedMaterialOf(empty, FALSE);
    }
    for (u32 g = 0; g < GM_SKILL_FRAME_KINDS; ++g) {
        ASSERT(!s_class.geosets[g]);
        s_class.geosets[g] = BuildFrameGeoset(g);
    }
    s_class.live = TRUE;
}

void ClassUninit() {
    if (!s_class.live)
        return;
    auto close = [](auto &handle) {
        if (handle)
            HandleClose(handle);
        handle = nullptr;
    };
    close(s_class.greyFallback);
    // The cache is still needed here, so the class's own reference to it is given up last.
    GmCtlSkImageCacheGet()->Release(GM_SKILL_EMPTY_ICON);
    close(s_class.emptyGreyMaterial);
    close(s_class.emptyMaterial);
    close(s_class.frames);
    // Counts down with an unsigned index: the test sees the old value and the body the decremented
    // one, so the last pass is index 0.
    for (u32 g = GM_SKILL_FRAME_KINDS; g-- > 0;) {
        ASSERT(s_class.geosets[g]);
        close(s_class.geosets[g]);
    }
    s_class.live = FALSE;
    GmCtlSkImageCacheRelease();
}

// Seconds from a caller: NaN and negatives count as 0; +infinity stays (no end).
float Seconds(float seconds) {
    // A comparison with NaN is false, so NaN falls into the 0 branch without a test of its own.
    return seconds > 0 ? seconds : 0;
}

// {remaining, total} of a payload (null: none). The shown share is clamped to all of it: a total
// of 0, +infinity or below the remaining time is the remaining time.
void Span(const float *payload, float out[2]) {
    // For example {5, 20} stays as it is, while {5, 2}, {5, 0} and {5, infinity} all become {5,
    // 5}.
    out[0] = payload ? Seconds(payload[0]) : 0;
    out[1] = payload ? Seconds(payload[1]) : 0;
    if (!(out[1] > 0) || std::isinf(out[1]) || out[1] < out[0])
        out[1] = out[0];
}

FrameId Child(const State *s, u32 code) {
    return FrameGetChild(s->frameId, code);
}

FrameId CreateChild(State *s, u32 code, FrameProc proc, void *param = nullptr,
                    u32 styles = FRAME_STYLE_FILL_PARENT) {
    const FrameId child = FrameCreate(s->frameId, styles, code, proc, param, nullptr);
    FrameSetLayer(child, kChildLayer[code]);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    return child;
}

void DestroyChild(State *s, u32 code) {
    if (const FrameId child = Child(s, code))
        FrameDestroy(child);
}

// Show/hide messages: creates the overlay when asked to show, destroys it when asked to hide.
void ShowChild(State *s, u32 code, FrameProc proc, BOOL show) {
    // A child that already matches the request is left alone, so a repeated show message does not
    // restart its overlay.
    const FrameId child = Child(s, code);
    if (show && !child)
        CreateChild(s, code, proc);
    else if (!show && child)
        FrameDestroy(child);
}

// One state overlay at a time by priority: the mask, the clock, the active loop, then the fill
// (which may show with the clock); the ready art only when nothing shows. Hidden overlays stay.
void ApplyRule(State *s) {
    // The bits of what is showing: 1 fill, 2 mask, 4 active loop, 8 clock, 0x10 failed
    // requirement. Call this whenever one of these children comes or goes, or when usable changes.
    u32 shown = 0;
    if (Child(s, kChildMask))
        shown = 2;
    // Shows an existing child unless a blocking bit is already set, and records its own bit only
    // when it is shown. The order of the calls below is therefore the priority.
    const auto step = [&](u32 code, u32 blocking, u32 bit) {
        const FrameId child = Child(s, code);
        if (!child)
            return;
        const BOOL show = (shown & blocking) ? FALSE : TRUE;
        FrameShow(child, show);
        if (show)
            shown |= bit;
    };
    step(kChildClock, ~0u, 8);
    step(kChildActive, ~0u, 4);
    // Leaving bit 8 out of the blocking bits lets the fill join the clock: with shown at 8 it
    // appears and makes 9. A mask (2) or an active loop (4) still hides it.
    step(kChildFill, ~8u, 1);
    // The requirement child reports through the result pointer whether it shows a failure. It is
    // asked after the steps above, so a failure suppresses the ready art but hides none of the
    // overlays.
    if (const FrameId req = Child(s, kChildReq)) {
        u32 failed = 0;
        FrameSendMsg(req, GM_SKILL_OVERLAY_MSG_SET, nullptr, &failed);
        if (failed)
            shown |= 0x10;
    }
    if (s->usable && !shown) {
        if (!Child(s, kChildReady))
            CreateChild(s, kChildReady, GmCtlSkImageReadyProc);
    } else {
        DestroyChild(s, kChildReady);
    }
}

// The clock pointer belongs to the child frame, so it is cleared together with the child.
void StopSweep(State *s) {
    DestroyChild(s, kChildClock);
    s->clock = nullptr;
}

// Starts, restarts or ends the recharge. {4, 10} stores both times and feeds the clock; a null
// payload or a remaining time of 0 stores zeros and removes it.
void SetRecharge(State *s, const float *payload) {
    float times[2];
    Span(payload, times);
    const float remaining = times[0];
    s->recharge[0] = remaining;
    s->recharge[1] = remaining > 0 ? times[1] : 0;
    s->rechargeIndefinite = std::isinf(remaining) ? TRUE : FALSE;
    if (!(remaining > 0)) {
        StopSweep(s);
    } else {
        FrameId clock = Child(s, kChildClock);
        if (!clock)
            clock = CreateChild(s, kChildClock, GmCtlSkImageClockProc);
        // An existing clock takes the new times in place, so a changed recharge does not recreate
        // the child.
        FrameSendMsg(clock, GM_SKILL_OVERLAY_MSG_SET, times, nullptr);
        s->clock = GmCtlSkImageClockGet(clock);
    }
    ApplyRule(s);
}

// The key label at the icon's top right, at its measured size.
void PlaceKey(const State *s) {
    const FrameId label = Child(s, kChildKey);
    if (!label)
        return;
    Rect2f client;
    FrameGetClientRect(s->frameId, &client);
    // The label is placed relative to this frame, so the client rectangle is moved to start at 0,
    // 0.
    Rect2f margins = {0, 0, client.x1 - client.x0, client.y1 - client.y0};
    FrameMarginsParams params = {};
    FrameMarginsPlace(label, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, &margins, &params);
}

// Handles the clock child's own report that it has run out. The rule is applied again so that
// overlays the clock was blocking, or the ready art, can appear.
void OnClockDone(State *s) {
    StopSweep(s);
    s->recharge[0] = s->recharge[1] = 0;
    ApplyRule(s);
}

// The provided combo link of the skill (GM_SKILL_COMBO_LINK_NONE none).
u32 ProvidedComboLink(const SkillConst *skill) {
    if (!skill)
        return GM_SKILL_COMBO_LINK_NONE;
    // The results use the link numbers of GmCtlSkImageComboEvaluate: target state 3 meets the bit
    // shown as link 0, which is why 3 maps to 0.
    switch (skill->comboProvided) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: break;
    }
    // The skill's type counts only when comboProvided is not 1, 2 or 3.
    switch (skill->type) {
    case 4: return 4;
    case 6: return 3;
    case 25: return 5;
    default: return GM_SKILL_COMBO_LINK_NONE;
    }
}

void EvaluateCombo(const State *s, const SkillConst *skill, u32 *link, BOOL *failed) {
    *link = GM_SKILL_COMBO_LINK_NONE;
    *failed = FALSE;
    // The check uses the current target, which belongs to the controlled agent, so other agents'
    // skills get no combo link.
    if (!skill || !s->agentId || s->agentId != CharCliAgentGetControlled())
        return;
    // The zeroed target counts as not valid, so a skill with a combo requirement fails when
    // nothing valid is targeted.
    GmCtlSkImageComboTarget target = {};
    const u32 targetId = AvGetTarget();
    target.valid = targetId && AvValidate(targetId);
    if (target.valid) {
        target.allegiance = AvGetAllegiance(targetId);
        target.skillTargetState = AvGetSkillTargetState(targetId);
        target.flags = AvGetFlags(targetId);
    }
    *link = GmCtlSkImageComboEvaluate(skill->comboRequired, &target, failed);
}

void EvaluateWeapon(const State *s, const SkillConst *skill, u32 *type, BOOL *failed) {
    *type = GM_SKILL_WEAPON_TYPE_NONE;
    *failed = FALSE;
    if (!skill || !s->agentId || !skill->weaponMask)
        return;
    const u32 mask = skill->weaponMask;
    *type = GmCtlSkImageWeaponType(mask);
    // A mask without a picture is not checked at all, and an observer gets the weapon type but
    // never a failure.
    if (*type == GM_SKILL_WEAPON_TYPE_NONE || MissionCliIsObserver())
        return;
    BOOL shown = FALSE;
    const u32 item = ItemCliGetEquipped(GmItemAgentGetInventoryId(s->agentId), 0, &shown);
    // The bit stays 0 when no item is shown as equipped or its data is missing, and that fails
    // every mask.
    u32 bit = 0;
    if (shown && item) {
        if (const ItemCliData *data = ItemCliGetData(item))
            bit = GmCtlSkImageWeaponBit(data->typeWord & 0xFF);
    }
    *failed = (mask & bit) == 0;
}

// Works out the combo and weapon requirements afresh and creates, updates or removes their child.
// It must run after a change of skill, agent, target or equipped item.
void UpdateRequirements(State *s) {
    const SkillConst *skill = SkillOf(s->skillId);
    GmCtlSkImageRequirements r = {ProvidedComboLink(skill), GM_SKILL_COMBO_LINK_NONE, GM_SKILL_WEAPON_TYPE_NONE, FALSE};
    BOOL comboFailed, weaponFailed;
    EvaluateCombo(s, skill, &r.requiredComboLink, &comboFailed);
    EvaluateWeapon(s, skill, &r.requiredWeaponType, &weaponFailed);
    // With the warning style a requirement is shown only while it fails. Without it the required
    // combo link is shown whether met or not, and the weapon type is left out.
    if (s->styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) {
        if (!comboFailed)
            r.requiredComboLink = GM_SKILL_COMBO_LINK_NONE;
        if (!weaponFailed)
            r.requiredWeaponType = GM_SKILL_WEAPON_TYPE_NONE;
        r.requirementsFailed = comboFailed || weaponFailed;
    } else {
        r.requiredWeaponType = GM_SKILL_WEAPON_TYPE_NONE;
    }
    s->requirements = r;
    if (r.providedComboLink == GM_SKILL_COMBO_LINK_NONE && r.requiredComboLink == GM_SKILL_COMBO_LINK_NONE &&
        r.requiredWeaponType == GM_SKILL_WEAPON_TYPE_NONE) {
        if (Child(s, kChildReq)) {
            // Removing the child also removes its failure from the rule, which may let the ready
            // art appear.
            DestroyChild(s, kChildReq);
            ApplyRule(s);
        }
        return;
    }
    FrameId req = Child(s, kChildReq);
    if (!req)
        req = CreateChild(s, kChildReq, GmCtlSkImageReqProc);
    // The child answers whether the new values made a difference, so the rule is not applied again
    // for nothing.
    u32 changed = 0;
    FrameSendMsg(req, GM_SKILL_OVERLAY_MSG_SET2, &r, &changed);
    if (changed)
        ApplyRule(s);
}

void SetSkill(State *s, u32 skillId) {
    if (skillId >= SKILLS) {
        // Server-fed bars and texts: an unknown skill shows the empty slot.
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Skill image: skill %u is not in the table", skillId);
        skillId = 0;
    }
    if (skillId == s->skillId)
        return;
    s->skillId = skillId;
    DropModel(s);
    // The placeholder was created for the old icon's file, so it goes; the next paint makes a new
    // one if the new file is absent.
    DestroyChild(s, kChildPending);
    // Has to come before iconFileId is overwritten below, or the old icon's reference would be
    // lost.
    ReleaseIcon(s);
    if (skillId) {
        if (GmCtlTextureCache *cache = GmCtlSkImageCacheGet()) {
            s->iconFileId = UiSkillGetIcon(skillId);
            s->iconCache = cache;
            // This takes the reference without asking for the texture, which BuildMaterial fetches
            // when the icon is drawn.
            cache->AddRef(s->iconFileId, nullptr);
        }
    }
    Invalidate(s);
    // A running duration bar keeps its time, but its colour depends on the skill's type.
    if (const FrameId duration = Child(s, kChildDuration)) {
        const u32 color = GmCtlSkImageDurationColor(skillId, s->styles);
        FrameSendMsg(duration, GM_SKILL_OVERLAY_MSG_SET, const_cast<u32 *>(&color), nullptr);
    }
    UpdateRequirements(s);
}

// Reduces any nonzero parameter to TRUE. Callers may send a masked bit, and the comparisons with
// the stored BOOLs still work.
BOOL Flag(const void *wparam) {
    return wparam ? TRUE : FALSE;
}


void PaintIcon(State *s, FrameId id, const FrameMsgPaint *paint) {
    if (!BuildModel(s))
        return;
    // The geoset is a unit square, so scaling by the client size makes the icon fill the frame: a
    // 50 by 40 frame gives scales 50 and 40.
    const Coord3f scale = {paint->clientWidth, paint->clientHeight, 1};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleVec(GR_TRANSFORM_WORLD, &scale);
    GrModelSetTransform(s->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    FrameAddModels(id, 1, &s->model, kLayerIcon);
}

void OnPaint(State *s, FrameId id, const FrameMsgPaint *paint) {
    // The overlays are frames of their own, so there is nothing to do unless the icon's layer
    // needs repainting.
    if (!(paint->dirtyLayers & (1u << kLayerIcon)))
        return;
    PaintIcon(s, id, paint);
    // An icon the archive still lacks: the placeholder covers it until the file arrives.
    if (s->iconFileId && FileHasDefaultArchive() && !FileExists(nullptr, s->iconFileId, 0) &&
        !Child(s, kChildPending))
        CreateChild(s, kChildPending, GmCtlSkImagePendingProc, reinterpret_cast<void *>(uintptr_t(s->iconFileId)));
}

void WriteIconModel(State *s, GmCtlSkImageIconModel *iconModel) {
    ASSERT(iconModel && "iconModel");
    // The caller gets a clone, so a later DropModel does not take the model away from it. It is
    // null when there is nothing to draw.
    iconModel->model = BuildModel(s) ? GrModelClone(s->model) : nullptr;
    // The whole 0 to 1 range is right here because the geoset's own coordinates already contain
    // the inset.
    iconModel->uv[0] = 0, iconModel->uv[1] = 0, iconModel->uv[2] = 1, iconModel->uv[3] = 1;
}

// A show/hide message: the state, its overlay child and, for the state overlays, the rule.
void Toggle(State *s, BOOL *field, const void *wparam, u32 code, FrameProc proc, bool rule) {
    *field = Flag(wparam);
    ShowChild(s, code, proc, *field);
    if (rule)
        ApplyRule(s);
}

void SetAdrenaline(State *s, const u32 *values) {
    // A full or missing pool counts as no adrenaline: {8, 8} removes the fill, while {3, 8} shows
    // it at 0.375. Since the first value must be below the second, the division further down
    // cannot be by 0.
    s->hasAdrenaline = values && values[0] < values[1];
    s->adrenaline[0] = s->hasAdrenaline ? values[0] : 0;
    s->adrenaline[1] = s->hasAdrenaline ? values[1] : 0;
    if (!s->hasAdrenaline) {
        DestroyChild(s, kChildFill);
        ApplyRule(s);
        return;
    }
    FrameId fill = Child(s, kChildFill);
    if (!fill) {
        fill = CreateChild(s, kChildFill, GmCtlSkImageFillProc);
        // Only a new fill can change which overlays show; later updates just send the ratio.
        ApplyRule(s);
    }
    float ratio = float(s->adrenaline[0]) / float(s->adrenaline[1]);
    FrameSendMsg(fill, GM_SKILL_OVERLAY_MSG_SET, &ratio, nullptr);
}

void SetDuration(State *s, const float *payload) {
    float times[2];
    Span(payload, times);
    const bool on = times[0] > 0;
    s->duration[0] = on ? times[0] : 0;
    s->duration[1] = on ? times[1] : 0;
    if (!on) {
        DestroyChild(s, kChildDuration);
        return;
    }
    FrameId bar = Child(s, kChildDuration);
    if (!bar) {
        bar = CreateChild(s, kChildDuration, GmCtlSkImageDurationProc);
        // The colour is sent once, when the bar is made; SetSkill sends it again if the skill
        // changes.
        u32 color = GmCtlSkImageDurationColor(s->skillId, s->styles);
        FrameSendMsg(bar, GM_SKILL_OVERLAY_MSG_SET, &color, nullptr);
    }
    FrameSendMsg(bar, GM_SKILL_OVERLAY_MSG_SET2, times, nullptr);
}

// The key must be in range or GM_SKILL_KEY_NONE, which removes the label. An existing label is
// reused and just receives the new key.
void SetKey(State *s, u32 key) {
    ASSERT(key <= FRAME_KEYS && "key <= KEYS");
    s->key = key;
    if (key == GM_SKILL_KEY_NONE) {
        DestroyChild(s, kChildKey);
        return;
    }
    FrameId label = Child(s, kChildKey);
    if (!label) {
        label = CreateChild(s, kChildKey, GmCtlSkImageKeyProc, nullptr, FRAME_STYLE_PARENT_SIZE);
        PlaceKey(s);
    }
    FrameSendMsg(label, GM_SKILL_OVERLAY_MSG_SET, reinterpret_cast<void *>(uintptr_t(key)), nullptr);
}

// Depending on the message, wparam is an integer or flag packed in the pointer, or a pointer to a
// payload. lparam is the sender's result pointer, used by the icon model request.
void OnControl(State *s, u32 msgId, void *wparam, void *lparam) {
    switch (msgId) {
    case SKILL_IMAGE_MSG_FLASH:
        ++s->flashes;
        Invalidate(s);
        break;
    case SKILL_IMAGE_MSG_ICON_MODEL:
        WriteIconModel(s, static_cast<GmCtlSkImageIconModel *>(lparam));
        break;
    case SKILL_IMAGE_MSG_SET_AGENT: {
        const u32 agentId = u32(reinterpret_cast<uintptr_t>(wparam));
        if (agentId != s->agentId) {
            s->agentId = agentId;
            UpdateRequirements(s);
        }
        break;
    }
    case SKILL_IMAGE_MSG_ADRENALINE:
        SetAdrenaline(s, static_cast<const u32 *>(wparam));
        break;
    case SKILL_IMAGE_MSG_ADRENALINE_PULSE: {
        const float *seconds = static_cast<const float *>(wparam);
        ASSERT(seconds);
        s->adrenalinePulse = Seconds(*seconds);
        if (const FrameId fill = Child(s, kChildFill))
            FrameSendMsg(fill, GM_SKILL_OVERLAY_MSG_SET2, &s->adrenalinePulse, nullptr);
        break;
    }
    case SKILL_IMAGE_MSG_SLOT_FLAG:
        Toggle(s, &s->slotFlag, wparam, kChildMark, GmCtlSkImageMarkProc, false);
        break;
    case SKILL_IMAGE_MSG_DARKEN:
        // Greying is part of the material, so the model is dropped and rebuilt by the next paint.
        // Only the icon's layer is invalidated because the children do not change.
        if (Flag(wparam) != s->desaturated) {
            s->desaturated = s->darkened = Flag(wparam);
            DropModel(s);
            FrameInvalidateContentLayers(s->frameId, 1u << kLayerIcon);
        }
        break;
    case SKILL_IMAGE_MSG_DURATION:
        SetDuration(s, static_cast<const float *>(wparam));
        break;
    // The mask and the active loop compete in ApplyRule and so pass true. The toggles that pass
    // false show independently of the other overlays.
    case SKILL_IMAGE_MSG_UNAVAILABLE:
        Toggle(s, &s->unavailable, wparam, kChildMask, GmCtlSkImageMaskProc, true);
        break;
    case SKILL_IMAGE_MSG_SELECTED:
        Toggle(s, &s->selected, wparam, kChildOverlay, GmCtlSkImageOverlayProc, false);
        break;
    case SKILL_IMAGE_MSG_KEY:
        SetKey(s, u32(reinterpret_cast<uintptr_t>(wparam)));
        break;
    case SKILL_IMAGE_MSG_HOVER:
        Toggle(s, &s->hover, wparam, kChildHover, GmCtlSkImageHoverProc, false);
        break;
    // The names cross here: this message drives kChildActive, SKILL_IMAGE_MSG_ACTIVE drives
    // kChildAltMark, and kChildPending is the placeholder for a missing icon file.
    case SKILL_IMAGE_MSG_PENDING:
        Toggle(s, &s->pending, wparam, kChildActive, GmCtlSkImageActiveProc, true);
        break;
    case SKILL_IMAGE_MSG_ACTIVE:
        Toggle(s, &s->active, wparam, kChildAltMark, GmCtlSkImageAltMarkProc, false);
        break;
    case SKILL_IMAGE_MSG_RECHARGE:
        SetRecharge(s, static_cast<const float *>(wparam));
        break;
    case SKILL_IMAGE_MSG_DROP_TARGET:
        Toggle(s, &s->dropTarget, wparam, kChildSelected, GmCtlSkImageSelectedProc, false);
        break;
    case SKILL_IMAGE_MSG_USABLE:
        if (Flag(wparam) != s->usable) {
            s->usable = Flag(wparam);
            ApplyRule(s);
        }
        break;
    case SKILL_IMAGE_MSG_SET_SKILL:
        SetSkill(s, u32(reinterpret_cast<uintptr_t>(wparam)));
        break;
    default:
        break;
    }
}

// Covers the events that can change a requirement's outcome. Only images with the warning style
// register; the others evaluate again when their skill or agent changes.
void Subscribe(FrameId id) {
    for (u32 msgId : {u32(UI_MSG_AGENT_STATUS_CHANGED), u32(UI_MSG_AGENT_COMBO_STATE), u32(UI_MSG_SELECT_TARGETS),
                      u32(UI_MSG_ITEM_EQUIP_SHOW), u32(UI_MSG_ITEM_UNEQUIPPED)})
        FrameRegisterMsg(id, msgId);
}

// The payload's inventory is the agent's and its third word 0.
BOOL ItemNoticeIsAgents(const State *s, const u32 *payload) {
    return payload && s->agentId && GmItemAgentGetInventoryId(s->agentId) == payload[0] && payload[2] == 0;
}

void OnUiMsg(State *s, u32 msgId, const void *payload) {
    switch (msgId) {
    case UI_MSG_AGENT_STATUS_CHANGED: {
        const auto *status = static_cast<const AvUiStatusChanged *>(payload);
        // Another agent's status cannot affect the combo check, which looks at the current target
        // alone.
        if (status && status->agentId && status->agentId == AvGetTarget())
            UpdateRequirements(s);
        break;
    }
    case UI_MSG_AGENT_COMBO_STATE:
    case UI_MSG_SELECT_TARGETS:
        UpdateRequirements(s);
        break;
    case UI_MSG_ITEM_EQUIP_SHOW:
    case UI_MSG_ITEM_UNEQUIPPED:
        if (ItemNoticeIsAgents(s, static_cast<const u32 *>(payload)))
            UpdateRequirements(s);
        break;
    default:
        break;
    }
}

}  // namespace

// An elite skill takes the odd kind of its pair: type 4 gives 4, or 5 when elite. Without the type
// style the result is 8 or 9, and an unknown or empty skill gives 8.
u32 GmCtlSkImageFrameKind(u32 skillId, u32 styles) {
    const SkillConst *skill = SkillOf(skillId);
    if (!skill)
        return kFrameKindPlain;
    const u32 elite = skill->flags & kSkillFlagElite ? 1 : 0;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES))
        return kFrameKindPlain + elite;
    switch (skill->type) {
    case 4: return 4 + elite;
    // Type 6 has two looks, chosen by profession: kinds 10 and 11 for kProfessionTypeFrames, 2 and
    // 3 for the rest.
    case 6: return (skill->profession == kProfessionTypeFrames ? 10 : 2) + elite;
    case 8: return 0 + elite;
    default: return 6 + elite;
    }
}

u32 GmCtlSkImageFrameCell(u32 frameKind) {
    ASSERT(frameKind < GM_SKILL_FRAME_KINDS);
    return kFrameCells[frameKind];
}

void GmCtlSkImageFrameUv(u32 frameKind, float uv[4]) {
    const u32 cell = GmCtlSkImageFrameCell(frameKind);
    const float x = float(cell % 4) * kFrameCellTexels, y = float(cell / 4) * kFrameCellTexels;
    // Half a texel is taken off each side so that filtering does not pick up the neighbouring
    // cell. Kind 10 is cell 10, at column 2 and row 2: it starts at texel 112, so it runs from
    // 112.5 / 256 to 167.5 / 256 both ways.
    const float half = 0.5f / kFramesTexels;
    uv[0] = x / kFramesTexels + half;
    uv[1] = y / kFramesTexels + half;
    uv[2] = (x + kFrameCellTexels) / kFramesTexels - half;
    uv[3] = (y + kFrameCellTexels) / kFramesTexels - half;
}

// The type cases mirror GmCtlSkImageFrameKind, so the bar matches the frame, except that elite
// makes no difference. A change to one switch belongs in the other too.
u32 GmCtlSkImageDurationColor(u32 skillId, u32 styles) {
    const SkillConst *skill = SkillOf(skillId);
    if (!skill)
        return 0xFFFFFFFF;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES))
        return 0xFFC3C1BB;
    switch (skill->type) {
    case 4: return 0xFFE93DB5;
    case 6: return skill->profession == kProfessionTypeFrames ? 0xFFBE9F49 : 0xFFA8D438;
    case 8: return 0xFFDFB13E;
    default: return 0xFF4E9C49;
    }
}

// Returns the link to display and reports separately whether the requirement fails; every required
// bit has to be met. With bits 0x3 and a target in state 1, just 0x2 is met, so it returns link 1
// with failed TRUE.
u32 GmCtlSkImageComboEvaluate(u32 requiredBits, const GmCtlSkImageComboTarget *target, BOOL *failed) {
    ASSERT(failed);
    const u32 bits = requiredBits & 0x1F;
    *failed = FALSE;
    if (!bits)
        return GM_SKILL_COMBO_LINK_NONE;
    u32 met = 0;
    if (target && target->valid && (target->allegiance == 2 || target->allegiance == 3)) {
        // Pairs of target state and the bit it meets. The target has one state at a time, so a
        // skill requiring two of these bits always fails.
        static const u32 kStates[3][2] = {{3, 0x1}, {1, 0x2}, {2, 0x4}};
        for (const auto &p : kStates) {
            if ((bits & p[1]) && target->skillTargetState == p[0])
                met |= p[1];
        }
        // These bits are met by target flags, which can be set together and alongside a state.
        static const u32 kFlags[2][2] = {{0x80, 0x8}, {0x800, 0x10}};
        for (const auto &p : kFlags) {
            if ((bits & p[1]) && (target->flags & p[0]))
                met |= p[1];
        }
    }
    *failed = (bits & ~met) != 0;
    // When several bits are required the display order is 0x2, 0x4, 0x1, 0x8, 0x10, whichever of
    // them failed.
    if (bits & 0x2)
        return 1;
    if (bits & 0x4)
        return 2;
    if (bits & 0x1)
        return 0;
    if (bits & 0x8)
        return 3;
    return 4;
}

u32 GmCtlSkImageWeaponType(u32 mask) {
    // The two group masks come first and must be contained completely; together they cover all
    // eight bits, so 0xFF gives 4. The single bits are tried only after that: 0x18 gives 2, for
    // its bit 0x8.
    if ((mask & 0xB9) == 0xB9)
        return 4;
    if ((mask & 0x46) == 0x46)
        return 5;
    // The lowest bit that has a picture; bit 0x4 has none.
    static const u32 kBits[7][2] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
    for (const auto &b : kBits) {
        if (mask & b[0])
            return b[1];
    }
    return GM_SKILL_WEAPON_TYPE_NONE;
}

// Turns an item type into its bit in a skill's weapon mask. Types 22 and 26 share 0x4, and an
// unlisted type gives 0, which meets no mask.
u32 GmCtlSkImageWeaponBit(u32 itemType) {
    switch (itemType) {
    case 2: return 0x1;
    case 5: return 0x2;
    case 15: return 0x10;
    case 22:
    case 26: return 0x4;
    case 27: return 0x80;
    case 32: return 0x8;
    case 35: return 0x20;
    case 36: return 0x40;
    default: return 0;
    }
}

// Maps a key code to a cell: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95 give 9, and 32 to
// 43 give 10 to 21. Other keys share cell 24.
u32 GmCtlSkImageKeyGlyphCell(u32 key) {
    if (key >= 32 && key <= 43)
        return key - 32 + 10;
    if (key == 48 || key == 95)
        return 9;
    if (key >= 49 && key <= 57)
        return key - 49;
    if (key >= 96 && key <= 104)
        return key - 96;
    return 24;
}

int GmCtlSkImageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    // The class messages concern the shared resources and no State, so they return before anything
    // reads the param slot.
    case FRAME_MSG_CLASS_INIT:
        ClassInit();
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        ClassUninit();
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        State *s = new State{};
        s->frameId = hdr->frameId;
        s->styles = hdr->styles;
        s->key = GM_SKILL_KEY_NONE;
        s->frameKind = kFrameKindPlain;
        s->requirements = {GM_SKILL_COMBO_LINK_NONE, GM_SKILL_COMBO_LINK_NONE, GM_SKILL_WEAPON_TYPE_NONE, FALSE};
        *hdr->param = s;
        // The State is reachable through both the param slot and the map before the first
        // evaluation, which may already create children.
        Live()[hdr->frameId] = s;
        UpdateRequirements(s);
        if (s->styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)
            Subscribe(s->frameId);
        break;
    }
    case FRAME_MSG_DESTROY: {
        State *s = Get(hdr);
        // The State's references are given back while it still exists. The default procedure runs
        // after the delete, so the param slot is cleared.
        StopSweep(s);
        DropModel(s);
        ReleaseIcon(s);
        Live().erase(hdr->frameId);
        delete s;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_PAINT:
        OnPaint(Get(hdr), hdr->frameId, static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == kChildClock && notify->notifyId == GM_CTL_SKILL_IMAGE_NOTIFY_CLOCK_DONE)
            OnClockDone(Get(hdr));
        break;
    }
    case FRAME_MSG_SIZE:
        // The label hangs on the top right corner, so it has to be placed again when the frame's
        // size changes.
        PlaceKey(Get(hdr));
        break;
    case UI_MSG_AGENT_STATUS_CHANGED:
    case UI_MSG_AGENT_COMBO_STATE:
    case UI_MSG_SELECT_TARGETS:
    case UI_MSG_ITEM_EQUIP_SHOW:
    case UI_MSG_ITEM_UNEQUIPPED:
        OnUiMsg(Get(hdr), hdr->msgId, msgData);
        break;
    default:
        // Relies on the control messages having consecutive ids from FLASH to SET_SKILL; one
        // outside that range would go to the default procedure.
        if (hdr->msgId >= SKILL_IMAGE_MSG_FLASH && hdr->msgId <= SKILL_IMAGE_MSG_SET_SKILL) {
            OnControl(Get(hdr), hdr->msgId, msgData, result);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The State still belongs to the frame, so the pointer is good only until the frame is destroyed.
// Null means no live skill image has this id.
const GmCtlSkImageState *GmCtlSkImageGetState(FrameId frameId) {
    const auto it = Live().find(frameId);
    return it == Live().end() ? nullptr : it->second;
}

HGrModel GmCtlSkImageBuildIconQuad(u32 skillId) {
    if (!skillId || skillId >= SKILLS)
        return nullptr;
    HGrTexture texture = nullptr;
    // The shared cache's icon, as a skill image of the skill takes it; the model keeps its texture.
    if (GmCtlTextureCache *cache = GmCtlSkImageCacheGet()) {
        const u32 fileId = UiSkillGetIcon(skillId);
        // The cache's reference is needed just long enough to obtain the texture, so it is
        // released at once.
        cache->AddRef(fileId, &texture);
        cache->Release(fileId);
    } else {
        texture = UiIconGetCache(UI_ICON_CACHE_SKILL)->Get(skillId);
    }
    return UnitIconQuad(IconMaterialOf(texture));
}

// The caller keeps its material reference and must close it, as UnitIconQuad does; the geoset made
// here is closed once the model has been created.
HGrModel GmCtlSkImageBuildQuad(const float uv[4], HGrMaterial material, const float position[2],
                               const float size[2]) {
    ASSERT(material);
    HGrGeoset geoset = GmCtlSkImageBuildQuadGeoset(uv, position, size);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetRenderLayer(model, 6);
    return model;
}

// The uv order is left, top, right, bottom. Position is the lower left corner, so the bottom
// vertices take uv[3] and the top ones uv[1], which keeps the picture upright.
HGrGeoset GmCtlSkImageBuildQuadGeoset(const float uv[4], const float position[2], const float size[2]) {
    struct Vertex {
        float x, y, z, u, v;
    };
    const float x0 = position[0], y0 = position[1], x1 = x0 + size[0], y1 = y0 + size[1];
    // y grows upwards, texture rows downwards.
    const Vertex vertices[4] = {
        {x0, y0, 0, uv[0], uv[3]},
        {x1, y0, 0, uv[2], uv[3]},
        {x0, y1, 0, uv[0], uv[1]},
        {x1, y1, 0, uv[2], uv[1]},
    };
    // Two triangles share the diagonal between vertices 1 and 2, in the same winding as
    // BuildFrameGeoset.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
}
