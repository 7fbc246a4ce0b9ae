/*
 * Runs the weapon bar and its slots as two frame procedures. The bar holds the current set and at
 * most one pending switch, while each slot holds its items, bound key, zoom and a cached model. A
 * click on a slot goes up to the bar as a notification; the bar marks the chosen slot at once,
 * asks the character client to switch, and takes over the new set only when the equip-set message
 * arrives. The bar passes the active set down to its slots by message, which starts their zoom.
 * Slots register for item and key changes themselves, and rebuild their model at the next paint.
 */
#include "Client/Ui/Game/GmWeaponBar.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmTipItem.h"
#include "Client/Ui/Game/GmViewNotify.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiIcon.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr u32 kSets = ITEM_PLAYER_EQUIP_SETS;
constexpr int kNoSet = -1;
constexpr u32 kNotifySelect = 6;
constexpr int kDropEquip = 6;
constexpr u32 kHandSlots = 3;
constexpr u32 kSlotBackgroundArt = 145014;   // {0x3875, 0x0102}
// Zoom change per unit of tick time: the way from 0.75 to 1 takes 0.125 units.
constexpr float kZoomRate = 2;
constexpr float kGlyphSide = 24;
// Side of one atlas cell in texture coordinates; the atlas is addressed as five cells a row, so a
// row spans 5 x 0.1875 = 0.9375 of the width.
constexpr float kGlyphCell = 0.1875f;
// A fraction of a cell, not of the texture: it is added to the column and row before they are
// multiplied by kGlyphCell.
constexpr float kGlyphInset = 0.0390625f;
constexpr u32 kLayerSlot = 1;
constexpr unsigned kMaxLayers = 4;
constexpr u32 kTexOpBlend = 7;
constexpr u32 kMaterialFlags = 0x3E2;
constexpr u32 kTipPlacement = 10, kTipAnchor = 3;

// The slots' background and the key glyph atlas, shared by the bars that exist (one but while a
// view is replaced).
HGrTexture s_bgTex = nullptr, s_glyphTex = nullptr;
// Number of existing bars: the step from 0 to 1 loads both textures, the step back to 0 closes
// them.
unsigned s_bgRefs = 0;

// Carries a small number through a pointer parameter; Word is the inverse. Set 0 becomes a null
// pointer, so null is a valid set here and not a missing value.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

bool SetEnabled(u32 set) {
    // Set index 2 reads preference 13 + 2 = 15.
    return PrefGetFlag(WEAPON_BAR_PREF_FLAG_SET_1 + set) != 0;
}

// Item ids reach the item queries only once the item client knows them.
u32 KnownItem(u32 item) {
    if (!item)
        return 0;
    if (ItemCliValidate(item))
        return item;
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmWeaponBar: item %u unknown; ignored", item);
    return 0;
}

// ---- slots ---------------------------------------------------------------------------------------------

struct Slot {
    FrameId frameId;
    u32 set;
    BOOL active;
    // Stays between WEAPON_SLOT_ZOOM_INACTIVE and 1; only SlotTick moves it.
    float zoom;
    // Ids that passed KnownItem when they were read; 0 stands for an empty hand or an unknown
    // item.
    u32 items[2];
    u32 key;
    // True while the frame is registered for update ticks, so that it is registered once and
    // unregistered once per zoom run.
    bool ticking;
    HGrModel model;   // in slot units; null until painted, or when its content changed
    unsigned parts;
    // The values of the last paint, kept so that GmWeaponSlotGetState can report them.
    float drawScale, drawOffset[2];
    u32 drawAlpha;
};

// The slot's look changed (items, icons, key): its model is built again at the next paint.
void Rebuild(Slot *s) {
    if (s->model)
        HandleClose(s->model);
    s->model = nullptr;
    FrameInvalidateContent(s->frameId);
}

// Finds slots by frame id for GmWeaponSlotGetState. The map does not own them: the slot procedure
// adds an entry on create, and on destroy erases it and deletes the slot.
std::unordered_map<FrameId, Slot *> &LiveSlots() {
    static std::unordered_map<FrameId, Slot *> slots;
    return slots;
}

