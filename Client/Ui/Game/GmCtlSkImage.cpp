#include "Client/Ui/Game/GmCtlSkImage.h"

#include <cmath>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Ui/Game/GmClock.h"
#include "Client/Ui/Game/GmTextureCache.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Gr/GrGeoset.h"

namespace {

using State = GmCtlSkImageState;

// Content layers, bottom up.
enum : u32 {
    kLayerIcon = 1,
    kLayerShade = 2,
    kLayerSweep = 3,
    kLayerOutline = 4,
    kLayerKey = 6,
};
constexpr u32 kAllLayers = 0x3FF;

// Icon art: 64 x 64 with the picture in the inner 56 x 56.
constexpr float kIconUvInset = 0.0625f;
constexpr u32 kIconTexOp = 7;
constexpr u32 kIconTexFlags = 0x192;
constexpr u32 kIconMaterialFlags = 0x3E2;

constexpr u32 kUnavailableColor = 0x90400000;
constexpr u32 kPendingColor = 0x60FFFFFF;
constexpr u32 kAdrenalineColor = 0x80D04020;
constexpr u32 kDurationColor = 0xFF4E9C49;
constexpr u32 kFlagColor = 0xFFFF4040;
constexpr u32 kHoverColor = 0xFFFFFFFF;
constexpr u32 kActiveColor = 0xFFFFD040;
constexpr u32 kDropColor = 0xFF40FF40;
constexpr u32 kSelectedColor = 0xFF80C0FF;
constexpr float kDurationBarHeight = 0.1f;

// Key glyphs: five columns of cells 0.1875 of the atlas wide, each inset by a little.
constexpr float kGlyphAtlasTexels = 128;
constexpr float kGlyphCell = 0.1875f;
constexpr float kGlyphInset = 0.0390625f;
constexpr float kGlyphShare = 0.4f;   // of the icon's side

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

void ReleaseIcon(State *s) {
    if (s->iconFileId && s->iconCache && s->iconCache == GmCtlSkImageCacheGet())
        s->iconCache->Release(s->iconFileId);
    s->iconFileId = 0;
    s->iconCache = nullptr;
}

// A new reference to the icon's texture, null when there is none to draw.
HGrTexture IconTexture(const State *s) {
    if (!s->skillId)
        return nullptr;
    HGrTexture texture = nullptr;
    if (s->iconFileId && s->iconCache && s->iconCache == GmCtlSkImageCacheGet())
        s->iconCache->GetTexture(s->iconFileId, &texture);
    else
        texture = UiIconGetCache(UI_ICON_CACHE_SKILL)->Get(s->skillId);
    return texture;
}

// Takes the texture's reference.
HGrMaterial IconMaterialOf(HGrTexture texture) {
    if (!texture)
        return nullptr;
    const unsigned op = kIconTexOp;
    const u32 flags = kIconTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kIconMaterialFlags, 0);
    HandleClose(texture);
    return material;
}

HGrMaterial IconMaterial(const State *s) {
    return IconMaterialOf(IconTexture(s));
}

// The icon's picture on a unit quad, null without a material. Takes the material's reference.
HGrModel UnitIconQuad(HGrMaterial material) {
    if (!material)
        return nullptr;
    static const float kUnit[2] = {1, 1}, kOrigin[2] = {0, 0};
    const float uv[4] = {kIconUvInset, kIconUvInset, 1 - kIconUvInset, 1 - kIconUvInset};
    HGrModel quad = GmCtlSkImageBuildQuad(uv, material, kOrigin, kUnit);
    HandleClose(material);
    HGrModel model = GrModelClone(quad);
    HandleClose(quad);
    return model;
}

void StopSweep(State *s) {
    if (!s->clock)
        return;
    delete s->clock;
    s->clock = nullptr;
    FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE_TICK);
}

void SetRecharge(State *s, const float *times) {
    const float remaining = times ? times[0] : 0, total = times ? times[1] : 0;
    s->recharge[0] = remaining > 0 ? remaining : 0;
    s->recharge[1] = remaining > 0 ? total : 0;
    s->rechargeIndefinite = std::isinf(remaining) ? TRUE : FALSE;
    if (!(remaining > 0) || s->rechargeIndefinite) {
        // An indefinite recharge is a sweep that never moves: all of the icon is covered.
        StopSweep(s);
        if (s->rechargeIndefinite) {
            s->clock = new GmClock(1);
            s->clock->Set(0, 1);
        }
        Invalidate(s);
        return;
    }
    // A total below the remaining time (or none) covers the whole icon at first.
    const float seconds = std::isfinite(total) && total >= remaining ? total : remaining;
    if (!s->clock) {
        s->clock = new GmClock(seconds);
        FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE_TICK);
    }
    s->clock->Set(seconds - remaining, seconds);
    Invalidate(s);
}

void OnUpdateTick(State *s, const FrameMsgUpdateTick *tick) {
    if (!s->clock || s->rechargeIndefinite)
        return;
    const float dt = tick && tick->raw > 0 ? tick->raw : 0;
    s->recharge[0] = s->recharge[0] > dt ? s->recharge[0] - dt : 0;
    if (!s->clock->Advance(dt)) {
        StopSweep(s);
        s->recharge[0] = s->recharge[1] = 0;
    }
    FrameInvalidateContentLayers(s->frameId, 1u << kLayerSweep);
}

void SetSkill(State *s, u32 skillId) {
    ASSERT(skillId < SKILLS);
    if (skillId == s->skillId)
        return;
    ReleaseIcon(s);
    s->skillId = skillId;
    if (skillId) {
        if (GmCtlTextureCache *cache = GmCtlSkImageCacheGet()) {
            s->iconFileId = UiSkillGetIcon(skillId);
            s->iconCache = cache;
            cache->AddRef(s->iconFileId, nullptr);
        }
    }
    Invalidate(s);
}

BOOL Flag(const void *wparam) {
    return wparam ? TRUE : FALSE;
}

void SetFlag(State *s, BOOL *field, const void *wparam) {
    const BOOL on = Flag(wparam);
    if (*field == on)
        return;
    *field = on;
    Invalidate(s);
}

void AddShade(FrameId id, const Rect2f &rect, u32 color, u32 layer) {
    FrameAddBackground(id, &rect, color, layer, nullptr);
}

void AddOutline(FrameId id, const Rect2f &rect, u32 color) {
    const FrameRectOutline outline = {id, rect, color, 0xFFFFFFFF, kLayerOutline, nullptr};
    FrameAddRectOutline(&outline);
}

void PaintIcon(const State *s, FrameId id, const Rect2f &r) {
    HGrMaterial material = IconMaterial(s);
    if (!material)
        return;
    const Coord2f uvSize = {1 - 2 * kIconUvInset, 1 - 2 * kIconUvInset}, uvPos = {kIconUvInset, kIconUvInset};
    FrameAddMaterial(id, &r, material, &uvSize, &uvPos, kLayerIcon, nullptr);
    HandleClose(material);
}

void PaintShades(const State *s, FrameId id, const Rect2f &r) {
    if (s->unavailable)
        AddShade(id, r, kUnavailableColor, kLayerShade);
    if (s->pending)
        AddShade(id, r, kPendingColor, kLayerShade);
    if (s->hasAdrenaline && s->adrenaline[1]) {
        const float share = float(s->adrenaline[0]) / float(s->adrenaline[1]);
        const Rect2f fill = {r.x0, r.y0, r.x1, r.y0 + (r.y1 - r.y0) * share};
        AddShade(id, fill, kAdrenalineColor, kLayerShade);
    }
    if (s->duration[0] > 0 && s->duration[1] > 0) {
        const float share = std::fmin(1.0f, s->duration[0] / s->duration[1]);
        const Rect2f bar = {r.x0, r.y0, r.x0 + (r.x1 - r.x0) * share, r.y0 + (r.y1 - r.y0) * kDurationBarHeight};
        AddShade(id, bar, kDurationColor, kLayerShade);
    }
}