// Valid only between the create and destroy messages, since create fills the frame's parameter and
// destroy nulls it.
Slot *SlotOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Slot *>(*hdr->param);
}

// Searches the remap table from key 0 up, so when several keys are bound to the set's action the
// lowest one is shown. Set 2 looks for action 131; FRAME_KEYS means that no key is bound.
u32 KeyOf(u32 set) {
    u32 table[FRAME_KEYS];
    FrameKeyGetRemapTable(FRAME_KEYS, table);
    for (u32 key = 0; key < FRAME_KEYS; ++key)
        if (table[key] == WEAPON_BAR_KEY_ACTION_SET_1 + set)
            return key;
    return FRAME_KEYS;
}

// Two items get the pair tip, a single item in either hand gets the plain item tip, and an empty
// set loses its tip so that the previous one does not linger.
void UpdateTip(const Slot *s) {
    const u32 a = s->items[0], b = s->items[1];
    if (a && b) {
        GmTipItemPairCreate create = {a, b, GM_TIP_ITEM_TEXT_FLAGS};
        FrameSetTip(s->frameId, 0, GmTipItemPairProc, &create, sizeof(create));
    } else if (a || b) {
        GmTipItemCreate create = {a ? a : b, GM_TIP_ITEM_TEXT_FLAGS};
        FrameSetTip(s->frameId, 0, GmTipItemProc, &create, sizeof(create));
    } else {
        FrameClearTip(s->frameId);
    }
}

// The tip and the model both derive from the item ids, so both are refreshed whenever the ids are
// read.
void ReadItems(Slot *s) {
    u32 a = 0, b = 0;
    ItemCliGetEquipSet(s->set, &a, &b);
    s->items[0] = KnownItem(a);
    s->items[1] = KnownItem(b);
    UpdateTip(s);
    Rebuild(s);
}

void StartTicking(Slot *s) {
    if (s->ticking)
        return;
    s->ticking = true;
    FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE_TICK);
}

// Only sets the goal; SlotTick does the zooming. Ticking starts even if the slot is already at its
// goal, in which case the first tick clamps the zoom and unregisters again.
void SlotSetActiveSet(Slot *s, u32 set) {
    s->active = set == s->set;
    FrameSetLayer(s->frameId, s->active ? 1 : 0);
    StartTicking(s);
}

void SlotTick(Slot *s, const FrameMsgUpdateTick *tick) {
    // A missing tick or a negative time counts as no time passed, so the zoom cannot run
    // backwards.
    const float dt = tick && tick->raw > 0 ? tick->raw : 0;
    bool done;
    if (s->active) {
        s->zoom = std::min(1.0f, s->zoom + kZoomRate * dt);
        done = s->zoom >= 1;
    } else {
        s->zoom = std::max(WEAPON_SLOT_ZOOM_INACTIVE, s->zoom - kZoomRate * dt);
        done = s->zoom <= WEAPON_SLOT_ZOOM_INACTIVE;
    }
    FrameInvalidateContent(s->frameId);
    // The clamps above make the zoom land exactly on its limit, so this test is reached and the
    // slot stops costing ticks.
    if (done) {
        s->ticking = false;
        FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE_TICK);
    }
}

// The zoomed square of the slot's model: translated by (1 - zoom) of half the cell, scaled by
// zoom x min(w, h) / 52.
Rect2f ZoomedRect(const Slot *s, float w, float h) {
    // A 100 x 100 cell at zoom 0.75 gives the square from 12.5 to 87.5 on both axes; at zoom 1 it
    // fills the cell.
    const float side = s->zoom * std::min(w, h);
    const float x0 = (1 - s->zoom) * w / 2, y0 = (1 - s->zoom) * h / 2;
    return {x0, y0, x0 + side, y0 + side};
}

HGrMaterial LayerMaterial(unsigned count, const HGrTexture *textures) {
    // SlotMaterial uses at most three layers: the background and two icons.
    ASSERT(count <= kMaxLayers && "numLayers <= MAX_LAYERS");
    const unsigned ops[kMaxLayers] = {kTexOpBlend, kTexOpBlend, kTexOpBlend, kTexOpBlend};
    return GrMaterialCreate(count, textures, ops, nullptr, nullptr, nullptr, kMaterialFlags, 0);
}

HGrMaterial SlotMaterial(const Slot *s) {
    HGrTexture textures[kMaxLayers];
    unsigned count = 0;
    // The shared background is duplicated so that the loop at the end can close every handle alike
    // without closing the one the bars share.
    if (s_bgTex)
        textures[count++] = HandleDuplicate(s_bgTex);
    // Item B beneath item A.
    for (u32 item : {s->items[1], s->items[0]})
        if (item && ItemCliValidate(item))
            if (HGrTexture icon = UiIconGetItem(item))
                textures[count++] = icon;
    // With neither background nor icon there is no material, and BuildSlotModel then leaves out
    // the slot quad.
    HGrMaterial material = count ? LayerMaterial(count, textures) : nullptr;
    for (unsigned i = 0; i < count; ++i)
        HandleClose(textures[i]);
    return material;
}