void PaintSweep(const State *s, FrameId id, const Rect2f &r) {
    if (!s->clock)
        return;
    HGrModel model = s->clock->Draw(&r);
    FrameAddModels(id, 1, &model, kLayerSweep);
    HandleClose(model);
}

void PaintOutlines(const State *s, FrameId id, const Rect2f &r) {
    if (s->slotFlag)
        AddOutline(id, r, kFlagColor);
    if (s->active)
        AddOutline(id, r, kActiveColor);
    if (s->selected)
        AddOutline(id, r, kSelectedColor);
    if (s->dropTarget)
        AddOutline(id, r, kDropColor);
    if (s->hover)
        AddOutline(id, r, kHoverColor);
}

void PaintKey(const State *s, FrameId id, const Rect2f &r) {
    if (s->key >= GM_SKILL_KEY_NONE)
        return;
    const u32 cell = GmCtlSkImageKeyGlyphCell(s->key);
    const float side = std::fmin(r.x1 - r.x0, r.y1 - r.y0) * kGlyphShare;
    const Rect2f rect = {r.x1 - side, r.y1 - side, r.x1, r.y1};
    char16_t path[3];
    FileMakeArchivePath(GM_SKILL_KEY_GLYPH_ART, path);
    const Coord2u dims = {u32(kGlyphAtlasTexels), u32(kGlyphAtlasTexels)};
    const float step = kGlyphCell * kGlyphAtlasTexels;
    const Coord2f uvPos = {(float(cell % 5) + kGlyphInset) * step, (float(cell / 5) + kGlyphInset) * step};
    const Coord2f uvSize = {(1 - 2 * kGlyphInset) * step, (1 - 2 * kGlyphInset) * step};
    FrameAddArt(id, &rect, path, &dims, &uvPos, &uvSize, 7, 0, kLayerKey, nullptr);
}

void OnPaint(const State *s, FrameId id, const FrameMsgPaint *paint) {
    const Rect2f &r = paint->client;
    const u32 dirty = paint->dirtyLayers;
    if (dirty & (1u << kLayerIcon))
        PaintIcon(s, id, r);
    if (dirty & (1u << kLayerShade))
        PaintShades(s, id, r);
    if (dirty & (1u << kLayerSweep))
        PaintSweep(s, id, r);
    if (dirty & (1u << kLayerOutline))
        PaintOutlines(s, id, r);
    if (dirty & (1u << kLayerKey))
        PaintKey(s, id, r);
}

void WriteIconModel(const State *s, GmCtlSkImageIconModel *iconModel) {
    ASSERT(iconModel);
    iconModel->model = UnitIconQuad(IconMaterial(s));
    iconModel->uv[0] = 0, iconModel->uv[1] = 0, iconModel->uv[2] = 1, iconModel->uv[3] = 1;
}