// One model of two quads in slot units: the 52 x 52 slot (background and the two icons) and the
// 24 x 24 key glyph in its top right corner, its atlas cell in the texture coordinates.
HGrModel BuildSlotModel(Slot *s) {
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    unsigned count = 0;
    if (HGrMaterial material = SlotMaterial(s)) {
        static const float kUv[4] = {0, 0, 1, 1}, kOrigin[2] = {0, 0};
        static const float kSide[2] = {WEAPON_SLOT_ART_SIDE, WEAPON_SLOT_ART_SIDE};
        geosets[count] = GmCtlSkImageBuildQuadGeoset(kUv, kOrigin, kSide);
        materials[count++] = material;
    }
    if (s->key < FRAME_KEYS && s_glyphTex) {
        // Cell 7 is column 2, row 1: u = (2 + 0.0390625) x 0.1875 = 0.3823 and v = (1 + 0.0390625)
        // x 0.1875 = 0.1948.
        const u32 cell = GmCtlSkImageKeyGlyphCell(s->key);
        const float u = (float(cell % 5) + kGlyphInset) * kGlyphCell, v = (float(cell / 5) + kGlyphInset) * kGlyphCell;
        const float uv[4] = {u, v, u + kGlyphCell, v + kGlyphCell};
        const float corner[2] = {WEAPON_SLOT_ART_SIDE - kGlyphSide, WEAPON_SLOT_ART_SIDE - kGlyphSide};
        const float side[2] = {kGlyphSide, kGlyphSide};
        geosets[count] = GmCtlSkImageBuildQuadGeoset(uv, corner, side);
        // The glyph texture is lent to the material without a duplicate, so it is not closed here;
        // BarDestroy closes it with the last bar.
        materials[count++] = LayerMaterial(1, &s_glyphTex);
    }
    s->parts = count;
    // The quads and materials are closed right after the model is created from them, leaving the
    // model as the one handle the slot has to close.
    HGrModel model = count ? GrModelCreate(count, geosets, materials, nullptr, nullptr) : nullptr;
    for (unsigned i = 0; i < count; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    if (model)
        GrModelSetRenderLayer(model, 6);
    return model;
}

// The zoom only moves, scales and fades the model.
void SlotPaint(Slot *s, const FrameMsgPaint *paint) {
    // Other layers being dirty does not concern the slot, whose model is added only to kLayerSlot.
    if (!(paint->dirtyLayers & (1u << kLayerSlot)))
        return;
    if (!s->model)
        s->model = BuildSlotModel(s);
    const float w = paint->clientWidth, h = paint->clientHeight;
    // For a 100 x 100 frame at zoom 0.75 the scale is 75 / 52 = 1.442 and the offset 12.5, so the
    // art's far corner at 52 lands on 87.5. This must agree with ZoomedRect, or clicks would miss
    // the drawn square.
    s->drawScale = s->zoom * std::min(w, h) / WEAPON_SLOT_ART_SIDE;
    s->drawOffset[0] = (1 - s->zoom) * w / 2;
    s->drawOffset[1] = (1 - s->zoom) * h / 2;
    // Maps zoom 0.75..1 to alpha 0..255; halfway, at 0.875, it gives 127.5, rounded to 128.
    s->drawAlpha = u32(std::lround(std::clamp((s->zoom - WEAPON_SLOT_ZOOM_INACTIVE) * 4, 0.0f, 1.0f) * 255));
    if (!s->model)
        return;
    const Coord3f move = {s->drawOffset[0], s->drawOffset[1], 0}, scale = {s->drawScale, s->drawScale, 1};
    // The push and pop keep this slot's transform from leaking into whatever is drawn next. The
    // translation comes before the scale so that the offset stays in frame units and is not scaled
    // itself.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &move);
    GrTransformScaleVec(GR_TRANSFORM_WORLD, &scale);
    GrModelSetTransform(s->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Alpha goes into the top byte over white, so the art keeps its own colours.
    const u32 color = s->drawAlpha << 24 | 0xFFFFFF;
    GrModelSetColor(s->model, &color);
    FrameAddModels(s->frameId, 1, &s->model, kLayerSlot);
}

void SlotCreate(const FrameMsgHdr *hdr, void *createParam) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const u32 set = Word(createParam);
    ASSERT(set < kSets && "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    // A slot starts inactive and small; the bar has to send it the active set after creating it.
    Slot *s = new Slot{hdr->frameId, set, FALSE, WEAPON_SLOT_ZOOM_INACTIVE, {0, 0}, KeyOf(set), false,
                       nullptr, 0, 0, {0, 0}, 0};
    *hdr->param = s;
    LiveSlots()[hdr->frameId] = s;
    FrameSetMouseFlags(s->frameId, FRAME_MOUSE_DROP, 0);
    const Coord2f offset = {0, 0};
    FrameSetTipPlacement(s->frameId, kTipPlacement, kTipAnchor, &offset);
    for (u32 msgId : {u32(UI_MSG_ITEM_ICON_DROPPED), u32(UI_MSG_ITEM_EQUIP_SET_ITEMS), u32(FRAME_MSG_KEY_REMAP_CHANGED)})
        FrameRegisterMsg(s->frameId, msgId);
    // Comes last because it sets the tip and invalidates the frame through the finished slot.
    ReadItems(s);
}

// The item of an item drag, when the item client knows it and it goes into a hand.
u32 DraggedWeapon(const FrameMsgDrag *drag) {
    // Shared by the drag-over and drop handlers, so a slot accepts a drop by the same test it used
    // while hovering. A slot mask of 2 passes against kHandSlots, a mask of 4 does not.
    if (!drag || drag->code != GM_VIEW_DRAG_ITEM || !drag->data)
        return 0;
    const u32 item = KnownItem(*static_cast<const u32 *>(drag->data));
    if (!item || !ItemCliIsEquippable(item) || !(ItemCliGetEquipSlotMask(item) & kHandSlots))
        return 0;
    return item;
}

void SlotDrop(Slot *s, const FrameMsgDrag *drag) {
    const u32 item = DraggedWeapon(drag);
    if (!item)
        return;
    // Copied because the notification below may end in the frame's destruction, after which the
    // slot must not be read.
    const FrameId id = s->frameId;
    if (!s->active) {
        FrameNotify(id, kNotifySelect, Value(s->set), nullptr);
        // The bar's SelectSet marks this slot active during the notification. If it refused,
        // because a switch is pending or the set is disabled, the slot is still inactive and the
        // item is not used, as it would go into the wrong set. The validity test must come first,
        // since a destroyed frame's slot is deleted.
        if (!FrameIsValid(id) || !s->active)
            return;
    }
    GmUiMsgItemUse use = {item, CharCliAgentGetControlled()};
    FrameBroadcastMsg(UI_MSG_ITEM_USE, &use, nullptr);
}

void SlotHitTest(const Slot *s, const FrameMsgHitTest *test) {
    // Tests the zoomed square rather than the whole frame, because neighbouring frames overlap.
    // With cells of 100 placed 75 apart, two inactive slots cover 12.5..87.5 and 87.5..162.5;
    // excluding the far edge gives the point 87.5 to one slot only.
    const Rect2f r = ZoomedRect(s, test->size.x, test->size.y);
    const bool inside = test->point.x >= r.x0 && test->point.x < r.x1 && test->point.y >= r.y0 && test->point.y < r.y1;
    if (test->hit)
        *test->hit = inside ? 1 : 0;
}

void SlotOnUiMsg(Slot *s, u32 msgId, const void *data) {
    switch (msgId) {
    // Sent by the bar's TellSlots; the slot does not register for this message itself.
    case UI_MSG_ITEM_EQUIP_SET: {
        const auto *msg = static_cast<const WorldItemEquipSet *>(data);
        if (msg)
            SlotSetActiveSet(s, msg->set);
        break;
    }
    case UI_MSG_ITEM_EQUIP_SET_ITEMS: {
        const auto *msg = static_cast<const WorldItemEquipSet *>(data);
        if (msg && msg->set == s->set)
            ReadItems(s);
        break;
    }
    case UI_MSG_ITEM_ICON_DROPPED: {
        const u32 item = data ? *static_cast<const u32 *>(data) : 0;
        // The built material still holds the old icon, so the model is rebuilt to fetch it again.
        if (item && (item == s->items[0] || item == s->items[1]))
            Rebuild(s);
        break;
    }
    default:
        break;
    }
}

// ---- the bar -------------------------------------------------------------------------------------------

struct Bar {
    FrameId frameId;
    // The last set confirmed by the item client or an equip-set message; a request alone does not
    // change it.
    u32 currentSet;
    // The set asked for and not yet answered, or kNoSet. While it is set, SelectSet ignores
    // further selections.
    int pendingSet;
};

std::unordered_map<FrameId, Bar *> &LiveBars() {
    static std::unordered_map<FrameId, Bar *> bars;
    return bars;
}

Bar *BarOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Bar *>(*hdr->param);
}

FrameId SlotFrame(const Bar *b, u32 set) {
    return FrameGetChild(b->frameId, WEAPON_BAR_CHILD_SLOT_FIRST + set);
}

// Sets without a slot frame, such as disabled ones, are skipped.
void TellSlots(const Bar *b, u32 set) {
    WorldItemEquipSet msg = {0, set};
    for (u32 i = 0; i < kSets; ++i)
        if (const FrameId slot = SlotFrame(b, i))
            FrameSendMsg(slot, UI_MSG_ITEM_EQUIP_SET, &msg, nullptr);
}

void CreateSlot(const Bar *b, u32 set) {
    char16_t name[8];
    StrPrintf(name, std::size(name), u"Slot%u", set + 1);
    FrameCreate(b->frameId, 0, WEAPON_BAR_CHILD_SLOT_FIRST + set, GmWeaponSlotProc, Value(set), name);
}

// GmWeaponBarSelectSet.
void SelectSet(Bar *b, u32 set) {
    ASSERT(set < kSets && "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    // One request at a time: a click or key press during a pending switch is dropped, not queued.
    if (b->pendingSet != kNoSet || !SetEnabled(set))
        return;
    const u32 own = CharCliAgentGetControlled();
    if (set != b->currentSet) {
        // The slots show the new set before the answer comes. An equip-set message confirms or
        // corrects this, and a weapon-state message puts the slots back to currentSet.
        TellSlots(b, set);
        // Set before the request goes out, so that an answer arriving during the call would clear
        // it instead of being overwritten afterwards.
        b->pendingSet = int(set);
        CharCliSwitchWeaponSet(set);
    } else if (own && CharCliAgentGetBundle(own)) {
        CharCliDropBundle();
    }
    if (GmKeyActionIsDown()) {
        u32 a = 0, c = 0;
        ItemCliGetEquipSet(set, &a, &c);
        a = KnownItem(a);
        c = KnownItem(c);
        if (a || c)
            CharCliRequest36(own, a, c);   // calls out the set's weapons
    }
}

void CycleSet(Bar *b, bool forward) {
    const u32 start = b->currentSet;
    u32 set = start;
    do {
        // Adding kSets - 1 steps back without going below zero: with four sets, set 0 goes to (0 +
        // 3) % 4 = 3. If no other set is enabled the loop ends at the start, and SelectSet treats
        // it as choosing the current set again.
        set = (set + (forward ? 1 : kSets - 1)) % kSets;
    } while (set != start && !SetEnabled(set));
    SelectSet(b, set);
}

void BarCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const u32 active = ItemCliGetEquipSetActive();
    // An active set out of range falls back to set 0, which keeps currentSet usable as an index.
    Bar *b = new Bar{hdr->frameId, active < kSets ? active : 0, kNoSet};
    *hdr->param = b;
    LiveBars()[hdr->frameId] = b;
    if (!s_bgRefs++) {
        char16_t path[3];
        FileMakeArchivePath(kSlotBackgroundArt, path);
        s_bgTex = GrTextureCreateFromFile(path, 0);
        FileMakeArchivePath(GM_SKILL_KEY_GLYPH_ART, path);
        s_glyphTex = GrTextureCreateFromFile(path, 0);
    }
    FrameSetMouseFlags(b->frameId, 0, 0xFFFFFFFF);
    for (u32 msgId : {u32(UI_MSG_PREF_FLAG_CHANGED), u32(UI_MSG_ITEM_EQUIP_SET), u32(UI_MSG_ITEM_WEAPON_STATE)})
        FrameRegisterMsg(b->frameId, msgId);
    for (u32 set = 0; set < kSets; ++set)
        if (SetEnabled(set))
            CreateSlot(b, set);
    // New slots are inactive until told, so this must follow their creation.
    TellSlots(b, b->currentSet);
}

void BarDestroy(const FrameMsgHdr *hdr) {
    LiveBars().erase(hdr->frameId);
    delete BarOf(hdr);
    *hdr->param = nullptr;
    ASSERT(s_bgRefs && "s_bgTex");
    if (--s_bgRefs == 0) {
        for (HGrTexture *texture : {&s_bgTex, &s_glyphTex})
            if (*texture) {
                HandleClose(*texture);
                *texture = nullptr;
            }
    }
}

void BarOnUiMsg(Bar *b, u32 msgId, const void *data) {
    switch (msgId) {
    case UI_MSG_PREF_FLAG_CHANGED: {
        const auto *msg = static_cast<const PrefMsg *>(data);
        if (!msg || msg->pref < WEAPON_BAR_PREF_FLAG_SET_1 || msg->pref >= WEAPON_BAR_PREF_FLAG_SET_1 + kSets)
            return;
        // Preference 15 gives set 2. Enabling creates the slot if there is none and disabling
        // destroys an existing one; a repeated value changes no slot.
        const u32 set = msg->pref - WEAPON_BAR_PREF_FLAG_SET_1;
        const FrameId slot = SlotFrame(b, set);
        if (msg->value && !slot) {
            CreateSlot(b, set);
            if (const FrameId created = SlotFrame(b, set)) {
                // Only the new slot needs telling; the others already know the active set.
                WorldItemEquipSet tell = {0, b->currentSet};
                FrameSendMsg(created, UI_MSG_ITEM_EQUIP_SET, &tell, nullptr);
            }
        } else if (!msg->value && slot) {
            FrameDestroy(slot);
        }
        // Asks for a new layout, in which BarSize gives a newly created slot its rectangle.
        FrameInvalidateSize(b->frameId);
        break;
    }
    case UI_MSG_ITEM_EQUIP_SET: {
        // The server's notice is the active set, whether or not it answers the bar's request: a
        // switch made elsewhere would leave the bar showing a stale set.
        const auto *msg = static_cast<const WorldItemEquipSet *>(data);
        // Cleared before the message is checked, so that even an empty or out-of-range notice lets
        // the player select again.
        b->pendingSet = kNoSet;
        if (!msg || msg->set >= kSets)
            return;
        b->currentSet = msg->set;
        TellSlots(b, b->currentSet);
        break;
    }
    case UI_MSG_ITEM_WEAPON_STATE:
        // Ends a pending switch without a new set: the slots return to the last confirmed one.
        b->pendingSet = kNoSet;
        TellSlots(b, b->currentSet);
        break;
    default:
        break;
    }
}

// Positions follow the set index, so a disabled set leaves its cell empty and the others stay in
// place. In a 175 x 175 bar the cell is 100: set 0 lies at (0, 75), set 1 at (75, 75) and set 2 at
// (0, 0).
void BarSize(const Bar *b, const FrameMsgSize *size) {
    const float h = size->clientSize.y;
    const GmWeaponBarGrid grid = GmWeaponBarCalcGrid(size->clientSize);
    for (u32 i = 0; i < kSets; ++i) {
        const FrameId slot = SlotFrame(b, i);
        if (!slot)
            continue;
        const Coord2f pos = {0.75f * grid.cell * float(i % grid.cols), h - 0.75f * grid.cell * float(i / grid.cols) - grid.cell};
        const Coord2f dims = {grid.cell, grid.cell};
        FrameSetRect(slot, &pos, &dims);
    }
}

}  // namespace

GmWeaponBarGrid GmWeaponBarCalcGrid(const Coord2f &size) {
    // Guards the division below; a bar without height gets cells of size 0.
    if (size.y == 0)
        return {4, 1, 0};
    const float ratio = size.x / size.y;
    u32 best = 1;
    float bestError = std::fabs(ratio - 0.25f);
    for (u32 cols : {2u, 4u}) {
        // With four sets, cols columns leave 4 / cols rows, so the ideal ratio is cols x cols / 4:
        // 0.25, 1 and 4. The strict comparison keeps fewer columns on a tie; a ratio of 2.5 is 1.5
        // away from both 1 and 4 and yields two columns.
        const float error = std::fabs(ratio - float(cols * cols) / 4);
        if (error < bestError)
            best = cols, bestError = error;
    }
    const u32 rows = kSets / best;
    // Overlap makes n cells span n - (n - 1) / 4 cell sides. For 325 x 100 that is 4 columns and 1
    // row, and min(325 / 3.25, 100 / 1) = 100. The smaller value fits both directions.
    const float cell = std::min(size.x / (float(best) - float(best - 1) / 4), size.y / (float(rows) - float(rows - 1) / 4));
    return {best, rows, cell};
}

// Reverses the cell computation: four columns and one row of cell 100 take 400 - 75 = 325 by 100.
Coord2f GmWeaponBarGridExtent(const GmWeaponBarGrid &grid) {
    return {grid.cell * float(grid.cols) - 0.25f * grid.cell * float(grid.cols - 1),
            grid.cell * float(grid.rows) - 0.25f * grid.cell * float(grid.rows - 1)};
}