void OnControl(State *s, u32 msgId, void *wparam, void *lparam) {
    switch (msgId) {
    case SKILL_IMAGE_MSG_FLASH:
        ++s->flashes;
        Invalidate(s);
        break;
    case SKILL_IMAGE_MSG_ICON_MODEL: {
        auto *iconModel = static_cast<GmCtlSkImageIconModel *>(lparam);
        WriteIconModel(s, iconModel);
        break;
    }
    case SKILL_IMAGE_MSG_SET_AGENT:
        s->agentId = u32(reinterpret_cast<uintptr_t>(wparam));
        break;
    case SKILL_IMAGE_MSG_ADRENALINE: {
        const u32 *values = static_cast<const u32 *>(wparam);
        s->hasAdrenaline = values && values[0] < values[1];
        s->adrenaline[0] = s->hasAdrenaline ? values[0] : 0;
        s->adrenaline[1] = s->hasAdrenaline ? values[1] : 0;
        Invalidate(s);
        break;
    }
    case SKILL_IMAGE_MSG_ADRENALINE_PULSE: {
        const float *seconds = static_cast<const float *>(wparam);
        ASSERT(seconds);
        s->adrenalinePulse = *seconds;
        break;
    }
    case SKILL_IMAGE_MSG_SLOT_FLAG:
        SetFlag(s, &s->slotFlag, wparam);
        break;
    case SKILL_IMAGE_MSG_DARKEN:
        SetFlag(s, &s->darkened, wparam);
        break;
    case SKILL_IMAGE_MSG_DURATION: {
        const float *times = static_cast<const float *>(wparam);
        const bool on = times && times[0] > 0;
        s->duration[0] = on ? times[0] : 0;
        s->duration[1] = on ? times[1] : 0;
        Invalidate(s);
        break;
    }
    case SKILL_IMAGE_MSG_UNAVAILABLE:
        SetFlag(s, &s->unavailable, wparam);
        break;
    case SKILL_IMAGE_MSG_SELECTED:
        SetFlag(s, &s->selected, wparam);
        break;
    case SKILL_IMAGE_MSG_KEY: {
        const u32 key = u32(reinterpret_cast<uintptr_t>(wparam));
        ASSERT(key <= FRAME_KEYS && "key <= KEYS");
        if (key != s->key) {
            s->key = key;
            Invalidate(s);
        }
        break;
    }
    case SKILL_IMAGE_MSG_HOVER:
        SetFlag(s, &s->hover, wparam);
        break;
    case SKILL_IMAGE_MSG_PENDING:
        SetFlag(s, &s->pending, wparam);
        break;
    case SKILL_IMAGE_MSG_ACTIVE:
        SetFlag(s, &s->active, wparam);
        break;
    case SKILL_IMAGE_MSG_RECHARGE:
        SetRecharge(s, static_cast<const float *>(wparam));
        break;
    case SKILL_IMAGE_MSG_DROP_TARGET:
        SetFlag(s, &s->dropTarget, wparam);
        break;
    case SKILL_IMAGE_MSG_USABLE:
        SetFlag(s, &s->usable, wparam);
        break;
    case SKILL_IMAGE_MSG_SET_SKILL:
        SetSkill(s, u32(reinterpret_cast<uintptr_t>(wparam)));
        break;
    default:
        break;
    }
}

}  // namespace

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
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        State *s = new State{};
        s->frameId = hdr->frameId;
        s->key = GM_SKILL_KEY_NONE;
        *hdr->param = s;
        Live()[hdr->frameId] = s;
        break;
    }
    case FRAME_MSG_DESTROY: {
        State *s = Get(hdr);
        StopSweep(s);
        ReleaseIcon(s);
        Live().erase(hdr->frameId);
        delete s;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_PAINT:
        OnPaint(Get(hdr), hdr->frameId, static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_UPDATE_TICK:
        OnUpdateTick(Get(hdr), static_cast<const FrameMsgUpdateTick *>(msgData));
        break;
    default:
        if (hdr->msgId >= SKILL_IMAGE_MSG_FLASH && hdr->msgId <= SKILL_IMAGE_MSG_SET_SKILL) {
            OnControl(Get(hdr), hdr->msgId, msgData, result);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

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
        cache->AddRef(fileId, &texture);
        cache->Release(fileId);
    } else {
        texture = UiIconGetCache(UI_ICON_CACHE_SKILL)->Get(skillId);
    }
    return UnitIconQuad(IconMaterialOf(texture));
}

HGrModel GmCtlSkImageBuildQuad(const float uv[4], HGrMaterial material, const float position[2],
                               const float size[2]) {
    ASSERT(material);
    HGrGeoset geoset = GmCtlSkImageBuildQuadGeoset(uv, position, size);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetRenderLayer(model, 6);
    return model;
}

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
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
}