// Looks the frame up in the live map rather than reading its parameter, so any frame id may be
// passed; out is left untouched on FALSE.
BOOL GmWeaponBarGetState(FrameId barId, GmWeaponBarState *out) {
    const auto it = LiveBars().find(barId);
    if (it == LiveBars().end())
        return FALSE;
    *out = {it->second->currentSet, it->second->pendingSet};
    return TRUE;
}

BOOL GmWeaponSlotGetState(FrameId slotId, GmWeaponSlotState *out) {
    const auto it = LiveSlots().find(slotId);
    if (it == LiveSlots().end())
        return FALSE;
    // glyphCell is 0 both for the first cell and for no key, so key has to be checked against
    // FRAME_KEYS to tell them apart.
    const Slot &s = *it->second;
    *out = {s.set, s.active, s.zoom, {s.items[0], s.items[1]}, s.key,
            s.key < FRAME_KEYS ? GmCtlSkImageKeyGlyphCell(s.key) : 0, 0, s.parts, s.drawScale,
            {s.drawOffset[0], s.drawOffset[1]}, s.drawAlpha};
    out->itemLayers = (s.items[0] ? 1 : 0) + (s.items[1] ? 1 : 0);
    return TRUE;
}

int GmWeaponSlotProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        SlotCreate(hdr, *static_cast<void **>(msgData));
        break;
    case FRAME_MSG_DESTROY: {
        LiveSlots().erase(hdr->frameId);
        Slot *s = SlotOf(hdr);
        // Slot has no destructor, so its model handle must be closed before the delete.
        if (s->model)
            HandleClose(s->model);
        delete s;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_PAINT:
        SlotPaint(SlotOf(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_UPDATE_TICK:
        SlotTick(SlotOf(hdr), static_cast<const FrameMsgUpdateTick *>(msgData));
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Only button 0 selects, but messages of the other buttons are consumed as well.
        if (mouse && mouse->button == 0)
            FrameNotify(hdr->frameId, kNotifySelect, Value(SlotOf(hdr)->set), nullptr);
        return 1;
    }
    case FRAME_MSG_DRAG_OVER: {
        const auto *drag = static_cast<const FrameMsgDrag *>(msgData);
        // The target is written only for a usable hand item; a non-zero result also proves that
        // drag is not null.
        if (DraggedWeapon(drag) && drag->accept.target)
            *drag->accept.target = kDropEquip;
        return 1;
    }
    case FRAME_MSG_DROP:
        SlotDrop(SlotOf(hdr), static_cast<const FrameMsgDrag *>(msgData));
        return 1;
    case FRAME_MSG_HIT_TEST_CLIENT:
        SlotHitTest(SlotOf(hdr), static_cast<const FrameMsgHitTest *>(msgData));
        return 1;
    case FRAME_MSG_KEY_REMAP_CHANGED: {
        Slot *s = SlotOf(hdr);
        // The key glyph is part of the cached model, so a changed binding needs a rebuild and not
        // just a repaint.
        s->key = KeyOf(s->set);
        Rebuild(s);
        break;
    }
    case UI_MSG_ITEM_EQUIP_SET:
    case UI_MSG_ITEM_EQUIP_SET_ITEMS:
    case UI_MSG_ITEM_ICON_DROPPED:
        SlotOnUiMsg(SlotOf(hdr), hdr->msgId, msgData);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmWeaponBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        BarCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        BarDestroy(hdr);
        break;
    case FRAME_MSG_SIZE:
        BarSize(BarOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        *measure->size = GmWeaponBarGridExtent(GmWeaponBarCalcGrid(measure->available));
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        const u32 code = notify->controlId;
        // The set comes from the child's control id, not from the value the slot sends along, and
        // the range test keeps other children from selecting a set.
        if (notify->notifyId == kNotifySelect && code >= WEAPON_BAR_CHILD_SLOT_FIRST &&
            code < WEAPON_BAR_CHILD_SLOT_FIRST + kSets)
            SelectSet(BarOf(hdr), code - WEAPON_BAR_CHILD_SLOT_FIRST);
        return 1;
    }
    case WEAPON_BAR_MSG_SELECT_SET:
        SelectSet(BarOf(hdr), Word(msgData));
        return 1;
    case WEAPON_BAR_MSG_CYCLE_SET:
        CycleSet(BarOf(hdr), msgData != nullptr);
        return 1;
    case UI_MSG_PREF_FLAG_CHANGED:
    case UI_MSG_ITEM_EQUIP_SET:
    case UI_MSG_ITEM_WEAPON_STATE:
        BarOnUiMsg(BarOf(hdr), hdr->msgId, msgData);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
